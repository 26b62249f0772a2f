#pragma once
// The process-wide executors, all living until the process ends; the main thread (the GTK
// loop, or the browser-mode server thread) only hands work to them:
// - the blocking pool runs every local asynchronous command with its git, file and process
//   work;
// - the network pool, a smaller one of its own, runs every command whose work waits on a
//   remote (fetch, pull, push, clone, ls-remote, LFS transfers, GitHub and AI requests) and
//   the background fetches. A remote that never answers can hold every network thread, and
//   the network work behind them waits in that pool's queue, holding no thread at all: the
//   blocking pool stays free for the local commands;
// - a small task pool runs timers and loops.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace korvane::app {

class Runtime {
 public:
  static Runtime& instance();

  // Runs `task` on the task pool; detached.
  void spawn(std::function<void()> task);
  // Runs `work` on the blocking pool; detached.
  void spawn_blocking(std::function<void()> work);
  // Runs `work` on the network pool; detached.
  void spawn_network(std::function<void()> work);
  // Runs `work` on the calling thread's own pool: the network pool from a network thread,
  // the blocking pool from anywhere else. For helpers lent to a batch, which must not carry
  // a network command's waits over to the local threads.
  void spawn_alongside(std::function<void()> work);
  // Whether the calling thread is one of the blocking or network pools': work meant for the
  // blocking pool then runs where it is, since waiting for another pool thread could wait
  // forever once every thread waits the same way.
  static bool on_blocking_thread() noexcept;
  // Whether the calling thread is one of the network pool's.
  static bool on_network_thread() noexcept;
  // Runs `fn` on the task pool after `delay`. The returned handle cancels it when
  // destroyed or cancelled (a running callback is not interrupted).
  class Timer;
  std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> fn);

  std::size_t task_threads() const;
  std::size_t blocking_threads() const;
  std::size_t network_threads() const;

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

 private:
  Runtime();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Runtime::Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
};

}  // namespace korvane::app
