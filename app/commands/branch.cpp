/*
 * Answers the branch list and git-flow commands from git's own output. For the list, the backend
 * supplies the current branch and a for-each-ref listing, parse_branch_list turns the listing into
 * rows, and row_json joins each row with the git-flow configuration detected from the same names.
 * The parsers hold no state and never fail, so errors come only from the pool, from git or from
 * the git-flow core.
 */
#include "app/commands/branch.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/git_args.hpp"
#include "core/gitflow.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// The 0x1F that kBranchListFormat writes as %1f; the two must change together.
constexpr char kFieldEnd = '\x1f';

// A count piece "ahead 3" / "behind +4": the number after the word, 0 when unreadable.
std::uint64_t count_of(std::string_view piece, std::string_view word) {
  // The caller has already matched `word` with starts_with, so substr cannot run past the end:
  // "ahead 3" leaves "3".
  return text::parse_u64(piece.substr(word.size())).value_or(0);
}

// gitflowType is left out, not set to null, when git-flow is not detected or the name has no kind
// in it.
json row_json(const BranchRow& row, const gitflow::GitflowConfig& flow) {
  json out{{"ahead", row.ahead},
           {"behind", row.behind},
           {"current", row.current},
           {"hasRemote", row.has_remote},
           {"name", row.name},
           {"remoteBranch", row.remote_branch},
           {"trackingRemote", row.tracking_remote}};
  if (flow.detected) {
    if (auto type = gitflow::branch_type(flow, row.name)) out["gitflowType"] = std::move(*type);
  }
  return out;
}

// The backend is fetched before the job starts, so a repository that cannot be opened fails here
// without running git. The job holds its own copies of the backend handle and the path.
CommandResult get_branches(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = *backend, repo_path]() -> Expected<json, CommandError> {
    auto current = backend->current_branch();
    if (!current) return unexpected(CommandError::from_git_error(current.error()));
    auto listed =
        backend->run_raw({"for-each-ref", std::string(kBranchListFormat), "refs/heads/"});
    if (!listed) return unexpected(CommandError::from_git_error(listed.error()));

    // With a detached HEAD there is no current name; the empty string then marks no row as
    // current.
    const std::vector<BranchRow> rows = parse_branch_list(*listed, current->value_or(""));
    // Detection needs all the names at once and row_json needs its result, so the rows are walked
    // twice.
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const auto& row : rows) names.push_back(row.name);
    const gitflow::GitflowConfig flow = gitflow::detect_gitflow_with_branches(repo_path, names);

    json branches = json::array();
    for (const auto& row : rows) branches.push_back(row_json(row, flow));
    return json{{"branches", std::move(branches)}, {"gitflowConfig", gitflow::to_json(flow)}};
  });
}

CommandResult detect_gitflow(const std::string& repo_path) {
  return off_main_cmd([repo_path]() -> Expected<json, CommandError> {
    return gitflow::to_json(gitflow::detect_gitflow(repo_path));
  });
}

CommandResult init_gitflow(const std::string& repo_path, gitflow::GitflowConfig flow,
                           bool create_develop) {
  // Checked before the job starts, so a refused name changes nothing in the repository. An empty
  // production branch is let through unchecked, as there is no name to test.
  if (create_develop) {
    // The names reach `git branch`: neither may be read as an option.
    std::optional<std::string> bad = git::check_branch_name(flow.develop_branch);
    if (!bad && !flow.production_branch.empty()) bad = git::check_revision(flow.production_branch);
    if (bad) return unexpected(CommandError::structured(ErrorCode::BranchNotFound, *bad));
  }
  return off_main_cmd(
      [repo_path, flow = std::move(flow), create_develop]() -> Expected<json, CommandError> {
        if (auto done = gitflow::init_gitflow(repo_path, flow, create_develop); !done) {
          return unexpected(CommandError::from_message(std::move(done).error()));
        }
        // The answer is detected again from the repository, so the page sees what was really
        // stored and not an echo of its request.
        return gitflow::to_json(gitflow::detect_gitflow(repo_path));
      });
}

}  // namespace

