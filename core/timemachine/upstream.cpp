#include "core/timemachine/upstream.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::upstream {

std::optional<Upstream> of_head(std::string_view repo) {
  git::RunOptions options;
  options.name = "rev-parse (upstream)";
  options.accept = {0, 1};  // --quiet: 1 is "none", detached or not there
  auto r = git::run(repo,
                    git::Command{"rev-parse"}
                        .flags({"--verify", "--quiet", "--symbolic-full-name"})
                        .arg("@{upstream}"),
                    options);
  if (!r || r->exit_code != 0) return std::nullopt;
  const std::string ref(text::trim(r->out));
  if (!ref.starts_with("refs/")) return std::nullopt;
  Upstream up;
  up.ref = ref;
  for (const std::string_view prefix : {"refs/remotes/", "refs/heads/"}) {
    if (ref.starts_with(prefix)) {
      up.name = ref.substr(prefix.size());
      return up;
    }
  }
  up.name = ref;
  return up;
}

GitResult<std::uint64_t> count_leaving(std::string_view repo, const std::string& tip,
                                       const std::string& base,
                                       const std::optional<Upstream>& up) {
  git::Command command{"rev-list"};
  command.flag("--count").end_of_options().arg(tip).arg("^" + base);
  if (up) command.arg("^" + up->ref);
  git::RunOptions options;
  options.name = up ? "rev-list --count (leaving, not upstream)" : "rev-list --count (leaving)";
  auto out = git::output(repo, command, options);
  if (!out) return unexpected(std::move(out).error());
  return text::parse_u64(text::trim(*out)).value_or(0);
}

}  // namespace korvane::upstream
