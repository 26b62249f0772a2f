#pragma once
// Runs a command's blocking work (git runs, file, process and HTTP work) off the main thread
// and hands the result back. Commands are dispatched onto a pool already (the blocking pool,
// or the network pool for work that waits on a remote; see Runtime), so there the work
// simply runs on the calling thread: a command never holds one pool thread while it waits
// for another, no number of waiting commands can starve the work they wait for, and a
// network command's wait stays on the network pool. From any other thread (a timer, a test)
// the work is posted to the blocking pool and the caller waits.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/commands/error.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/result.hpp"

namespace korvane::app {

namespace detail {

// Runtime::instance().spawn_blocking and Runtime::on_blocking_thread (true on the network
// pool too), kept out of this header.
void run_blocking(std::function<void()> job);
bool on_blocking_thread() noexcept;
// "Task join error: {}" for the exception a work unit let escape: its what(), or a fixed
// text naming `subject` for anything that is not a std::exception.
std::string task_join_error(std::exception_ptr failure,
                            std::string_view subject = "the work unit");

template <class R>
struct ExpectedParts : std::false_type {};
template <class T, class E>
struct ExpectedParts<Expected<T, E>> : std::true_type {
  using value_type = T;
  using error_type = E;
};

// Runs `work` on the blocking pool (inline when already on a pool); a throwing unit answers
// with `on_throw(task_join_error(...))`.
template <class F, class OnThrow>
auto run_off_main(F&& work, OnThrow on_throw) -> std::invoke_result_t<std::decay_t<F>&> {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  if (on_blocking_thread()) {
    std::decay_t<F> unit(std::forward<F>(work));
    try {
      return unit();
    } catch (...) {
      return unexpected(on_throw(task_join_error(std::current_exception())));
    }
  }
  // Shared so that a move-only unit still fits the copyable job the pool takes.
  auto unit = std::make_shared<std::decay_t<F>>(std::forward<F>(work));
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> answer = promise->get_future();
  run_blocking([unit, promise, on_throw]() {
    std::optional<R> result;
    try {
      result.emplace((*unit)());
    } catch (...) {
      result.emplace(unexpected(on_throw(task_join_error(std::current_exception()))));
    }
    promise->set_value(std::move(*result));
  });
  return answer.get();
}

}  // namespace detail

// `work` returns Expected<T, CommandError>; its error is passed on unchanged, and a unit
// that throws answers INTERNAL "Task join error: {}".
template <class F>
auto off_main_cmd(F&& work) -> std::invoke_result_t<std::decay_t<F>&> {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  static_assert(detail::ExpectedParts<R>::value &&
                    std::is_same_v<typename detail::ExpectedParts<R>::error_type, CommandError>,
                "off_main_cmd work returns Expected<T, CommandError>");
  return detail::run_off_main(std::forward<F>(work), [](std::string message) {
    return CommandError::structured(ErrorCode::Internal, std::move(message));
  });
}

// Takes the repository's shared backend from `pool` (its failure is the answer) and runs
// `work(backend, repo_path)` through off_main_cmd.
template <class F>
auto off_main_on_backend(RepoPool& pool, const std::string& repo_path, F work)
    -> std::invoke_result_t<F&, const RepoPool::Backend&, const std::string&> {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = std::move(*backend), repo_path, work = std::move(work)]() mutable {
    return work(backend, repo_path);
  });
}

}  // namespace korvane::app
