/*
 * Collects the words of one git run in config_, words_ and rest_, and remembers in refusal_ the
 * first rule a text broke. Calls after a refusal still append, and argv() joins the lists without
 * looking at refusal_, so the caller has to check refusal() before running the result. Four flags
 * record what has been written so far, which makes the order of calls matter: options, then
 * positional texts, then literal paths or patterns.
 */
#include "core/git/git_command.hpp"

namespace korvane::git {

Command::Command(std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    check_text(w);
    words_.emplace_back(w);
  }
  // subcommand() reads words_.front(), which is undefined on an empty list, so refusal() has to be
  // checked before it.
  if (words_.empty()) refusal_ = "A git command needs a subcommand";
}

void Command::check_text(std::string_view text) {
  if (refusal_) return;
  if (text.find('\0') != std::string_view::npos) {
    refusal_ = "Invalid argument: a text holds a NUL byte";
  }
}

Command& Command::config(std::string_view key, std::string_view value) {
  std::string pair(key);
  pair += '=';
  pair += value;
  check_text(pair);
  config_.push_back("-c");
  config_.push_back(std::move(pair));
  return *this;
}

Command& Command::flag(std::string_view option) {
  check_text(option);
  // The empty() test must come before front(). A plain arg() does not close the options, so
  // arg("main") then flag("-q") passes, while flag("-q") after path("a") is refused because git
  // would read it as a path.
  if (!refusal_ && (option.empty() || option.front() != '-' || !options_open())) {
    refusal_ = "Invalid argument: " + std::string(option);
  }
  rest_.emplace_back(option);
  return *this;
}

Command& Command::flags(std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) flag(o);
  return *this;
}

Command& Command::option(std::string_view name, std::string_view value) {
  std::string glued(name);
  glued += '=';
  glued += value;
  check_text(glued);
  if (!refusal_ && (name.empty() || name.front() != '-' || !options_open())) {
    refusal_ = "Invalid argument: " + std::string(name);
  }
  rest_.push_back(std::move(glued));
  return *this;
}

Command& Command::flag_value(std::string_view option, std::string_view value) {
  flag(option);
  check_text(value);
  rest_.emplace_back(value);
  return *this;
}

Command& Command::end_of_options() {
  // Both end markers share options_ended_, so the first one called wins and the other adds
  // nothing. Once path() has written "--", a marker would itself be read as a path.
  if (!options_ended_ && !paths_started_) rest_.emplace_back("--end-of-options");
  options_ended_ = true;
  return *this;
}

Command& Command::end_of_options_dashdash() {
  if (!options_ended_ && !paths_started_) rest_.emplace_back("--");
  options_ended_ = true;
  return *this;
}

Command& Command::arg(std::string_view text) {
  check_text(text);
  if (!refusal_ && !options_ended_ && !text.empty() && text.front() == '-') {
    refusal_ = "Invalid argument: " + std::string(text);
  }
  // Behind the "--" of paths or patterns git would take this text as one more path.
  if (!refusal_ && (paths_started_ || globs_)) refusal_ = "Invalid argument: " + std::string(text);
  rest_.emplace_back(text);
  return *this;
}

Command& Command::args(const std::vector<std::string>& texts) {
  for (const auto& t : texts) arg(t);
  return *this;
}

Command& Command::path(std::string_view p) {
  check_text(p);
  if (!refusal_ && globs_) refusal_ = "Invalid argument: literal paths beside a pattern";
  if (!paths_started_) rest_.emplace_back("--");
  paths_started_ = true;
  rest_.emplace_back(p);
  return *this;
}

Command& Command::paths(const std::vector<std::string>& ps) {
  if (!refusal_ && globs_) refusal_ = "Invalid argument: literal paths beside a pattern";
  if (!paths_started_) rest_.emplace_back("--");
  // Set even for an empty list, so later options and positional texts are refused then too.
  paths_started_ = true;
  for (const auto& p : ps) {
    check_text(p);
    rest_.push_back(p);
  }
  return *this;
}

Command& Command::pathspecs_from_stdin() {
  flags({"--pathspec-from-file=-", "--pathspec-file-nul"});
  if (!refusal_ && globs_) refusal_ = "Invalid argument: literal paths beside a pattern";
  paths_on_stdin_ = true;
  return *this;
}

Command& Command::glob_path(std::string_view pattern) {
  check_text(pattern);
  if (!refusal_ && has_paths()) refusal_ = "Invalid argument: a pattern beside literal paths";
  if (!globs_) rest_.emplace_back("--");
  globs_ = true;
  rest_.emplace_back(pattern);
  return *this;
}

std::vector<std::string> Command::argv() const {
  std::vector<std::string> out;
  out.reserve(config_.size() + words_.size() + rest_.size() + 1);
  // A global option of git has to stand before the subcommand, as "-c" does:
  // Command{"add"}.path("a") becomes --literal-pathspecs add -- a.
  if (has_paths()) out.emplace_back("--literal-pathspecs");
  out.insert(out.end(), config_.begin(), config_.end());
  out.insert(out.end(), words_.begin(), words_.end());
  out.insert(out.end(), rest_.begin(), rest_.end());
  return out;
}

std::string nul_list(const std::vector<std::string>& paths) {
  std::size_t size = 0;
  for (const auto& p : paths) size += p.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& p : paths) {
    out += p;
    out.push_back('\0');
  }
  return out;
}

}  // namespace korvane::git
