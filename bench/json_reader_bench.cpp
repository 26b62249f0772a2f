// Reading a GitHub issue list: the hand-written json_pick reader against the maintained
// alternatives, on the pages bench/github_issues_bench.py serves (1,000 issues and 60 pull
// requests, 100 to a page, each element GitHub's published issue example renumbered).
// Every reader keeps the members issue_from_value reads (github::issue_rest_members()),
// and each list is mapped to GithubIssue records as list_issues does, so a row times the
// whole list from page texts to records. By hand only.
//
//   cmake --preset bench && cmake --build --preset bench --target json_reader_bench
//   build/bench/bench/json_reader_bench                 # parse times (Google Benchmark)
//   build/bench/bench/json_reader_bench --peak          # peak memory of one list, per reader
//
// Readers:
//   json_pick          core/base/json_pick (production)
//   nlohmann_sax       nlohmann::json::sax_parse with a handler that builds the kept members
//   nlohmann_document  nlohmann::json::parse of each page, then the members picked (what
//                      paginated_rest_for_each does when given no members to keep)
//   simdjson_dom       simdjson's DOM parser (validates the whole text; its depth limit is
//                      1024, json_input's 512), kept members converted to nlohmann::json
//   simdjson_ondemand  simdjson's On-Demand parser; skipped values are checked for structure
//                      and UTF-8 only, so it accepts texts the others refuse. It runs the
//                      implementation the compiler flags allow (the DOM parser picks one at
//                      run time): with Debian's baseline flags that is simdjson's "fallback".
// Before timing, every reader's items are compared with json_pick's; a difference aborts.
//
// Peak memory counts the bytes held through operator new (simdjson allocates its buffers that
// way too) from the first page text handed over to the last record made, page texts not
// included; VmHWM (the resident high-water mark) is printed beside it.
//
// Measured 2026-12-15 on the shared 8-core build machine under heavy load (load average
// 30-40, so CPU times, steadier than wall times there), medians of 6-10 repetitions with
// random interleaving, CPU time per list, its ratio to json_pick, and peak heap of one list:
//   json_pick            8.3-9.4 ms    1.00       2.0 MiB
//   nlohmann_sax         54-56 ms      ~6.3       2.1 MiB
//   nlohmann_document    99-101 ms     ~11.5      3.7 MiB
//   simdjson_dom         7.4-8.0 ms    0.85-0.90 13.9 MiB
//   simdjson_ondemand    7.5-8.2 ms    0.86-0.97  6.9 MiB  (fallback implementation)
// Single runs swing by more than the differences at the top: one in-order run gave
// simdjson_dom 11.8 ms against json_pick's 8.7 ms, and two runs while more compilers ran gave
// json_pick 15-17 ms against simdjson_dom's 8.4-9.1 ms. Repeat on a quiet machine before
// deciding on these figures.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <simdjson.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/json_input.hpp"
#include "core/base/json_pick.hpp"
#include "core/github/github_records.hpp"

