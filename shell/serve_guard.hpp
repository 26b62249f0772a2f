#pragma once
// Browser mode's connection guard: each connection has a thread of its own, so a page's
// event streams, an idle keep-alive connection or a client that sends its request a byte at
// a time never holds the thread another request needs. What a connection may cost is
// bounded instead: a request's head must arrive within a few seconds and a few dozen
// kilobytes, a body is read only once the head has passed the gate (token, Host, Origin,
// size), and when the connections are all taken a new one pushes out the longest-waiting
// idle one. The gate itself belongs to the server (serve_impl.hpp); it reaches the
// connection it judges through t_connection and t_stream.
//
// Private to shell/serve*.cpp.

#include <sys/types.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/request_budget.hpp"

namespace korvane::shell::detail {

// Waiting for the next request on an open connection.
constexpr auto kIdleTimeout = std::chrono::seconds(5);
// From a request's first byte to the end of its head.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// From the end of the head to the end of the body.
constexpr auto kBodyTimeout = std::chrono::seconds(30);
// A client that takes no bytes for this long is gone.
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// Stop requests are looked at this often while waiting on a socket.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// After its last answer a connection reads and drops what the client still sends, at most
// this much for at most this long, before it closes (see ConnectionStream::end_after_answer).
constexpr std::size_t kDrainBytes = 1u << 20;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Far above the arguments of any command (a merge state or a file's text is a few MB).
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// The bodies of all requests being served together stay within kMaxBodyBytesInFlight
// (request_budget.hpp), which browser mode shares with the desktop bridge.
constexpr std::size_t kMaxConnections = 256;
constexpr std::size_t kMaxEventStreams = 64;
constexpr std::size_t kMaxRequestsPerConnection = 1000;

using Clock = std::chrono::steady_clock;

// One accepted connection, as the connection table sees it.
struct Connection {
  int sock = -1;
  Clock::time_point since;  // when it last became idle
  bool busy = false;        // a request passed the gate and is being answered
  bool refused = false;     // its request was refused before the body: close after the answer
  bool evicted = false;
  std::size_t body_bytes = 0;  // taken from the body budget for the request being served
};

// The connection whose request the current thread serves, and its stream (the gate marks
// them).
extern thread_local Connection* t_connection;
class ConnectionStream;
extern thread_local ConnectionStream* t_stream;

// Reads and writes one connection with deadlines: a read waits at most until the deadline
// of the request part being read, a write at most kWriteTimeout for room, and every wait
// ends early once the server stops.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, std::function<bool()> stopping)
      : sock_(sock), stopping_(std::move(stopping)) {}

  // Returns false when no request began before the idle limit (or the server stopped).
  bool wait_for_request();
  // The head passed the gate: the body may take longer and be larger.
  void head_admitted();
  // False when the request never reached the gate (a head that was cut off or malformed):
  // the connection ends then, whatever the client sends next.
  bool admitted() const { return !in_head_; }

  bool is_readable() const override;
  // An answer is still written while the server stops (the 503 of a request that was
  // waiting for its command); only the client's pace limits it.
  bool is_writable() const override;

  ssize_t read(char* ptr, std::size_t size) override;

  // Ends the stream after the last answer. Closing a socket that still holds unread bytes (a
  // refused request's body, still arriving) makes the system reset the connection, and a
  // reset can discard the answer before the client reads it. So the answer is followed by an
  // end of stream, and what the client still sends is read and dropped until it closes its
  // side, up to kDrainBytes and kDrainTime (also while the server stops, like the answer).
  // The caller closes the socket.
  void end_after_answer();

  using httplib::Stream::write;
  ssize_t write(const char* ptr, std::size_t size) override;

  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  bool start_head();

  bool wait_for(short events, Clock::time_point deadline, bool until_stop = true) const;

  template <class Query>
  void address(Query query, std::string& ip, int& port) const;

  int sock_;
  std::function<bool()> stopping_;
  char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool in_head_ = true;
  std::size_t head_bytes_ = 0;
  Clock::time_point deadline_ = Clock::now();
};

// The HTTP library's server with our own connection handling: one thread per connection
// (ConnectionThreads below), the table of open connections, and the deadlines above.
class GuardedServer final : public httplib::Server {
 public:
  // The library listens with a backlog of 5: a burst of connections (a page opening its
  // six, a client's retries) would see dropped handshakes and wait a second for each.
  void widen_backlog();

  // The gate marks its connection busy: it is answering, and is not pushed out.
  void mark_busy(Connection* conn);

  // Takes the body of the request `conn` serves from the budget of bodies in flight; false
  // when it does not fit. Taken once per request (the gate may run twice for one); given
  // back once the request's answer is sent or the request ends otherwise.
  bool take_body(Connection* conn, std::size_t bytes);
  // Before the server serves: the budget's size.
  void set_body_budget(std::size_t bytes) { bodies_ = std::make_unique<RequestBudget>(bytes); }
  const RequestBudget& body_budget() const { return *bodies_; }

 private:
  bool process_and_close_socket(socket_t sock) override;

  // Takes a place in the table, pushing out the connection that has waited longest
  // without a request in progress when the table is full.
  bool enter(Connection* conn);

  void leave(Connection* conn);

  mutable std::mutex table_mutex_;
  std::vector<Connection*> table_;
  std::unique_ptr<RequestBudget> bodies_ = std::make_unique<RequestBudget>();
};

// Runs each connection on a thread of its own; finished threads are joined as new ones
// start, the rest when the server stops.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;

  void shutdown() override;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Worker> threads_;
};

}  // namespace korvane::shell::detail
