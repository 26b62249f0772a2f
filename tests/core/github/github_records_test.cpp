// The mappings from GitHub's JSON to records, over GitHub's own answers (the published
// examples and recorded exchanges), each case one edit of a real answer that shows a default
// or a reject rule.

#include "core/github/github_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/published_examples.hpp"

namespace korvane::github {
namespace {
namespace github_records_test {

using nlohmann::json;
using korvane::testing::openapi_example;
using korvane::testing::recorded_response;

// One row of a table test. A loop takes a fresh sample document, lets edit change it in place,
// maps it, and hands the record to check. Record is the mapped type, so a row can only look at
// what the mapping returned, not at the JSON.
template <class Record>
struct Case {
  // Passed to SCOPED_TRACE, so a failure inside a check lambda also tells which row was running.
  std::string name;
  std::function<void(json&)> edit;
  // Returns void because the ASSERT_ macros need a void function. A failed ASSERT_ leaves only
  // this lambda, and the loop still goes on to the next row.
  std::function<void(const Record&)> check;
};

// ---- Pull requests from REST -----------------------------------------------------------------

// Every GitHub record reads its fields through one set of readers: a count past what the
// record holds is as large as it can be, never its low bits.
TEST(GithubFieldReaders, IntegersAreNeverCutToTheirLowBits) {
  // What each reader must give for one JSON value. std::nullopt means the reader refuses the value
  // rather than converting it.
  struct Row {
    // Spliced into the document as it stands, so a text value has to bring its own quotes: "\"7\""
    // becomes {"n":"7"}, while "7" becomes {"n":7}.
    const char* value;  // JSON text
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<std::int64_t> i64;
  };
  // The readers treat values out of range differently. 4294967303 is 2^32 + 7: u64 and i64 hold
  // it, and u32 stops at 4294967295. 18446744073709551615 is 2^64 - 1, above the largest signed
  // value, so i64 gives nothing instead of its own maximum. A negative number is refused by both
  // unsigned readers, and a fraction by all three.
  const std::vector<Row> rows = {
      {"7", 7, 7, 7},
      {"0", 0, 0, 0},
      {"4294967295", 4294967295ULL, 4294967295U, 4294967295LL},
      {"4294967303", 4294967303ULL, 4294967295U, 4294967303LL},  // once cut to 7
      {"18446744073709551615", 18446744073709551615ULL, 4294967295U, std::nullopt},
      {"-1", std::nullopt, std::nullopt, -1},
      {"1.5", std::nullopt, std::nullopt, std::nullopt},
      {"\"7\"", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // Parsing text, rather than building the value in C++, lets the JSON library pick the number
    // kind as it would for a real answer: unsigned for 7, signed for -1, floating point for 1.5.
    const json doc = json::parse(std::string("{\"n\":") + row.value + "}");
    const Json* n = read::member(doc, "n");
    EXPECT_EQ(read::opt_u64(n), row.u64);
    EXPECT_EQ(read::opt_u32(n), row.u32);
    EXPECT_EQ(read::opt_i64(n), row.i64);
    // The plain reader is opt_u32 with 0 in place of nothing. So -1 and "7" read as 0, but
    // 4294967303 still reads as 4294967295, not 0.
    EXPECT_EQ(read::u32(n), row.u32.value_or(0));
  }
  const json doc = json::parse(R"({"t":true,"f":false,"s":"x","o":{"a":{"b":"deep"}}})");
  // A lookup that finds nothing can go straight into a reader, so mappings can chain the two
  // without a check between them.
  EXPECT_EQ(read::opt_u64(read::member(doc, "missing")), std::nullopt);
  // Asking an array for a named member gives null. The library's own operator[] with a string key
  // would throw here.
  EXPECT_EQ(read::member(json::array(), "n"), nullptr);
  EXPECT_TRUE(read::only_true(read::member(doc, "t")));
  // only_true folds a value of the wrong type into false, whereas opt_bool below keeps "not a
  // boolean" apart from false.
  EXPECT_FALSE(read::only_true(read::member(doc, "s")));
  // An empty optional does not compare equal to false, so this also proves that a value was read.
  EXPECT_EQ(read::opt_bool(read::member(doc, "f")), false);
  EXPECT_EQ(read::opt_bool(read::member(doc, "s")), std::nullopt);
  EXPECT_EQ(read::str(read::at(doc, "o/a/b")), "deep");
  // The path breaks at its second step, since "o" has no "x". The walk ends there and str turns
  // the missing result into an empty string.
  EXPECT_EQ(read::str(read::at(doc, "o/x/b")), "");
}

// Fixes what the unedited example maps to. The table in the next test starts from the same
// example, so a field that a row leaves alone has the value seen here.
TEST(PrFromRest, MapsGithubsPublishedPullRequest) {
  const GithubPr pr = pr_from_rest_value(openapi_example("pull-request"));
  EXPECT_EQ(pr.number, 1347u);
  EXPECT_EQ(pr.title, "Amazing new feature");
  EXPECT_EQ(pr.body, "Please pull these awesome changes in!");
  // The example is "open" but carries a merge time: a merged pull request says so.
  EXPECT_EQ(pr.state, "MERGED");
  // Comparing the optional directly with text also fails when it is empty, so no separate presence
  // check is needed.
  EXPECT_EQ(pr.merged_at, "2011-01-26T19:01:12Z");
  EXPECT_EQ(pr.closed_at, "2011-01-26T19:01:12Z");
  EXPECT_FALSE(pr.is_draft);
  EXPECT_EQ(pr.head_ref_name, "new-topic");
  EXPECT_EQ(pr.base_ref_name, "master");
  EXPECT_EQ(pr.author.login, "octocat");
  EXPECT_EQ(pr.url, "https://github.com/octocat/Hello-World/pull/1347");
  EXPECT_EQ(pr.additions, 100u);
  EXPECT_EQ(pr.deletions, 3u);
  EXPECT_EQ(pr.changed_files, 5u);
  // Empty for this REST answer. The GraphQL mapping fills the same field from reviewDecision.
  EXPECT_EQ(pr.review_decision, "");
  // ASSERT rather than EXPECT: indexing an empty vector on the next line would be undefined
  // behaviour, so the test has to end here if the label is missing.
  ASSERT_EQ(pr.labels.size(), 1u);
  EXPECT_EQ(pr.labels[0].name, "bug");
  EXPECT_EQ(pr.labels[0].color, "f29513");
  EXPECT_EQ(pr.comments, 10u);
  ASSERT_EQ(pr.assignees.size(), 2u);
  EXPECT_EQ(pr.assignees[0].login, "octocat");
  EXPECT_EQ(pr.assignees[0].avatar_url, "https://github.com/images/error/octocat_happy.gif");
  ASSERT_EQ(pr.requested_reviewers.size(), 1u);
  EXPECT_EQ(pr.requested_reviewers[0].login, "other_user");
  ASSERT_TRUE(pr.milestone);
  EXPECT_EQ(pr.milestone->number, 1);
  EXPECT_EQ(pr.milestone->title, "v1.0");
  EXPECT_EQ(pr.mergeable, true);
  EXPECT_EQ(pr.mergeable_state, "clean");
  EXPECT_FALSE(pr.auto_merge);
}

// Each row breaks or changes one part of the published pull request. Bad parts fall back to a
// default or drop out on their own, and the mapping still returns a record.
TEST(PrFromRest, DefaultsAndRejectRules) {
  const std::vector<Case<GithubPr>> cases = {
      {"merged time with state closed",
       [](json& v) { v["state"] = "closed"; },
       [](const GithubPr& pr) {
         // The merge time decides, not the state: the example's "open" and this row's "closed"
         // both come out as MERGED. The next rows remove the merge time, and only then does the
         // state count.
         EXPECT_EQ(pr.state, "MERGED");
         EXPECT_EQ(pr.merged_at, "2011-01-26T19:01:12Z");
       }},
      {"no merge time: state upper-cased",
       [](json& v) { v["merged_at"] = nullptr; v["state"] = "closed"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.state, "CLOSED"); EXPECT_FALSE(pr.merged_at); }},
      {"no merge time and no state",
       [](json& v) { v.erase("merged_at"); v.erase("state"); },
       [](const GithubPr& pr) { EXPECT_EQ(pr.state, "OPEN"); }},
      {"comments 3", [](json& v) { v["comments"] = 3; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.comments, 3u); }},
      {"comments 1000 capped", [](json& v) { v["comments"] = 1000; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.comments, 200u); }},
      {"comments -1", [](json& v) { v["comments"] = -1; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.comments, 0u); }},
      {"comments as text", [](json& v) { v["comments"] = "3"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.comments, 0u); }},
      {"a label without color is left out, the rest keep their order",
       [](json& v) {
         // Three copies of the example's one label, told apart by name, with the color taken from
         // this one.
         json first = v["labels"][0];
         first.erase("color");
         json second = v["labels"][0];
         second["name"] = "docs";
         json third = v["labels"][0];
         third["name"] = "ui";
         // The faulty label goes in the middle on purpose. The result must be docs, ui, which
         // shows that mapping neither stops at a bad entry nor reorders the ones after it.
         v["labels"] = json::array({second, first, third});
       },
       [](const GithubPr& pr) {
         ASSERT_EQ(pr.labels.size(), 2u);
         EXPECT_EQ(pr.labels[0].name, "docs");
         EXPECT_EQ(pr.labels[1].name, "ui");
       }},
      {"a team among the requested reviewers is left out",
       [](json& v) {
         // The added entry has a name and a slug but no login. With the example's one user that
         // makes two entries in and one out.
         v["requested_reviewers"].push_back(json{{"name", "Justice League"}, {"slug", "justice-league"}});
       },
       [](const GithubPr& pr) { EXPECT_EQ(pr.requested_reviewers.size(), 1u); }},
      {"milestone number a fraction", [](json& v) { v["milestone"]["number"] = 1.5; },
       [](const GithubPr& pr) { EXPECT_FALSE(pr.milestone); }},
      {"milestone title null", [](json& v) { v["milestone"]["title"] = nullptr; },
       [](const GithubPr& pr) { EXPECT_FALSE(pr.milestone); }},
      {"mergeable not computed yet", [](json& v) { v["mergeable"] = nullptr; },
       [](const GithubPr& pr) { EXPECT_FALSE(pr.mergeable.has_value()); }},
      {"auto-merge an empty object", [](json& v) { v["auto_merge"] = json::object(); },
       [](const GithubPr& pr) {
         // The presence of the object decides that auto-merge is on. Its missing fields only bring
         // defaults, "merge" for the method and an empty login.
         ASSERT_TRUE(pr.auto_merge);
         EXPECT_EQ(pr.auto_merge->merge_method, "merge");
         EXPECT_EQ(pr.auto_merge->enabled_by, "");
       }},
      {"auto-merge enabled",
       [](json& v) {
         // enabled_by is a whole user object, copied from the same answer, and the record keeps
         // just its login, "octocat". commit_title is there as an additional field that must not
         // disturb the mapping.
         v["auto_merge"] = json{{"merge_method", "squash"},
                                {"enabled_by", v["user"]},
                                {"commit_title", "x"}};
       },
       [](const GithubPr& pr) {
         ASSERT_TRUE(pr.auto_merge);
         EXPECT_EQ(pr.auto_merge->merge_method, "squash");
         EXPECT_EQ(pr.auto_merge->enabled_by, "octocat");
       }},
      {"draft only when true", [](json& v) { v["draft"] = "true"; },
       [](const GithubPr& pr) { EXPECT_FALSE(pr.is_draft); }},
      {"draft", [](json& v) { v["draft"] = true; },
       [](const GithubPr& pr) { EXPECT_TRUE(pr.is_draft); }},
      {"no user, no head", [](json& v) { v.erase("user"); v["head"] = "x"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.author.login, ""); EXPECT_EQ(pr.head_ref_name, ""); }},
      {"additions negative", [](json& v) { v["additions"] = -5; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.additions, 0u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy made inside the loop. Sharing one document between rows would let edits pile up, for
    // example an erased user would still be gone in the row that follows.
    json v = openapi_example("pull-request");
    c.edit(v);
    c.check(pr_from_rest_value(v));
  }
}

