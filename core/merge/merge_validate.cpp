/*
 * Splits merged text into lines once and runs a chain of line scanners over it, which append their
 * findings to one shared vector, so the order of calls is the order of the results. The marker and
 * bracket scans run whatever the language; the language string then selects at most one more scan.
 * Repeats are found by keeping a key's first line in a map and reporting later lines against it.
 * Line indexes count from 0 inside the code and become 1-based only when written into a message.
 */
#include "core/merge/merge_validate.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/merge/conflict_markers.hpp"

namespace korvane::merge_validate {
namespace {

using Lines = std::vector<std::string_view>;

void add(std::vector<ValidationIssue>& out, std::size_t line, std::string message,
         Severity severity) {
  out.push_back(ValidationIssue{line, std::move(message), severity});
}

std::string also_on(std::size_t first_line) {
  return " (also on line " + std::to_string(first_line + 1) + ")";
}

// Unlike the parser, no whitespace test follows the seven bytes: a "=======" line with
// anything after it is still suspicious in text about to be committed.
void check_markers(const Lines& lines, std::vector<ValidationIssue>& out) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // substr clamps, so a line shorter than seven bytes gives a short head that equals no marker;
    // a longer run such as "========" still matches on its first seven.
    const auto head = lines[i].substr(0, 7);
    if (head == "<<<<<<<" || head == "=======" || head == ">>>>>>>" || head == "|||||||") {
      add(out, i, "Leftover conflict marker detected", Severity::Error);
    }
  }
}

// The default case stands for '}', so a new kind of bracket needs a case of its own here as well
// as in check_brackets.
char opener_of(char closer) {
  switch (closer) {
    case ')': return '(';
    case ']': return '[';
    default: return '{';
  }
}

// Keeps a stack of openers with their lines across the whole text, while quote state starts afresh
// on each line. For "f(a]" the '(' is pushed, the ']' is reported as unmatched, and the '(' is
// reported as unclosed at the end.
void check_brackets(const Lines& lines, std::vector<ValidationIssue>& out) {
  std::vector<std::pair<char, std::size_t>> open;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // A '#' starts a comment only when it is the first non-blank character; elsewhere in a line it
    // is ordinary text and the brackets after it still count.
    const bool hash_comment = text::trim_start(line).starts_with('#');
    char quote = 0;  // strings never span lines
    for (std::size_t p = 0; p < line.size(); ++p) {
      const char c = line[p];
      const bool escaped = p > 0 && line[p - 1] == '\\';
      if (quote) {
        if (c == quote && !escaped) quote = 0;
        continue;
      }
      if (c == '/' && p + 1 < line.size() && line[p + 1] == '/') break;
      if (c == '#' && hash_comment) break;
      if ((c == '"' || c == '\'' || c == '`') && !escaped) {
        quote = c;
      } else if (c == '(' || c == '[' || c == '{') {
        open.emplace_back(c, i);
      } else if (c == ')' || c == ']' || c == '}') {
        // A closer that does not match leaves the stack alone, so one stray bracket does not use
        // up an opener: in "(])" the ']' is reported and the ')' still pairs with the '('.
        if (!open.empty() && open.back().first == opener_of(c)) {
          open.pop_back();
        } else {
          add(out, i, std::string("Unmatched closing '") + c + "'", Severity::Warning);
        }
      }
    }
  }
  constexpr std::size_t kMaxUnclosed = 5;
  // The bottom of the stack holds the earliest openers, so with seven left open the first five in
  // text order are reported and the last two are dropped.
  for (std::size_t k = 0; k < open.size() && k < kMaxUnclosed; ++k) {
    add(out, open[k].second, std::string("Unclosed '") + open[k].first + "'", Severity::Warning);
  }
}

