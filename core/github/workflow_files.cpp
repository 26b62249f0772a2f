/*
 * Reads workflow files of a working tree line by line and turns them into job declarations and
 * manual-run inputs. For the CI lists, a path is checked against the tree, the text is read, its
 * jobs are parsed, and a shared merge step adds, drops and reorders entries by those declarations;
 * a file that fails along the way adds nothing. Manual-run inputs take the same path check and
 * reading step, but there a failure goes back to the caller with its reason. Starting a run
 * touches no file: it resolves repository and token, then posts to GitHub. Nothing is kept between
 * calls.
 */
#include "core/github/workflow_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"

namespace korvane::workflow_files {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Own ASCII tests rather than std::isspace, which depends on the locale and is undefined for
// negative char values such as UTF-8 bytes.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the same buffer, so the result lives only as long as the text behind it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Counts characters, not columns: a tab is 1, as is a space. Depths are therefore comparable only
// between lines indented in the same way. A whitespace-only line yields its full length, which is
// why the parsers skip blank lines before they compare depths.
std::size_t indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && is_space(line[n])) ++n;
  return n;
}

// Lines split at LF, a CR right before it dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // These are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": the final
  // LF adds no empty line, while an empty line in the middle is kept.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line had no LF. Without this stop, `lf + 1` would wrap around to 0, nothing would
    // be removed and the loop would not end.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool has_blank(std::string_view s) { return std::any_of(s.begin(), s.end(), is_blank); }

// "key:" alone on its line: a mapping key that opens a block (a job, an input).
bool is_block_key(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.back() == ':' && !has_blank(trimmed);
}

std::string_view without_trailing_colons(std::string_view s) {
  while (!s.empty() && s.back() == ':') s.remove_suffix(1);
  return s;
}

// Strips whole runs of quotes, single ones first and then double ones, without pairing them. So
// '"x"' becomes x, while "'x'" keeps its single quotes because they only surface in the second
// round.
std::string unquote(std::string_view s) {
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

// A "#" after a blank and outside quotes starts a comment; "Build#1" keeps its "#".
std::string_view cut_comment(std::string_view value) {
  if (value.empty()) return value;
  // The first character only sets the starting quote state, so the loop begins at 1 and can look
  // at `value[i - 1]`. In `"Build #1" # nightly` the first # is inside quotes and stays; the quote
  // closes at index 9, and the # at 11 follows a blank, so the result is `"Build #1"`.
  bool in_double = value.front() == '"';
  bool in_single = value.front() == '\'';
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == '#' && !in_double && !in_single && is_blank(value[i - 1])) {
      return trim(value.substr(0, i));
    }
  }
  return value;
}

// Folds only A to Z; other bytes must be identical, so accented letters in different case do not
// match.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// `name` is `prefix` followed by " (…": a matrix instance of that job.
bool is_matrix_of(std::string_view name, std::string_view prefix) {
  // With prefix "test", "test (18)" matches, but "test" and "tests (18)" do not. The size test
  // comes first, so `substr` stays in range.
  return name.size() > prefix.size() + 1 && name.starts_with(prefix) &&
         name.substr(prefix.size()).starts_with(" (");
}

Expected<std::string, ServiceError> read_text(const fs::path& file) {
  std::error_code ec;
  // Tested before opening because some platforms let a directory be opened as a stream and fail
  // only on reading. A missing file makes this false and is reported by the open below.
  if (fs::is_directory(file, ec)) return unexpected(std::string("Is a directory"));
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Saved at once, since later library calls may overwrite errno.
    const int err = errno;
    return unexpected(ServiceError::file(err, std::strerror(err)));
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return unexpected(std::string("read error"));
  return text;
}

// The text of a workflow file inside the working tree; nothing when refused or unreadable.
// GitHub may name a run's workflow with the ref it was read at ("ci.yml@main"); the file in
// the working tree is the part before the "@".
std::optional<std::string> workflow_text(std::string_view work_tree, std::string_view workflow_path) {
  // The full path is tried first, so a file whose own name holds an "@" is still found. Each miss
  // cuts at the last "@": "ci.yml@a@b" tries itself, then "ci.yml@a", then "ci.yml". The path gets
  // shorter each time, so the loop ends.
  for (;;) {
    if (auto file = workflow_file_path(work_tree, workflow_path)) {
      if (auto text = read_text(*file)) return std::move(*text);
    }
    const std::size_t at = workflow_path.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    workflow_path = workflow_path.substr(0, at);
  }
}

