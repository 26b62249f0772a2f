#pragma once
// Watches processes a test's child started, to show that none outlives the run: the
// child's shell writes process ids (blank-separated) into file(), and all_gone() waits a
// little for each to end. A zombie counts as ended: in a container nobody may reap an
// orphan, but it runs no more and holds no pipe.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

class ChildPids {
 public:
  ChildPids() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("korvane-pids-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove(path_);
  }
  ~ChildPids() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ChildPids(const ChildPids&) = delete;
  ChildPids& operator=(const ChildPids&) = delete;

  std::string file() const { return path_.string(); }

  std::vector<long> pids() const {
    std::ifstream in(path_);
    std::vector<long> out;
    for (long pid = 0; in >> pid;) out.push_back(pid);
    return out;
  }

  static bool running(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
  }

  // Waits (up to 20 s) until the watched processes have written their ids: cancelling a run
  // before its children started would prove nothing about what a cancel leaves behind.
  bool wait_written() const { return wait_for(file()); }
  static bool wait_for(const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto written = [&] {
      std::ifstream in(file);
      long pid = 0;
      return static_cast<bool>(in >> pid);
    };
    while (!written()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // True when the file names at least one process and every one has ended within 3 s.
  bool all_gone() const {
    const auto ids = pids();
    if (ids.empty()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (long pid : ids) {
      while (running(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return true;
  }

  std::string describe() const {
    std::ostringstream os;
    os << "pids in " << file() << ":";
    for (long pid : pids()) os << ' ' << pid << (running(pid) ? " (running)" : " (gone)");
    return os.str();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::testing