// ---------------------------------------------------------------------------------------
// Heap accounting: usable bytes live and their high-water mark, counted while `g_counting`.

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void* counted_alloc(std::size_t size, std::size_t align = 0) {
  void* p = nullptr;
  if (align > alignof(std::max_align_t)) {
    if (posix_memalign(&p, align, size == 0 ? 1 : size) != 0) p = nullptr;
  } else {
    p = std::malloc(size == 0 ? 1 : size);
  }
  if (p != nullptr && g_counting.load(std::memory_order_relaxed)) {
    const long long now =
        g_live.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
        static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed)) {
    g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t a) {
  if (void* p = counted_alloc(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
  if (void* p = counted_alloc(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

using nlohmann::json;
using korvane::github::GithubIssue;
namespace json_pick = korvane::json_pick;
namespace github = korvane::github;

constexpr int kIssues = 1000;
constexpr int kPulls = 60;
constexpr int kPerPage = 100;

// ---------------------------------------------------------------------------------------
// The pages, as bench/github_issues_bench.py builds them.

std::vector<std::string> make_pages() {
  const std::string path = std::string(KORVANE_SOURCE_DIR) +
                           "/ui/node_modules/@octokit/openapi/generated/api.github.com.json";
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s (npm ci in ui/ installs it)\n", path.c_str());
    std::exit(1);
  }
  const json description = json::parse(in);
  const json& tmpl = description["components"]["examples"]["issue"]["value"];
  const int total = kIssues + kPulls;
  std::set<int> pulls;
  for (int i = 7; i < total && static_cast<int>(pulls.size()) < kPulls; i += total / kPulls) {
    pulls.insert(i);
  }
  std::string sentence;
  for (int k = 0; k < 15; ++k) sentence += "A longer description of the problem. ";
  std::vector<std::string> pages;
  json page = json::array();
  for (int i = 0; i < total; ++i) {
    json item = tmpl;
    item["number"] = 5000 - i;
    item["id"] = 10000 + i;
    item["title"] = "Issue " + std::to_string(i) + ": the view must stay fast with many issues";
    item["body"] = sentence + std::to_string(i);
    if (!pulls.count(i)) item.erase("pull_request");
    page.push_back(std::move(item));
    if (page.size() == kPerPage || i + 1 == total) {
      pages.push_back(page.dump());
      page = json::array();
    }
  }
  return pages;
}

const std::vector<std::string>& pages() {
  static const std::vector<std::string> p = make_pages();
  return p;
}

std::size_t page_bytes() {
  std::size_t n = 0;
  for (const auto& p : pages()) n += p.size();
  return n;
}

using Member = json_pick::Member;
using OnItem = std::function<void(json&&)>;

const Member* find_member(const Member* keep, std::size_t n, std::string_view key) {
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i].key == key) return &keep[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// nlohmann SAX: builds only the kept members, then hands the items over once the page has
// been read as valid JSON (as json_pick does).

class PickingSax {
 public:
  explicit PickingSax(std::span<const Member> keep) : keep_(keep) {}

  std::vector<json>& items() { return items_; }
  const std::string& error() const { return error_; }

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return scalar(v); }
  bool string(json::string_t& v) { return scalar(std::move(v)); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    Slot s = next_slot();
    if (s.target != nullptr) *s.target = json::object();
    return push(Frame{s.target, s.keep, s.n, true});
  }
  bool key(json::string_t& k) {
    Frame& f = frames_.back();
    f.next = Slot{};
    if (f.node == nullptr) return true;
    if (f.keep == nullptr) {
      f.next.target = &(*f.node)[k];
    } else if (const Member* m = find_member(f.keep, f.n, k)) {
      f.next = Slot{&(*f.node)[k], m->inner, m->inner_size};
    }
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (frames_.empty()) {
      // The top-level list: its elements are the items.
      top_list_ = true;
      return push(Frame{nullptr, keep_.data(), keep_.size(), false});
    }
    Slot s = next_slot();
    if (s.target != nullptr) *s.target = json::array();
    return push(Frame{s.target, s.keep, s.n, false});
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

 private:
  struct Slot {
    json* target = nullptr;
    const Member* keep = nullptr;
    std::size_t n = 0;
  };
  struct Frame {
    json* node;  // null: read only to check it
    const Member* keep;
    std::size_t n;
    bool object;
    Slot next = {};
  };

  bool push(Frame f) {
    if (frames_.size() >= korvane::json_input::kMaxDepth) {
      error_ = korvane::json_input::too_deep_message();
      return false;
    }
    frames_.push_back(f);
    return true;
  }

  // Where the value that starts now goes.
  Slot next_slot() {
    if (frames_.empty()) return {};
    Frame& f = frames_.back();
    if (f.object) return f.next;
    if (frames_.size() == 1 && top_list_) {
      items_.emplace_back();
      return Slot{&items_.back(), f.keep, f.n};
    }
    if (f.node == nullptr) return {};
    f.node->push_back(json());
    return Slot{&f.node->back(), f.keep, f.n};
  }

  template <class T>
  bool scalar(T&& v) {
    Slot s = next_slot();
    if (s.target != nullptr) *s.target = std::forward<T>(v);
    return true;
  }

  std::span<const Member> keep_;
  std::vector<Frame> frames_;
  std::vector<json> items_;
  bool top_list_ = false;
  std::string error_;
};

bool read_sax(const std::string& text, std::span<const Member> keep, const OnItem& on_item) {
  PickingSax sax(keep);
  if (!json::sax_parse(text.begin(), text.end(), &sax)) return false;
  for (auto& item : sax.items()) on_item(std::move(item));
  return true;
}

// ---------------------------------------------------------------------------------------
// nlohmann document: the whole page built, then the kept members moved out.

void pick_from(json& value, const Member* keep, std::size_t n, json& out) {
  if (keep == nullptr) {
    out = std::move(value);
    return;
  }
  if (value.is_array()) {
    out = json::array();
    for (auto& v : value) {
      out.push_back(json());
      pick_from(v, keep, n, out.back());
    }
    return;
  }
  if (!value.is_object()) {
    out = std::move(value);
    return;
  }
  out = json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (const Member* m = find_member(keep, n, it.key())) {
      pick_from(it.value(), m->inner, m->inner_size, out[it.key()]);
    }
  }
}

bool read_document(const std::string& text, std::span<const Member> keep, const OnItem& on_item) {
  json page = json::parse(text, nullptr, false);
  if (page.is_discarded()) return false;
  if (!page.is_array()) return true;
  for (auto& v : page) {
    json item;
    pick_from(v, keep.data(), keep.size(), item);
    on_item(std::move(item));
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// simdjson DOM: the page validated and laid out on simdjson's tape, kept members converted.

json from_dom(simdjson::dom::element e, const Member* keep, std::size_t n) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      json out = json::array();
      const simdjson::dom::array list = e.get_array().value_unsafe();
      for (simdjson::dom::element v : list) {
        out.push_back(from_dom(v, keep, n));
      }
      return out;
    }
    case element_type::OBJECT: {
      json out = json::object();
      const simdjson::dom::object fields = e.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair field : fields) {
        if (keep == nullptr) {
          out[std::string(field.key)] = from_dom(field.value, nullptr, 0);
        } else if (const Member* m = find_member(keep, n, field.key)) {
          out[std::string(field.key)] = from_dom(field.value, m->inner, m->inner_size);
        }
      }
      return out;
    }
    case element_type::INT64: return e.get_int64().value_unsafe();
    case element_type::UINT64: return e.get_uint64().value_unsafe();
    case element_type::DOUBLE: return e.get_double().value_unsafe();
    case element_type::STRING: return std::string(e.get_string().value_unsafe());
    case element_type::BOOL: return e.get_bool().value_unsafe();
    case element_type::NULL_VALUE: return nullptr;
  }
  return nullptr;
}

bool read_simdjson_dom(simdjson::dom::parser& parser, const std::string& text,
                       std::span<const Member> keep, const OnItem& on_item) {
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) return false;
  simdjson::dom::array list;
  if (root.get_array().get(list) != simdjson::SUCCESS) return true;
  std::vector<json> items;
  for (simdjson::dom::element v : list) items.push_back(from_dom(v, keep.data(), keep.size()));
  for (auto& item : items) on_item(std::move(item));
  return true;
}