// The same mapping serves single pull requests and list entries, and it also has to cope with
// values that are no object.
TEST(PrFromRest, ListItemsAndValuesThatAreNoObject) {
  const json& items = openapi_example("pull-request-simple-items");
  ASSERT_TRUE(items.is_array());
  const GithubPr pr = pr_from_rest_value(items[0]);
  EXPECT_EQ(pr.number, 1347u);
  EXPECT_EQ(pr.head_ref_name, "new-topic");
  // The list form carries no counts: they default.
  EXPECT_EQ(pr.additions, 0u);
  EXPECT_EQ(pr.comments, 0u);
  // The entries are spelled out as json so that the braces have one element type the loop can
  // deduce.
  for (const json& odd : {json(nullptr), json::array(), json("pull"), json(7)}) {
    const GithubPr empty = pr_from_rest_value(odd);
    // The mapping returns a plain record, not an optional, so input of the wrong kind gives
    // defaults instead of an error. A number of 0 shows that none was read.
    EXPECT_EQ(empty.number, 0u);
    EXPECT_EQ(empty.state, "OPEN");
    EXPECT_FALSE(empty.body);
  }
}

// ---- Pull requests from GraphQL --------------------------------------------------------------

// A node in the shape of GitHub's GraphQL PullRequest, as the list query asks for it.
json graphql_pr_node() {
  // Built anew on each call, so a test may edit its copy freely. The null fields and the reviewer
  // without a login are part of the baseline, and the mapping test below relies on that empty
  // reviewer being dropped.
  return json::parse(R"({
    "number": 42, "title": "Speed up status", "body": "Body", "state": "OPEN",
    "isDraft": false, "headRefName": "feature/status", "baseRefName": "main",
    "url": "https://github.com/o/r/pull/42", "createdAt": "2026-01-02T03:04:05Z",
    "updatedAt": "2026-01-03T03:04:05Z", "additions": 12, "deletions": 4, "changedFiles": 2,
    "mergedAt": null, "closedAt": null, "reviewDecision": "REVIEW_REQUIRED",
    "mergeable": "MERGEABLE",
    "author": {"login": "ada"},
    "autoMergeRequest": null,
    "labels": {"nodes": [{"name": "perf", "color": "0e8a16"}]},
    "comments": {"totalCount": 2},
    "assignees": {"nodes": [{"login": "ada", "avatarUrl": "https://avatars/ada"}]},
    "reviewRequests": {"nodes": [
      {"requestedReviewer": {"login": "bob", "avatarUrl": "https://avatars/bob"}},
      {"requestedReviewer": {}}
    ]},
    "milestone": {"number": 3, "title": "Q1"},
    "headRef": {"target": {"statusCheckRollup": {"state": "SUCCESS"}}}
  })");
}

