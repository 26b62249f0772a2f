// Signatures of update packages: what verifies and, above all, what must not.

#include "core/platform/minisign.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/files.hpp"
#include "tests/support/signing_key.hpp"

namespace korvane::minisign {
namespace {
namespace minisign_test {

using korvane::testing::SigningKey;

// The literal is split after \x7f because the E that follows is itself a hex digit and would be
// read as part of the escape. The explicit length 19 counts that byte, the 17 characters of text
// and the newline.
const std::string kPackage = std::string("\x7f" "ELF package bytes\n", 19) + std::string(5000, 'x');

// Swaps one line (0-based) of a signature file for another.
std::string with_line(const std::string& file, int index, const std::string& line) {
  // Copies the file line by line and puts a newline after each, replacing the line at index; an
  // index past the end changes nothing. The text must end in a newline: otherwise find returns
  // npos, nl + 1 wraps to 0 and the loop starts over.
  std::string out;
  int i = 0;
  std::size_t start = 0;
  while (start < file.size()) {
    const auto nl = file.find('\n', start);
    out += (i == index ? line : file.substr(start, nl - start)) + "\n";
    start = nl + 1;
    ++i;
  }
  return out;
}

// Steps over index newlines and returns the line found there without its own newline, so index 1
// gives the second line. The line must exist, since a failed find plus 1 is 0 and leads back to
// the start.
std::string line_of(const std::string& file, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

TEST(Minisign, VerifiesOnlyTheSignedBytesWithTheSigningKeyAndItsOwnComment) {
  const SigningKey signer(1);
  const SigningKey stranger(2);
  const SigningKey impostor(1);  // the signer's key id, another key
  const std::string good = signer.sign(kPackage);
  const std::string legacy = signer.sign(kPackage, /*prehashed=*/false);
  // The comment line changed while the signature lines stay: the second signature catches it.
  const std::string forged_comment = with_line(good, 2, "trusted comment: file:evil");

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    const SigningKey* key;
    bool verifies;
  };
  const Case cases[] = {
      {"digest signature", good, kPackage, &signer, true},
      {"signature over the bytes", legacy, kPackage, &signer, true},
      {"one byte changed", good, kPackage.substr(0, kPackage.size() - 1) + "y", &signer, false},
      {"one byte more", good, kPackage + "\n", &signer, false},
      {"legacy, one byte changed", legacy, "z" + kPackage.substr(1), &signer, false},
      {"signed by another key", stranger.sign(kPackage), kPackage, &signer, false},
      {"another key with the same id", impostor.sign(kPackage), kPackage, &signer, false},
      {"trusted comment swapped", forged_comment, kPackage, &signer, false},
      {"empty data", good, "", &signer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key is the signer's in every row; only the signature and the data vary.
    auto key = parse_public_key(c.key->public_key_file());
    ASSERT_TRUE(key) << key.error().message;
    // The signatures that must not verify still have to parse, so that the refusal comes from
    // verify and not from the parser.
    auto sig = parse_signature(c.signature);
    ASSERT_TRUE(sig) << sig.error().message;
    EXPECT_EQ(verify(*key, *sig, c.data).has_value(), c.verifies);
  }
}

TEST(Minisign, VerifiesAFileInPiecesOnlyUnderADigestSignature) {
  const SigningKey signer(1);
  const SigningKey stranger(2);
  const auto key = parse_public_key(signer.public_key_file()).value();
  const std::string good = signer.sign(kPackage);
  // The process id keeps test processes that run at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("korvane-minisign-" + std::to_string(::getpid()));
  const std::filesystem::path file = dir / "package";
  const std::filesystem::path missing = dir / "never-written";
  korvane::testing::write_text(file, kPackage);

  struct Case {
    const char* name;
    std::string signature;
    std::filesystem::path file;
    const char* refusal;  // a part of the error; nullptr: verifies
    // A refused signature is Other; a package that cannot be read is a file failure (a
    // missing one is not for lack of rights, so Other as well).
    ServiceErrorKind kind = ServiceErrorKind::Other;
  };
  // A digest can be computed piece by piece while the file is read, whereas a legacy signature
  // covers the bytes themselves and would need the whole package in memory. That is why the legacy
  // rows are refused even though their signatures are genuine.
  const Case cases[] = {
      {"digest signature", good, file, nullptr},
      {"digest signature over other bytes", signer.sign(kPackage + "x"), file, "does not verify"},
      {"trusted comment swapped", with_line(good, 2, "trusted comment: version:99.0.0"), file,
       "trusted comment does not verify"},
      {"signed by another key", stranger.sign(kPackage), file, "another key"},
      // Over the bytes: refused before the file is opened, so a missing one does not matter.
      {"signature over the bytes", signer.sign(kPackage, /*prehashed=*/false), file, "legacy"},
      {"signature over the bytes, no file", signer.sign(kPackage, false), missing, "legacy"},
      {"digest signature, no file", good, missing, "Cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sig = parse_signature(c.signature).value();
    const auto verified = verify_file(key, sig, c.file);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(verified) << verified.error().message;
    } else {
      // The error may only be read once the result is known to hold one, so this has to be an
      // ASSERT.
      ASSERT_FALSE(verified);
      EXPECT_NE(verified.error().message.find(c.refusal), std::string::npos)
          << verified.error().message;
      EXPECT_EQ(verified.error().kind, c.kind) << verified.error().message;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Minisign, RefusesTextsThatAreNoKeyOrSignature) {
  const SigningKey signer;
  const std::string sig = signer.sign(kPackage);
  const std::string key_line = line_of(signer.public_key_file(), 1);
  // The decoded key begins with a two-byte algorithm tag. Having the raw bytes allows a row below
  // to replace just that tag and leave the rest intact.
  auto raw_key = decode_base64(key_line);
  ASSERT_TRUE(raw_key);

  EXPECT_TRUE(parse_public_key(key_line));  // the key line alone is enough
  EXPECT_TRUE(parse_public_key(decode_base64(signer.public_key_setting()).value()));
  // Besides empty text and a comment without a key, the rows cover valid base64 that is far too
  // short, two bytes, and a key line with a character outside the alphabet.
  for (const std::string& bad : {std::string(""), std::string("untrusted comment: x\n"),
                                std::string("RWQ=\n"),
                                // a signature algorithm's tag where the key's belongs
                                "untrusted comment: x\n" + encode_base64("ED" + raw_key->substr(2)),
                                "untrusted comment: x\n" + key_line + "!"}) {
    const auto parsed = parse_public_key(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().kind, ServiceErrorKind::Parse) << bad;
  }

  // A decoded minisign signature has 74 bytes: 2 for the algorithm, 8 for the key id and 64 for
  // the signature. Cutting it to 70 below leaves it four bytes short.
  const std::string sig_line = line_of(sig, 1);
  auto raw_sig = decode_base64(sig_line);
  ASSERT_TRUE(raw_sig);
  // Apart from the empty text and the truncated one, each row spoils a single line of a valid
  // file, so the refusal can only come from that line.
  for (const std::string& bad : {
           std::string(""),
           with_line(sig, 0, "a comment without its label"),
           with_line(sig, 2, "untrusted comment: where the trusted one belongs"),
           with_line(sig, 1, encode_base64("Xx" + raw_sig->substr(2))),  // unknown algorithm
           with_line(sig, 1, encode_base64(raw_sig->substr(0, 70))),     // short
           with_line(sig, 3, "AAAA"),                                    // short second signature
           sig.substr(0, sig.find("trusted comment:")),                  // two lines only
       }) {
    const auto parsed = parse_signature(bad);
    ASSERT_FALSE(parsed) << bad;
    // Parse marks text that is malformed, while a well-formed signature that fails to verify is
    // reported as Other.
    EXPECT_EQ(parsed.error().kind, ServiceErrorKind::Parse) << bad;
  }
}

TEST(Minisign, Base64RoundTripsAndRefusesMalformedText) {
  // Lengths 0 to 4 go through every padding case: one byte ends in "==", two in "=", three need
  // none and four begin a new group. The last string has an explicit length because it starts with
  // a zero byte.
  for (const std::string& s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                               std::string("abcd"), std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(decode_base64(encode_base64(s)).value(), s);
  }
  // White space around the text is ignored, so a line can be decoded together with its newline.
  EXPECT_EQ(decode_base64("  aGk=\n").value(), "hi");
  // In order: missing padding, padding too early in two places, a foreign character, padding
  // without data, and data after the padding.
  for (const char* bad : {"aGk", "a=Gk", "aG=k", "aGk*", "====", "aGk=aGk="}) {
    const auto decoded = decode_base64(bad);
    ASSERT_FALSE(decoded) << bad;
    EXPECT_EQ(decoded.error().kind, ServiceErrorKind::Parse) << bad;
  }
}

}  // namespace minisign_test
}  // namespace
}  // namespace korvane::minisign
