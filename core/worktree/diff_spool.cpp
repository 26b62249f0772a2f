/*
 * Keeps diff texts in nameless temporary files and serves them again while what they depended on
 * is unchanged. SpoolStore::create hands out an empty SpoolWriter, append fills it, and finish
 * turns it into a read-only Spool that keep files under a key with its witness. Later lookups
 * compare that witness with a fresh one and drop the entry when they differ. The entries, the byte
 * total and the use counter are shared under one mutex, and each insertion or removal must adjust
 * the total along with the map.
 */
#include "core/worktree/diff_spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace korvane::file_diff {

namespace {

constexpr std::size_t kChunk = 1u << 16;

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// Any lstat failure, not just a missing file, leaves exists false and the numbers zero. Two such
// stamps of one path are equal, so a file that stays absent still matches, and its appearance
// breaks the match.
FileStamp stamp(const std::filesystem::path& path) {
  FileStamp s{.path = path};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mtime_ns = nanoseconds(st.st_mtim);
  s.ctime_ns = nanoseconds(st.st_ctim);
  return s;
}

bool settled(const Witness& witness, std::chrono::system_clock::time_point now) {
  // Only the modification time: a write always sets it to the present, while a later
  // change of metadata alone (which moves the change time) leaves the content as it was.
  const std::int64_t limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch() - kUnsettledWindow)
          .count();
  // The comparison is strict: with now at 10 s the limit is 8 s, so a time of 7.9 s passes and 8 s
  // does not. A time in the future fails too.
  return std::ranges::all_of(witness.files,
                             [&](const FileStamp& f) { return !f.exists || f.mtime_ns < limit; });
}

// pread takes its own offset and leaves the descriptor's position alone, so readers sharing the
// spool don't disturb one another. An offset at or past the end succeeds without calling
// `consume`.
bool Spool::read(std::uint64_t offset, const std::function<bool(std::string_view)>& consume) const {
  std::vector<char> buffer(kChunk);
  while (offset < size_) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - offset));
    const ::ssize_t n = ::pread(fd_.get(), buffer.data(), want, static_cast<::off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero here means the file ended before size_ bytes, which counts as a failed read.
    if (n <= 0) return false;
    offset += static_cast<std::uint64_t>(n);
    if (!consume(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return true;
  }
  return true;
}

bool Spool::holds_at(std::uint64_t offset, std::string_view text) const {
  // Comparing with size_ - offset, once offset is known to be in range, avoids a sum that could
  // overflow.
  if (offset > size_ || text.size() > size_ - offset) return false;
  bool same = true;
  const bool read_ok = read(offset, [&](std::string_view piece) {
    const std::size_t n = std::min(piece.size(), text.size());
    same = piece.substr(0, n) == text.substr(0, n);
    // `text` shrinks to what is still unmatched: 100000 bytes read in full pieces match 65536
    // first, then 34464, and the empty rest stops the read.
    text.remove_prefix(n);
    return same && !text.empty();
  });
  return read_ok && same && text.empty();
}

bool SpoolWriter::append(std::string_view piece) {
  if (!ok_) return false;
  // size_ never passes cap_, so the subtraction cannot wrap. With a cap of 100 and 90 written, 10
  // more bytes fit and 11 end the spool.
  if (piece.size() > cap_ - size_) {
    reset();
    ok_ = false;
    return false;
  }
  while (!piece.empty()) {
    const ::ssize_t n = ::write(fd_.get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk: what was written goes, and the pages come from git as before.
      reset();
      ok_ = false;
      return false;
    }
    piece.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

void SpoolWriter::reset() {
  // Truncating does not move the write position; without the seek the next write would leave a gap
  // of zero bytes at the front. ok_ is never set back to true, so a writer that gave up stays that
  // way.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) ok_ = false;
  size_ = 0;
}

std::shared_ptr<const Spool> SpoolWriter::finish() && {
  return std::make_shared<const Spool>(std::move(fd_), size_);
}

SpoolStore::SpoolStore(std::filesystem::path dir, Limits limits, Clock clock)
    : dir_(std::move(dir)), limits_(limits), clock_(std::move(clock)) {}

std::optional<SpoolWriter> SpoolStore::create() const {
  int fd = -1;
#ifdef O_TMPFILE
  // Never linked into the directory at all, where the file system allows it.
  fd = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    // mkostemp creates it 0600 under a name nobody can guess; the name goes at once.
    std::string name = (dir_ / "korvane-diff-XXXXXX").string();
    // mkostemp replaces the X's in `name` itself, so the unlink below gets the real name.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (::unlink(name.c_str()) != 0) {
      ::close(fd);
      return std::nullopt;
    }
  }
  return SpoolWriter(UniqueFd(fd), limits_.bytes);
}

void SpoolStore::keep(const std::string& key, Witness witness, std::shared_ptr<const Spool> spool,
                      bool opens_load) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  sweep_locked(now);
  if (auto it = entries_.find(key); it != entries_.end()) {
    bytes_ -= it->second.spool->size();
    entries_.erase(it);
  }
  // The size is added before the next line moves `spool` away.
  bytes_ += spool->size();
  entries_.emplace(key, Entry{std::move(witness), std::move(spool), now, ++uses_, opens_load});
  // The new entry has the highest order and so goes last, but it goes as well if it alone exceeds
  // the byte limit.
  trim_locked();
}

std::shared_ptr<const Spool> SpoolStore::find(const std::string& key, const Witness& witness) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  sweep_locked(now);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  if (it->second.witness != witness) {
    bytes_ -= it->second.spool->size();
    entries_.erase(it);
    return nullptr;
  }
  it->second.used = now;
  it->second.order = ++uses_;
  // The caller shares ownership, so its spool stays readable even if the entry is dropped
  // meanwhile.
  return it->second.spool;
}

std::shared_ptr<const Spool> SpoolStore::take_opening(const std::string& key,
                                                     const Witness& witness) {
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.opens_load) return nullptr;
    // Cleared before the witness is checked, so a failed attempt uses up the opening too. The lock
    // ends with this block because find takes the same non-recursive mutex.
    it->second.opens_load = false;
  }
  return find(key, witness);
}

void SpoolStore::drop(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    bytes_ -= it->second.spool->size();
    entries_.erase(it);
  }
}

std::optional<std::chrono::steady_clock::time_point> SpoolStore::sweep() {
  std::lock_guard lock(mutex_);
  sweep_locked(clock_());
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& [key, e] : entries_) {
    const auto due = e.used + limits_.idle;
    if (!next || due < *next) next = due;
  }
  return next;
}

// The caller must hold mutex_. An entry goes once its idle time equals the limit, so a sweep at
// the time sweep() returned does drop it.
void SpoolStore::sweep_locked(std::chrono::steady_clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& e = item.second;
    if (now - e.used < limits_.idle) return false;
    bytes_ -= e.spool->size();
    return true;
  });
}

void SpoolStore::trim_locked() {
  while (!entries_.empty() && (entries_.size() > limits_.spools || bytes_ > limits_.bytes)) {
    // Orders come from a counter raised under the lock, so they are unique even when two uses read
    // the same clock time.
    auto oldest = std::ranges::min_element(
        entries_, [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    bytes_ -= oldest->second.spool->size();
    entries_.erase(oldest);
  }
}

std::size_t SpoolStore::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::uint64_t SpoolStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

SpoolStore& spools() {
  static SpoolStore* store = [] {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec || dir.empty()) dir = "/tmp";
    return new SpoolStore(std::move(dir));
  }();
  return *store;
}

}  // namespace korvane::file_diff