// GraphQL names and nests things differently, with camelCase keys, lists under "nodes" and counts
// under "totalCount", yet the result is the same GithubPr that the REST mapping gives.
TEST(PrFromGraphql, MapsAPullRequestNode) {
  const GithubPr pr = pr_from_graphql(graphql_pr_node());
  EXPECT_EQ(pr.number, 42u);
  EXPECT_EQ(pr.state, "OPEN");
  EXPECT_EQ(pr.head_ref_name, "feature/status");
  EXPECT_EQ(pr.author.login, "ada");
  EXPECT_EQ(pr.review_decision, "REVIEW_REQUIRED");
  EXPECT_EQ(pr.comments, 2u);
  ASSERT_EQ(pr.labels.size(), 1u);
  ASSERT_EQ(pr.assignees.size(), 1u);
  EXPECT_EQ(pr.assignees[0].avatar_url, "https://avatars/ada");
  // A team has no login and avatar in the User fragment: left out.
  ASSERT_EQ(pr.requested_reviewers.size(), 1u);
  EXPECT_EQ(pr.requested_reviewers[0].login, "bob");
  ASSERT_TRUE(pr.milestone);
  EXPECT_EQ(pr.milestone->number, 3);
  // The node has no counterpart to REST's mergeable_state, so the field stays empty here, while
  // the REST example gives "clean".
  EXPECT_FALSE(pr.mergeable_state);
}

