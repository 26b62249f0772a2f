#include "core/release/release_push.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/branches/gitflow.hpp"

namespace korvane::release {
namespace {
namespace release_push_test {

gitflow::GitflowConfig model(bool detected, std::string develop, std::string production,
                             std::string release_prefix) {
  gitflow::GitflowConfig config;
  config.detected = detected;
  config.develop_branch = std::move(develop);
  config.production_branch = std::move(production);
  config.prefixes.release = std::move(release_prefix);
  return config;
}

TEST(ReleaseBranches, TheModelsNamesOnlyWhenDetectedAndSet) {
  struct Case {
    gitflow::GitflowConfig config;
    std::string production;
    std::string develop;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {model(true, "dev", "main", "rel-"), "main", "dev", "rel-"},
      // Empty branch names fall back; an empty release prefix is the model's own choice.
      {model(true, "", "", ""), "master", "develop", ""},
      // A model that is not detected names nothing, whatever its fields hold.
      {model(false, "dev", "main", "rel-"), "master", "develop", "release/"},
  };
  for (const Case& k : cases) {
    const ReleaseBranches names = release_branches(k.config);
    EXPECT_EQ(names.production, k.production);
    EXPECT_EQ(names.develop, k.develop);
    EXPECT_EQ(names.release_prefix, k.prefix);
  }
}

}  // namespace release_push_test
}  // namespace
}  // namespace korvane::release
