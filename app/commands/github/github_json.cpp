/*
 * Turns GitHub records into the JSON the page reads, in two ways. Pull request, CI and workflow
 * records are built directly as JSON values, calling the overloads of nested types where they hold
 * any. Issues and the records inside them are written as text through TextObject, and their JSON
 * values are parsed back from that text, so a single issue and a long list share one description
 * of the shape. Nothing is kept between calls: each writer appends to the string its caller passes
 * in. JSON values sort their keys themselves, but the text keeps the order in which it was
 * written.
 */
#include "app/commands/github/github_json.hpp"

#include <string_view>

#include "app/commands/shared.hpp"
#include "app/wire/json_text.hpp"

namespace korvane::app::commands {

using nlohmann::json;

namespace {

// Pull request records name a person by login alone; the user records of issues further down also
// carry an avatar.
json author(const github::PrAuthor& a) { return json{{"login", a.login}}; }

}  // namespace

json to_json(const github::GithubPr& pr) {
  json labels = json::array();
  for (const auto& l : pr.labels) labels.push_back(json{{"name", l.name}, {"color", l.color}});
  // The record holds a number, but the page gets a list with that many entries, so the length
  // carries the count: 3 comments become three {"totalCount":1} objects and 0 becomes []. The 1
  // inside an entry is not the total.
  json comments = json::array();
  for (std::uint32_t i = 0; i < pr.comments; ++i) comments.push_back(json{{"totalCount", 1}});
  // Starts as null and is replaced when a milestone is set, so the key is in the answer either
  // way. auto_merge below follows the same pattern.
  json milestone = nullptr;
  if (pr.milestone) milestone = json{{"number", pr.milestone->number}, {"title", pr.milestone->title}};
  json auto_merge = nullptr;
  if (pr.auto_merge) {
    auto_merge = json{{"mergeMethod", pr.auto_merge->merge_method},
                      {"enabledBy", pr.auto_merge->enabled_by}};
  }
  // labels, comments, milestone and auto_merge are moved in to spare copies of the built values.
  // They no longer hold them afterwards, so code that needs them belongs above this line.
  return json{{"number", pr.number},
              {"title", pr.title},
              {"body", opt(pr.body)},
              {"state", pr.state},
              {"isDraft", pr.is_draft},
              {"headRefName", pr.head_ref_name},
              {"baseRefName", pr.base_ref_name},
              {"author", author(pr.author)},
              {"url", pr.url},
              {"createdAt", pr.created_at},
              {"updatedAt", pr.updated_at},
              {"additions", pr.additions},
              {"deletions", pr.deletions},
              {"changedFiles", pr.changed_files},
              {"reviewDecision", pr.review_decision},
              {"labels", std::move(labels)},
              {"comments", std::move(comments)},
              {"mergedAt", opt(pr.merged_at)},
              {"closedAt", opt(pr.closed_at)},
              {"assignees", to_json_list(pr.assignees)},
              {"requestedReviewers", to_json_list(pr.requested_reviewers)},
              {"milestone", std::move(milestone)},
              {"mergeable", opt(pr.mergeable)},
              {"mergeableState", opt(pr.mergeable_state)},
              {"autoMerge", std::move(auto_merge)}};
}

// The body goes through opt here, unlike in the two comment records below, where it is a plain
// field.
json to_json(const github::PrReview& r) {
  return json{{"id", r.id},     {"user", author(r.user)},         {"state", r.state},
              {"body", opt(r.body)}, {"submittedAt", opt(r.submitted_at)}, {"htmlUrl", r.html_url}};
}

json to_json(const github::PrIssueComment& c) {
  return json{{"id", c.id},
              {"user", author(c.user)},
              {"body", c.body},
              {"createdAt", c.created_at},
              {"updatedAt", c.updated_at},
              {"htmlUrl", c.html_url}};
}

// Position and threading can be missing one by one: a comment without a line gets null there and
// still has its path and diffHunk.
json to_json(const github::PrReviewComment& c) {
  return json{{"id", c.id},
              {"reviewId", opt(c.review_id)},
              {"user", author(c.user)},
              {"body", c.body},
              {"path", c.path},
              {"diffHunk", c.diff_hunk},
              {"line", opt(c.line)},
              {"side", opt(c.side)},
              {"inReplyToId", opt(c.in_reply_to_id)},
              {"createdAt", c.created_at},
              {"updatedAt", c.updated_at},
              {"htmlUrl", c.html_url}};
}

json to_json(const github::LinkedPr& pr) {
  return json{{"number", pr.number},
              {"title", pr.title},
              {"state", pr.state},
              {"url", pr.url},
              {"isDraft", pr.is_draft}};
}

// merged is a plain flag; sha and message are filled in independently of it, and either can be
// null.
json to_json(const github::MergeResult& r) {
  return json{{"sha", opt(r.sha)}, {"merged", r.merged}, {"message", opt(r.message)}};
}

// Gives the state by name. An enum handed straight to the JSON library would come out as its
// number, so the records that hold a CiState call this overload instead of storing the field.
json to_json(github::CiState state) { return std::string(github::to_string(state)); }

json to_json(const github::CiCheckRun& run) {
  return json{{"id", run.id},
              {"name", run.name},
              {"status", run.status},
              {"conclusion", opt(run.conclusion)},
              {"htmlUrl", opt(run.html_url)},
              {"startedAt", opt(run.started_at)},
              {"completedAt", opt(run.completed_at)}};
}

// totalCount is copied from the record, not counted from checkRuns, so the two can differ.
json to_json(const github::CiStatus& status) {
  return json{{"state", to_json(status.state)},
              {"totalCount", status.total_count},
              {"checkRuns", to_json_list(status.check_runs)},
              {"updatedAt", opt(status.updated_at)}};
}

json to_json(const github::BranchCiSummary& s) {
  return json{{"branch", s.branch}, {"state", to_json(s.state)}};
}

// The two lists stay separate: no CI state is put into a pull request here.
json to_json(const github::PrsWithCi& list) {
  return json{{"ciSummaries", to_json_list(list.ci_summaries)}, {"prs", to_json_list(list.prs)}};
}

json to_json(const github::WorkflowDefinition& w) {
  return json{{"id", w.id}, {"name", w.name}, {"path", w.path}, {"state", w.state}};
}

json to_json(const github::WorkflowRun& r) {
  return json{{"id", r.id},
              {"name", r.name},
              {"status", r.status},
              {"conclusion", opt(r.conclusion)},
              {"branch", r.branch},
              {"commitSha", r.commit_sha},
              {"htmlUrl", r.html_url},
              {"createdAt", r.created_at},
              {"updatedAt", r.updated_at},
              {"runNumber", r.run_number},
              {"event", r.event},
              {"actor", opt(r.actor)}};
}

json to_json(const github::WorkflowStep& s) {
  return json{{"name", s.name},
              {"number", s.number},
              {"status", s.status},
              {"conclusion", opt(s.conclusion)},
              {"startedAt", opt(s.started_at)},
              {"completedAt", opt(s.completed_at)}};
}

json to_json(const github::WorkflowJob& j) {
  return json{{"id", j.id},
              {"name", j.name},
              {"status", j.status},
              {"conclusion", opt(j.conclusion)},
              {"htmlUrl", j.html_url},
              {"startedAt", opt(j.started_at)},
              {"completedAt", opt(j.completed_at)},
              {"steps", to_json_list(j.steps)}};
}

// Not a superset of WorkflowRun: this form adds path and jobs but has no branch, commitSha or
// actor.
json to_json(const github::WorkflowRunDetail& r) {
  return json{{"id", r.id},
              {"name", r.name},
              {"status", r.status},
              {"conclusion", opt(r.conclusion)},
              {"htmlUrl", r.html_url},
              {"createdAt", r.created_at},
              {"updatedAt", r.updated_at},
              {"runNumber", r.run_number},
              {"event", r.event},
              {"path", opt(r.path)},
              {"jobs", to_json_list(r.jobs)}};
}

// default is a reserved word in C++, so the field has a different name from its key.
json to_json(const github::WorkflowDispatchInput& i) {
  return json{{"name", i.name},
              {"description", i.description},
              {"required", i.required},
              {"default", opt(i.default_value)},
              {"inputType", i.input_type},
              {"options", i.options}};
}

namespace {

// Issues written straight as text: a list of a thousand issues built as JSON values first
// took longer than reading them from GitHub. The records inside an issue are written the
// same way, and their JSON values are read back from that text, so each shape is said once.
// Keys in name order, like every other record.
class TextObject {
 public:
  // The braces follow the lifetime of the object: one is written here and its partner by the
  // destructor. A writer function therefore produces a complete object by declaring one TextObject
  // and returning. The string must outlive it.
  explicit TextObject(std::string& out) : out_(out) { out_.push_back('{'); }
  ~TextObject() { out_.push_back('}'); }
  // A copy would write a second closing brace into the same string.
  TextObject(const TextObject&) = delete;
  TextObject& operator=(const TextObject&) = delete;