// The GraphQL mapping turns the mergeable word into an optional boolean: MERGEABLE is true,
// CONFLICTING is false, and UNKNOWN or null is no value.
TEST(PrFromGraphql, StatesMergeabilityAndAutoMerge) {
  const std::vector<Case<GithubPr>> cases = {
      {"closed, not merged", [](json& v) { v["state"] = "CLOSED"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.state, "CLOSED"); EXPECT_FALSE(pr.merged_at); }},
      {"merged", [](json& v) { v["state"] = "MERGED"; v["mergedAt"] = "2026-01-04T00:00:00Z"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.state, "MERGED"); EXPECT_EQ(pr.merged_at, "2026-01-04T00:00:00Z"); }},
      {"no state", [](json& v) { v.erase("state"); },
       [](const GithubPr& pr) { EXPECT_EQ(pr.state, "OPEN"); }},
      {"mergeable", [](json& v) { v["mergeable"] = "MERGEABLE"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.mergeable, true); }},
      {"conflicting", [](json& v) { v["mergeable"] = "CONFLICTING"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.mergeable, false); }},
      // Not computed yet is no conflict: null, as REST says it.
      {"not computed yet", [](json& v) { v["mergeable"] = "UNKNOWN"; },
       [](const GithubPr& pr) { EXPECT_FALSE(pr.mergeable.has_value()); }},
      {"mergeable null", [](json& v) { v["mergeable"] = nullptr; },
       [](const GithubPr& pr) { EXPECT_FALSE(pr.mergeable.has_value()); }},
      {"auto-merge by squash",
       [](json& v) { v["autoMergeRequest"] = json{{"mergeMethod", "SQUASH"}, {"enabledBy", {{"login", "ada"}}}}; },
       [](const GithubPr& pr) {
         ASSERT_TRUE(pr.auto_merge);
         // GraphQL sends SQUASH in capitals. It is lower-cased so that the record reads the same
         // as one mapped from REST.
         EXPECT_EQ(pr.auto_merge->merge_method, "squash");
         EXPECT_EQ(pr.auto_merge->enabled_by, "ada");
       }},
      {"auto-merge without method", [](json& v) { v["autoMergeRequest"] = json::object(); },
       [](const GithubPr& pr) {
         ASSERT_TRUE(pr.auto_merge);
         // The same defaults as for an empty auto_merge object from REST, so code using the record
         // need not know where it came from.
         EXPECT_EQ(pr.auto_merge->merge_method, "merge");
         EXPECT_EQ(pr.auto_merge->enabled_by, "");
       }},
      {"comments count a string", [](json& v) { v["comments"]["totalCount"] = "2"; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.comments, 0u); }},
      {"draft", [](json& v) { v["isDraft"] = true; },
       [](const GithubPr& pr) { EXPECT_TRUE(pr.is_draft); }},
      {"author null (a deleted account)", [](json& v) { v["author"] = nullptr; },
       [](const GithubPr& pr) { EXPECT_EQ(pr.author.login, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new node for each row, for the same reason as in the REST table: an edit must not reach
    // the next row.
    json v = graphql_pr_node();
    c.edit(v);
    c.check(pr_from_graphql(v));
  }
}

// ---- Reviews and comments --------------------------------------------------------------------

TEST(PrReviews, PublishedReviewAndRejects) {
  const json& items = openapi_example("pull-request-review-items");
  // map_list runs the mapper on each entry and keeps those that gave a record. An entry the mapper
  // refuses is left out without failing the list.
  auto reviews = map_list<PrReview>(items, review_from_rest);
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0].id, 80u);
  EXPECT_EQ(reviews[0].user.login, "octocat");
  EXPECT_EQ(reviews[0].state, "APPROVED");
  EXPECT_EQ(reviews[0].submitted_at, "2019-11-17T17:43:43Z");

  json no_id = items[0];
  no_id.erase("id");
  json no_user = items[0];
  no_user.erase("user");
  // Two entries go in and one comes out, because a review needs its id but not its user.
  reviews = map_list<PrReview>(json::array({no_id, no_user}), review_from_rest);
  ASSERT_EQ(reviews.size(), 1u);
  // Tells which of the two survived: the entry without an id still had "octocat" as its user, so
  // an empty login can only come from the one without a user.
  EXPECT_EQ(reviews[0].user.login, "");
  // GraphQL's "id" is an opaque text, so the numeric id is read from databaseId. Without that the
  // review is refused, even though an "id" is there.
  EXPECT_FALSE(review_from_graphql(json{{"id", "PRR_x"}}));
  EXPECT_EQ(review_from_graphql(json{{"databaseId", 7}, {"author", nullptr}})->user.login, "");
}

