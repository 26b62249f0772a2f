#pragma once
// Reading long JSON lists of which only a few members matter. A page of a hundred GitHub
// issues is about 700 KB, most of it URLs and nested user and repository objects nobody
// reads; building the whole document costs several times the network time of the page.
// Here every byte is still checked as strict JSON (the same texts are refused as by the
// document parser, depth limit included), but only the members asked for are built.
//
// Kept after measuring the maintained readers on bench/json_reader_bench's issue list (1,060
// items on 11 pages, 7.0 MB, read into GithubIssue records; CPU time, peak heap): this reader
// 8.3-9.4 ms, 2.0 MiB; nlohmann's SAX interface building the same members 54-56 ms, 2.1 MiB;
// simdjson's DOM parser 7.4-8.0 ms (one run 11.8 ms; in two runs under heavier load 8-9 ms
// against this reader's 15-17 ms), 13.9 MiB; simdjson On-Demand, in the portable version
// Debian's baseline flags select and checking skipped values only for structure, 7.5-8.2 ms,
// 6.9 MiB. No alternative was clearly faster (20% or more) in the steadier runs, and this
// reader holds the least memory.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"

namespace korvane::json_pick {

// One member to keep. With no `inner` members the value is kept whole; with them an object
// value (or each object of an array value) keeps only those, recursively.
struct Member {
  std::string_view key;
  const Member* inner = nullptr;
  std::size_t inner_size = 0;
};

constexpr Member whole(std::string_view key) { return Member{key, nullptr, 0}; }

template <std::size_t N>
constexpr Member only(std::string_view key, const Member (&inner)[N]) {
  return Member{key, inner, N};
}

// For a text whose top level is an array: each element, objects reduced to the members in
// `keep` (other elements whole), handed to `on_item` in order, only once the whole text
// has been read as valid JSON. Any other valid top level hands nothing over. The failure
// text names what is wrong and the byte offset.
Expected<void, std::string> for_each_item(std::string_view text, std::span<const Member> keep,
                                          const std::function<void(nlohmann::json&&)>& on_item);

}  // namespace korvane::json_pick