  // Writes the comma, the quoted name and the colon, then hands back the buffer so the caller can
  // append the value in place. Exactly one value must follow each call: two calls in a row would
  // leave {"a":,"b": behind, which is not JSON.
  std::string& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(name);  // plain ASCII names
    out_ += "\":";
    return out_;
  }
  // key(name) is evaluated before append_json_string starts, so the name lands in front of the
  // value although both go into the same string.
  void str(std::string_view name, std::string_view value) { append_json_string(key(name), value); }
  void opt_str(std::string_view name, const std::optional<std::string>& value) {
    if (value) {
      str(name, *value);
    } else {
      key(name) += "null";
    }
  }
  // Takes the widest unsigned type, so small counts and large ids share one path. A negative
  // number would wrap to a huge one, so signed fields need another method.
  void num(std::string_view name, std::uint64_t value) { key(name) += std::to_string(value); }

 private:
  std::string& out_;
  // Held per object, so a nested object starts without a comma and leaves the state of the outer
  // one alone.
  bool first_ = true;
};

// The form shared by the record writers below: add one record, as text, to the end of the string.
template <class T>
using Writer = void (*)(std::string&, const T&);

// Runs after key() has already put the name down, so an absent value still has to write something;
// null fills the place.
template <class T>
void append_opt(std::string& out, const std::optional<T>& value, Writer<T> append) {
  if (value) {
    append(out, *value);
  } else {
    out += "null";
  }
}

// A comma goes before each item except the first: an empty list gives [], two items give [a,b].
template <class T, class Append>
void append_list(std::string& out, const std::vector<T>& items, Append append) {
  out.push_back('[');
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out.push_back(',');
    append(out, items[k]);
  }
  out.push_back(']');
}