TEST(PrReviewComments, PublishedCommentAndMissingLine) {
  const json& items = openapi_example("pull-request-review-comment-items");
  auto comments = map_list<PrReviewComment>(items, review_comment_from_rest);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].id, 10u);
  EXPECT_EQ(comments[0].review_id, 42u);
  EXPECT_EQ(comments[0].line, 2u);
  EXPECT_EQ(comments[0].side, "RIGHT");
  EXPECT_EQ(comments[0].in_reply_to_id, 8u);
  json edited = items[0];
  edited.erase("line");
  edited.erase("in_reply_to_id");
  // The line and the replied-to id are optional parts of a comment. Dropping both must leave them
  // unset and still give a record.
  const auto c = review_comment_from_rest(edited);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->line);
  EXPECT_FALSE(c->in_reply_to_id);
}

TEST(PrIssueComments, PublishedComment) {
  // Comments on a pull request have their own mapper and record here. The issue tests further down
  // use issue_comment_from_value, which gives an IssueComment.
  auto comments =
      map_list<PrIssueComment>(openapi_example("issue-comment-items"), issue_comment_from_rest);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].user.login, "octocat");
  EXPECT_EQ(comments[0].body, "Me too");
}

TEST(LinkedPrs, OnePerNumberTheFirstEvent) {
  // Five events give two pull requests. The first has a source without a number and the last has
  // no source, so both are skipped. Number 5 is kept as "Fix", 6 follows, and the second event for
  // 5 is dropped.
  const json events = json::parse(R"([
    {"source": {"title": "no number"}},
    {"source": {"number": 5, "title": "Fix", "state": "MERGED", "url": "u5", "isDraft": false}},
    {"source": {"number": 6, "title": "Draft", "url": "u6", "isDraft": true}},
    {"source": {"number": 5, "title": "again", "state": "OPEN"}},
    {"other": 1}
  ])");
  const auto prs = linked_prs_from_timeline(events);
  ASSERT_EQ(prs.size(), 2u);
  EXPECT_EQ(prs[0].number, 5u);
  // "Fix" and not "again": a later event does not overwrite an earlier one, so the state also
  // stays merged although the repeat says OPEN.
  EXPECT_EQ(prs[0].title, "Fix");
  // Linked pull requests carry lower-case states, unlike GithubPr, whose states are upper-case. A
  // missing state, as in the event for 6, reads as "open".
  EXPECT_EQ(prs[0].state, "merged");
  EXPECT_EQ(prs[1].state, "open");
  EXPECT_TRUE(prs[1].is_draft);
}

TEST(MergeResults, OnlyTrueCountsAsMerged) {
  const auto ok = merge_result_from_value(
      openapi_example("pull-request-merge-result-response-if-merge-was-successful"));
  EXPECT_TRUE(ok.merged);
  EXPECT_EQ(ok.message, "Pull Request successfully merged");
  EXPECT_TRUE(ok.sha);
  // The text "true" is not the boolean. Accepting it would report a merge on the strength of a
  // malformed answer.
  EXPECT_FALSE(merge_result_from_value(json{{"merged", "true"}}).merged);
}

// ---- Workflow steps --------------------------------------------------------------------------

TEST(WorkflowSteps, DefaultsOfAStep) {
  const json& job = openapi_example("job");
  // Has to come before the lookup below: on a const json, operator[] with a missing key is
  // undefined behaviour, not an exception.
  ASSERT_TRUE(job.contains("steps"));
  const WorkflowStep first = parse_workflow_step(job["steps"][0]);
  EXPECT_EQ(first.name, "Set up job");
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.status, "completed");
  EXPECT_EQ(first.conclusion, "success");

  // A step is not refused for bad fields. The number sent as the text "2" is not parsed and
  // becomes 0, and a missing conclusion and a null start time both end up empty.
  const WorkflowStep running = parse_workflow_step(
      json{{"name", "Build"}, {"number", "2"}, {"status", "in_progress"}, {"started_at", nullptr}});
  EXPECT_EQ(running.number, 0);
  EXPECT_FALSE(running.conclusion);
  EXPECT_FALSE(running.started_at);
  EXPECT_EQ(to_string(CiState::Failure), "failure");
}

