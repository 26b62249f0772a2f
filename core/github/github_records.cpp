/*
 * Turns GitHub's REST and GraphQL JSON into the plain records the page works with. A small set of
 * readers looks up a member or a nested path and yields a pointer into the document, or null;
 * typed readers take that pointer and give an optional or a default, so a mapping can chain the
 * two without checking each step. Element mappings return nothing when a required member is
 * absent, and map_list drops those elements. REST and GraphQL differ in member names, nesting and
 * letter case, and the mappings even these out so that both sources fill the same record types. No
 * state is kept between calls.
 */
#include "core/github/github_records.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace korvane::github {

namespace read {

// A member of an object; null for a missing member and for a value that is no object.
const Json* member(const Json& v, std::string_view key) {
  // The pointer handed back refers into `v` itself, so it holds only while that document lives and
  // is not changed.
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// A slash-separated walk through nested objects ("head/ref").
const Json* at(const Json& v, std::string_view path) {
  const Json* cur = &v;
  // "head/ref" takes two passes: the first looks up "head" and leaves "ref" as the path, the
  // second finds no slash, looks up "ref" and stops. A step that is missing makes `cur` null and
  // ends the walk. A key that itself contains a slash cannot be reached this way.
  while (cur) {
    const std::size_t slash = path.find('/');
    cur = member(*cur, path.substr(0, slash));
    // This has to come before the prefix is removed: npos + 1 wraps to 0, so nothing would be cut
    // and the last key would be looked up again inside its own value.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return cur;
}

// Takes a null pointer so that the result of `member` or `at` can be passed straight in. An empty
// string counts as present; only a missing or non-string value is none.
std::optional<std::string> opt_str(const Json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// A non-negative integer; a fraction, a negative number or any other kind is none.
std::optional<std::uint64_t> opt_u64(const Json* v) {
  if (!v) return std::nullopt;
  // The unsigned test goes first because is_number_integer is true for unsigned values too. Read
  // as signed, 9223372036854775808 would turn negative and be lost. The signed branch below serves
  // values stored as signed, such as those set from an int in code.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<bool> opt_bool(const Json* v) {
  if (v && v->is_boolean()) return v->get<bool>();
  return std::nullopt;
}

std::optional<std::uint32_t> opt_u32(const Json* v) {
  auto n = opt_u64(v);
  if (!n) return std::nullopt;
  // The minimum is taken in 64 bits, before the cast narrows the value: 4294967303 gives
  // 4294967295.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::int64_t> opt_i64(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // Too large a value is none here, not clamped as in `opt_u32`: 9223372036854775807 is read,
    // one more is absent.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  // Unsigned values have already returned above, so only signed ones get here, negative ones
  // included.
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// With these defaulting readers an absent member and a real "" or 0 look the same; a mapping that
// must tell them apart uses the opt_ reader instead.
std::string str(const Json* v) { return opt_str(v).value_or(std::string()); }
std::uint64_t u64(const Json* v) { return opt_u64(v).value_or(0); }
std::uint32_t u32(const Json* v) { return opt_u32(v).value_or(0); }
std::int64_t i64(const Json* v) { return opt_i64(v).value_or(0); }
bool only_true(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }

}  // namespace read

using read::at;
using read::i64;
using read::member;
using read::only_true;
using read::opt_i64;
using read::opt_str;
using read::opt_u32;
using read::opt_u64;
using read::str;
using read::u32;
using read::u64;

namespace {

// Checks only for null, not for the type. A value of an unexpected kind passes, and its members
// then read as absent.
bool present(const Json* v) { return v && !v->is_null(); }

// GitHub's enumeration words are ASCII; nothing else is case-changed.
std::string ascii_lower(std::string s) {
  for (char& c : s) {
    // Comparing with plain ranges keeps the result independent of the locale and leaves the bytes
    // of multi-byte UTF-8 characters alone, as they all lie outside A to Z.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}
std::string ascii_upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Capped far lower than `u32` would, because each counted comment becomes one entry when the pull
// request is serialised: a count of 350 is stored as 200. The comparison is made in 64 bits so
// that a huge count is capped and not cut to its low bits.
std::uint32_t comment_entries(const Json* count) {
  auto n = opt_u64(count);
  if (!n) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, kMaxCommentEntries));
}

// Both members required: a review request to a team has neither and is left out.
std::optional<PrAssignee> pr_assignee(const Json* v, std::string_view avatar_key) {
  // The pointer is null when a review request has no requestedReviewer member. A JSON null there
  // is not a null pointer; it passes this line and is dropped below, since `member` finds nothing
  // in a non-object.
  if (!v) return std::nullopt;
  auto login = opt_str(member(*v, "login"));
  auto avatar = opt_str(member(*v, avatar_key));
  if (!login || !avatar) return std::nullopt;
  return PrAssignee{std::move(*login), std::move(*avatar)};
}

// Serves both REST and GraphQL, which use the same two names for a label. Without either one the
// label is left out of the list.
std::optional<PrLabel> pr_label(const Json& v) {
  auto name = opt_str(member(v, "name"));
  auto color = opt_str(member(v, "color"));
  if (!name || !color) return std::nullopt;
  return PrLabel{std::move(*name), std::move(*color)};
}

// GitHub sends null for a pull request without a milestone, which gives none, as does a milestone
// that lacks its number or title.
std::optional<PrMilestone> pr_milestone(const Json* v) {
  if (!present(v)) return std::nullopt;
  auto number = opt_i64(member(*v, "number"));
  auto title = opt_str(member(*v, "title"));
  if (!number || !title) return std::nullopt;
  return PrMilestone{*number, std::move(*title)};
}

}  // namespace

// ---- Pull requests -------------------------------------------------------------------------

GithubPr pr_from_rest_value(const Json& v) {
  // Never refuses a value: whatever is absent keeps its default, so a caller that needs a real
  // pull request has to look at the number, which is 0 when it was missing. `review_decision` is
  // not filled on this path and stays empty.
  GithubPr pr;
  pr.number = u64(member(v, "number"));
  pr.title = str(member(v, "title"));
  pr.body = opt_str(member(v, "body"));
  pr.merged_at = opt_str(member(v, "merged_at"));
  // REST knows only open and closed, so a merge shows in merged_at alone. A "closed" pull request
  // with that time becomes "MERGED", without it "CLOSED"; a missing state becomes "OPEN". The
  // capitals match the words GraphQL uses.
  pr.state = pr.merged_at ? "MERGED"
                          : ascii_upper(opt_str(member(v, "state")).value_or(std::string("open")));
  pr.is_draft = only_true(member(v, "draft"));
  pr.head_ref_name = str(at(v, "head/ref"));
  pr.base_ref_name = str(at(v, "base/ref"));
  pr.author.login = str(at(v, "user/login"));
  pr.url = str(member(v, "html_url"));
  pr.created_at = str(member(v, "created_at"));
  pr.updated_at = str(member(v, "updated_at"));
  // An answer that leaves out these three counts gives 0, which cannot be told from a pull request
  // that changes nothing.
  pr.additions = u64(member(v, "additions"));
  pr.deletions = u64(member(v, "deletions"));
  pr.changed_files = u64(member(v, "changed_files"));
  if (const Json* labels = member(v, "labels")) pr.labels = map_list<PrLabel>(*labels, pr_label);
  pr.comments = comment_entries(member(v, "comments"));
  pr.closed_at = opt_str(member(v, "closed_at"));
  // Adapts `pr_assignee`, which takes a pointer and the avatar's key, to the one-argument form
  // `map_list` calls with each element.
  const auto rest_user = [](const Json& u) { return pr_assignee(&u, "avatar_url"); };
  if (const Json* a = member(v, "assignees")) pr.assignees = map_list<PrAssignee>(*a, rest_user);
  if (const Json* r = member(v, "requested_reviewers")) {
    pr.requested_reviewers = map_list<PrAssignee>(*r, rest_user);
  }
  pr.milestone = pr_milestone(member(v, "milestone"));
  if (const Json* m = member(v, "mergeable"); m && m->is_boolean()) pr.mergeable = m->get<bool>();
  pr.mergeable_state = opt_str(member(v, "mergeable_state"));
  // Null means auto-merge is off. Without the `present` test that null would still build a record,
  // with the method "merge" and no name, and the pull request would look as if auto-merge were on.
  if (const Json* am = member(v, "auto_merge"); present(am)) {
    pr.auto_merge = PrAutoMerge{opt_str(member(*am, "merge_method")).value_or("merge"),
                                str(at(*am, "enabled_by/login"))};
  }
  return pr;
}

// The GraphQL counterpart of `pr_from_rest_value`, filling the same record. Lists come wrapped in
// a connection, so their elements sit under "nodes" and the comment count under "totalCount". A
// new field usually has to be added to both mappings, or its value will depend on which source was
// used.
GithubPr pr_from_graphql(const Json& n) {
  GithubPr pr;
  pr.number = u64(member(n, "number"));
  pr.title = str(member(n, "title"));
  pr.body = opt_str(member(n, "body"));
  pr.merged_at = opt_str(member(n, "mergedAt"));
  // The word is kept as sent, since GraphQL already writes it in capitals.
  pr.state = pr.merged_at ? "MERGED" : opt_str(member(n, "state")).value_or("OPEN");
  pr.is_draft = only_true(member(n, "isDraft"));
  pr.head_ref_name = str(member(n, "headRefName"));
  pr.base_ref_name = str(member(n, "baseRefName"));
  pr.author.login = str(at(n, "author/login"));
  pr.url = str(member(n, "url"));
  pr.created_at = str(member(n, "createdAt"));
  pr.updated_at = str(member(n, "updatedAt"));
  pr.additions = u64(member(n, "additions"));
  pr.deletions = u64(member(n, "deletions"));
  pr.changed_files = u64(member(n, "changedFiles"));
  pr.review_decision = str(member(n, "reviewDecision"));
  if (const Json* labels = at(n, "labels/nodes")) pr.labels = map_list<PrLabel>(*labels, pr_label);
  pr.comments = comment_entries(at(n, "comments/totalCount"));
  pr.closed_at = opt_str(member(n, "closedAt"));
  if (const Json* a = at(n, "assignees/nodes")) {
    pr.assignees =
        map_list<PrAssignee>(*a, [](const Json& u) { return pr_assignee(&u, "avatarUrl"); });
  }
  if (const Json* r = at(n, "reviewRequests/nodes")) {
    // Each node is the request, not the person, so the reviewer lies one level deeper than an
    // assignee does.
    pr.requested_reviewers = map_list<PrAssignee>(*r, [](const Json& req) {
      return pr_assignee(member(req, "requestedReviewer"), "avatarUrl");
    });
  }
  pr.milestone = pr_milestone(member(n, "milestone"));
  // "UNKNOWN" means GitHub has not computed it yet: that is no conflict, so it stays null
  // like REST's null instead of reading as "not mergeable".
  if (auto word = opt_str(member(n, "mergeable")); word && *word != "UNKNOWN") {
    // Only "MERGEABLE" gives true; every other word that gets this far, such as "CONFLICTING",
    // gives false.
    pr.mergeable = *word == "MERGEABLE";
  }
  // What branch protection makes of it (BLOCKED, BEHIND, UNSTABLE…): the same words as REST's
  // `mergeable_state`, in capitals, so both roads give the page one merge state.
  if (auto status = opt_str(member(n, "mergeStateStatus")); status && !status->empty()) {
    pr.mergeable_state = ascii_lower(*status);
  }
  if (const Json* am = member(n, "autoMergeRequest"); present(am)) {
    // Lowered to REST's spelling, so "SQUASH" from here and "squash" from REST end up as the same
    // method.
    pr.auto_merge = PrAutoMerge{ascii_lower(opt_str(member(*am, "mergeMethod")).value_or("MERGE")),
                                str(at(*am, "enabledBy/login"))};
  }
  return pr;
}

// Only the id is required. A review without a known user keeps an empty login, and a missing body
// or submission time stays none.
std::optional<PrReview> review_from_rest(const Json& v) {
  auto id = opt_u64(member(v, "id"));
  if (!id) return std::nullopt;
  return PrReview{*id,
                  PrAuthor{str(at(v, "user/login"))},
                  str(member(v, "state")),
                  opt_str(member(v, "body")),
                  opt_str(member(v, "submitted_at")),
                  str(member(v, "html_url"))};
}

std::optional<PrReview> review_from_graphql(const Json& n) {
  // The number REST calls `id` is `databaseId` in GraphQL. The node's own `id` is a string, which
  // `opt_u64` would read as absent, and every review would then be dropped.
  auto id = opt_u64(member(n, "databaseId"));
  if (!id) return std::nullopt;
  return PrReview{*id,
                  PrAuthor{str(at(n, "author/login"))},
                  str(member(n, "state")),
                  opt_str(member(n, "body")),
                  opt_str(member(n, "submittedAt")),
                  str(member(n, "url"))};
}

// The lenient mapping, used for the pull-request record: an id is enough and the other members
// default to empty. `issue_comment_from_value` reads the same REST members but requires nearly all
// of them.
std::optional<PrIssueComment> issue_comment_from_rest(const Json& v) {
  auto id = opt_u64(member(v, "id"));
  if (!id) return std::nullopt;
  return PrIssueComment{*id,
                        PrAuthor{str(at(v, "user/login"))},
                        str(member(v, "body")),
                        str(member(v, "created_at")),
                        str(member(v, "updated_at")),
                        str(member(v, "html_url"))};
}

// Takes `databaseId` for the same reason as `review_from_graphql`, so a comment has the same id
// whichever API it came from.
std::optional<PrIssueComment> issue_comment_from_graphql(const Json& n) {
  auto id = opt_u64(member(n, "databaseId"));
  if (!id) return std::nullopt;
  return PrIssueComment{*id,
                        PrAuthor{str(at(n, "author/login"))},
                        str(member(n, "body")),
                        str(member(n, "createdAt")),
                        str(member(n, "updatedAt")),
                        str(member(n, "url"))};
}

std::optional<PrReviewComment> review_comment_from_rest(const Json& v) {
  auto id = opt_u64(member(v, "id"));
  if (!id) return std::nullopt;
  PrReviewComment c;
  c.id = *id;
  // These stay optional because absence has a meaning: a comment that starts a thread has no
  // in_reply_to_id, and GitHub sends a null line for a comment whose line is no longer in the
  // diff. A default of 0 would pass for a real id or line.
  c.review_id = opt_u64(member(v, "pull_request_review_id"));
  c.user.login = str(at(v, "user/login"));
  c.body = str(member(v, "body"));
  c.path = str(member(v, "path"));
  c.diff_hunk = str(member(v, "diff_hunk"));
  c.line = opt_u64(member(v, "line"));
  c.side = opt_str(member(v, "side"));
  c.in_reply_to_id = opt_u64(member(v, "in_reply_to_id"));
  c.created_at = str(member(v, "created_at"));
  c.updated_at = str(member(v, "updated_at"));
  c.html_url = str(member(v, "html_url"));
  return c;
}

MergeResult merge_result_from_value(const Json& v) {
  // A missing `merged` reads as false, so an answer without it is never taken for a completed
  // merge.
  return MergeResult{opt_str(member(v, "sha")), only_true(member(v, "merged")),
                     opt_str(member(v, "message"))};
}

std::vector<LinkedPr> linked_prs_from_timeline(const Json& events) {
  std::vector<LinkedPr> out;
  if (!events.is_array()) return out;
  std::set<std::uint64_t> seen;
  for (const Json& event : events) {
    const Json* source = member(event, "source");
    if (!source) continue;
    auto number = opt_u64(member(*source, "number"));
    // The number is tested before the insert, so an event without one leaves no trace in the set.
    // `insert` reports false for a number already held: events for 12, 15 and 12 give two entries,
    // and 12 keeps the title and state of its first event.
    if (!number || !seen.insert(*number).second) continue;
    out.push_back(LinkedPr{*number, str(member(*source, "title")),
                           ascii_lower(opt_str(member(*source, "state")).value_or("open")),
                           str(member(*source, "url")), only_true(member(*source, "isDraft"))});
  }
  return out;
}

// ---- CI and workflows ----------------------------------------------------------------------

std::string_view to_string(CiState state) {
  // There is no default case, so a compiler can warn when a new enumerator is not handled. The
  // return after the switch covers a value outside the enumeration. The views point at string
  // literals and stay valid for the whole run.
  switch (state) {
    case CiState::Success: return "success";
    case CiState::Failure: return "failure";
    case CiState::Pending: return "pending";
    case CiState::Neutral: return "neutral";
    case CiState::Unknown: return "unknown";
  }
  return "unknown";
}

// Always gives a step, even from a value that is no object. The conclusion and the two times stay
// none when GitHub sends null, as it does for a step that has not got that far.
WorkflowStep parse_workflow_step(const Json& v) {
  return WorkflowStep{str(member(v, "name")),
                      opt_i64(member(v, "number")).value_or(0),
                      str(member(v, "status")),
                      opt_str(member(v, "conclusion")),
                      opt_str(member(v, "started_at")),
                      opt_str(member(v, "completed_at"))};
}

// ---- Issues and projects -------------------------------------------------------------------

std::optional<IssueAssignee> issue_assignee_from_value(const Json& v, bool graphql) {
  // Only the login is required, and a missing avatar becomes empty; `pr_assignee` drops such a
  // person. The flag chooses just the spelling of the avatar's key.
  auto login = opt_str(member(v, "login"));
  if (!login) return std::nullopt;
  return IssueAssignee{std::move(*login), str(member(v, graphql ? "avatarUrl" : "avatar_url"))};
}

std::optional<IssueLabel> issue_label_from_value(const Json& v) {
  auto name = opt_str(member(v, "name"));
  auto color = opt_str(member(v, "color"));
  if (!name || !color) return std::nullopt;
  return IssueLabel{std::move(*name), std::move(*color), opt_str(member(v, "description"))};
}

namespace {

// Stricter than `pr_milestone`: the state is required as well. GraphQL's "OPEN" is lowered to
// REST's "open", while a REST state is taken as it stands. The two public functions below only fix
// the flag.
std::optional<IssueMilestone> milestone_from(const Json& v, bool graphql) {
  auto number = opt_u64(member(v, "number"));
  auto title = opt_str(member(v, "title"));
  auto state = opt_str(member(v, "state"));
  if (!number || !title || !state) return std::nullopt;
  IssueMilestone m;
  m.number = *number;
  m.title = std::move(*title);
  m.state = graphql ? ascii_lower(std::move(*state)) : std::move(*state);
  m.due_on = opt_str(member(v, graphql ? "dueOn" : "due_on"));
  // GraphQL's totals by state (kMilestoneFields).
  m.open_issues = u32(graphql ? at(v, "openIssues/totalCount") : member(v, "open_issues"));
  m.closed_issues = u32(graphql ? at(v, "closedIssues/totalCount") : member(v, "closed_issues"));
  return m;
}

// The parts every issue mapping fills the same way, from REST or GraphQL members.
void fill_issue_lists(GithubIssue& issue, const Json& v, bool graphql) {
  // Either pointer may be null, in which case the issue's list is left empty. The label names are
  // the same in both APIs, so only assignees and the milestone need the flag passed on.
  const Json* assignees = graphql ? at(v, "assignees/nodes") : member(v, "assignees");
  const Json* labels = graphql ? at(v, "labels/nodes") : member(v, "labels");
  if (assignees) {
    issue.assignees = map_list<IssueAssignee>(
        *assignees, [graphql](const Json& a) { return issue_assignee_from_value(a, graphql); });
  }
  if (labels) issue.labels = map_list<IssueLabel>(*labels, issue_label_from_value);
  if (const Json* m = member(v, "milestone"); present(m)) issue.milestone = milestone_from(*m, graphql);
}

// Called only by the two REST mappings. An issue built from GraphQL therefore has neither a type
// nor a sub-issue summary, and gets its comment count separately. The count is not capped at
// kMaxCommentEntries as a pull request's is.
void fill_rest_extras(GithubIssue& issue, const Json& v) {
  issue.comments = u32(member(v, "comments"));
  if (const Json* t = member(v, "type"); present(t)) issue.issue_type = issue_type_from_value(*t);
  // Null leaves the summary none; an object without its counts gives a summary of 0 and 0.
  if (const Json* s = member(v, "sub_issues_summary"); present(s)) {
    issue.sub_issues_summary = SubIssuesSummary{u32(member(*s, "total")), u32(member(*s, "completed"))};
  }
}

}  // namespace

std::optional<IssueMilestone> milestone_from_rest(const Json& v) { return milestone_from(v, false); }
std::optional<IssueMilestone> milestone_from_graphql(const Json& n) { return milestone_from(n, true); }

// The id and name are required; a type without a colour is shown as "gray" and not dropped.
std::optional<IssueType> issue_type_from_value(const Json& v) {
  auto id = opt_u64(member(v, "id"));
  auto name = opt_str(member(v, "name"));
  if (!id || !name) return std::nullopt;
  return IssueType{*id, std::move(*name), opt_str(member(v, "color")).value_or("gray")};
}

namespace {

using json_pick::only;
using json_pick::whole;

// These tables have to keep what the element mappings require. Without "color" in the label table,
// for example, `issue_label_from_value` would reject each label of a list page and the issues
// would show none.
constexpr json_pick::Member kRestUser[] = {whole("login"), whole("avatar_url")};
constexpr json_pick::Member kRestLabel[] = {whole("name"), whole("color"), whole("description")};
constexpr json_pick::Member kRestMilestone[] = {whole("number"),  whole("title"),
                                                whole("state"),   whole("due_on"),
                                                whole("open_issues"), whole("closed_issues")};
// Has to match what `issue_from_value` and its two fill helpers read. A member read there but not
// listed here would be absent on every list page, with no error to show it. "pull_request" is
// listed although no field holds it: without it the mapping could not tell pull requests apart and
// would return them as issues.
constexpr json_pick::Member kRestIssue[] = {
    whole("pull_request"),   whole("number"),   whole("title"),
    whole("body"),           whole("state"),    whole("html_url"),
    whole("created_at"),     whole("updated_at"), whole("closed_at"),
    only("user", kRestUser), only("assignees", kRestUser), only("labels", kRestLabel),
    only("milestone", kRestMilestone), whole("comments"), whole("type"),
    whole("sub_issues_summary")};

}  // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const json_pick::Member> issue_rest_members() { return kRestIssue; }

std::optional<GithubIssue> issue_from_value(const Json& v) {
  // The issue list also holds pull requests; they carry a `pull_request` member.
  if (!v.is_object() || v.contains("pull_request")) return std::nullopt;
  auto number = opt_u64(member(v, "number"));
  auto title = opt_str(member(v, "title"));
  auto state = opt_str(member(v, "state"));
  auto html_url = opt_str(member(v, "html_url"));
  auto created_at = opt_str(member(v, "created_at"));
  auto updated_at = opt_str(member(v, "updated_at"));
  auto login = opt_str(at(v, "user/login"));
  // One missing member of these seven drops the whole issue from the list. The body, closing time
  // and avatar are not among them; an issue with a null user is dropped because its login cannot
  // be read.
  if (!number || !title || !state || !html_url || !created_at || !updated_at || !login) {
    return std::nullopt;
  }
  GithubIssue issue;
  issue.number = *number;
  issue.title = std::move(*title);
  issue.body = opt_str(member(v, "body"));
  issue.state = std::move(*state);
  issue.html_url = std::move(*html_url);
  issue.created_at = std::move(*created_at);
  issue.updated_at = std::move(*updated_at);
  issue.closed_at = opt_str(member(v, "closed_at"));
  issue.author = IssueAuthor{std::move(*login), str(at(v, "user/avatar_url"))};
  fill_issue_lists(issue, v, false);
  fill_rest_extras(issue, v);
  return issue;
}

// For a single issue a silent gap would leave the caller with no reason, so the two cases that
// cannot be mapped come back as errors. Past those it is more lenient than `issue_from_value`: a
// missing title or login becomes empty and a missing state "open". It does not look at
// `pull_request`.
Expected<GithubIssue, ServiceError> issue_from_value_required(const Json& v) {
  if (!v.is_object()) return unexpected(std::string("Invalid issue response: not an object"));
  auto number = opt_u64(member(v, "number"));
  if (!number) return unexpected(std::string("Missing number in issue response"));
  GithubIssue issue;
  issue.number = *number;
  issue.title = str(member(v, "title"));
  issue.body = opt_str(member(v, "body"));
  issue.state = opt_str(member(v, "state")).value_or("open");
  issue.html_url = str(member(v, "html_url"));
  issue.created_at = str(member(v, "created_at"));
  issue.updated_at = str(member(v, "updated_at"));
  issue.closed_at = opt_str(member(v, "closed_at"));
  issue.author = IssueAuthor{str(at(v, "user/login")), str(at(v, "user/avatar_url"))};
  fill_issue_lists(issue, v, false);
  fill_rest_extras(issue, v);
  return issue;
}

// Never refuses a node; one without a number gives an issue numbered 0.
GithubIssue issue_from_graphql(const Json& n) {
  GithubIssue issue;
  issue.number = u64(member(n, "number"));
  issue.title = str(member(n, "title"));
  issue.body = opt_str(member(n, "body"));
  // Only the exact word "CLOSED" gives "closed". An absent state compares unequal and gives
  // "open", as any other word does.
  issue.state = opt_str(member(n, "state")) == std::optional<std::string>("CLOSED") ? "closed" : "open";
  issue.html_url = str(member(n, "url"));
  issue.created_at = str(member(n, "createdAt"));
  issue.updated_at = str(member(n, "updatedAt"));
  issue.closed_at = opt_str(member(n, "closedAt"));
  issue.author = IssueAuthor{str(at(n, "author/login")), str(at(n, "author/avatarUrl"))};
  fill_issue_lists(issue, n, true);
  issue.comments = u32(at(n, "comments/totalCount"));
  return issue;
}

// All four members are required, since the record has no optional field to show a gap.
std::optional<SubIssueRef> sub_issue_from_value(const Json& v) {
  auto number = opt_u64(member(v, "number"));
  auto title = opt_str(member(v, "title"));
  auto state = opt_str(member(v, "state"));
  auto html_url = opt_str(member(v, "html_url"));
  if (!number || !title || !state || !html_url) return std::nullopt;
  return SubIssueRef{*number, std::move(*title), std::move(*state), std::move(*html_url)};
}

std::optional<IssueComment> issue_comment_from_value(const Json& v) {
  auto id = opt_u64(member(v, "id"));
  auto login = opt_str(at(v, "user/login"));
  auto body = opt_str(member(v, "body"));
  auto created_at = opt_str(member(v, "created_at"));
  auto updated_at = opt_str(member(v, "updated_at"));
  auto html_url = opt_str(member(v, "html_url"));
  // Tests for absence, not emptiness: a comment whose body is "" is kept, one whose body is null
  // is dropped. The avatar is not required and defaults to empty.
  if (!id || !login || !body || !created_at || !updated_at || !html_url) return std::nullopt;
  return IssueComment{*id,
                      IssueAuthor{std::move(*login), str(at(v, "user/avatar_url"))},
                      std::move(*body),
                      std::move(*created_at),
                      std::move(*updated_at),
                      std::move(*html_url)};
}

std::optional<Collaborator> collaborator_from_rest(const Json& v) {
  auto login = opt_str(member(v, "login"));
  auto avatar = opt_str(member(v, "avatar_url"));
  if (!login || !avatar) return std::nullopt;
  // The name is always none on this path; only the GraphQL mapping can supply one.
  return Collaborator{std::move(*login), std::move(*avatar), std::nullopt};
}

std::optional<Collaborator> collaborator_from_graphql(const Json& n) {
  auto login = opt_str(member(n, "login"));
  auto avatar = opt_str(member(n, "avatarUrl"));
  if (!login || !avatar) return std::nullopt;
  auto name = opt_str(member(n, "name"));
  // An empty name is turned into none, so users of the record have a single case to test for "no
  // name".
  if (name && name->empty()) name.reset();
  return Collaborator{std::move(*login), std::move(*avatar), std::move(name)};
}

// `id` is GraphQL's string id and `number` the project's number; they are separate members and
// both are required.
std::optional<OrgProject> org_project_from_graphql(const Json& n) {
  auto id = opt_str(member(n, "id"));
  auto title = opt_str(member(n, "title"));
  auto url = opt_str(member(n, "url"));
  auto number = opt_u64(member(n, "number"));
  if (!id || !title || !url || !number) return std::nullopt;
  return OrgProject{std::move(*id), std::move(*title), std::move(*url), *number};
}

// The node is the item that ties an issue to a project, so two ids are kept apart: `project/id`
// names the project and the node's own `id` the item in it. A missing or null status leaves that
// field none and keeps the item.
std::optional<ProjectItem> project_item_from_graphql(const Json& n) {
  auto title = opt_str(at(n, "project/title"));
  auto url = opt_str(at(n, "project/url"));
  auto project_id = opt_str(at(n, "project/id"));
  auto item_id = opt_str(member(n, "id"));
  if (!title || !url || !project_id || !item_id) return std::nullopt;
  return ProjectItem{std::move(*title), std::move(*url), std::move(*project_id),
                     std::move(*item_id), opt_str(at(n, "status/name"))};
}

}  // namespace korvane::github
