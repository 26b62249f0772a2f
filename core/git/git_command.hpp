#pragma once
// The argument list of one git run, built so that text a user, a remote or a fork chose
// can never be read as an option or as pathspec magic:
//   - flags are the options we spell ourselves and must start with "-";
//   - args are positional texts (revisions, names, remotes, URLs, messages). One that
//     starts with "-" before end_of_options() refuses the whole command instead of running;
//   - paths come after "--" and are always literal: the run sets --literal-pathspecs, so a
//     name holding "*", ":(" or a leading "-" is the file of that name and nothing else;
//     only glob_path() passes a pattern the user typed as one, and never beside paths.
// No text may hold a NUL byte (execve would cut it short): such a command is refused too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::git {

class Command {
 public:
  // The subcommand words we spell ourselves: Command{"remote", "add"}.
  Command(std::initializer_list<std::string_view> words);

  // "-c key=value" for this run only, placed before the subcommand.
  Command& config(std::string_view key, std::string_view value);
  Command& flag(std::string_view option);
  Command& flags(std::initializer_list<std::string_view> options);
  // "--name=value": the value is glued to its option, so it can start with anything.
  Command& option(std::string_view name, std::string_view value);
  // An option and its value as two words ("-e", "<pattern>"): git takes the word after such
  // an option as its value whatever it looks like, so the value may start with "-".
  Command& flag_value(std::string_view option, std::string_view value);
  // "--end-of-options", once; every later text is positional whatever it looks like.
  Command& end_of_options();
  // A bare "--" ending the options, for subcommands that read it so and take positional
  // texts after it: clone's URL and directory, ls-remote's URL. Every later arg() is positional
  // whatever it looks like; a later path() or glob_path() adds a second "--" of its own.
  Command& end_of_options_dashdash();
  Command& arg(std::string_view text);
  Command& args(const std::vector<std::string>& texts);
  // "--" (once) and the paths, read literally.
  Command& path(std::string_view path);
  Command& paths(const std::vector<std::string>& paths);
  // "--pathspec-from-file=- --pathspec-file-nul": the paths come on standard input as a
  // nul_list, read literally like paths().
  Command& pathspecs_from_stdin();
  // "--" (once) and a pathspec whose wildcards count: a file filter the user typed as a
  // pattern ("*.ts"). Since --literal-pathspecs would make it literal, a command holding
  // one cannot take literal paths too: mixing them refuses the command.
  Command& glob_path(std::string_view pattern);

  // The words after the executable's own options (without "git").
  std::vector<std::string> argv() const;
  // The first subcommand word: names the run in the log unless the caller names it.
  const std::string& subcommand() const { return words_.front(); }
  // Why the command must not run, when a text broke the rules above.
  const std::optional<std::string>& refusal() const { return refusal_; }
  // Whether the command takes paths; only then is --literal-pathspecs set, because git
  // passes it on to hooks through the environment.
  bool has_paths() const { return paths_started_ || paths_on_stdin_; }

 private:
  void check_text(std::string_view text);
  bool options_open() const { return !options_ended_ && !paths_started_ && !globs_; }

  std::vector<std::string> config_;
  std::vector<std::string> words_;
  std::vector<std::string> rest_;
  bool options_ended_ = false;
  bool paths_started_ = false;
  bool paths_on_stdin_ = false;
  bool globs_ = false;
  std::optional<std::string> refusal_;
};

// Paths for "--pathspec-from-file=- --pathspec-file-nul" and "update-index -z --stdin":
// each path followed by a NUL byte.
std::string nul_list(const std::vector<std::string>& paths);

}  // namespace korvane::git
