/*
 * Checks which paths count as images and which of them read_local_image hands out for a given
 * RepoPool. The tests build real files, links and directories on disk, open a repository with
 * pool.get, then ask for a file by its path string. The pool carries the permission: a path is
 * served only if it leads into a repository that was opened first.
 */
#include "app/services/local_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/dispatch/repo_pool.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace local_file_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using korvane::testing::write_text;

// The first eight bytes are the PNG signature and the rest is plain text, so a body that comes
// back equal was passed on unchanged and not decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "not really pixels";

// A directory outside every repository, one per process (both may run at once).
class Outside {
 public:
  // The name depends on the process alone, so two objects alive in one process would share the
  // directory and the first destroyed would empty it for both.
  Outside()
      : dir_(fs::temp_directory_path() / ("korvane-local-file-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~Outside() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor. Links
    // inside are removed themselves and not followed.
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

TEST(ImageContentType, ServesRasterImagesOnlyWhateverTheCaseOfTheExtension) {
  struct Case {
    const char* name;
    std::optional<std::string_view> type;
  };
  // Only the extension of the last path component counts: a.png.txt ends in .txt, .png alone is a
  // name without extension, and in /r.png/a the dot belongs to a directory.
  const Case cases[] = {
      {"/r/a.png", "image/png"},     {"/r/a.JPG", "image/jpeg"},   {"/r/a.jpeg", "image/jpeg"},
      {"/r/a.gif", "image/gif"},     {"/r/a.webp", "image/webp"},  {"/r/a.bmp", "image/bmp"},
      {"/r/a.ico", "image/x-icon"},  {"/r/a.tiff", "image/tiff"},  {"/r/a.Tif", "image/tiff"},
      {"/r/a.svg", std::nullopt},    {"/r/a.png.txt", std::nullopt}, {"/r/.png", std::nullopt},
      {"/r/png", std::nullopt},      {"/r.png/a", std::nullopt},     {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(image_content_type(c.name), c.type) << c.name;
}

TEST(ReadLocalImage, ServesAnImageOfAnOpenedRepositoryAndNothingElse) {
  TempRepo repo;
  repo.write("img/logo.png", kPng).write("img/Photo.JPG", "jpeg bytes").write("x.svg", "<svg/>");
  repo.write("notes.txt", "secret");
  fs::create_directories(repo.path() / "folder.png");
  TempRepo never_opened;
  never_opened.write("a.png", kPng);
  const Outside outside;
  // The file has an image extension, so its place is the only ground for refusing it.
  write_text(outside.dir() / "secret.png", "outside bytes");
  // A link inside the repository to an image outside it, and one to an image inside.
  fs::create_symlink(outside.dir() / "secret.png", repo.path() / "escape.png");
  fs::create_symlink(repo.path() / "img" / "logo.png", repo.path() / "alias.png");
  // The link is named like an image but leads to a text file. The pipe made next would block a
  // plain open for reading, since nobody writes to it.
  fs::create_symlink(repo.path() / "notes.txt", repo.path() / "notes.png");
  ::mkfifo((repo.path() / "pipe.png").c_str(), 0600);

  RepoPool pool;
  ASSERT_TRUE(pool.get(repo.dir()));
  // A folder that is no repository gets no backend, and so no say over what is served.
  ASSERT_FALSE(pool.get(outside.dir().string()));

  const std::string r = repo.dir();
  struct Case {
    std::string path;
    std::optional<std::string> body;  // absent: refused
    std::string_view type = {};
  };
  // What counts is where a path ends up, not whether it contains "..": leaving the repository and
  // coming back is served, ending outside is refused. In the last row a C string call would stop
  // at the NUL and see logo.png.
  const Case cases[] = {
      {r + "/img/logo.png", kPng, "image/png"},
      {r + "/img/Photo.JPG", "jpeg bytes", "image/jpeg"},
      {r + "/alias.png", kPng, "image/png"},
      {r + "/img/../img/logo.png", kPng, "image/png"},
      {r + "/" + fs::relative(outside.dir() / "secret.png", repo.path()).string(), std::nullopt},
      {r + "/img/../../" + repo.path().filename().string() + "/img/logo.png", kPng, "image/png"},
      {outside.dir().string() + "/secret.png", std::nullopt},
      {r + "/escape.png", std::nullopt},
      {r + "/notes.png", std::nullopt},  // the real file is no image
      {r + "/notes.txt", std::nullopt},
      {r + "/x.svg", std::nullopt},
      {r + "/folder.png", std::nullopt},
      {r + "/missing.png", std::nullopt},
      {r + "/pipe.png", std::nullopt},
      {never_opened.dir() + "/a.png", std::nullopt},
      {"img/logo.png", std::nullopt},  // relative: against whatever directory the process is in
      {r + "/img/logo.png" + std::string(1, '\0') + ".png", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto image = read_local_image(c.path, pool);
    // This must hold before the body is compared: after it, a served image implies that c.body has
    // a value.
    ASSERT_EQ(image.has_value(), c.body.has_value()) << c.path;
    if (image) {
      EXPECT_EQ(image->body, *c.body) << c.path;
      EXPECT_EQ(image->content_type, c.type) << c.path;
    }
  }
}

TEST(ReadLocalImage, RefusesAFileOverTheSizeLimitAndServesOneAtIt) {
  TempRepo repo;
  RepoPool pool;
  ASSERT_TRUE(pool.get(repo.dir()));
  const fs::path big = repo.path() / "big.png";
  const fs::path limit = repo.path() / "limit.png";
  // resize_file needs an existing file, so both start out empty. They appear after the repository
  // was opened and are still found.
  write_text(big, "");
  write_text(limit, "");
  fs::resize_file(big, kMaxLocalImageBytes + 1);  // sparse: no 50 MB written
  fs::resize_file(limit, kMaxLocalImageBytes);
  EXPECT_FALSE(read_local_image(big.string(), pool));
  const auto at_limit = read_local_image(limit.string(), pool);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->body.size(), kMaxLocalImageBytes);
}

TEST(ReadLocalImage, FindsTheRepositoryWhenItWasOpenedThroughALink) {
  TempRepo repo;
  repo.write("a.png", kPng);
  const Outside outside;
  const fs::path link = outside.dir() / "repo-link";
  fs::create_symlink(repo.path(), link);
  RepoPool pool;
  // The pool only ever gets the link's path, yet the file must be served under both the link and
  // the real directory.
  ASSERT_TRUE(pool.get(link.string()));
  const auto through_link = read_local_image((link / "a.png").string(), pool);
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->body, kPng);
  EXPECT_TRUE(read_local_image(repo.dir() + "/a.png", pool));
}

}  // namespace local_file_test
}  // namespace
}  // namespace korvane::app