// Builds a JSON value by writing the record's text and parsing it. parse throws on malformed text,
// so a writer that leaves out a value shows up here, whereas issues_json_text returns its text
// unparsed.
template <class T>
json read_back(Writer<T> append, const T& value) {
  std::string text;
  append(text, value);
  return json::parse(text);
}

// In this writer and those below, a new key has to go in its alphabetical place by hand, because
// the text of issues_json_text is not sorted afterwards. Testing through to_json would hide a
// slip, since parsing sorts the keys again.
void append_user(std::string& out, const github::UserRef& u) {
  TextObject o(out);
  o.str("avatarUrl", u.avatar_url);
  o.str("login", u.login);
}

void append_label(std::string& out, const github::IssueLabel& l) {
  TextObject o(out);
  o.str("color", l.color);
  o.opt_str("description", l.description);
  o.str("name", l.name);
}

void append_milestone(std::string& out, const github::IssueMilestone& m) {
  TextObject o(out);
  o.num("closedIssues", m.closed_issues);
  o.opt_str("dueOn", m.due_on);
  o.num("number", m.number);
  o.num("openIssues", m.open_issues);
  o.str("state", m.state);
  o.str("title", m.title);
}

void append_issue_type(std::string& out, const github::IssueType& t) {
  TextObject o(out);
  o.str("color", t.color);
  o.num("id", t.id);
  o.str("name", t.name);
}