// Adds planned entries for declared jobs nothing covers, drops planned entries a real one
// now covers, and orders the list by the declarations.
template <class Entry, class MakePlanned>
void plan_and_order(std::vector<Entry>& list, const std::vector<WorkflowJobDef>& defs,
                    MakePlanned make_planned) {
  // Entries appended here count as cover for later declarations, so two jobs with the same display
  // name get one planned entry between them.
  for (const auto& def : defs) {
    const bool covered = std::any_of(list.begin(), list.end(),
                                     [&](const Entry& e) { return job_matches_def(e.name, def); });
    if (!covered) list.push_back(make_planned(def));
  }

  // Copies, not views: erase_if moves entries around while these names are still being compared.
  std::vector<std::string> real_names;
  for (const auto& e : list) {
    if (e.status != "planned") real_names.push_back(e.name);
  }
  // A planned "test" goes once a real "test (18)" exists. Entries with another status are never
  // dropped here.
  std::erase_if(list, [&](const Entry& e) {
    if (e.status != "planned") return false;
    return std::any_of(real_names.begin(), real_names.end(), [&](const std::string& real) {
      return real == e.name || is_matrix_of(real, e.name) || iequals(real, e.name);
    });
  });

  std::vector<Entry> ordered;
  ordered.reserve(list.size());
  // Marks entries already taken. An entry that fits several declarations goes to the first, and
  // the flag is tested before the name because a moved-from entry's name can no longer be relied
  // on.
  std::vector<bool> moved(list.size(), false);
  for (const auto& def : defs) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!moved[i] && job_matches_def(list[i].name, def)) {
        ordered.push_back(std::move(list[i]));
        moved[i] = true;
      }
    }
  }
  // Entries that belong to no declaration follow at the end in their former relative order, so
  // none is lost.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!moved[i]) ordered.push_back(std::move(list[i]));
  }
  list = std::move(ordered);
}

}  // namespace

std::vector<WorkflowJobDef> parse_workflow_job_definitions(std::string_view text) {
  const auto lines = split_lines(text);
  std::size_t i = 0;
  while (i < lines.size() && !(indentation(lines[i]) == 0 && trim(lines[i]).starts_with("jobs:"))) ++i;
  std::vector<WorkflowJobDef> defs;
  if (i == lines.size()) return defs;

  // Set by the first block key under `jobs:`; from then on, only block keys at exactly this depth
  // start a job.
  std::optional<std::size_t> job_indent;
  std::optional<std::string> key;
  std::optional<std::string> name;
  // A job is stored only when the next one starts or the block ends, because its `name:` may come
  // any number of lines after its key.
  const auto emit = [&] {
    if (key) defs.push_back(WorkflowJobDef{*key, name.value_or(*key)});
  };
  for (++i; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (t.empty() || t.front() == '#') continue;
    const std::size_t indent = indentation(lines[i]);
    // A non-comment line in column 0 is the next top-level key, so the jobs block is over.
    if (indent == 0) break;
    if (!job_indent) {
      if (!is_block_key(t)) continue;
      job_indent = indent;
    }
    if (indent == *job_indent) {
      if (is_block_key(t)) {
        emit();
        key = std::string(without_trailing_colons(t));
        name.reset();
      }
      continue;
    }
    // The first non-empty name wins, and it must sit at most 8 characters deeper than the job key:
    // with jobs at 2, depths 3 to 10 count. A step's "- name: Checkout" is not taken, as its text
    // before the colon is "- name".
    if (!key || name || indent < *job_indent || indent > *job_indent + 8) continue;
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || trim(t.substr(0, colon)) != "name") continue;
    // The comment is cut before the quotes go, because the quotes decide whether a "#" belongs to
    // the name.
    std::string value = unquote(cut_comment(trim(t.substr(colon + 1))));
    if (!value.empty()) name = std::move(value);
  }
  emit();
  return defs;
}

// Letter case is ignored only for the whole name: "BUILD" fits "build", but "BUILD (x)" does not.
// `plan_and_order` uses this both to find cover and to sort, so a change here affects both.
bool job_matches_def(std::string_view name, const WorkflowJobDef& def) {
  return name == def.name || is_matrix_of(name, def.name) || name == def.key ||
         is_matrix_of(name, def.key) || iequals(name, def.name) || iequals(name, def.key);
}