// ---- Issues ----------------------------------------------------------------------------------

TEST(IssueList, RecordedIssuesMapAndPullRequestsAreLeftOut) {
  // A recorded page with three issues, used as the plain case and, further down, as a source of
  // real issues to mix with a pull request.
  const json& page = recorded_response("paginate-issues", "get",
                                       "/repos/octokit-fixture-org/paginate-issues/issues?per_page=3");
  auto issues = map_list<GithubIssue>(page, issue_from_value);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].number, 13u);
  EXPECT_EQ(issues[0].title, "Test issue 13");
  EXPECT_EQ(issues[0].state, "open");
  EXPECT_EQ(issues[0].author.login, "octokit-fixture-user-a");
  EXPECT_EQ(issues[0].author.avatar_url, "https://avatars.githubusercontent.com/u/1000?v=4");
  EXPECT_EQ(issues[1].number, 12u);

  // The published example of an issue list holds a pull request: it is no issue.
  EXPECT_TRUE(map_list<GithubIssue>(openapi_example("issue-items"), issue_from_value).empty());
  // The pull request sits between two issues, so the result 13, 12 shows that it is skipped in
  // place and that the issue after it is still mapped.
  json mixed = json::array({page[0], openapi_example("issue-items")[0], page[1]});
  issues = map_list<GithubIssue>(mixed, issue_from_value);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].number, 13u);
  EXPECT_EQ(issues[1].number, 12u);
}

TEST(IssueList, PublishedIssueFieldByField) {
  json v = openapi_example("issue");
  EXPECT_FALSE(issue_from_value(v));  // the example is a pull request's issue
  // The presence of this key is what marks an entry as a pull request. With it gone the same
  // document maps as an issue, which the checks below depend on.
  v.erase("pull_request");
  const auto issue = issue_from_value(v);
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->number, 1347u);
  EXPECT_EQ(issue->html_url, "https://github.com/octocat/Hello-World/issues/1347");
  ASSERT_EQ(issue->labels.size(), 1u);
  EXPECT_EQ(issue->labels[0].description, "Something isn't working");
  ASSERT_EQ(issue->assignees.size(), 1u);
  ASSERT_TRUE(issue->milestone);
  EXPECT_EQ(issue->milestone->state, "open");
  EXPECT_EQ(issue->milestone->open_issues, 4u);
  EXPECT_EQ(issue->milestone->closed_issues, 8u);
  EXPECT_EQ(issue->milestone->due_on, "2012-10-09T23:39:01Z");
}

