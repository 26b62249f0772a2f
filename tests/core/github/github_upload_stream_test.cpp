// An asset upload of a large file keeps the process's memory flat: the file is streamed to
// the receiver, never read whole.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/unique_fd.hpp"
#include "core/github/github_releases.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane {
namespace {
namespace github_upload_stream_test {

using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;

// Accepts one request, counts and drops its body, answers 201 with the count.
class DiscardingReceiver {
 public:
  // addr is zeroed, so the port asked for is 0 and the kernel picks a free one; getsockname then
  // reads it back for the base URL. The thread starts last, because serve() uses listener_ at
  // once.
  DiscardingReceiver() {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_.get(), 1) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      // A non-fatal failure: the constructor goes on and still starts the thread, so the
      // destructor has one to join.
      ADD_FAILURE() << "cannot listen on loopback";
    }
    base_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  // On Linux the shutdown wakes an accept that is still blocked, so the join returns even when no
  // client ever connected.
  ~DiscardingReceiver() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  const std::string& base_url() const { return base_; }
  std::uint64_t received() const { return received_; }
  const std::string& head() const { return head_; }

 private:
  void serve() {
    UniqueFd conn(::accept(listener_.get(), nullptr, nullptr));
    if (!conn.ok()) return;
    std::string buffer;
    char chunk[65536];
    std::size_t end = std::string::npos;
    // The head may arrive in several reads, so the whole buffer is searched again after each one.
    // A client that closes before the blank line ends the thread without an answer.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::read(conn.get(), chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    head_ = buffer.substr(0, end);
    std::uint64_t length = 0;
    // The match is case-sensitive and 16 is the length of "Content-Length: "; stoull stops at the
    // carriage return after the digits. Without the header the length stays 0 and no further body
    // is waited for.
    if (const auto at = head_.find("Content-Length: "); at != std::string::npos) {
      length = std::stoull(head_.substr(at + 16));
    }
    // The read that completed the head may have brought body bytes too. With end at 200 and 1000
    // bytes buffered, 1000 - 204 = 796 of them are already body.
    std::uint64_t got = buffer.size() - (end + 4);
    while (got < length) {
      const ssize_t n = ::read(conn.get(), chunk, sizeof chunk);
      if (n <= 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    // Stored before the answer is written, so a client that has the answer finds the count in
    // place.
    received_ = got;
    const std::string body = "{\"id\":1,\"size\":" + std::to_string(got) + "}";
    const std::string answer = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
                               "Content-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    (void)!::write(conn.get(), answer.data(), answer.size());
  }

  UniqueFd listener_;
  std::string base_;
  std::thread thread_;
  std::atomic<std::uint64_t> received_{0};
  // A plain string without a lock: serve() writes it before it stores received_, so read it after
  // the count has been seen there.
  std::string head_;
};

// The second field of statm is the resident set in pages, hence the page size: 1000 pages of 4096
// bytes are 4,096,000 bytes.
std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(AssetUpload, ALargeFileIsStreamedNotReadIntoMemory) {
  constexpr std::uint64_t kSize = 512ull << 20;
  // An eighth of the file: room for buffers and allocator noise, yet far below what holding the
  // file whole would take.
  constexpr std::uint64_t kAllowedGrowth = 64ull << 20;
  TempRepo repo;
  repo.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  const auto path = repo.path() / "big.bin";
  {
    // Sparse: costs no disk, but reading it whole would still fill memory.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kSize)), 0);
  }
  DiscardingReceiver receiver;
  ScopedEnv api("KORVANE_GITHUB_API_URL", receiver.base_url().c_str());
  ScopedEnv token("GITHUB_TOKEN", "ghp_upload_stream");

  // Taken after the set-up, so the repository and the receiver do not count as growth.
  const std::uint64_t before = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> peak{before};
  std::thread sampler([&] {
    while (!done) {
      const std::uint64_t now = resident_bytes();
      // The sampler is the one writer of peak while it runs, so a separate load and store lose
      // nothing.
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto answer = github::upload_release_asset(repo.dir(), 1, path.string());
  // Stop and join before the first ASSERT: a failed one returns from the test, and destroying a
  // thread that is still joinable would terminate the process.
  done = true;
  sampler.join();

  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->size, kSize);
  EXPECT_EQ(receiver.received(), kSize);
  EXPECT_NE(receiver.head().find("POST /repos/octocat/Hello-World/releases/1/assets?name=big.bin "),
            std::string::npos)
      << receiver.head();
  // peak starts at before and is replaced by larger values alone, so the unsigned difference
  // cannot wrap.
  EXPECT_LT(peak - before, kAllowedGrowth) << "resident memory grew by " << ((peak - before) >> 20)
                                           << " MiB";
}

}  // namespace github_upload_stream_test
}  // namespace
}  // namespace korvane
