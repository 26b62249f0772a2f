#pragma once
// Extending the history of a shallow clone: fetching down to a depth, or all of it, and
// measuring how shallow the repository still is.

#include <cstdint>
#include <optional>

#include "core/git/git_backend.hpp"

namespace korvane::shallow {

struct ShallowState {
  bool is_shallow = false;
  std::optional<std::uint64_t> commit_count;  // commits reachable from HEAD
  std::optional<std::uint64_t> depth;         // HEAD's first-parent chain; only when shallow
  friend bool operator==(const ShallowState&, const ShallowState&) = default;
};

// Measures the state; a measurement that fails leaves its field false or absent.
ShallowState measure(const GitBackend& backend);

// "fetch --depth N", then the state it left. git's own refusal (depth 0, a remote that
// cannot be reached) is the error.
GitResult<ShallowState> deepen(const GitBackend& backend, std::uint32_t depth);

// "fetch --unshallow".
GitResult<void> unshallow(const GitBackend& backend);

}  // namespace korvane::shallow
