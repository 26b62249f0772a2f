/*
 * Lists, creates, deletes, pushes and fetches tags for the page. A handler reads its arguments and
 * gives off_main_on_backend a closure, which calls the matching helper, and that helper calls the
 * backend or tag_ops and turns a git error into a command error. The commands that change tags on
 * the remote call forget_remote_listings after the remote step succeeded, so that later listings
 * do not rest on what was known before. Steps within one command are not rolled back when a later
 * one fails.
 */
#include "app/commands/history/tags.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"
#include "core/history/tag_ops.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

CommandError failed(const GitError& error) { return CommandError::from_git_error(error); }

// Rows keep the order in which the backend returned the tags; nothing is sorted or filtered here.
Answer get_tags(const Backend& backend) {
  // A failed listing is an error, not an empty panel that hides every tag.
  auto tags = backend->tags();
  if (!tags) return unexpected(failed(tags.error()));
  // An explicit array makes a repository without tags answer [] and not null.
  json rows = json::array();
  for (const auto& t : *tags) {
    rows.push_back(json{{"hasLocal", t.local},
                        {"hasRemote", t.pushed},
                        {"name", text::utf8_lossy(t.name)},
                        {"oid", text::utf8_lossy(t.target_id)}});
  }
  return rows;
}

// Carries the arguments of create_tag as one value into the closure. The handler fills it by
// position, and the first three fields are all strings, so reordering them would still compile and
// mix up name, commit and message.
struct NewTag {
  std::string name;
  std::string commit;
  std::string message;
  bool annotated = false;
  bool push_after = false;
};

// Creates the tag first and pushes it second, since there must be a local tag to push.
Answer create_tag(const Backend& backend, const std::string& repo, const NewTag& tag) {
  // The message counts for annotated tags alone: without the flag it is dropped even if text was
  // sent. An annotated tag with empty text passes an empty string, which differs from passing no
  // message.
  const auto message = tag.annotated ? std::optional<std::string>(tag.message) : std::nullopt;
  if (auto made = tag_ops::create(*backend, tag.name, tag.commit, message); !made) {
    return unexpected(failed(made.error()));
  }
  if (tag.push_after) {
    // The tag stays created when the push fails: the error says what did not happen.
    if (auto pushed = tag_ops::push(*backend, tag.name); !pushed) {
      return unexpected(failed(pushed.error()));
    }
    // This is reached after a successful push; a tag that stays local changes nothing on the
    // remote, so the listings are kept then.
    forget_remote_listings(repo);
  }
  // The text is the same with or without a push, for example "Tag v1.2 created".
  return json("Tag " + tag.name + " created");
}

// Runs the local and the remote deletion as two independent choices, local first.
Answer delete_tag(const Backend& backend, const std::string& repo, const std::string& name,
                  bool local, bool remote) {
  // The name is checked ahead of both deletions, so a bad one fails before either has begun.
  if (auto bad = tag_ops::check_name(name); !bad) return unexpected(failed(bad.error()));
  if (local) {
    if (auto gone = tag_ops::delete_local(*backend, name); !gone) {
      return unexpected(failed(gone.error()));
    }
  }
  // If this step fails, a local tag deleted just above stays deleted and the caller gets the
  // remote's error.
  if (remote) {
    if (auto gone = tag_ops::delete_remote(*backend, name); !gone) {
      return unexpected(failed(gone.error()));
    }
    forget_remote_listings(repo);
  }
  return json("Tag " + name + " deleted");
}

// Pushes the one named tag; a failed push returns early and leaves the remembered listings in
// place.
Answer push_tag(const Backend& backend, const std::string& repo, const std::string& name) {
  if (auto pushed = tag_ops::push(*backend, name); !pushed) {
    return unexpected(failed(pushed.error()));
  }
  forget_remote_listings(repo);
  return json("Tag " + name + " pushed");
}

// Works like push_tag without a name, so the listings are forgotten once for the whole push.
Answer push_all_tags(const Backend& backend, const std::string& repo) {
  if (auto pushed = tag_ops::push_all(*backend); !pushed) {
    return unexpected(failed(pushed.error()));
  }
  forget_remote_listings(repo);
  return json("All tags pushed");
}

// A fetch brings data in and leaves the remote as it was, so no listings are forgotten. Success
// answers null, as there is no text to show.
Answer fetch_tag(const Backend& backend, const std::string& name) {
  if (auto fetched = tag_ops::fetch(*backend, name); !fetched) {
    return unexpected(failed(fetched.error()));
  }
  return json(nullptr);
}

}  // namespace

void register_tags_commands(Registry& registry) { register_tags_commands(registry, repo_pool()); }

// The handlers capture the pointer by value and so share this pool.
void register_tags_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("get_tags", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) {
      return get_tags(backend);
    });
  });
  registry.add_async("create_tag", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    KORVANE_ARG(commit, std::string, "commit");
    KORVANE_ARG(message, std::string, "message");
    KORVANE_ARG(annotated, bool, "annotated");
    KORVANE_ARG(push_after, bool, "pushAfter");
    // The order here must match the field order of NewTag. The strings are moved out, so name,
    // commit and message must not be read after this line.
    NewTag tag{std::move(*name), std::move(*commit), std::move(*message), *annotated, *push_after};
    return off_main_on_backend(
        *pp, *repo, [tag = std::move(tag)](const Backend& backend, const std::string& repo_path) {
          return create_tag(backend, repo_path, tag);
        });
  });
  // Both flags are read as required arguments, so the caller states the choice for each side.
  registry.add_async("delete_tag", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    KORVANE_ARG(local, bool, "deleteLocal");
    KORVANE_ARG(remote, bool, "deleteRemote");
    return off_main_on_backend(*pp, *repo,
                               [name = std::move(*name), local = *local, remote = *remote](
                                   const Backend& backend, const std::string& repo_path) {
                                 return delete_tag(backend, repo_path, name, local, remote);
                               });
  });
  registry.add_async("push_tag", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    return off_main_on_backend(
        *pp, *repo,
        [name = std::move(*name)](const Backend& backend, const std::string& repo_path) {
          return push_tag(backend, repo_path, name);
        });
  });
  registry.add_async("push_all_tags", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo,
                               [](const Backend& backend, const std::string& repo_path) {
                                 return push_all_tags(backend, repo_path);
                               });
  });
  registry.add_async("fetch_tag", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    return off_main_on_backend(
        *pp, *repo, [name = std::move(*name)](const Backend& backend, const std::string&) {
          return fetch_tag(backend, name);
        });
  });
}

}  // namespace korvane::app::commands