// Reports the second and later occurrence of each key against its first line.
class FirstSeen {
 public:
  // emplace leaves an existing entry as it is, so a third occurrence is reported against the first
  // line, not the second. The key is moved from and must not be read afterwards.
  std::optional<std::size_t> note(std::string key, std::size_t line) {
    const auto [it, inserted] = first_.emplace(std::move(key), line);
    if (inserted) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::size_t> first_;
};

void check_rust(const Lines& lines, std::vector<ValidationIssue>& out) {
  FirstSeen seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto t = text::trim(lines[i]);
    if (!t.starts_with("use ") || !t.ends_with(';')) continue;
    while (t.starts_with("use ")) t.remove_prefix(4);
    while (t.ends_with(';')) t.remove_suffix(1);
    const auto path = text::trim(t);
    // "use ;" leaves nothing once prefix and semicolon are stripped.
    if (path.empty()) continue;
    if (const auto first = seen.note(std::string(path), i)) {
      add(out, i, "Duplicate use statement '" + std::string(path) + "'" + also_on(*first),
          Severity::Warning);
    }
  }
}

// Accepts every event: only the parse error matters, and no document is built.
struct ParseErrorOnly : nlohmann::json_sax<nlohmann::json> {
  // Stays empty when the text parses; check_json reads this instead of the result of sax_parse.
  std::optional<std::string> error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::json::exception& e) override {
    // The exception is a reference lent for the call, so its text is copied out.
    error = e.what();
    return false;
  }
};

void check_json(std::string_view content, const Lines& lines, std::vector<ValidationIssue>& out) {
  ParseErrorOnly sax;
  nlohmann::json::sax_parse(content.begin(), content.end(), &sax);
  if (sax.error) add(out, 0, "Invalid JSON: " + json_input::untagged(*sax.error), Severity::Error);

  // Per indentation, never reset: equal keys in sibling objects at one depth count too.
  std::map<std::size_t, FirstSeen> by_indent;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto t = text::trim(line);
    if (!t.starts_with('"')) continue;
    const auto pair = t.find("\":");
    // At 0 the line begins with "\":" and holds no key; the test also keeps pair - 1 below from
    // wrapping around. For "\"id\": 1" pair is 3 and the key is the two characters after the
    // opening quote.
    if (pair == std::string_view::npos || pair == 0) continue;
    const auto key = t.substr(1, pair - 1);
    // Counted in bytes, so a tab weighs the same as one space.
    const std::size_t indent = line.size() - text::trim_start(line).size();
    if (const auto first = by_indent[indent].note(std::string(key), i)) {
      add(out, i, "Duplicate JSON key '" + std::string(key) + "'" + also_on(*first),
          Severity::Warning);
    }
  }
}

// The key is what follows the first " from " without quotes and semicolons, so 'x' and "x" are the
// same module, and the closing line of a multi-line import, "} from 'x';", is found too.
void check_script_imports(const Lines& lines, std::vector<ValidationIssue>& out) {
  constexpr std::string_view kFrom = " from ";
  FirstSeen seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto t = text::trim(lines[i]);
    const auto from = t.find(kFrom);
    if (from == std::string_view::npos) continue;
    auto module = text::trim(t.substr(from + kFrom.size()));
    const auto strip = [](char c) { return c == '"' || c == '\'' || c == ';'; };
    while (!module.empty() && strip(module.front())) module.remove_prefix(1);
    while (!module.empty() && strip(module.back())) module.remove_suffix(1);
    if (module.empty()) continue;
    if (const auto first = seen.note(std::string(module), i)) {
      add(out, i, "Duplicate import from '" + std::string(module) + "'" + also_on(*first),
          Severity::Warning);
    }
  }
}

}  // namespace

std::string_view severity_name(Severity s) {
  return s == Severity::Error ? "error" : "warning";
}

std::vector<ValidationIssue> validate_content(std::string_view text, std::string_view language) {
  const auto lines = conflict_markers::split_lines(text);
  std::vector<ValidationIssue> out;
  check_markers(lines, out);
  check_brackets(lines, out);
  if (language == "rust") {
    check_rust(lines, out);
  } else if (language == "json") {
    // The parser needs the unsplit text, the key scan needs the lines, so both are passed.
    check_json(text, lines, out);
  } else if (language == "typescript" || language == "javascript") {
    check_script_imports(lines, out);
  }
  return out;
}

}  // namespace korvane::merge_validate
