#include "app/dispatch/runtime.hpp"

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
// Network work mostly waits on remotes; a bound on it is what keeps hung remotes from
// growing into a process full of stuck threads. Half the blocking pool's size lets a
// workspace fetch many repositories at once.
std::size_t network_pool_size() { return blocking_pool_size() / 2; }

enum class PoolThread { None, Blocking, Network };
thread_local PoolThread t_pool_thread = PoolThread::None;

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
  asio::thread_pool network{network_pool_size()};
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime::~Runtime() {
  impl_->tasks.join();
  impl_->blocking.join();
  impl_->network.join();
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
    t_pool_thread = PoolThread::Blocking;
    work();
  });
}

void Runtime::spawn_network(std::function<void()> work) {
  asio::post(impl_->network, [work = std::move(work)] {
    t_pool_thread = PoolThread::Network;
    work();
  });
}

void Runtime::spawn_alongside(std::function<void()> work) {
  if (on_network_thread()) {
    spawn_network(std::move(work));
  } else {
    spawn_blocking(std::move(work));
  }
}

bool Runtime::on_blocking_thread() noexcept { return t_pool_thread != PoolThread::None; }

bool Runtime::on_network_thread() noexcept { return t_pool_thread == PoolThread::Network; }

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
std::size_t Runtime::network_threads() const { return network_pool_size(); }

}  // namespace korvane::app
