/*
 * Serves each accepted connection on its own thread, under time and size limits. The thread enters
 * the connection in a shared table, then loops: wait for a request, let the HTTP library process
 * it through the stream, return its body budget and mark the connection idle. When the table is
 * full, a newcomer evicts the connection idle longest, whose thread notices through the stream's
 * stop check or its shut-down socket. The table's mutex guards the busy, evicted and since fields,
 * which other threads read or write.
 */
#include "shell/serve_guard.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace korvane::shell::detail {

thread_local Connection* t_connection = nullptr;
thread_local ConnectionStream* t_stream = nullptr;

// ---------------------------------------------------------------------------------------
// ConnectionStream

bool ConnectionStream::wait_for_request() {
  // Bytes of a following request may have arrived with the previous one; they are already in the
  // buffer, where poll would not see them.
  if (pos_ < end_) return start_head();
  if (!wait_for(POLLIN, Clock::now() + kIdleTimeout)) return false;
  return start_head();
}

void ConnectionStream::head_admitted() {
  in_head_ = false;
  deadline_ = Clock::now() + kBodyTimeout;
}

bool ConnectionStream::is_readable() const { return pos_ < end_ || wait_for(POLLIN, deadline_); }

bool ConnectionStream::is_writable() const {
  return wait_for(POLLOUT, Clock::now() + kWriteTimeout, /*until_stop=*/false);
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  if (pos_ == end_) {
    // Checked only when the buffer is empty, so bytes already received are still handed out. With
    // full 4096-byte refills and nothing left over, 16 of them reach 65536 and the next is
    // refused.
    if (in_head_ && head_bytes_ >= kMaxHeadBytes) return -1;
    if (!wait_for(POLLIN, deadline_)) return -1;
    ssize_t got;
    do {
      got = ::recv(sock_, buffer_, sizeof buffer_, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    if (in_head_) head_bytes_ += end_;
  }
  const std::size_t n = std::min(size, end_ - pos_);
  std::memcpy(ptr, buffer_ + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  if (!is_writable()) return -1;
  ssize_t put;
  do {
    put = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  } while (put < 0 && errno == EINTR);
  return put;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  address(::getpeername, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  address(::getsockname, ip, port);
}

bool ConnectionStream::start_head() {
  in_head_ = true;
  // Leftover bytes count towards the new head: with pos_ 600 and end_ 1000 it starts at 400.
  head_bytes_ = end_ - pos_;
  deadline_ = Clock::now() + kHeadTimeout;
  return true;
}

bool ConnectionStream::wait_for(short events, Clock::time_point deadline, bool until_stop) const {
  for (;;) {
    // Looked at on every pass, so a stop or an eviction is noticed within about one slice even
    // when the deadline is far off.
    if (until_stop && stopping_()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{sock_, events, 0};
    // With 5 s left this polls for 101 ms. The extra millisecond makes up for the fraction the
    // cast cut off, so the last wait does not end just short of the deadline.
    const int r = ::poll(&pfd, 1, static_cast<int>(std::min(left, kWaitSlice).count()) + 1);
    if (r < 0 && errno != EINTR) return false;
    // A hang-up or error counts as ready, so the following recv or send reports it instead of the
    // wait running to its deadline.
    if (r > 0) return (pfd.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

template <class Query>
void ConnectionStream::address(Query query, std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ip.clear();
  port = 0;
  if (query(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

void ConnectionStream::end_after_answer() {
  ::shutdown(sock_, SHUT_WR);
  const auto deadline = Clock::now() + kDrainTime;
  std::size_t drained = 0;
  char scratch[16384];
  // Full reads of 16384 bytes reach the 1 MB limit after 64 rounds. The deadline is fixed before
  // the loop, so a slow sender cannot extend it.
  while (drained < kDrainBytes && wait_for(POLLIN, deadline, /*until_stop=*/false)) {
    const ssize_t n = ::recv(sock_, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

// ---------------------------------------------------------------------------------------
// GuardedServer

void GuardedServer::widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

void GuardedServer::mark_busy(Connection* conn) {
  std::lock_guard lock(table_mutex_);
  conn->busy = true;
}

bool GuardedServer::take_body(Connection* conn, std::size_t bytes) {
  // A nonzero body_bytes means an earlier gate run for this request already took its share; taking
  // it again would count the body twice.
  if (bytes == 0 || conn->body_bytes > 0) return true;
  if (!bodies_->take(bytes)) return false;
  conn->body_bytes = bytes;
  return true;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  // Accepted sockets must never reach a child process (git, hooks, helpers).
  ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  Connection conn;
  conn.sock = sock;
  conn.since = Clock::now();
  if (!enter(&conn)) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }
  // This check takes table_mutex_, which is not recursive, so the stream must not wait while the
  // same thread holds that mutex.
  ConnectionStream stream(sock, [this, &conn] {
    if (svr_sock_ == INVALID_SOCKET) return true;
    std::lock_guard lock(table_mutex_);
    return conn.evicted;
  });
  t_connection = &conn;
  bool ok = true;
  for (std::size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
    if (!stream.wait_for_request()) break;
    {
      std::lock_guard lock(table_mutex_);
      // An eviction may have come after the wait's last check; a request that arrived just then is
      // not started.
      if (conn.evicted) break;
    }
    t_stream = &stream;
    bool closed = false;
    // On the 1000th request the library is told that this is the last, so the answer can announce
    // the close.
    const bool last = served + 1 == kMaxRequestsPerConnection;
    ok = process_request(stream, last, closed, nullptr);
    t_stream = nullptr;
    // The request is over, its answer sent or its connection lost: its body is gone.
    bodies_->give_back(conn.body_bytes);
    conn.body_bytes = 0;
    std::lock_guard lock(table_mutex_);
    conn.busy = false;
    conn.since = Clock::now();
    if (!ok || closed || !stream.admitted() || conn.refused || conn.evicted) break;
  }
  t_connection = nullptr;
  // Leaves the table before the socket is closed: the system may reuse the number at once, and an
  // eviction would then shut down a stranger's socket.
  leave(&conn);
  stream.end_after_answer();
  ::close(sock);
  return ok;
}

bool GuardedServer::enter(Connection* conn) {
  std::lock_guard lock(table_mutex_);
  if (table_.size() >= kMaxConnections) {
    Connection* oldest = nullptr;
    for (Connection* c : table_) {
      // Busy connections are passed over, and so are those already evicted, so two newcomers in a
      // row push out two different ones. If none qualifies, the newcomer is turned away.
      if (!c->busy && !c->evicted && (!oldest || c->since < oldest->since)) oldest = c;
    }
    if (!oldest) return false;
    oldest->evicted = true;
    // Wakes its thread at once; the connection leaves the table when that thread ends.
    ::shutdown(oldest->sock, SHUT_RDWR);
  }
  table_.push_back(conn);
  return true;
}

void GuardedServer::leave(Connection* conn) {
  std::lock_guard lock(table_mutex_);
  std::erase(table_, conn);
}

// ---------------------------------------------------------------------------------------
// ConnectionThreads

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  for (auto it = threads_.begin(); it != threads_.end();) {
    // The flag is the last thing a worker sets, so this join hardly waits although the lock is
    // held.
    if (it->done->load()) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // Copies fn instead of moving it, because the handler below still needs it when no thread can
    // be created.
    std::thread thread([fn, done] {
      fn();
      done->store(true);
    });
    threads_.push_back({std::move(thread), done});
  } catch (const std::system_error&) {
    // No thread to be had: served here, which holds up accepting until it ends.
    fn();
  }
}

void ConnectionThreads::shutdown() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(threads_);
  }
  // Joined without the lock, on a list no other call can reach any more; returns once every
  // connection has ended.
  for (Worker& w : all) w.thread.join();
}

}  // namespace korvane::shell::detail