// ---------------------------------------------------------------------------------------
// simdjson On-Demand: values are read where they lie; what is not asked for is skipped.

simdjson::error_code from_ondemand(simdjson::ondemand::value v, const Member* keep,
                                   std::size_t n, json& out) {
  using simdjson::ondemand::json_type;
  json_type type;
  if (auto err = v.type().get(type)) return err;
  switch (type) {
    case json_type::array: {
      out = json::array();
      simdjson::ondemand::array a;
      if (auto err = v.get_array().get(a)) return err;
      for (auto element : a) {
        simdjson::ondemand::value ev;
        if (auto err = element.get(ev)) return err;
        out.push_back(json());
        if (auto err = from_ondemand(ev, keep, n, out.back())) return err;
      }
      return simdjson::SUCCESS;
    }
    case json_type::object: {
      out = json::object();
      simdjson::ondemand::object o;
      if (auto err = v.get_object().get(o)) return err;
      for (auto field : o) {
        std::string_view key;
        if (auto err = field.unescaped_key().get(key)) return err;
        const Member* m = keep == nullptr ? nullptr : find_member(keep, n, key);
        if (keep != nullptr && m == nullptr) continue;  // skipped by the iterator
        simdjson::ondemand::value fv;
        if (auto err = field.value().get(fv)) return err;
        json& slot = out[std::string(key)];
        if (auto err = from_ondemand(fv, m ? m->inner : nullptr, m ? m->inner_size : 0, slot)) {
          return err;
        }
      }
      return simdjson::SUCCESS;
    }
    case json_type::number: {
      simdjson::ondemand::number num;
      if (auto err = v.get_number().get(num)) return err;
      switch (num.get_number_type()) {
        case simdjson::ondemand::number_type::signed_integer: out = num.get_int64(); break;
        case simdjson::ondemand::number_type::unsigned_integer: out = num.get_uint64(); break;
        default: out = num.get_double(); break;
      }
      return simdjson::SUCCESS;
    }
    case json_type::string: {
      std::string_view s;
      if (auto err = v.get_string().get(s)) return err;
      out = std::string(s);
      return simdjson::SUCCESS;
    }
    case json_type::boolean: {
      bool b = false;
      if (auto err = v.get_bool().get(b)) return err;
      out = b;
      return simdjson::SUCCESS;
    }
    case json_type::null: {
      bool is_null = false;
      if (auto err = v.is_null().get(is_null)) return err;
      if (!is_null) return simdjson::INCORRECT_TYPE;
      out = nullptr;
      return simdjson::SUCCESS;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

bool read_simdjson_ondemand(simdjson::ondemand::parser& parser, const std::string& text,
                            std::span<const Member> keep, const OnItem& on_item) {
  // The text needs SIMDJSON_PADDING readable bytes past its end; an HTTP body rarely has
  // them, so it is copied as the DOM parser copies it.
  simdjson::padded_string padded(text);
  simdjson::ondemand::document doc;
  if (parser.iterate(padded).get(doc)) return false;
  simdjson::ondemand::array list;
  if (doc.get_array().get(list)) return false;
  std::vector<json> items;
  for (auto element : list) {
    simdjson::ondemand::value v;
    if (element.get(v)) return false;
    items.emplace_back();
    if (from_ondemand(v, keep.data(), keep.size(), items.back())) return false;
  }
  // simdjson 3.0 has no check for text after the list here.
  for (auto& item : items) on_item(std::move(item));
  return true;
}

// ---------------------------------------------------------------------------------------
// One list, page after page, to records.

enum class Reader { Pick, Sax, Document, SimdDom, SimdOnDemand };

const char* name(Reader r) {
  switch (r) {
    case Reader::Pick: return "json_pick";
    case Reader::Sax: return "nlohmann_sax";
    case Reader::Document: return "nlohmann_document";
    case Reader::SimdDom: return "simdjson_dom";
    case Reader::SimdOnDemand: return "simdjson_ondemand";
  }
  return "?";
}

constexpr Reader kReaders[] = {Reader::Pick, Reader::Sax, Reader::Document, Reader::SimdDom,
                               Reader::SimdOnDemand};

// Each page's items through `on_item`; false when a page was refused.
bool read_list(Reader r, const OnItem& on_item) {
  const auto keep = github::issue_rest_members();
  // One parser per list, as one list_issues call would hold it.
  simdjson::dom::parser dom;
  simdjson::ondemand::parser ondemand;
  for (const std::string& text : pages()) {
    bool ok = false;
    switch (r) {
      case Reader::Pick: ok = json_pick::for_each_item(text, keep, on_item).has_value(); break;
      case Reader::Sax: ok = read_sax(text, keep, on_item); break;
      case Reader::Document: ok = read_document(text, keep, on_item); break;
      case Reader::SimdDom: ok = read_simdjson_dom(dom, text, keep, on_item); break;
      case Reader::SimdOnDemand: ok = read_simdjson_ondemand(ondemand, text, keep, on_item); break;
    }
    if (!ok) return false;
  }
  return true;
}

std::vector<GithubIssue> list_issues(Reader r) {
  std::vector<GithubIssue> out;
  if (!read_list(r, [&out](json&& item) {
        if (auto issue = github::issue_from_value(item)) out.push_back(std::move(*issue));
      })) {
    std::fprintf(stderr, "%s refused a page\n", name(r));
    std::abort();
  }
  return out;
}

// Every reader must hand over exactly json_pick's items.
void check_readers_agree() {
  std::vector<json> expected;
  read_list(Reader::Pick, [&](json&& item) { expected.push_back(std::move(item)); });
  if (expected.size() != kIssues + kPulls) {
    std::fprintf(stderr, "json_pick read %zu items\n", expected.size());
    std::abort();
  }
  for (Reader r : kReaders) {
    std::vector<json> got;
    if (!read_list(r, [&](json&& item) { got.push_back(std::move(item)); }) || got != expected) {
      std::fprintf(stderr, "%s reads other items than json_pick\n", name(r));
      std::abort();
    }
    if (list_issues(r).size() != kIssues) {
      std::fprintf(stderr, "%s: not %d issues\n", name(r), kIssues);
      std::abort();
    }
  }
}

void BM_ListIssues(benchmark::State& state) {
  const auto r = static_cast<Reader>(state.range(0));
  state.SetLabel(name(r));
  for (auto _ : state) {
    auto issues = list_issues(r);
    benchmark::DoNotOptimize(issues.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page_bytes()));
}
BENCHMARK(BM_ListIssues)
    ->DenseRange(0, static_cast<int>(std::size(kReaders)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void reset_vm_hwm() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// One list per reader: the heap's high-water mark above what was live before, and the
// resident high-water mark. Run each reader in its own process for a clean VmHWM.
int report_peaks(const std::vector<Reader>& readers) {
  (void)pages();
  std::printf("%-18s %14s %14s\n", "reader", "peak heap KiB", "VmHWM KiB");
  for (Reader r : readers) {
    malloc_trim(0);
    reset_vm_hwm();
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    {
      auto issues = list_issues(r);
      benchmark::DoNotOptimize(issues.data());
    }
    g_counting = false;
    std::printf("%-18s %14lld %14ld\n", name(r), g_peak.load() / 1024, vm_hwm_kib());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::fprintf(stderr, "%zu pages, %zu bytes, %d issues and %d pull requests\n",
               pages().size(), page_bytes(), kIssues, kPulls);
  check_readers_agree();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--peak") return report_peaks({std::begin(kReaders), std::end(kReaders)});
    if (arg.rfind("--peak=", 0) == 0) {
      for (Reader r : kReaders) {
        if (arg.substr(7) == name(r)) return report_peaks({r});
      }
      std::fprintf(stderr, "unknown reader %s\n", argv[i]);
      return 2;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