void append_sub_issues(std::string& out, const github::SubIssuesSummary& s) {
  TextObject o(out);
  o.num("completed", s.completed);
  o.num("total", s.total);
}

// Each nested writer opens and closes its own object inside this one's text. For an issue with no
// type and no labels the middle reads "issueType":null,"labels":[], and the next key follows.
void append_issue(std::string& out, const github::GithubIssue& i) {
  TextObject o(out);
  append_list(o.key("assignees"), i.assignees, append_user);
  append_user(o.key("author"), i.author);
  o.opt_str("body", i.body);
  o.opt_str("closedAt", i.closed_at);
  o.num("comments", i.comments);
  o.str("createdAt", i.created_at);
  o.str("htmlUrl", i.html_url);
  append_opt<github::IssueType>(o.key("issueType"), i.issue_type, append_issue_type);
  append_list(o.key("labels"), i.labels, append_label);
  append_opt<github::IssueMilestone>(o.key("milestone"), i.milestone, append_milestone);
  o.num("number", i.number);
  o.str("state", i.state);
  append_opt<github::SubIssuesSummary>(o.key("subIssuesSummary"), i.sub_issues_summary, append_sub_issues);
  o.str("title", i.title);
  o.str("updatedAt", i.updated_at);
}

}  // namespace

// These values come from the text writers above, so a user read alone has the same keys as one
// inside an issue. The cost is one parse per call.
json to_json(const github::UserRef& u) { return read_back<github::UserRef>(append_user, u); }
json to_json(const github::IssueLabel& l) { return read_back<github::IssueLabel>(append_label, l); }
json to_json(const github::IssueMilestone& m) { return read_back<github::IssueMilestone>(append_milestone, m); }
json to_json(const github::IssueType& t) { return read_back<github::IssueType>(append_issue_type, t); }
json to_json(const github::SubIssuesSummary& s) {
  return read_back<github::SubIssuesSummary>(append_sub_issues, s);
}

json to_json(const github::GithubIssue& i) { return read_back<github::GithubIssue>(append_issue, i); }

std::string issues_json_text(const std::vector<github::GithubIssue>& issues) {
  std::string out;
  // A starting size of 1024 bytes per issue saves repeated growth: 1000 issues reserve 1,024,000
  // bytes. It is not a limit, since longer text makes the string grow, and an empty list still
  // gives [].
  out.reserve(issues.size() * 1024);
  append_list(out, issues, append_issue);
  return out;
}

json to_json(const github::SubIssueRef& r) {
  return json{{"number", r.number}, {"title", r.title}, {"state", r.state}, {"htmlUrl", r.html_url}};
}

// The user goes through the to_json of its own type rather than author(), so its keys follow that
// overload.
json to_json(const github::IssueComment& c) {
  return json{{"id", c.id},
              {"user", to_json(c.user)},
              {"body", c.body},
              {"createdAt", c.created_at},
              {"updatedAt", c.updated_at},
              {"htmlUrl", c.html_url}};
}

json to_json(const github::Collaborator& c) {
  return json{{"login", c.login}, {"avatarUrl", c.avatar_url}, {"name", opt(c.name)}};
}

json to_json(const github::OrgProject& p) {
  return json{{"id", p.id}, {"title", p.title}, {"url", p.url}, {"number", p.number}};
}

// Of these fields, status alone can be null.
json to_json(const github::ProjectItem& i) {
  return json{{"projectTitle", i.project_title},
              {"projectUrl", i.project_url},
              {"projectId", i.project_id},
              {"itemId", i.item_id},
              {"status", opt(i.status)}};
}

}  // namespace korvane::app::commands
