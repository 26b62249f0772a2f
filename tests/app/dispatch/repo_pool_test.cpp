/*
 * Checks how a RepoPool hands out git backends by path, and how off_main_cmd carries work to
 * another thread and back. Most pool tests inject a CountingOpener, so the number of opens and the
 * exact paths shows whether an answer was pooled or opened anew; default-constructed pools cover
 * the real open and its errors. The off_main_cmd tests first move onto a task thread through
 * on_task_thread, then compare thread ids, values and errors on both sides of the call.
 */
#include "app/dispatch/repo_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/runtime.hpp"
#include "core/base/debug.hpp"
#include "core/git/git_backend_cli.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace repo_pool_test {

using korvane::testing::TempRepo;

// An in-process open that records every call and answers with a CliBackend (or fails).
struct CountingOpener {
  std::atomic<int> opens{0};
  std::mutex lock;
  std::vector<std::string> paths;
  // A plain bool that opening threads read without the lock, so set it before the first get on the
  // pool.
  bool fail = false;

  RepoPool::Opener fn() {
    // The closure keeps a pointer to this opener, so the opener must outlive the pool. The tests
    // declare it first, which destroys it last.
    return [this](const std::string& path) -> GitResult<RepoPool::Backend> {
      ++opens;
      {
        // The inner scope frees the lock before the sleep, so simultaneous opens would overlap
        // instead of queueing behind one another.
        std::lock_guard guard(lock);
        paths.push_back(path);
      }
      // Long enough for every racing caller to arrive while the open is under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fail) return unexpected(GitError::not_a_repository(path));
      return RepoPool::Backend(std::make_shared<CliBackend>(path));
    };
  }
};

TEST(RepoPool, OpensANewPathOnceWhenManyThreadsAskForItAtTheSameTime) {
  CountingOpener opener;
  RepoPool pool(opener.fn());
  constexpr int kThreads = 16;
  // With a count of 16, no thread passes the latch until all 16 have reached it, which makes the
  // calls to get collide.
  std::latch start(kThreads);
  std::vector<RepoPool::Backend> handles(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is copied because the loop changes it while threads run. `handles` already has its full
    // size, so each thread writes its own slot without a lock or a reallocation.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto got = pool.get("/some/repo");
      // A failed ASSERT here leaves only this thread's lambda. Its slot then stays null, which the
      // loop after the joins also reports.
      ASSERT_TRUE(got.has_value());
      handles[i] = *got;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(opener.opens.load(), 1);
  for (const auto& h : handles) {
    ASSERT_NE(h, nullptr);
    // Comparing shared pointers compares addresses, so this demands one shared backend, not 16
    // equal ones.
    EXPECT_EQ(h, handles.front());
  }
}

TEST(RepoPool, FallsBackToTheGitExecutableBackendWhenTheInProcessOpenFails) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");

  // The open refuses a real repository: the fallback must still work on it.
  CountingOpener refusing;
  refusing.fail = true;
  RepoPool pool(refusing.fn());
  auto got = pool.get(repo.dir());
  ASSERT_TRUE(got.has_value());
  // The opener returned an error and no backend, so this CliBackend can only be the pool's own
  // fallback.
  ASSERT_NE(dynamic_cast<CliBackend*>(got->get()), nullptr);
  auto branch = (*got)->current_branch();
  ASSERT_TRUE(branch.has_value());
  EXPECT_EQ(branch->value_or(""), "main");

  // An open that throws is a failure like any other, and its reason is not lost.
  ASSERT_TRUE(debug::clear_log(false));
  debug::set_enabled(true);
  RepoPool throwing([](const std::string&) -> GitResult<RepoPool::Backend> {
    throw std::runtime_error("cannot open");
  });
  auto thrown = throwing.get(repo.dir());
  // Logging goes off before the next ASSERT, because a failed ASSERT returns at once and would
  // leave it on for later tests.
  debug::set_enabled(false);
  ASSERT_TRUE(thrown.has_value());
  EXPECT_NE(dynamic_cast<CliBackend*>(thrown->get()), nullptr);
  const std::string log = korvane::testing::read_text(debug::log_file_path(false));
  EXPECT_NE(log.find("In-process open failed"), std::string::npos) << log;
  EXPECT_NE(log.find("cannot open"), std::string::npos) << log;

  // The production pool: a directory git finds no repository in gets no backend at all,
  // so every command answers it alike; nothing is remembered, so it works once it is one.
  RepoPool real;
  // The parent folder contains the repository but is not inside it; git searches upward from a
  // folder, never down into it.
  const std::string plain_dir = repo.path().parent_path().string();
  auto plain = real.get(plain_dir);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().to_json_string(),
            R"({"code":"REPO_NOT_FOUND","details":{"path":")" + plain_dir +
                R"("},"message":"Not a git repository: )" + plain_dir + R"("})");
  EXPECT_TRUE(real.paths().empty());
  auto opened = real.get(repo.dir());
  ASSERT_TRUE(opened.has_value());
  auto head = (*opened)->current_branch();
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->value_or(""), "main");
}

