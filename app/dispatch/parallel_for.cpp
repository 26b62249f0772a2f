#include "app/dispatch/parallel_for.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "app/dispatch/runtime.hpp"

namespace korvane::app {
namespace {

// Shared with the pool's helpers, which may start only after the batch has ended: they
// then find nothing left to claim and never touch `body`, which lives on the caller's
// stack.
struct Batch {
  std::mutex mutex;
  std::condition_variable idle;
  const std::function<void(std::size_t)>* body = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;
  std::size_t running = 0;
  std::exception_ptr failure;
};

void work_on(Batch& batch) {
  for (;;) {
    std::size_t i = 0;
    {
      std::lock_guard lock(batch.mutex);
      if (batch.next >= batch.count) return;
      i = batch.next++;
      ++batch.running;
    }
    std::exception_ptr failure;
    try {
      (*batch.body)(i);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(batch.mutex);
    if (failure) {
      if (!batch.failure) batch.failure = failure;
      batch.next = batch.count;
    }
    if (--batch.running == 0 && batch.next >= batch.count) batch.idle.notify_all();
  }
}

}  // namespace

void parallel_for(std::size_t count, std::size_t limit,
                  const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  auto batch = std::make_shared<Batch>();
  batch->body = &body;
  batch->count = count;
  const std::size_t helpers = std::min(count, std::max<std::size_t>(limit, 1)) - 1;
  for (std::size_t h = 0; h < helpers; ++h) {
    Runtime::instance().spawn_alongside([batch] { work_on(*batch); });
  }
  work_on(*batch);
  std::unique_lock lock(batch->mutex);
  batch->idle.wait(lock, [&] { return batch->running == 0; });
  if (batch->failure) std::rethrow_exception(batch->failure);
}

}  // namespace korvane::app
