// The asset table: request lookup with its fallbacks, content types, decompression, and the
// page policy. A small hand-made table shows the lookup rules; the compiled-in table (when
// the UI was built) is checked against itself: every script it serves is admitted by the
// policy's hashes, and the page names only assets that exist.

#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace korvane::shell {
namespace {
namespace assets_test {

// Raw Brotli streams made with the `brotli` tool.
constexpr unsigned char kPage[] = {  // "<!doctype html><title>Korvane</title>"
    0x1f, 0x24, 0x00, 0xf8, 0x1d, 0xa9, 0x53, 0x9f, 0x3b, 0x5e, 0xbf, 0x2c, 0xbd,
    0xc9, 0x29, 0x1e, 0xb7, 0x0c, 0x2b, 0xb3, 0xcb, 0x42, 0x78, 0x11, 0x26, 0x05,
    0xc0, 0x40, 0x85, 0xcb, 0xb5, 0x37, 0x00};
constexpr unsigned char kScript[] = {  // "export const answer = 42;"
    0x0f, 0x0c, 0x80, 0x65, 0x78, 0x70, 0x6f, 0x72, 0x74, 0x20, 0x63, 0x6f, 0x6e, 0x73, 0x74,
    0x20, 0x61, 0x6e, 0x73, 0x77, 0x65, 0x72, 0x20, 0x3d, 0x20, 0x34, 0x32, 0x3b, 0x03};
constexpr unsigned char kLogo[] = {  // "<svg xmlns="http://www.w3.org/2000/svg"/>"
    0x1f, 0x28, 0x00, 0xf8, 0x45, 0x4f, 0x96, 0xfa, 0xd7, 0xf9, 0xa8, 0x68, 0xd5, 0xba, 0xcd,
    0x61, 0x03, 0x4e, 0x84, 0x92, 0xc0, 0xe2, 0x51, 0xee, 0x18, 0x74, 0xe9, 0x26, 0x26, 0x5f,
    0xf7, 0x7b, 0xee, 0x69, 0x74, 0x8e, 0x24, 0x53, 0x0a, 0x05, 0x49, 0x47, 0xf8, 0x00};
constexpr unsigned char kDocs[] = {  // "docs page"
    0x0f, 0x04, 0x80, 0x64, 0x6f, 0x63, 0x73, 0x20, 0x70, 0x61, 0x67, 0x65, 0x03};
constexpr unsigned char kAbout[] = {  // "about page"
    0x1f, 0x09, 0x00, 0xa8, 0x24, 0x40, 0x6a, 0x10, 0x45, 0x62, 0x04, 0x07};
// Not a Brotli stream, so decompression fails whatever size an entry records for it.
constexpr unsigned char kGarbage[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};

// Each row holds the key, the compressed bytes, their length and the size after decompression; the
// script, for example, unpacks to 25 characters. The keys are not in sorted order, so the table
// may not expect that of its caller. Both logo rows point at the same bytes.
constexpr AssetEntry kEntries[] = {
    {"/index.html", kPage, sizeof kPage, 37},
    {"/assets/index-AbCd1234.js", kScript, sizeof kScript, 25},
    {"/korvane.svg", kLogo, sizeof kLogo, 41},
    {"/assets/korvane-logo-Zz9_x-Yq.svg", kLogo, sizeof kLogo, 41},
    {"/docs/index.html", kDocs, sizeof kDocs, 9},
    {"/about.html", kAbout, sizeof kAbout, 10},
    {"/assets/broken-00000000.js", kGarbage, sizeof kGarbage, 12},
    // A valid stream whose recorded size is wrong is as unusable as garbage.
    {"/assets/short-00000000.js", kScript, sizeof kScript, 24},
};
// Placeholders that match no script above. The table passes them into the policy as given, without
// checking them against its entries.
constexpr std::string_view kHashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};

// Built on the first call and then shared by the tests, which is possible because they only read
// it. The arrays behind it have static storage and stay valid as long as the table does.
const AssetTable& fixture() {
  static const AssetTable table(kEntries, kHashes);
  return table;
}

TEST(AssetLookup, AnswersEachPathWithTheKeyItsFallbacksReach) {
  struct Case {
    std::string_view request;
    std::string_view key;
  };
  // Query and fragment are cut off first and a missing leading slash is tolerated. A path without
  // an entry of its own is then tried with ".html" ("/about") and with "/index.html" ("/docs"),
  // and finally answered with the main page. No path here has both of the middle forms, so their
  // order is not fixed by these cases.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"/index.html?window=merge", "/index.html"},
      {"index.html?window=merge", "/index.html"},
      {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
      {"/assets/index-AbCd1234.js?v=2#frag", "/assets/index-AbCd1234.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/no/such/route", "/index.html"},
      {"/assets/missing-11111111.js", "/index.html"},
      // Data that does not decompress (or not to its size) counts as a missing key.
      {"/assets/broken-00000000.js", "/index.html"},
      {"/assets/short-00000000.js", "/index.html"},
  };
  for (const Case& c : cases) {
    const auto served = fixture().serve(c.request);
    // Stops the test before the result is dereferenced. The key has to be compared as well,
    // because a missing script is still answered, only with the page.
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
  }
}

TEST(AssetLookup, ServesDecompressedBytesWithTheirContentType) {
  const auto script = fixture().serve("/assets/index-AbCd1234.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "export const answer = 42;");
  EXPECT_EQ(script->content_type, "text/javascript");
  // The policy accompanies pages only; a script is served without one.
  EXPECT_FALSE(script->content_security_policy);

  const auto page = fixture().serve("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<!doctype html><title>Korvane</title>");
  EXPECT_EQ(page->content_type, "text/html");
  ASSERT_TRUE(page->content_security_policy);
  // The closing semicolon is part of the search, so the hashes must be the last sources of
  // script-src and keep the order of the table.
  EXPECT_NE(page->content_security_policy->find("script-src 'self' 'sha256-AAAA' 'sha256-BBBB';"),
            std::string::npos)
      << *page->content_security_policy;

  // A route that falls back to the page is a page, policy included.
  const auto route = fixture().serve("/settings/git");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->content_type, "text/html");
  EXPECT_TRUE(route->content_security_policy);
}

TEST(AssetLookup, ServesTheLogoIdenticallyUnderBothKeys) {
  const auto a = fixture().serve("/korvane.svg");
  const auto b = fixture().serve("/assets/korvane-logo-Zz9_x-Yq.svg");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, b->body);
  EXPECT_EQ(a->content_type, "image/svg+xml");
}

