#pragma once
// Small helpers many tests need: an environment variable changed for one scope, whole-file
// reads and writes, permission bits, and a loopback port that refuses connections.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::testing {

// Sets (or, for a null pointer or std::nullopt, removes) an environment variable and puts
// back what was there before when it goes out of scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the variable again (null removes it); destruction still restores the value
  // from before the guard.
  void set(const char* value);

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The whole file, byte for byte; empty when it cannot be opened (a missing file reads as "").
std::string read_text(const std::filesystem::path& path);

// Replaces the file with `text`, byte for byte, creating its parent directories first.
void write_text(const std::filesystem::path& path, const std::string& text);

// The permission bits (including set-id and sticky bits) of an existing file; a failing
// stat is a test failure.
mode_t mode_of(const std::filesystem::path& path);

// A loopback port nothing listens on: bound by the system, then released, so a connection
// to it is refused rather than left hanging.
int closed_port();

// A new private directory outside the system directories that folder deletion refuses (the
// usual temporary directory is one of them): below the test's working directory, else in
// /dev/shm. Empty when neither can hold one. The caller removes it.
std::filesystem::path unprotected_temp_dir();

// "2024-01-02T03:04:05Z": Unix seconds as the program's logs store a time.
std::string iso_utc(std::int64_t seconds);

}  // namespace korvane::testing