// For "[ahead 2, behind 1]" the brackets are cut off and the rest is split at the comma into
// "ahead 2" and "behind 1", giving 2 and 1. The length test comes first because front() and back()
// need a non-empty view, and it also keeps a lone "[" from reaching the substr below.
TrackCounts parse_track(std::string_view track) {
  TrackCounts out;
  if (track.size() < 2 || track.front() != '[' || track.back() != ']') return out;
  for (std::string_view piece : text::split(track.substr(1, track.size() - 2), ",")) {
    piece = text::trim(piece);
    // Neither word with its blank fits in five characters. The "gone" of a deleted upstream drops
    // out here and leaves both counts at 0.
    if (piece.size() <= 5) continue;
    if (piece.starts_with("ahead ")) {
      out.ahead = count_of(piece, "ahead ");
    } else if (piece.starts_with("behind ")) {
      out.behind = count_of(piece, "behind ");
    }
  }
  return out;
}

// A record such as "main", "origin/main", "[ahead 2]", joined by 0x1F, becomes a row named main
// with remote origin, remote branch main and ahead 2.
std::vector<BranchRow> parse_branch_list(std::string_view text, std::string_view current_branch) {
  std::vector<BranchRow> rows;
  // git ends each record with the NUL asked for and then its own line feed.
  for (std::string_view record : text::split(text, std::string_view("\0", 1))) {
    // The line feed after each NUL lands at the front of the next record, and without this trim it
    // would become part of that branch's name. After the last NUL only the line feed is left,
    // which trims to nothing and is skipped.
    record = text::trim(record);
    if (record.empty()) continue;
    const auto f = text::splitn(record, std::string_view(&kFieldEnd, 1), 3);
    // Reads a missing field as empty, so a record cut short still yields a row.
    const auto field = [&](std::size_t i) {
      return i < f.size() ? text::trim(f[i]) : std::string_view();
    };
    BranchRow row;
    row.name = std::string(field(0));
    // The empty test keeps a row without a name from counting as current when HEAD is detached.
    row.current = !current_branch.empty() && row.name == current_branch;
    if (const std::string_view upstream = field(1); !upstream.empty()) {
      row.has_remote = true;
      // Only the first slash divides: "origin/feature/x" gives the remote origin and the branch
      // feature/x. An upstream without a slash is a local branch, so has_remote is true while
      // tracking_remote stays empty.
      if (const std::size_t slash = upstream.find('/'); slash != std::string_view::npos) {
        row.tracking_remote = std::string(upstream.substr(0, slash));
        row.remote_branch = std::string(upstream.substr(slash + 1));
      } else {
        row.remote_branch = std::string(upstream);
      }
    }
    const TrackCounts counts = parse_track(field(2));
    row.ahead = counts.ahead;
    row.behind = counts.behind;
    rows.push_back(std::move(row));
  }
  return rows;
}

void register_branch_commands(Registry& registry) {
  register_branch_commands(registry, repo_pool());
}

void register_branch_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;

  registry.add_async("get_branches", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return get_branches(*pp, *repo);
  });
  registry.add_async("detect_gitflow", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return detect_gitflow(*repo);
  });
  registry.add_async("init_gitflow", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(develop, std::string, "developBranch");
    KORVANE_ARG(production, std::string, "productionBranch");
    KORVANE_ARG(feature, std::string, "featurePrefix");
    KORVANE_ARG(hotfix, std::string, "hotfixPrefix");
    KORVANE_ARG(bugfix, std::string, "bugfixPrefix");
    KORVANE_ARG(release, std::string, "releasePrefix");
    KORVANE_ARG(support, std::string, "supportPrefix");
    KORVANE_ARG(create_develop, bool, "createDevelop");
    gitflow::GitflowConfig flow;
    flow.detected = true;
    flow.source = "config";
    flow.develop_branch = std::move(*develop);
    flow.production_branch = std::move(*production);
    // The list is positional. All five values are strings, so a swapped pair would still compile
    // and silently exchange two prefixes.
    flow.prefixes = {std::move(*feature), std::move(*hotfix), std::move(*bugfix),
                     std::move(*release), std::move(*support)};
    return init_gitflow(*repo, std::move(flow), *create_develop);
  });
}

}  // namespace korvane::app::commands