TEST(RepoPool, InvalidateDropsTheEntryWhileHandlesAlreadyGivenOutStayUsable) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  CountingOpener opener;
  RepoPool pool(opener.fn());

  auto first = pool.get(repo.dir());
  ASSERT_TRUE(first.has_value());
  RepoPool::Backend held = *first;
  // Three owners exist before this call: the pool, `first` and `held`. The opener keeps no handle,
  // so dropping the pool's entry leaves exactly two.
  pool.invalidate(repo.dir());
  EXPECT_EQ(held.use_count(), 2);  // `held` and `first`: the pool let go of its own

  auto branch = held->current_branch();
  ASSERT_TRUE(branch.has_value());
  EXPECT_EQ(branch->value_or(""), "main");

  auto second = pool.get(repo.dir());
  ASSERT_TRUE(second.has_value());
  // `held` keeps the old backend alive, so the new one cannot reuse its address and make this
  // comparison misleading.
  EXPECT_NE(*second, held);
  EXPECT_EQ(opener.opens.load(), 2);

  pool.invalidate("/never/pooled");  // nothing to drop, nothing happens
  auto third = pool.get(repo.dir());
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*third, *second);
  // Still two opens: the third get was served from the pool, so invalidating an unknown path left
  // this entry alone.
  EXPECT_EQ(opener.opens.load(), 2);
}

TEST(RepoPool, AMissingFolderIsReportedAsNoRepositoryAndNotRemembered) {
  TempRepo repo;
  const std::string gone = repo.dir() + "/moved-away";
  RepoPool pool;
  auto missing = pool.get(gone);
  ASSERT_FALSE(missing.has_value());
  // The last piece needs the x delimiter because its text contains a parenthesis followed by a
  // quote, which would end a plain raw string early.
  EXPECT_EQ(missing.error().to_json_string(),
            R"({"code":"REPO_NOT_FOUND","details":{"path":")" + gone +
                R"(","reason":"missing"},"message":"Not a git repository: )" + gone +
                R"x( (No such file or directory)"})x");
  // An empty folder is enough: it lies inside the work tree of `repo`, which git finds by
  // searching upward. The same pool must now succeed, so the earlier failure was not kept.
  std::filesystem::create_directories(gone);
  EXPECT_TRUE(pool.get(gone).has_value());
}

TEST(RepoPool, TwoSpellingsOfOneDirectoryAreTwoEntries) {
  TempRepo repo;
  CountingOpener opener;
  RepoPool pool(opener.fn());
  auto bare = pool.get(repo.dir());
  auto slashed = pool.get(repo.dir() + "/");
  ASSERT_TRUE(bare.has_value());
  ASSERT_TRUE(slashed.has_value());
  EXPECT_NE(*bare, *slashed);
  // The opener receives each path exactly as the caller spelled it, trailing slash included.
  // Reading without the lock is fine once both gets have returned.
  EXPECT_EQ(opener.paths, (std::vector<std::string>{repo.dir(), repo.dir() + "/"}));
}

// --- off_main / off_main_cmd ---

// Runs `fn` on a task-pool thread, as a command would, and waits for it.
template <class Fn>
void on_task_thread(Fn fn) {
  std::promise<void> done;
  Runtime::instance().spawn([&] {
    fn();
    done.set_value();
  });
  // Blocks until `fn` has run, which keeps the captured references valid. An ASSERT failing inside
  // `fn` merely returns from it, so the promise is still fulfilled and this wait ends.
  done.get_future().get();
}

TEST(OffMain, RunsTheWorkOnTheBlockingPoolAndHandsItsAnswerBackUnchanged) {
  on_task_thread([] {
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    auto value = off_main_cmd([&]() -> Expected<int, CommandError> {
      worker = std::this_thread::get_id();
      return 42;
    });
    EXPECT_NE(worker, caller);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 42);

    auto message = off_main_cmd([]() -> Expected<int, CommandError> {
      return unexpected(CommandError::from_message("git failed: fatal: bad revision 'x'"));
    });
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().message(), "git failed: fatal: bad revision 'x'");

    // A move-only unit of work.
    auto owned = std::make_unique<std::string>("kept");
    // Owning a unique_ptr makes the lambda non-copyable, so this compiles only while off_main_cmd
    // moves its callable and never copies it.
    auto moved = off_main_cmd([p = std::move(owned)]() -> Expected<std::string, CommandError> {
      return *p;
    });
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, "kept");

    std::thread::id cmd_worker;
    auto structured = off_main_cmd([&]() -> Expected<int, CommandError> {
      cmd_worker = std::this_thread::get_id();
      return unexpected(CommandError::in_progress("rebase"));
    });
    EXPECT_NE(cmd_worker, caller);
    ASSERT_FALSE(structured.has_value());
    // A freshly built error is the reference, so code, message and operation must all survive the
    // thread change, not the message alone.
    const auto expected = CommandError::in_progress("rebase");
    EXPECT_EQ(structured.error().code(), expected.code());
    EXPECT_EQ(structured.error().message(), expected.message());
    EXPECT_EQ(structured.error().operation(), expected.operation());
  });
}

struct ThrowCase {
  const char* name;
  // A plain function pointer suffices because the throwing lambdas capture nothing.
  void (*thrower)();
  std::string message;
};

TEST(OffMain, AThrowingUnitAnswersWithATaskJoinError) {
  const std::vector<ThrowCase> cases = {
      {"std exception", [] { throw std::runtime_error("boom"); }, "Task join error: boom"},
      {"non-std exception", [] { throw 42; },
       "Task join error: the work unit failed with an exception of unknown type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cmd = off_main_cmd([&]() -> Expected<int, CommandError> {
      c.thrower();
      return 1;
    });
    ASSERT_FALSE(cmd.has_value());
    EXPECT_EQ(cmd.error().code(), ErrorCode::Internal);
    EXPECT_EQ(cmd.error().message(), c.message);
    // Unlike the in-progress error above, a join error names no operation and has no details; the
    // cause is in the message alone.
    EXPECT_FALSE(cmd.error().operation().has_value());
    EXPECT_EQ(cmd.error().details(), nullptr);
  }
}

}  // namespace repo_pool_test
}  // namespace
}  // namespace korvane::app
