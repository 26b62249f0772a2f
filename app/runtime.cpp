#include "app/runtime.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace korvane::app {
namespace {

std::size_t task_pool_size() { return std::max(2u, std::thread::hardware_concurrency()); }
// Git runs mostly wait on child processes and disks, so many may run at once.
std::size_t blocking_pool_size() { return std::max<std::size_t>(16, 4 * task_pool_size()); }

thread_local bool t_blocking_thread = false;

// The asio timer stays alive until its wait completes (the handler owns it); cancelling
// only marks it, so no thread ever touches the timer object while another waits on it.
class FlagTimer final : public Runtime::Timer {
 public:
  ~FlagTimer() override { cancel(); }
  void cancel() override { cancelled->store(true); }
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

struct Runtime::Impl {
  asio::thread_pool tasks{task_pool_size()};
  asio::thread_pool blocking{blocking_pool_size()};
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime::~Runtime() {
  impl_->tasks.join();
  impl_->blocking.join();
}

Runtime& Runtime::instance() {
  // Never destroyed: detached tasks may still run while static destructors do, and the
  // pools end with the process.
  static Runtime* rt = new Runtime();
  return *rt;
}

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->tasks, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> work) {
  asio::post(impl_->blocking, [work = std::move(work)] {
    t_blocking_thread = true;
    work();
  });
}

bool Runtime::on_blocking_thread() noexcept { return t_blocking_thread; }

std::shared_ptr<Runtime::Timer> Runtime::after(std::chrono::milliseconds delay,
                                               std::function<void()> fn) {
  auto handle = std::make_shared<FlagTimer>();
  auto timer = std::make_shared<asio::steady_timer>(impl_->tasks.get_executor(), delay);
  timer->async_wait([timer, flag = handle->cancelled, fn = std::move(fn)](const std::error_code& ec) {
    if (ec || flag->load()) return;
    fn();
  });
  return handle;
}

std::size_t Runtime::task_threads() const { return task_pool_size(); }
std::size_t Runtime::blocking_threads() const { return blocking_pool_size(); }

}  // namespace korvane::app
