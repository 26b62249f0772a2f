#pragma once
// The process-wide executors: a blocking pool on which every asynchronous command runs with
// its git, file, process and HTTP work, and a small task pool for timers and loops. Both
// live until the process ends. The main thread (the GTK loop, or the browser-mode server
// thread) only hands work to them.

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
  // Whether the calling thread is one of the blocking pool's: work meant for that pool
  // then runs where it is, since waiting for another of its threads could wait forever
  // once every thread waits the same way.
  static bool on_blocking_thread() noexcept;
  // Runs `fn` on the task pool after `delay`. The returned handle cancels it when
  // destroyed or cancelled (a running callback is not interrupted).
  class Timer;
  std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> fn);

  std::size_t task_threads() const;
  std::size_t blocking_threads() const;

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