Expected<fs::path, ServiceError> workflow_file_path(std::string_view work_tree,
                                                   std::string_view workflow_path) {
  const std::string refused = "the path must be relative and stay inside the working tree";
  // A NUL would end the path early in the system calls, so the file opened would differ from the
  // one checked.
  if (workflow_path.empty() || workflow_path.find('\0') != std::string_view::npos) {
    return unexpected(refused);
  }
  const fs::path relative{std::string(workflow_path)};
  if (relative.has_root_path()) return unexpected(refused);
  for (const auto& part : relative) {
    if (part == "..") return unexpected(refused);
  }
  std::error_code ec;
  // The weak form resolves the part that exists and keeps the rest, so a missing file passes here
  // and fails when it is read.
  const fs::path base = fs::weakly_canonical(fs::path(std::string(work_tree)), ec);
  if (ec) return unexpected(ec.message());
  // Links are resolved first, so a link in the tree that points elsewhere is caught too.
  const fs::path file = fs::weakly_canonical(base / relative, ec);
  if (ec) return unexpected(ec.message());
  // Compared by path component, not by text: for base /w/app, the file /w/app-old/x gives
  // "../app-old/x" and is refused, although its text starts with the base. "." would be the tree
  // itself.
  const fs::path inside = file.lexically_relative(base);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return unexpected(refused);
  return file;
}

void augment_ci_from_runs(std::string_view work_tree, const Json& runs,
                          std::vector<CiCheckRun>& check_runs) {
  if (!runs.is_array()) return;
  std::vector<WorkflowJobDef> defs;
  for (const auto& run : runs) {
    const auto path = run.is_object() ? run.find("path") : run.end();
    if (!run.is_object() || path == run.end() || !path->is_string()) continue;
    const auto text = workflow_text(work_tree, path->get_ref<const std::string&>());
    if (!text) continue;
    for (auto& def : parse_workflow_job_definitions(*text)) {
      // Several runs may name the same workflow file; its jobs are taken once, in the order first
      // met. Jobs that share a key but differ in name stay separate.
      if (std::find(defs.begin(), defs.end(), def) == defs.end()) defs.push_back(std::move(def));
    }
  }
  if (defs.empty()) return;
  plan_and_order(check_runs, defs, [](const WorkflowJobDef& def) {
    CiCheckRun planned;
    planned.name = def.name;
    planned.status = "planned";
    return planned;
  });
}

void augment_jobs_with_planned(std::string_view work_tree,
                               const std::optional<std::string>& workflow_path,
                               std::string_view run_status, std::vector<WorkflowJob>& jobs) {
  // A completed run gets no planned entries, even for declared jobs it never reported.
  if (run_status == "completed" || !workflow_path) return;
  const auto text = workflow_text(work_tree, *workflow_path);
  if (!text) return;
  const auto defs = parse_workflow_job_definitions(*text);
  if (defs.empty()) return;
  plan_and_order(jobs, defs, [](const WorkflowJobDef& def) {
    WorkflowJob planned;
    planned.name = def.name;
    planned.status = "planned";
    return planned;
  });
}

