// The process-wide caches that pool threads fill must outlive the static destructors: at
// exit the pools are never joined, so a read still running (a remote tag listing waiting on
// the network, a search counting commits) goes on using its cache while the
// statics go. A child process replays that moment without a race: a handler registered
// before the cache exists runs after the cache's destructor would have, and uses the cache
// again. In the sanitizer build, a destroyed cache fails the child.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/git/git2_backend.hpp"
#include "core/history/commit_search.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::testing {
namespace {
namespace caches_at_exit_test {

std::function<void()>* g_work = nullptr;

void work_again_after_statics() { (*g_work)(); }

// Runs `work` in a child that then exits, with `work` called once more after the static
// destructors; answers the child's exit status.
int exit_status_after_late_use(std::function<void()> work) {
  const pid_t child = ::fork();
  if (child == 0) {
    g_work = new std::function<void()>(std::move(work));
    std::atexit(work_again_after_statics);
    (*g_work)();
    std::exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(CachesAtExit, ACacheFilledOnAPoolThreadIsStillThereWhileTheStaticsGo) {
  TempRepo repo;
  repo.commit("a.txt", "1").commit("b.txt", "2").bare_remote("origin");
  repo.tag("v1").git({"push", "-q", "origin", "v1"});
  const std::string dir = repo.dir();

  const struct {
    const char* what;
    std::function<void()> work;
  } cases[] = {
      {"remote tag listing",
       [dir] {
         auto backend = Git2Backend::open(dir);
         if (!backend || !(*backend)->tags()) std::_Exit(90);
       }},
      {"search counts",
       [dir] {
         auto backend = Git2Backend::open(dir);
         if (!backend || !commit_search::search(**backend, commit_search::Filters{}, 1, 0)) std::_Exit(90);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exit_status_after_late_use(c.work), 0) << c.what;
  }
}

}  // namespace caches_at_exit_test
}  // namespace
}  // namespace korvane::testing
