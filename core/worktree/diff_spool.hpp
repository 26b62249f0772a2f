#pragma once
// Where the text of a large diff waits between its pages. The first page of a diff runs git
// once and its whole output goes to a spool; the later pages read their bytes from there
// instead of running git again for each, as long as nothing the text depends on changed.
//
// A spool is a file without a name: created in the temporary directory and unlinked at once
// (or never linked at all), so no other program (no other user) can open it, and it is gone
// when it is dropped, when the process ends, and when the process crashes. The store bounds
// how many spools live and their total size, and drops one idle for longer than its limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/unique_fd.hpp"

namespace korvane::file_diff {

// One file as stat sees it: a change of its content changes one of these.
struct FileStamp {
  std::filesystem::path path;
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `path` itself (a link is not followed).
FileStamp stamp(const std::filesystem::path& path);

// What a diff's text depended on when git printed it: the files whose change could change
// it, and what HEAD named then. Equal witnesses before and after a run, and again at a later
// page, say the text is still what git would print.
struct Witness {
  std::vector<FileStamp> files;
  std::string head;
  friend bool operator==(const Witness&, const Witness&) = default;
};

// How long after a file's last change its stamp cannot tell a further change apart: file
// systems keep times in steps (a few milliseconds, or up to 2 s on some), and a write of
// the same size within the step leaves every stamp value as it was.
inline constexpr std::chrono::seconds kUnsettledWindow{2};
// Whether every file of `witness` last changed longer ago than kUnsettledWindow before `now`.
bool settled(const Witness& witness, std::chrono::system_clock::time_point now);

// A kept diff text, read-only. Readers may share it across threads.
class Spool {
 public:
  Spool(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  std::uint64_t size() const { return size_; }
  // Hands the bytes from `offset` on to `consume` in pieces, until the text ends or
  // `consume` answers false; false when the file could not be read.
  bool read(std::uint64_t offset, const std::function<bool(std::string_view)>& consume) const;
  // Whether the bytes from `offset` on begin with `text`.
  bool holds_at(std::uint64_t offset, std::string_view text) const;

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

// A spool being written. It gives up (ok() false) once it would pass `cap` bytes or a write
// fails, and then holds nothing more.
class SpoolWriter {
 public:
  SpoolWriter(UniqueFd fd, std::uint64_t cap) : fd_(std::move(fd)), cap_(cap) {}
  bool append(std::string_view piece);
  // Empties it, for another run of the same request.
  void reset();
  bool ok() const { return ok_; }
  std::uint64_t size() const { return size_; }
  std::shared_ptr<const Spool> finish() &&;

 private:
  UniqueFd fd_;
  std::uint64_t cap_;
  std::uint64_t size_ = 0;
  bool ok_ = true;
};

struct SpoolLimits {
  std::size_t spools = 4;
  std::uint64_t bytes = 128u << 20;  // all spools together; one alone as well
  std::chrono::milliseconds idle = std::chrono::minutes(3);
};

class SpoolStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Limits = SpoolLimits;

  explicit SpoolStore(std::filesystem::path dir, Limits limits = {},
                      Clock clock = [] { return std::chrono::steady_clock::now(); });
  SpoolStore(const SpoolStore&) = delete;
  SpoolStore& operator=(const SpoolStore&) = delete;

  // A new empty spool without a name in the store's directory, readable and writable by
  // this process alone; none when the directory takes no file.
  std::optional<SpoolWriter> create() const;
  // Keeps `spool` under `key` (in place of one kept there), then drops the least recently
  // used spools while there are too many or they are too large together. A spool that
  // `opens_load` was written by the run that began a load of the text (the large answer's),
  // and take_opening may hand it to that load's first page, once.
  void keep(const std::string& key, Witness witness, std::shared_ptr<const Spool> spool,
            bool opens_load = false);
  // The spool under `key` when `witness` is the one it was kept with, its idle time begun
  // anew; a spool whose witness differs is dropped.
  std::shared_ptr<const Spool> find(const std::string& key, const Witness& witness);
  // As find, for the first page of a load: only a spool kept as opening a load that no
  // first page took yet. A first page asked for again runs git afresh.
  std::shared_ptr<const Spool> take_opening(const std::string& key, const Witness& witness);
  void drop(const std::string& key);
  // Drops the spools idle past the limit; answers when the next of the others will be, none
  // when none is left.
  std::optional<std::chrono::steady_clock::time_point> sweep();

  std::size_t count() const;
  std::uint64_t bytes() const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  struct Entry {
    Witness witness;
    std::shared_ptr<const Spool> spool;
    std::chrono::steady_clock::time_point used;
    std::uint64_t order = 0;  // of the last use, for the least recently used
    bool opens_load = false;
  };
  void sweep_locked(std::chrono::steady_clock::time_point now);
  void trim_locked();

  std::filesystem::path dir_;
  Limits limits_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::uint64_t bytes_ = 0;
  std::uint64_t uses_ = 0;
};

// The store the diff commands share, in the system's temporary directory. Created on first
// use and never destroyed: its files go with the process.
SpoolStore& spools();

}  // namespace korvane::file_diff
