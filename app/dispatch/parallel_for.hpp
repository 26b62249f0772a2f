#pragma once
// A batch of independent blocking calls spread over the calling thread's pool.

#include <cstddef>
#include <functional>

namespace korvane::app {

// Calls body(0) … body(count - 1), at most `limit` of them at a time. The calling thread
// takes part and its own pool (the network pool for network work, else the blocking pool)
// lends up to limit - 1 more threads, so the batch ends even when no pool thread is free
// and a batch of requests never holds a local thread while a remote stays silent. Returns
// once every call has ended; when a call throws, the calls not yet started are skipped and
// the first exception is rethrown.
void parallel_for(std::size_t count, std::size_t limit,
                  const std::function<void(std::size_t)>& body);

}  // namespace korvane::app
