#include "core/worktree/file_kind.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::file_kind {
namespace {
namespace file_kind_test {

namespace fs = std::filesystem;
using testing::TempRepo;

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

FileFacts facts_of(const fs::path& dir, const std::string& name) {
  std::vector<char> buffer;
  return inspect(name, dir / name, false, buffer);
}

TEST(FileKindExtension, ComparesTheWholeLowerCasedExtensionOfTheFileName) {
  const struct {
    const char* path;
    bool binary;
  } cases[] = {
      {"photo.JPG", true},          {"archive.tar.gz", true},   {"pack.unitypackage", true},
      {"deep/dir/font.woff2", true}, {"notes.txt", false},      {"image.png.txt", false},
      {"Makefile", false},          {"assets.png/readme", false}, {"scene.unity3d", false},
      {"trailing.", false},         {"x.A", true},              {"x.aa", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binary_by_extension(c.path), c.binary) << c.path;
  }
}

TEST(FileKindSniff, OnlyAZeroByteWithinTheFirstBlockMakesAFileBinary) {
  TempRepo repo;
  const fs::path dir = repo.path();
  const struct {
    std::size_t zero_at;  // npos: no zero byte
    bool binary;
  } cases[] = {{0, true}, {kBinarySniff - 1, true}, {kBinarySniff, false}, {std::string::npos, false}};
  for (const auto& c : cases) {
    std::string bytes(kBinarySniff + 100, 'x');
    if (c.zero_at != std::string::npos) bytes[c.zero_at] = '\0';
    write_bytes(dir / "sample", bytes);
    EXPECT_EQ(is_binary_file("sample", dir / "sample"), c.binary) << c.zero_at;
    EXPECT_EQ(facts_of(dir, "sample").binary, c.binary) << c.zero_at;
  }
  write_bytes(dir / "empty", "");
  EXPECT_FALSE(is_binary_file("empty", dir / "empty"));
  EXPECT_FALSE(is_binary_file("missing", dir / "missing"));
}

// A file far larger than memory: reading it whole (or into memory) would never end. The
// sniff finds its zero bytes in the first block and stops there; the size comes from the
// file system.
TEST(FileKindSniff, ReadsOnlyTheFirstBlockOfAHugeFile) {
  TempRepo repo;
  const fs::path huge = repo.path() / "huge.log";
  constexpr std::uint64_t kSize = std::uint64_t{64} << 30;  // 64 GiB, sparse: all zero bytes
  { std::ofstream(huge, std::ios::binary); }
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kSize)), 0);

  EXPECT_TRUE(is_binary_file("huge.log", huge));
  const FileFacts facts = facts_of(repo.path(), "huge.log");
  EXPECT_TRUE(facts.binary);
  EXPECT_EQ(facts.size, kSize);
  EXPECT_EQ(facts.lines, 0u);
}

// Opening a named pipe for reading waits for a writer: the panel would hang on it.
TEST(FileKindSniff, NeverOpensWhatIsNotARegularFile) {
  TempRepo repo;
  const fs::path pipe = repo.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(is_binary_file("pipe.txt", pipe));
  const FileFacts facts = facts_of(repo.path(), "pipe.txt");
  EXPECT_FALSE(facts.binary);
  EXPECT_EQ(facts.size, 0u);
  EXPECT_EQ(facts.lines, 0u);
}

TEST(FileKindLines, CountsLinesOfWholeUtf8FilesAcrossReadChunks) {
  TempRepo repo;
  const fs::path dir = repo.path();
  // The chunk the reader takes at a time: a sequence cut at its end must still count as
  // UTF-8, and a bad byte past the sniffed start must still make the count 0.
  constexpr std::size_t kChunk = 65536;
  const std::string e_acute = "\xC3\xA9";
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t lines;
  } cases[] = {
      {"three lines, no final feed", "a\nb\nc", 3},
      {"empty", "", 0},
      {"crlf", "a\r\nb\r\n", 2},
      {"sequence across the chunk end", std::string(kChunk - 1, 'a') + e_acute + "\nz\n", 2},
      {"four-byte sequence across it", std::string(kChunk - 2, 'a') + "\xF0\x9F\x98\x80\n", 1},
      {"latin-1 byte far past the sniff", std::string(3 * kChunk, 'a') + "\n\xE9\n", 0},
      {"sequence cut by the end of the file", "ok\n\xC3", 0},
  };
  for (const auto& c : cases) {
    write_bytes(dir / "text.md", c.bytes);
    const FileFacts facts = facts_of(dir, "text.md");
    EXPECT_FALSE(facts.binary) << c.name;
    EXPECT_EQ(facts.lines, c.lines) << c.name;
    EXPECT_EQ(facts.size, c.bytes.size()) << c.name;
  }
}

TEST(FileKindLines, AFileKnownToBeBinaryIsNotRead) {
  TempRepo repo;
  write_bytes(repo.path() / "model.txt", "one\ntwo\n");
  std::vector<char> buffer;
  const FileFacts facts = inspect("model.txt", repo.path() / "model.txt", true, buffer);
  EXPECT_TRUE(facts.binary);
  EXPECT_EQ(facts.size, 8u);
  EXPECT_EQ(facts.lines, 0u);
}

}  // namespace file_kind_test
}  // namespace
}  // namespace korvane::file_kind