std::vector<WorkflowDispatchInput> parse_workflow_dispatch_inputs(std::string_view text) {
  const auto lines = split_lines(text);
  std::vector<WorkflowDispatchInput> inputs;
  std::size_t i = 0;
  while (i < lines.size() && !trim(lines[i]).starts_with("workflow_dispatch:")) ++i;
  if (i == lines.size()) return inputs;
  const std::size_t dispatch_indent = indentation(lines[i]);

  for (++i; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (t.empty()) continue;
    // A line no deeper than `workflow_dispatch:` closes that block, so an `inputs:` of a later
    // trigger is not mistaken for this one's.
    if (indentation(lines[i]) <= dispatch_indent) return inputs;
    if (t.starts_with("inputs:")) break;
  }
  if (i >= lines.size()) return inputs;
  const std::size_t inputs_indent = indentation(lines[i]);

  std::optional<std::size_t> input_indent;  // fixed by the first entry below `inputs:`
  std::optional<WorkflowDispatchInput> current;
  WorkflowDispatchInput pending;  // what property lines before the first input set
  bool reading_options = false;
  // Gives property lines a place to write even before the first input. `pending` never reaches the
  // result, because `emit` adds only `current`.
  const auto state = [&]() -> WorkflowDispatchInput& { return current ? *current : pending; };
  const auto emit = [&] {
    if (current) inputs.push_back(std::move(*current));
  };
  for (++i; i < lines.size(); ++i) {
    const std::string_view t = trim(lines[i]);
    if (t.empty()) continue;
    const std::size_t indent = indentation(lines[i]);
    if (indent <= inputs_indent) break;
    if (!input_indent && t.front() != '#') input_indent = indent;
    // Depth separates an input from its properties: "options:" also looks like a block key, but it
    // sits deeper than the inputs.
    if (input_indent && indent == *input_indent && is_block_key(t)) {
      emit();
      current = WorkflowDispatchInput{};
      current->name = std::string(without_trailing_colons(t));
      reading_options = false;
      continue;
    }
    // Tested before the colon split, so an option such as "- a: b" is kept whole as "a: b".
    if (reading_options && t.size() >= 2 && t.starts_with("- ")) {
      std::string_view item = t;
      while (item.starts_with("- ")) item.remove_prefix(2);
      state().options.push_back(unquote(trim(item)));
      continue;
    }
    // Only the first colon separates: "default: 10:30" gives key "default" and value "10:30".
    const std::size_t colon = t.find(':');
    reading_options = false;
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(t.substr(0, colon));
    std::string value = unquote(trim(t.substr(colon + 1)));
    WorkflowDispatchInput& input = state();
    if (key == "required") {
      input.required = value == "true";
    } else if (key == "description") {
      input.description = std::move(value);
    } else if (key == "type") {
      input.input_type = std::move(value);
    } else if (key == "default") {
      // An empty default, quoted or not, counts as no default.
      input.default_value = value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
    } else if (key == "options") {
      input.options.clear();
      reading_options = true;
    }
  }
  // The last input has no following key to trigger its storing.
  emit();
  return inputs;
}

Expected<std::vector<WorkflowDispatchInput>, ServiceError> get_workflow_dispatch_inputs(
    std::string_view work_tree, std::string_view workflow_path) {
  // Used only in the error text, which thus names the path as requested, not the resolved one.
  // Reading uses the checked path below.
  const fs::path shown = fs::path(std::string(work_tree)) / std::string(workflow_path);
  const auto failed = [&](ServiceError why) {
    return unexpected(std::move(why).in_context("Failed to read workflow file " + shown.string()));
  };
  auto file = workflow_file_path(work_tree, workflow_path);
  if (!file) return failed(file.error());
  auto text = read_text(*file);
  if (!text) return failed(text.error());
  return parse_workflow_dispatch_inputs(*text);
}

Expected<void, ServiceError> trigger_workflow_dispatch(std::string_view repo_path,
                                                      std::uint64_t workflow_id,
                                                      std::string_view git_ref,
                                                      const Json& inputs) {
  // Errors of these first two steps go back without the prefix that later failures carry.
  auto details = github::github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details).error());
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token).error());
  const std::string failed = "Failed to trigger workflow dispatch: ";
  // The qualifier matters: inside this function, plain `repo_path` is the parameter.
  auto repo = github::repo_path(details->owner, details->repo);
  if (!repo) return unexpected(std::move(repo).error().prefixed(failed));
  auto base = github::api_base();
  if (!base) return unexpected(std::move(base).error().prefixed(failed));

  // nlohmann's object keeps its keys sorted: "inputs" goes out before "ref".
  const Json body{{"ref", std::string(git_ref)},
                  {"inputs", inputs.is_object() ? inputs : Json::object()}};
  auto request = github::github_rest_request(
      "POST", *base + *repo + "/actions/workflows/" + std::to_string(workflow_id) + "/dispatches",
      *token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  const auto response = github::send_request(std::move(request));
  if (!response) return unexpected(std::move(response).error().prefixed(failed));
  // Any 2xx counts as started and the response body is not read; any other status becomes an error
  // built from the response.
  if (response->status >= 200 && response->status < 300) return {};
  return unexpected(github::read_error(*response).prefixed(failed));
}

}  // namespace korvane::workflow_files
