#include "app/dispatch/git_exec.hpp"

#include "app/dispatch/runtime.hpp"

namespace korvane::app::detail {

void run_blocking(std::function<void()> job) { Runtime::instance().spawn_blocking(std::move(job)); }

bool on_blocking_thread() noexcept { return Runtime::on_blocking_thread(); }

std::string task_join_error(std::exception_ptr failure, std::string_view subject) {
  std::string description;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    description = e.what();
  } catch (...) {
    // Nothing to read from it; the text stays clear of words the message rules react to.
    description = std::string(subject) + " failed with an exception of unknown type";
  }
  return "Task join error: " + description;
}

}  // namespace korvane::app::detail