// The page is the last fallback, so when it is absent the answer is empty instead of an error. The
// same holds when it is present but cannot be decompressed: "/anything" falls through to
// "/index.html", which then counts as missing.
TEST(AssetLookup, AnswersNothingWhenNotEvenThePageExists) {
  const AssetTable empty({}, {});
  EXPECT_FALSE(empty.serve("/"));
  EXPECT_FALSE(empty.serve("/index.html"));

  const AssetEntry only_broken_page[] = {{"/index.html", kGarbage, sizeof kGarbage, 4}};
  const AssetTable broken(only_broken_page, {});
  EXPECT_FALSE(broken.serve("/anything"));
}

TEST(AssetContentType, FollowsTheExtensionOfTheKey) {
  struct Case {
    std::string_view key, type;
  };
  // The text after the last dot of the last path segment decides. A dot in a directory name does
  // not count ("/assets.d/noextension"), "/archive.js.map" is not a script, and an unknown or
  // absent extension gives the generic binary type.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-pImX0KJX.js", "text/javascript"},
      {"/assets/index-BHKyKieI.css", "text/css"},
      {"/korvane.svg", "image/svg+xml"},
      {"/assets/InterVariable-DiVDrmQJ.woff2", "font/woff2"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/assets.d/noextension", "application/octet-stream"},
      {"/archive.js.map", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

// ---- the compiled-in table -------------------------------------------------------------

// SHA-256 (FIPS 180-4), here only to recompute the policy's script hashes independently.
std::array<std::uint8_t, 32> sha256(std::string_view data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string msg(data);
  // Taken from the input before padding, since the length field must not count the bytes added
  // below.
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  // One marker byte and then zeros up to 56 bytes past a multiple of 64 leave exactly eight for
  // the length. "abc" grows to 4, then 56, then 64 bytes, which is one block; a 56-byte input
  // already needs two.
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back('\0');
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  // Valid for n from 1 to 31 only, because a shift by the full 32 bits is undefined. The calls
  // below use fixed amounts within that range.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t off = 0; off < msg.size(); off += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      // The cast keeps a byte such as the 0x80 marker from being sign-extended where char is
      // signed, which would set all the higher bits of the word.
      for (int j = 0; j < 4; ++j) w[i] = (w[i] << 8) | static_cast<std::uint8_t>(msg[off + 4 * i + j]);
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      // The sums are meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: the variables move along from the last to the first, so each takes its
      // neighbour's old value before that is overwritten. In particular, e must read d before d
      // receives c.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::array<std::uint8_t, 32> out{};
  // Writes each word with its highest byte first: byte 5 comes from h[1], shifted right by 16.
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

// Works only for this fixed size. Ten groups of three bytes give 40 characters, and the remaining
// two bytes bring the result to 44.
std::string base64(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // 32 bytes leave two: three characters and one pad.
  const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
  // The missing third byte counts as zero, so the last character before the pad carries four bits
  // of data and two zero bits.
  out.push_back(kAlphabet[(v >> 18) & 63]);
  out.push_back(kAlphabet[(v >> 12) & 63]);
  out.push_back(kAlphabet[(v >> 6) & 63]);
  out.push_back('=');
  return out;
}

// Checks both helpers before the policy test relies on them. The digest begins with ba 78 16,
// which splits into the six-bit values 46, 39, 32 and 22, hence "ungW".
TEST(AssetPolicyHashes, HashHelperMatchesKnownDigest) {
  // The digest of "abc" in Base64, as a policy hash source would carry it.
  EXPECT_EQ(base64(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

class EmbeddedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests on this fixture can count on
    // a filled table, and a build without the UI reports them as skipped, not failed.
    if (embedded_assets().empty()) {
      GTEST_SKIP() << "the UI was not built (npm run build in ui/); the table is empty";
    }
  }
};

TEST_F(EmbeddedAssets, EveryEntryDecompressesAndThePageAnswersTheRoot) {
  // Lookup treats data that fails to decompress as a missing key and serves the page in its place,
  // so a damaged entry would go unnoticed unless each one is unpacked here directly.
  for (const AssetEntry& e : embedded_assets().entries()) {
    EXPECT_TRUE(decompress(e)) << e.key;
    EXPECT_EQ(e.key.front(), '/') << e.key;
  }
  const auto page = embedded_assets().serve("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/index.html");
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
}

TEST_F(EmbeddedAssets, PolicyAdmitsExactlyTheScriptsTheTableServes) {
  const std::string policy = embedded_assets().page_policy();
  const auto start = policy.find("script-src ");
  ASSERT_NE(start, std::string::npos);
  // Cuts out this one directive, since style-src may allow inline styles and would otherwise trip
  // the check below.
  const std::string script_src = policy.substr(start, policy.find(';', start) - start);
  EXPECT_EQ(script_src.find("unsafe-inline"), std::string::npos) << script_src;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;

  std::set<std::string> expected;
  for (const AssetEntry& e : embedded_assets().entries()) {
    if (!e.key.ends_with(".js")) continue;
    const auto served = embedded_assets().serve(e.key);
    ASSERT_TRUE(served) << e.key;
    // Without this, a script that fell back to the page would have the page's bytes hashed in its
    // place.
    EXPECT_EQ(served->key, e.key);
    EXPECT_EQ(served->content_type, "text/javascript") << e.key;
    // The hash covers the decompressed text, because that is what the browser runs and compares
    // with the policy.
    expected.insert("'sha256-" + base64(sha256(served->body)) + "'");
  }
  // Two empty sets would be equal, so a table without scripts must fail here.
  ASSERT_FALSE(expected.empty());
  std::set<std::string> listed;
  for (std::string_view h : embedded_assets().script_hashes()) listed.emplace(h);
  // Equality works in both directions: a script without a hash fails, and so does a leftover hash
  // without a script. Sets make the order irrelevant.
  EXPECT_EQ(listed, expected);
  for (const std::string& h : expected) {
    EXPECT_NE(script_src.find(h), std::string::npos) << h << " missing from " << script_src;
  }
}

TEST_F(EmbeddedAssets, PageNamesOnlyAssetsTheTableHolds) {
  const auto page = embedded_assets().serve("/index.html");
  ASSERT_TRUE(page);
  // Captures src and href values that begin with a slash; relative addresses and those that begin
  // with a scheme are passed over. The raw string needs its own delimiter because the pattern
  // itself contains a parenthesis followed by a quote.
  const std::regex ref(R"re((?:src|href)="(/[^"]*)")re");
  int refs = 0;
  for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), ref);
       it != std::sregex_iterator(); ++it) {
    ++refs;
    // Uses find and not serve, which would answer a missing asset with the page and hide the gap.
    EXPECT_NE(embedded_assets().find((*it)[1].str()), nullptr) << (*it)[1].str();
  }
  EXPECT_GE(refs, 3);  // icon, main script, stylesheet
}

TEST_F(EmbeddedAssets, LogoIsTheSameUnderThePageIconKeyAndItsHashedKey) {
  const auto icon = embedded_assets().serve("/korvane.svg");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->key, "/korvane.svg");
  int hashed = 0;
  for (const AssetEntry& e : embedded_assets().entries()) {
    // The rest of the name changes with the build, so the entry is found by its prefix.
    if (!e.key.starts_with("/assets/korvane-logo-")) continue;
    ++hashed;
    EXPECT_EQ(embedded_assets().serve(e.key)->body, icon->body);
    // Compares the pointers, not the bytes: both keys must share a single stored copy.
    EXPECT_EQ(e.brotli, embedded_assets().find("/korvane.svg")->brotli) << "stored twice";
  }
  EXPECT_EQ(hashed, 1);
}

}  // namespace assets_test
}  // namespace
}  // namespace korvane::shell
