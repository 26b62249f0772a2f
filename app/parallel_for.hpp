#pragma once
// A batch of independent blocking calls spread over the blocking pool.

#include <cstddef>
#include <functional>

namespace korvane::app {

// Calls body(0) … body(count - 1), at most `limit` of them at a time. The calling thread
// takes part and the blocking pool lends up to limit - 1 more threads, so the batch ends
// even when no pool thread is free. Returns once every call has ended; when a call throws,
// the calls not yet started are skipped and the first exception is rethrown.
void parallel_for(std::size_t count, std::size_t limit,
                  const std::function<void(std::size_t)>& body);

}  // namespace korvane::app