TEST(IssueList, DefaultsAndRejectRules) {
  // Unlike Case, check receives the optional itself, because several rows expect the whole issue
  // to be refused.
  struct Row {
    std::string name;
    std::function<void(json&)> edit;
    std::function<void(const std::optional<GithubIssue>&)> check;
  };
  // The number, title and user decide whether there is an issue at all. Faulty smaller parts only
  // drop themselves: a label without a color, an assignee without a login, a milestone without a
  // title, a type without an id. A missing type color becomes "gray", but an empty one is kept as
  // sent.
  const std::vector<Row> rows = {
      {"number negative", [](json& v) { v["number"] = -3; },
       [](const auto& i) { EXPECT_FALSE(i); }},
      {"number a fraction", [](json& v) { v["number"] = 2.5; },
       [](const auto& i) { EXPECT_FALSE(i); }},
      {"body null keeps the issue", [](json& v) { v["body"] = nullptr; },
       [](const auto& i) { ASSERT_TRUE(i); EXPECT_FALSE(i->body); }},
      {"user null", [](json& v) { v["user"] = nullptr; },
       [](const auto& i) { EXPECT_FALSE(i); }},
      {"no title", [](json& v) { v.erase("title"); },
       [](const auto& i) { EXPECT_FALSE(i); }},
      {"type without color", [](json& v) { v["type"] = json{{"id", 3}, {"name", "Bug"}}; },
       [](const auto& i) { ASSERT_TRUE(i && i->issue_type); EXPECT_EQ(i->issue_type->color, "gray"); }},
      {"type with empty color", [](json& v) { v["type"] = json{{"id", 3}, {"name", "Bug"}, {"color", ""}}; },
       [](const auto& i) { ASSERT_TRUE(i && i->issue_type); EXPECT_EQ(i->issue_type->color, ""); }},
      {"type without id", [](json& v) { v["type"] = json{{"name", "Bug"}}; },
       [](const auto& i) { ASSERT_TRUE(i); EXPECT_FALSE(i->issue_type); }},
      {"milestone without title", [](json& v) { v["milestone"].erase("title"); },
       [](const auto& i) { ASSERT_TRUE(i); EXPECT_FALSE(i->milestone); }},
      {"label without color", [](json& v) { v["labels"][0].erase("color"); },
       [](const auto& i) { ASSERT_TRUE(i); EXPECT_TRUE(i->labels.empty()); }},
      {"label description null", [](json& v) { v["labels"][0]["description"] = nullptr; },
       [](const auto& i) { ASSERT_TRUE(i); ASSERT_EQ(i->labels.size(), 1u); EXPECT_FALSE(i->labels[0].description); }},
      {"assignee without avatar", [](json& v) { v["assignees"][0].erase("avatar_url"); },
       [](const auto& i) { ASSERT_TRUE(i); ASSERT_EQ(i->assignees.size(), 1u); EXPECT_EQ(i->assignees[0].avatar_url, ""); }},
      {"assignee without login", [](json& v) { v["assignees"][0].erase("login"); },
       [](const auto& i) { ASSERT_TRUE(i); EXPECT_TRUE(i->assignees.empty()); }},
      {"comments 7", [](json& v) { v["comments"] = 7; },
       [](const auto& i) { ASSERT_TRUE(i); EXPECT_EQ(i->comments, 7u); }},
      {"comments missing", [](json& v) { v.erase("comments"); },
       [](const auto& i) { ASSERT_TRUE(i); EXPECT_EQ(i->comments, 0u); }},
      {"sub-issue summary partly there", [](json& v) { v["sub_issues_summary"] = json{{"total", 4}}; },
       [](const auto& i) {
         // One known count is enough for a summary. The absent completed count reads as 0 and does
         // not discard the total of 4.
         ASSERT_TRUE(i && i->sub_issues_summary);
         EXPECT_EQ(i->sub_issues_summary->total, 4u);
         EXPECT_EQ(i->sub_issues_summary->completed, 0u);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    json v = openapi_example("issue");
    // Without this each row would be refused as a pull request, and the rows that expect a refusal
    // would pass without testing their own edit.
    v.erase("pull_request");
    row.edit(v);
    row.check(issue_from_value(v));
  }
}

TEST(IssueRequired, FailsOnlyWithoutNumber) {
  // The list mapping refuses an issue without a title or user. This one is for an answer that must
  // be an issue, so it asks for the number alone and fills the rest with defaults.
  const auto bare = issue_from_value_required(json{{"number", 5}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->number, 5u);
  EXPECT_EQ(bare->state, "open");
  EXPECT_EQ(bare->title, "");
  EXPECT_EQ(bare->author.login, "");
  EXPECT_TRUE(bare->labels.empty());
  // Joined with "or", so a single optional part that is wrongly filled in is enough to fail.
  EXPECT_FALSE(bare->body || bare->closed_at || bare->milestone || bare->issue_type ||
               bare->sub_issues_summary);

  json pr_as_issue = openapi_example("issue");  // carries pull_request: kept when asked for
  // A null user is another reason for the list mapping to refuse an entry. Here it only leaves the
  // author's login empty.
  pr_as_issue["user"] = nullptr;
  const auto kept = issue_from_value_required(pr_as_issue);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->author.login, "");

  const auto created = issue_from_value_required(recorded_response(
      "add-labels-to-issue", "post", "/repos/octokit-fixture-org/add-labels-to-issue/issues"));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->number, 1u);

  struct Row {
    json value;
    std::string message;
  };
  // The shape is checked before the number, so an array holding a valid issue is still "not an
  // object" and is not unwrapped. A negative or fractional number counts as missing and gets the
  // same message as no number.
  const Row rows[] = {{json::array({json{{"number", 5}}}), "Invalid issue response: not an object"},
                      {json(nullptr), "Invalid issue response: not an object"},
                      {json{{"number", -3}}, "Missing number in issue response"},
                      {json{{"number", 2.5}}, "Missing number in issue response"},
                      {json{{"title", "x"}}, "Missing number in issue response"}};
  for (const auto& row : rows) {
    const auto r = issue_from_value_required(row.value);
    // error() is read only once r is known to hold one. The loop sets no trace, so the dumped
    // value identifies the row.
    ASSERT_FALSE(r) << row.value.dump();
    EXPECT_EQ(r.error().message, row.message);
  }
}

TEST(IssueGraphql, StatesAndDefaults) {
  struct Row {
    // Typed as json, not text, so that null can be a row too.
    json state;
    std::string want;
  };
  // Only the exact word CLOSED closes an issue. Lower-case "closed", MERGED and null fall back to
  // "open".
  for (const Row& row : {Row{"OPEN", "open"}, Row{"MERGED", "open"}, Row{nullptr, "open"},
                         Row{"CLOSED", "closed"}, Row{"closed", "open"}}) {
    json node{{"number", 1}, {"state", row.state}};
    EXPECT_EQ(issue_from_graphql(node).state, row.want) << row.state.dump();
  }
  // One node with many faults at once. This mapper returns a plain record, so a number of -3 and a
  // null author become 0 and an empty login, where issue_from_value would refuse the issue.
  const GithubIssue odd = issue_from_graphql(json::parse(R"({
    "number": -3, "title": "t", "author": null,
    "milestone": {"number": 2, "title": "M", "state": "CLOSED", "openIssues": {"totalCount": 1}},
    "type": {"id": 1, "name": "Bug"}, "sub_issues_summary": {"total": 2},
    "comments": {"totalCount": 4},
    "labels": {"nodes": [{"name": "a", "color": "fff"}, {"name": "b"}]},
    "assignees": {"nodes": [{"login": "x", "avatarUrl": "ax"}, {"avatarUrl": "ay"}]}
  })"));
  EXPECT_EQ(odd.number, 0u);
  EXPECT_EQ(odd.author.login, "");
  ASSERT_TRUE(odd.milestone);
  // GraphQL's CLOSED is lower-cased for the milestone, as it is for the issue itself.
  EXPECT_EQ(odd.milestone->state, "closed");
  EXPECT_EQ(odd.milestone->open_issues, 1u);
  // The node's type has an id and a name, which the REST mapping would accept with a "gray" color.
  // The GraphQL mapping leaves both it and sub_issues_summary unread.
  EXPECT_FALSE(odd.issue_type);
  EXPECT_FALSE(odd.sub_issues_summary);
  EXPECT_EQ(odd.comments, 4u);
  // Label "b" has no color and is dropped. In the same way the assignee with avatar "ay" has no
  // login, which leaves only "ax".
  EXPECT_EQ(odd.labels.size(), 1u);
  ASSERT_EQ(odd.assignees.size(), 1u);
  EXPECT_EQ(odd.assignees[0].avatar_url, "ax");
}

TEST(IssueRecords, LabelsMilestonesCommentsCollaboratorsAndProjects) {
  const json& labels = recorded_response("labels", "get", "/repos/octokit-fixture-org/labels/labels");
  // Compared with the size of the input, so the test fails if even one recorded label is refused.
  EXPECT_EQ(map_list<IssueLabel>(labels, issue_label_from_value).size(), labels.size());

  const auto rest_milestone = milestone_from_rest(openapi_example("milestone"));
  ASSERT_TRUE(rest_milestone);
  EXPECT_EQ(rest_milestone->state, "open");
  json closed = openapi_example("milestone");
  closed["state"] = "CLOSED";
  EXPECT_EQ(milestone_from_rest(closed)->state, "CLOSED");  // REST keeps it as sent

  auto comments = map_list<IssueComment>(openapi_example("issue-comment-items"), issue_comment_from_value);
  ASSERT_EQ(comments.size(), 1u);
  json no_user = openapi_example("issue-comment-items")[0];
  no_user.erase("user");
  // An issue comment needs its user, whereas a pull request review without one is kept with an
  // empty login.
  EXPECT_FALSE(issue_comment_from_value(no_user));

  const auto collaborators = map_list<Collaborator>(openapi_example("collaborator-items"), collaborator_from_rest);
  ASSERT_EQ(collaborators.size(), 1u);
  EXPECT_FALSE(collaborators[0].name);
  json no_avatar = openapi_example("collaborator-items")[0];
  no_avatar.erase("avatar_url");
  // A collaborator needs an avatar, unlike an issue's assignee, for whom a missing avatar becomes
  // an empty string.
  EXPECT_FALSE(collaborator_from_rest(no_avatar));
  // An empty name counts as no name, so code showing a collaborator can fall back on the login by
  // testing the optional alone.
  EXPECT_FALSE(collaborator_from_graphql(json{{"login", "a"}, {"avatarUrl", "b"}, {"name", ""}})->name);
  EXPECT_EQ(collaborator_from_graphql(json{{"login", "a"}, {"avatarUrl", "b"}, {"name", "Ada"}})->name, "Ada");

  const auto sub = map_list<SubIssueRef>(
      json::array({json{{"number", 2}, {"title", "t"}, {"state", "open"}, {"html_url", "u"}},
                   json{{"number", 3}, {"title", "t"}, {"state", "open"}}}),
      sub_issue_from_value);
  ASSERT_EQ(sub.size(), 1u);
  // The reference to 3 has no html_url and is refused, so the one left must be 2.
  EXPECT_EQ(sub[0].number, 2u);

  const json item = json::parse(R"({"id": "PVTI_1", "project": {"id": "PVT_1", "title": "Roadmap",
                                   "url": "https://github.com/orgs/o/projects/1"}, "status": null})");
  const auto mapped = project_item_from_graphql(item);
  ASSERT_TRUE(mapped);
  // A null status leaves the field empty but keeps the item. When there is a status, the record
  // takes the name inside the object, "In progress" below.
  EXPECT_FALSE(mapped->status);
  json with_status = item;
  with_status["status"] = json{{"name", "In progress"}};
  EXPECT_EQ(project_item_from_graphql(with_status)->status, "In progress");
  json no_url = item;
  no_url["project"].erase("url");
  // The project's url is required, so losing it discards the whole item, unlike a missing status.
  EXPECT_FALSE(project_item_from_graphql(no_url));
  EXPECT_TRUE(org_project_from_graphql(json{{"id", "P"}, {"title", "T"}, {"url", "U"}, {"number", 1}}));
  // The same project as on the line before but without its number, which shows that the number is
  // required.
  EXPECT_FALSE(org_project_from_graphql(json{{"id", "P"}, {"title", "T"}, {"url", "U"}}));
}

}  // namespace github_records_test
}  // namespace
}  // namespace korvane::github
