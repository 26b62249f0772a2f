#include "core/settings/install_id.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.hpp"

namespace korvane::install_id {
namespace {
namespace install_id_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::write_text;

class InstallId : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "korvane-id-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path file() const { return home_ / ".korvane" / ".install-id"; }
  // Everything in the data directory except the id itself: no temporary file may stay.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_ / ".korvane")) {
      const auto name = e.path().filename().string();
      if (name != ".install-id" && name != "locks") names.push_back(name);
    }
    return names;
  }

  fs::path home_;
};

bool is_v4_uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'a' && id[i] <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

TEST_F(InstallId, FirstCallStoresANewIdAndEveryLaterCallAnswersIt) {
  const auto first = get(home_);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(is_v4_uuid(*first)) << *first;
  EXPECT_EQ(read_text(file()), *first);  // no line end written
  EXPECT_EQ(*get(home_), *first);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(InstallId, StoredTextIsTrimmedAndLeftAloneBlankTextIsReplaced) {
  write_text(file(), "not-a-uuid-but-kept\n");
  EXPECT_EQ(*get(home_), "not-a-uuid-but-kept");
  EXPECT_EQ(read_text(file()), "not-a-uuid-but-kept\n");

  write_text(file(), " \n\t");
  const auto fresh = get(home_);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(is_v4_uuid(*fresh));
  EXPECT_EQ(read_text(file()), *fresh);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(InstallId, ConcurrentFirstCallsAllAnswerTheOneStoredId) {
  for (int round = 0; round < 5; ++round) {
    fs::remove(file());
    constexpr int kCallers = 8;
    std::vector<std::string> answers(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] { answers[i] = get(home_).value_or("failed"); });
    }
    for (auto& t : callers) t.join();
    const std::set<std::string> distinct(answers.begin(), answers.end());
    ASSERT_EQ(distinct.size(), 1u) << "round " << round;
    EXPECT_EQ(*distinct.begin(), read_text(file()));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(InstallId, AHomeWhereNoDirectoryCanBeMadeIsReported) {
  write_text(home_ / "plain-file", "x");
  const auto failed = get(home_ / "plain-file");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to create .korvane dir: Not a directory (os error 20)");
}

TEST(InstallIdHome, IsHomeOrTmp) {
  korvane::testing::ScopedEnv home("HOME", "/some/home");
  EXPECT_EQ(install_id::home(), fs::path("/some/home"));
  home.set(nullptr);
  EXPECT_EQ(install_id::home(), fs::path("/tmp"));
}

}  // namespace install_id_test
}  // namespace
}  // namespace korvane::install_id
