// The GitHub request frame against a loopback stand-in that answers with GitHub's own
// recorded answers: headers, the token's rules, error texts, conditional reads, pages,
// redirects and the encoding of outside text into paths and GraphQL variables.

#include "core/github/github_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/config.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::github {
namespace {
namespace github_client_test {

using korvane::testing::GithubStandin;
using korvane::testing::HttpStub;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

// Most tests share this token. Its text is distinctive enough that searching an error message or a
// header value for it shows whether it was carried there.
const std::string kToken = "ghp_frame_token_1234";
// The frame is tested on made-up paths ("/thing", "/deep"): which paths GitHub has is no
// concern of the frame's.
constexpr auto kAnyPath = korvane::testing::RestPaths::Any;

// The two request functions differ only in the API version they send, so both are called with the
// same token and their headers are compared in one loop.
TEST(GithubFrame, SendsTheFixedHeadersInOrderWithEachApiVersion) {
  GithubStandin gh{kAnyPath};
  // The route is registered without a query and still answers the request below that carries one.
  // The query is therefore checked separately, on the recorded target.
  gh.stub().on("GET", "/user", StubResponse{200, {}, R"({"login":"octocat"})"});
  ASSERT_TRUE(rest_get(kToken, "/user?per_page=100&q=a%20b"));
  ASSERT_TRUE(github_get_latest(kToken, "/user").has_value());

  const auto requests = gh.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Other headers, such as the Host that HTTP itself requires, are left out. The kept ones go
    // into a vector and not a map, so the comparison also fails on a changed order or a header
    // sent twice.
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& [name, value] : requests[i].headers) {
      if (name == "Authorization" || name == "Accept" || name == "User-Agent" ||
          name == "X-GitHub-Api-Version") {
        ours.emplace_back(name, value);
      }
    }
    // Requests are recorded in the order they were sent: index 0 is rest_get with the older
    // version, index 1 is github_get_latest with the newer one.
    const std::string version = i == 0 ? "2022-11-28" : "2026-03-10";
    EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                        {"Authorization", "Bearer " + kToken},
                        {"Accept", "application/vnd.github+json"},
                        {"User-Agent", "korvane"},
                        {"X-GitHub-Api-Version", version}}));
  }
  // The target must arrive exactly as the caller wrote it. Encoding it again would turn a%20b into
  // a%2520b.
  EXPECT_EQ(requests[0].target, "/user?per_page=100&q=a%20b");
}

// Every status a caller can meet, through each request function, against the text it must
// answer. GitHub's own error bodies where it has one.
TEST(GithubFrame, StatusesBecomeTheTextsOfEachRequestFunction) {
  GithubStandin gh{kAnyPath};
  struct Case {
    int status;
    std::string body;
    std::string rest;     // rest_get / rest_patch: value dump, or the message
    std::string graphql;  // graphql_post
    std::string cached;   // cached_rest_get and paginated_rest_get_all
  };
  const std::string not_found = R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest"})";
  const std::string validation =
      R"({"message":"Validation Failed","errors":[{"resource":"Label","code":"invalid","field":"color"}]})";
  // An empty body is read differently by each function: with status 204 it is a JSON null to
  // rest_get and rest_patch but a parse failure to the others, and with status 200 it is a parse
  // failure to all of them. A JSON error body adds its message after the status, and an empty one
  // leaves the status alone.
  const std::vector<Case> cases = {
      {200, R"({"a":1})", R"({"a":1})", R"({"a":1})", R"({"a":1})"},
      {204, "", "null", "GraphQL parse failed: ", "Failed to parse JSON: "},
      {200, "", "Failed to parse JSON: ", "GraphQL parse failed: ", "Failed to parse JSON: "},
      {200, "<html>", "Failed to parse JSON: ", "GraphQL parse failed: ", "Failed to parse JSON: "},
      {404, not_found, "HTTP 404: Not Found", "GraphQL HTTP 404: Not Found", "HTTP 404: Not Found"},
      {422, validation, "HTTP 422: Validation Failed: invalid on Label (field: color)",
       "GraphQL HTTP 422: Validation Failed: invalid on Label (field: color)",
       "HTTP 422: Validation Failed: invalid on Label (field: color)"},
      {401, R"({"message":"Bad credentials"})", "HTTP 401: Bad credentials",
       "GraphQL HTTP 401: Bad credentials", "HTTP 401: Bad credentials"},
      {502, "", "HTTP 502", "GraphQL HTTP 502", "HTTP 502"},
      // A page of markup (a proxy's, a load balancer's) is its status line, never the page.
      {500, "<h1>oops</h1>", "HTTP 500: Internal Server Error", "GraphQL HTTP 500: Internal Server Error",
       "HTTP 500: Internal Server Error"},
      {304, "", "HTTP 304", "GraphQL HTTP 304", "304 but no cached response found"},
  };
  // Folds both outcomes into one string, so that a table column can hold either the dumped value
  // or the error message.
  const auto text = [](const JsonResult& r) { return r ? r->dump() : r.error().message; };
  // A decode failure's own words follow the prefix; only the prefix is ours.
  const auto matches = [](const std::string& got, const std::string& want) {
    // An expected text ending in a colon and a space is compared as a prefix, anything else as a
    // whole. "HTTP 502" therefore fails if the function appends even one more word.
    return want.ends_with(": ") && !want.starts_with("GraphQL HTTP") ? got.starts_with(want)
                                                                     : got == want;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // All three routes are set again for each row, since the functions below use different methods
    // and paths but must meet the same status and body.
    gh.stub().on("GET", "/thing", StubResponse{c.status, {}, c.body});
    gh.stub().on("PATCH", "/thing", StubResponse{c.status, {}, c.body});
    gh.stub().on("POST", "/graphql", StubResponse{c.status, {}, c.body});
    const std::string rest = text(rest_get(kToken, "/thing"));
    EXPECT_TRUE(matches(rest, c.rest)) << rest;
    const std::string patch = text(rest_patch(kToken, "/thing", Json::object()));
    EXPECT_TRUE(matches(patch, c.rest)) << patch;
    const std::string graphql = text(graphql_post(kToken, Json{{"query", "{ viewer { login } }"}}));
    EXPECT_TRUE(matches(graphql, c.graphql)) << graphql;
    // This function takes a full URL where rest_get takes a path. No row sends an ETag, so nothing
    // is stored along the way, and the 304 in the last row finds no entry to serve.
    const std::string cached = text(cached_rest_get(kToken, gh.base_url() + "/thing"));
    EXPECT_TRUE(matches(cached, c.cached)) << cached;
    const auto pages = paginated_rest_get_all(kToken, gh.base_url() + "/thing");
    const std::string paged = pages ? "ok" : pages.error().message;
    // The paged reader has no stored answer to fall back on, so a 304 is a plain HTTP failure to
    // it and not the cache's own message.
    const std::string paged_want = c.status == 304 ? "HTTP 304" : c.cached;
    // Only the first row gets here: its object is valid JSON, which the single reads accept, but a
    // page has to be an array.
    if (c.status == 200 && c.body.starts_with("{")) {
      EXPECT_EQ(paged, "Failed to parse JSON: a page of the list is not an array");
    } else {
      EXPECT_TRUE(matches(paged, paged_want)) << paged;
    }
    // The newer frame reports nothing for every failure, a 204 included.
    const auto latest = github_get_latest(kToken, "/thing");
    // With these rows that means only the first one. The result says whether there was an answer,
    // not why there was none.
    EXPECT_EQ(latest.has_value(), c.status == 200 && c.body.starts_with("{"));
  }
}

TEST(GithubFrame, NoAnswerGivesTheSendTexts) {
  // A loopback port nobody listens on: the connection is refused.
  std::string dead;
  {
    // Borrows a port from a real stub that is gone at the closing brace. The address is copied
    // into the outer string first, because it is needed after the stub has been destroyed.
    HttpStub gone;
    dead = gone.base_url();
  }
  // The functions that take a path get their base address from this variable. Those that take a
  // full URL are given the dead address directly, so both kinds meet the refused connection.
  ScopedEnv base("KORVANE_GITHUB_API_URL", dead.c_str());
  EXPECT_TRUE(rest_get(kToken, "/user").error().message.starts_with("REST GET failed: "));
  EXPECT_TRUE(rest_post(kToken, "/x", Json::object()).error().message.starts_with("REST POST failed: "));
  EXPECT_TRUE(rest_patch(kToken, "/x", Json::object()).error().message.starts_with("REST PATCH failed: "));
  EXPECT_TRUE(graphql_post(kToken, Json::object()).error().message.starts_with("GraphQL request failed: "));
  EXPECT_TRUE(cached_rest_get(kToken, dead + "/x").error().message.starts_with("REST request failed: "));
  EXPECT_TRUE(
      paginated_rest_get_all(kToken, dead + "/x").error().message.starts_with("REST request failed: "));
  // This function has no error text to compare: a failed connection looks the same to its caller
  // as a failing status.
  EXPECT_FALSE(github_get_latest(kToken, "/x").has_value());
  // A transport error could quote the request it failed on, so one REST and one GraphQL message
  // are searched for the token.
  for (const auto& e : {rest_get(kToken, "/user").error(), graphql_post(kToken, {}).error()}) {
    EXPECT_EQ(e.message.find(kToken), std::string::npos) << e.message;
  }
}

// The formatter is called directly with a status and a body, without a server, so malformed error
// bodies can be tried one by one.
TEST(GithubFrame, ErrorBodiesBecomeOneText) {
  struct Case {
    long status;
    std::string body;
    std::string expected;
  };
  // Entries of the errors array are joined with "; ". For [7,"plain",{"field":"f"}] the number is
  // dropped, the string is kept as it is, and the object without a code becomes "error (field:
  // f)". An entry's own message wins over its code. A JSON body with no usable message text gives
  // "Unknown error", while text that is not JSON is quoted.
  const std::vector<Case> cases = {
      {502, "Bad gateway from the proxy", "HTTP 502: Bad gateway from the proxy"},
      {502, "", "HTTP 502"},
      {422, R"({"errors":[]})", "HTTP 422: Unknown error"},
      {422, R"({"message":"M","errors":[7,"plain",{"field":"f"}]})",
       "HTTP 422: M: plain; error (field: f)"},
      {422, R"({"message":"M","errors":[{"message":"first","code":"ignored"}]})",
       "HTTP 422: M: first"},
      {422, R"({"message":"M","errors":[{"code":"C","resource":"R","field":"F"}]})",
       "HTTP 422: M: C on R (field: F)"},
      {403, R"({"message":42})", "HTTP 403: Unknown error"},
      {400, "[1,2]", "HTTP 400: Unknown error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_response_error(c.status, c.body), c.expected) << c.body;
  }
  // GitHub's recorded answer to a label with a bad colour.
  const auto& exchanges = korvane::testing::github_scenario("errors");
  // Stops the test here if the recording is missing or empty, since the next line takes its first
  // element.
  ASSERT_TRUE(exchanges.is_array() && !exchanges.empty());
  const auto& refused = exchanges[0];
  // The recording holds parsed JSON while the formatter takes the raw body, so the response is
  // dumped back to text first.
  EXPECT_EQ(format_response_error(refused["status"].get<long>(), refused["response"].dump()),
            "HTTP 422: Validation Failed: invalid on Label (field: color)");
  EXPECT_EQ(format_github_error("GitHub list PRs failed", "HTTP 404"),
            "GitHub list PRs failed: HTTP 404");
}

TEST(GithubFrame, GraphqlErrorsAreTheFirstMessage) {
  struct Case {
    std::string answer;
    std::optional<std::string> expected;
  };
  // Only a non-empty errors array counts as a failure: an empty array, or an object in its place,
  // gives no error even when data is null. Once there is an entry, a first one without a message
  // still yields a fixed text, so the failure is not lost.
  const std::vector<Case> cases = {
      {R"({"data":{}})", std::nullopt},
      {R"({"data":null,"errors":[]})", std::nullopt},
      {R"({"errors":{"message":"object, not array"}})", std::nullopt},
      {R"({"data":null,"errors":[{"message":"Could not resolve"},{"message":"second"}]})",
       "Could not resolve"},
      {R"({"errors":[{"type":"NOT_FOUND"}]})", "Unknown GraphQL error"},
      {R"({"errors":["text"]})", "Unknown GraphQL error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_graphql_errors(Json::parse(c.answer)), c.expected) << c.answer;
  }
}

// No value means that there is no further page, which is how a reader knows it has reached the end
// of the list.
TEST(GithubFrame, LinkHeaderGivesTheNextPage) {
  struct Case {
    std::string header;
    std::optional<std::string> next;
  };
  // The link is chosen by its rel value and not by its position: in the second row "prev" comes
  // first and page 3 is still the one returned. A header with only a "last" link gives nothing.
  const std::vector<Case> cases = {
      {R"(<https://api.github.com/x?page=2>; rel="next", <https://api.github.com/x?page=5>; rel="last")",
       "https://api.github.com/x?page=2"},
      {R"(<https://a/x?page=1>; rel="prev", <https://a/x?page=3>; rel="next")",
       "https://a/x?page=3"},
      {R"(<https://a/x?page=5>; rel="last")", std::nullopt},
      {R"(https://a/x?page=2; rel="next", <https://a/x?page=3>; rel="next")", std::nullopt},
      {R"( <https://a/x?page=2; rel="next")", "https://a/x?page=2; rel=\"next\""},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_next_link(c.header), c.next) << c.header;
}

TEST(GithubPages, FollowsRecordedPagesInOrder) {
  GithubStandin gh{kAnyPath};
  gh.serve_scenario("paginate-issues");
  const auto& exchanges = korvane::testing::github_scenario("paginate-issues");
  // Joins the items of all recorded pages in recording order, which is the order the reader has to
  // return them in.
  std::vector<Json> expected;
  for (const auto& e : exchanges) {
    for (const auto& item : e["response"]) expected.push_back(item);
  }
  // A guard on the recording itself: with few or no items the comparison loop below would pass
  // while proving little.
  ASSERT_GT(expected.size(), 6u);
  const auto first = exchanges[0]["path"].get<std::string>();
  const auto items = paginated_rest_get_all(kToken, gh.base_url() + first);
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*items)[i]["number"], expected[i]["number"]);
  // One request per recorded page: none was fetched twice, and none was asked for after the last.
  EXPECT_EQ(gh.requests().size(), exchanges.size());
}

TEST(GithubPages, APageThatIsNotAnArrayOrAFailingPageDropsEverything) {
  GithubStandin gh{kAnyPath};
  const auto link = [&](const std::string& page) {
    return korvane::testing::HeaderList{{"Link", "<" + gh.base_url() + page + ">; rel=\"next\""}};
  };
  gh.stub().on("GET", "/p1", StubResponse{200, link("/p2"), "[1,2]"});
  gh.stub().on("GET", "/p3", StubResponse{200, {}, "[3]"});
  // The middle page is empty but still has a next link. The reader must go on to /p3, so the
  // result is [1,2] plus [] plus [3]; stopping at an empty page would lose the 3.
  gh.stub().on("GET", "/p2", StubResponse{200, link("/p3"), "[]"});
  const auto all = paginated_rest_get_all(kToken, gh.base_url() + "/p1");
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(Json(*all), Json::parse("[1,2,3]"));

  // A list answered in another shape is a wrong answer, never an empty or shorter list; the
  // reader that keeps only some members sees the same.
  static constexpr json_pick::Member kKeep[] = {json_pick::whole("number")};
  // Each body is valid JSON of a type other than array. Two start with white space, so a check
  // that looks only at the very first byte would not recognise them.
  for (const char* body : {R"({"not":"a list"})", "null", " \"text\"", "7", "\n{}"}) {
    SCOPED_TRACE(body);
    gh.stub().on("GET", "/p2", StubResponse{200, link("/p3"), body});
    // /p1 is still good and has already given two items when /p2 fails. The caller gets the error
    // in place of those two, never a shortened list.
    const auto whole = paginated_rest_get_all(kToken, gh.base_url() + "/p1");
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message, "Failed to parse JSON: a page of the list is not an array");
    EXPECT_EQ(whole.error().kind, ServiceErrorKind::Parse);
    // The callback ignores its items because only the final result matters here. The last argument
    // selects the members to keep, and that way of reading must refuse the page with the same
    // words.
    const auto kept = paginated_rest_for_each(kToken, gh.base_url() + "/p1", [](Json&&) {}, kKeep);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().message, "Failed to parse JSON: a page of the list is not an array");
  }

  // Makes /p2 a valid page again, so that the failure below can only come from /p3, the last page
  // of the chain.
  gh.stub().on("GET", "/p2", StubResponse{200, link("/p3"), "[]"});
  gh.stub().on("GET", "/p3", StubResponse{500, {}, "boom"});
  const auto failed = paginated_rest_get_all(kToken, gh.base_url() + "/p1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "HTTP 500: boom");
}

// A next link is the server's choice; the token must not follow it anywhere else.
TEST(GithubPages, NextLinkOffTheApiOriginIsRefused) {
  GithubStandin gh{kAnyPath};
  // A real second server, so that a wrongly followed link would give a successful list and leave a
  // recorded request behind.
  HttpStub elsewhere;
  elsewhere.on("GET", "/steal", StubResponse{200, {}, "[9]"});
  // Each target differs from the API origin in just one part, so a comparison that skipped the
  // port, the host name or the scheme would let one of them through.
  const std::vector<std::string> targets = {
      elsewhere.base_url() + "/steal",                                  // another port
      "http://localhost:" + std::to_string(gh.stub().port()) + "/p",  // another host name
      "https://127.0.0.1:" + std::to_string(gh.stub().port()) + "/p",  // another scheme
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    // The page itself is good and holds one item. Only its link can make the read fail, and the
    // item already read is not returned.
    gh.stub().on("GET", "/p1", StubResponse{200, {{"Link", "<" + target + ">; rel=\"next\""}}, "[1]"});
    const auto all = paginated_rest_get_all(kToken, gh.base_url() + "/p1");
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().message, "Refused to follow a next-page link off the GitHub API");
  }
  // An error alone could also come after contact. No recorded request shows that the link was
  // refused before anything was sent to the other port.
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A server whose next links never end, or come back to a page already read, would keep a
// thread and the user's rate limit busy for ever.
TEST(GithubPages, RepeatedOrEndlessNextLinksEndTheReadWithAnError) {
  GithubStandin gh{kAnyPath};
  const auto link = [&](const std::string& page) {
    return korvane::testing::HeaderList{{"Link", "<" + gh.base_url() + page + ">; rel=\"next\""}};
  };
  // Two kinds of cycle: /self links to itself, while /a and /b link to each other. Comparing a
  // link only with the page just read would find the first but not the second.
  gh.stub().on("GET", "/self", StubResponse{200, link("/self"), "[1]"});
  gh.stub().on("GET", "/a", StubResponse{200, link("/b"), "[1]"});
  gh.stub().on("GET", "/b", StubResponse{200, link("/a"), "[2]"});
  for (const std::string start : {"/self", "/a"}) {
    SCOPED_TRACE(start);
    // Drops the requests recorded so far but keeps the routes, which the read below still needs.
    // Without it the count would include the previous start.
    gh.stub().clear();
    const auto all = paginated_rest_get_all(kToken, gh.base_url() + start);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().message, "GitHub's next-page links repeat a page; the list was not read");
    // From /a the reader fetches /a and /b, then meets the link back to /a and must refuse it
    // without a third request.
    EXPECT_LE(gh.requests().size(), 2u);
  }

  // Page n links page n+1, for ever.
  gh.stub().on("GET", "/n", [&](const korvane::testing::RecordedRequest& r) {
    // The query has the form "p=7", so skipping two characters leaves the number, and the answer
    // links to p=8. The first request has no query and counts as 0. Every address is new, so the
    // repeat check never fires and only the page bound can end the read.
    const int n = r.query.empty() ? 0 : std::stoi(r.query.substr(2));
    return StubResponse{200, link("/n?p=" + std::to_string(n + 1)), "[0]"};
  });
  gh.stub().clear();
  const auto endless = paginated_rest_get_all(kToken, gh.base_url() + "/n");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message, "The list is longer than 1000 pages; it was not read");
  // An exact count: the bound is tested before the next page is requested, so no request beyond it
  // goes out.
  EXPECT_EQ(gh.requests().size(), kMaxPages);
}

// The same count serves every loop that follows pages, GraphQL cursors as well as REST
// links: a cursor given again, or one page past the bound, is the read's error.
TEST(GithubPages, AListBudgetRefusesARepeatedPageAndOnePastThePageBound) {
  // start_page() remembers the keys it has been given: "after c1" is accepted once and refused the
  // second time. The key is plain text, which lets a GraphQL cursor serve as well as a URL.
  ListBudget cursors;
  ASSERT_TRUE(cursors.start_page(""));
  ASSERT_TRUE(cursors.start_page("after c1"));
  const auto again = cursors.start_page("after c1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "GitHub's next-page links repeat a page; the list was not read");

  // A fresh budget, filled with keys that all differ, so that the count alone can cause the
  // refusal. The last key is new as well and still fails.
  ListBudget endless;
  for (std::size_t n = 1; n <= kMaxPages; ++n) ASSERT_TRUE(endless.start_page(std::to_string(n))) << n;
  const auto past = endless.start_page("one more");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "The list is longer than 1000 pages; it was not read");
}

// Pages that are each within the client's bound can add up to more than memory holds: a
// list read stops at its budget of bytes and of items, with at most one page past it read.
TEST(GithubPages, AListPastItsByteOrItemBudgetEndsWithAnError) {
  GithubStandin gh{kAnyPath};
  // Four items of about a megabyte: thirty-two such pages fit the budget, the next not.
  std::string large = "[";
  // Each item is 1,048,572 letters and two quotes. Four of them with three commas and two brackets
  // make 4,194,301 bytes, three short of 4 MB. Thirty-two pages come to 134,217,632 bytes, 96
  // below 128 MB, so page 33 is the first that does not fit.
  for (int i = 0; i < 4; ++i) large += std::string(i > 0 ? "," : "") + '"' + std::string((1 << 20) - 4, 'x') + '"';
  large += "]";
  ASSERT_EQ(large.size(), (4u << 20) - 3);
  // Ten thousand one-digit items in about 20 kB, so the item bound is reached long before the byte
  // bound. Ten pages hold exactly 100,000 items, which is still allowed, and the eleventh goes
  // over.
  std::string small = "[0";
  for (int i = 1; i < 10'000; ++i) small += ",0";
  small += "]";
  // The page is held by pointer so that the table does not copy megabytes; the strings above
  // outlive it. pages_read includes the page that breaks the budget, items_kept does not: 32 pages
  // of 4 items give 128.
  struct Case {
    const char* name;
    const std::string* page;
    std::size_t pages_read;
    std::size_t items_kept;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"large pages", &large, 33, 128, "The list is larger than 128 MB (33 pages); it was not read"},
      {"many items", &small, 11, kMaxListItems, "The list has more than 100000 items; it was not read"},
  };
  // Far past both budgets, and still an end: a read with no budget stops there too.
  constexpr int kServed = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::size_t> served_bytes{0};
    // Registered again for each row, because the handler captures that row's page and byte counter
    // by reference. Pages count from 1 here, so a request without a query is page 1.
    gh.stub().on("GET", "/n", [&](const RecordedRequest& r) {
      const int n = r.query.empty() ? 1 : std::stoi(r.query.substr(2));
      served_bytes += c.page->size();
      korvane::testing::HeaderList link;
      if (n < kServed) link.push_back({"Link", "<" + gh.base_url() + "/n?p=" + std::to_string(n + 1) + ">; rel=\"next\""});
      return StubResponse{200, link, *c.page};
    });
    gh.stub().clear();
    std::size_t kept_items = 0;
    std::uint64_t kept_bytes = 0;
    // Items reach the callback while the read is still going on, so a caller may already hold many
    // of them when the error arrives. It must check the result before using what it gathered.
    const auto read = paginated_rest_for_each(kToken, gh.base_url() + "/n", [&](Json&& item) {
      ++kept_items;
      kept_bytes += item.is_string() ? item.get_ref<const std::string&>().size() : 1;
    });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
    EXPECT_EQ(gh.requests().size(), c.pages_read);
    // The page that crosses the budget is dropped whole: none of its items reaches the callback,
    // even those that would still have fitted.
    EXPECT_EQ(kept_items, c.items_kept);
    EXPECT_LE(kept_bytes, kMaxListBytes);
    // Counts what the server handed out, not what was kept, so it limits the overshoot to a single
    // page.
    EXPECT_LE(served_bytes.load(), kMaxListBytes + c.page->size());
  }
}

TEST(GithubRedirects, TheTokenGoesOnlyToTheApiOrigin) {
  GithubStandin gh{kAnyPath};
  HttpStub logs;  // a second loopback origin, like a job-log download host
  // The body is a quoted JSON string, since rest_get parses what it finds at the end of a redirect
  // like any other answer.
  logs.on("GET", "/log.txt", StubResponse{200, {{"Content-Type", "application/json"}}, "\"log\""});
  // This Location is only a path and has to be resolved against the address that sent it, which
  // keeps it on the API origin.
  gh.stub().on("GET", "/moved", StubResponse{301, {{"Location", "/here"}}, ""});
  gh.stub().on("GET", "/here", StubResponse{200, {}, R"({"ok":true})"});
  gh.stub().on("GET", "/logs", StubResponse{302, {{"Location", logs.base_url() + "/log.txt"}}, ""});

  const auto same = rest_get(kToken, "/moved");
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ((*same)["ok"], true);
  const auto requests = gh.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/here");
  // The origin has not changed, so the second request still needs the token; GitHub would
  // otherwise see an anonymous read.
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + kToken);

  const auto off = rest_get(kToken, "/logs");
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(*off, "log");
  const auto seen = logs.requests();
  ASSERT_EQ(seen.size(), 1u);
  // Both servers are on the loopback host and differ only in port, which is enough to make a
  // different origin. The redirect is followed, but without the token.
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  // The token could also travel under another header name, so every value that was sent is
  // searched for it.
  for (const auto& [name, value] : seen[0].headers) {
    EXPECT_EQ(value.find(kToken), std::string::npos) << name;
  }
}

TEST(GithubRedirects, AreBoundedAndNeverToPlainHttpElsewhere) {
  GithubStandin gh{kAnyPath};
  gh.stub().on("GET", "/loop", StubResponse{302, {{"Location", "/loop"}}, ""});
  // The test above follows a redirect to plain http on a second loopback port, so the refusal here
  // concerns an address elsewhere. The .invalid domain is reserved and never resolves, and the
  // exact message shows that the address was refused and not merely unreachable.
  gh.stub().on("GET", "/clear", StubResponse{302, {{"Location", "http://example.invalid/x"}}, ""});
  EXPECT_EQ(rest_get(kToken, "/loop").error().message, "REST GET failed: Too many redirects");
  // The loop has to end by a count, at no more than the first request and five redirects.
  EXPECT_LE(gh.requests().size(), 6u);
  EXPECT_EQ(rest_get(kToken, "/clear").error().message,
            "REST GET failed: Redirect refused: only https addresses are followed");
}

// GitHub's answer to a write comes from GitHub: another host's answer to a redirected write
// would be taken as the change having happened.
TEST(GithubRedirects, AWriteIsNeverRedirectedToAnotherHost) {
  GithubStandin gh{kAnyPath};
  HttpStub elsewhere;
  // Both routes would answer with a success, so a redirect that was followed would look like a
  // completed write and not like an error.
  elsewhere.on("POST", "/releases", StubResponse{201, {}, R"({"id":0})"});
  elsewhere.on("PATCH", "/releases", StubResponse{200, {}, R"({"id":0})"});
  // Statuses 307 and 308 tell a client to repeat the same method with the same body, so following
  // one would send the whole write to the other host.
  gh.stub().on("POST", "/repos/o/r/releases",
               StubResponse{307, {{"Location", elsewhere.base_url() + "/releases"}}, ""});
  gh.stub().on("PATCH", "/repos/o/r/releases",
               StubResponse{308, {{"Location", elsewhere.base_url() + "/releases"}}, ""});
  const Json body = {{"tag_name", "v1"}};
  const auto posted = rest_post(kToken, "/repos/o/r/releases", body);
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().message,
            "REST POST failed: Refused to follow a redirect of a POST request to another host");
  const auto patched = rest_patch(kToken, "/repos/o/r/releases", body);
  ASSERT_FALSE(patched);
  EXPECT_EQ(patched.error().message,
            "REST PATCH failed: Refused to follow a redirect of a PATCH request to another host");
  // The refusal comes before any contact, so the body of the write has not reached the other host
  // either.
  EXPECT_TRUE(elsewhere.requests().empty());
}

// An answer is outside input: nesting deep enough to exhaust the stack when the document is
// copied or freed is refused as a parse failure, on success and error answers alike.
TEST(GithubFrame, DeeplyNestedAnswersAreRefusedNotParsed) {
  GithubStandin gh{kAnyPath};
  // Both documents are well formed, 100,000 arrays in one and 60,000 objects in the other, so that
  // depth is the only reason to refuse them. The two shapes are tried because a limit on one kind
  // of bracket would miss the other.
  const std::string arrays = std::string(100000, '[') + std::string(100000, ']');
  std::string nested;
  for (int i = 0; i < 60000; ++i) nested += "{\"a\":";
  const std::string objects = nested + "1" + std::string(60000, '}');
  for (const std::string* deep : {&arrays, &objects}) {
    gh.stub().on("GET", "/deep", StubResponse{200, {}, *deep});
    gh.stub().on("GET", "/deep-error", StubResponse{422, {}, *deep});
    const auto ok = rest_get(kToken, "/deep");
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().kind, ServiceErrorKind::Parse);
    // Looking for the wording on depth tells this refusal from an ordinary syntax error, which has
    // the same kind.
    EXPECT_NE(ok.error().message.find("nested deeper than"), std::string::npos) << ok.error().message;
    const auto failed = rest_get(kToken, "/deep-error");
    ASSERT_FALSE(failed);
    // An error answer keeps its HTTP status even when its body is refused, so a caller can still
    // act on the 422.
    EXPECT_EQ(failed.error().http_status, 422);
    // The first document is an array at its top level, so the check for a list would accept it.
    // The paged reader needs the depth limit as well.
    const auto all = paginated_rest_get_all(kToken, gh.base_url() + "/deep");
    ASSERT_FALSE(all);
  }
}

TEST(GithubEtagCache, SecondReadIsConditionalAndA304IsServedFromTheEntry) {
  GithubStandin gh{kAnyPath};
  const Json body = korvane::testing::github_example("full-repository");
  ASSERT_TRUE(body.is_object());
  gh.on_conditional_get("/repos/octocat/Hello-World", body, "W/\"abc123\"");
  const std::string url = gh.base_url() + "/repos/octocat/Hello-World";

  const auto first = cached_rest_get(kToken, url);
  ASSERT_TRUE(first) << first.error().message;
  const auto second = cached_rest_get(kToken, url);
  ASSERT_TRUE(second) << second.error().message;
  // The second answer is a 304, which has no body, so this value can only come from the entry
  // stored by the first read.
  EXPECT_EQ(*second, body);

  const auto requests = gh.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(requests[1].header("If-None-Match"), "W/\"abc123\"");

  // Gone meanwhile: the 304 has nothing to serve, and the next read asks unconditionally.
  gh.stub().on("GET", "/repos/octocat/Hello-World",
               StubResponse{304, {}, ""});
  // The entry has to go before the next read. With it still in place, the 304 would be served from
  // it and the error below would not occur.
  invalidate_cache(kToken, url);
  EXPECT_EQ(cached_rest_get(kToken, url).error().message, "304 but no cached response found");
  EXPECT_EQ(gh.requests().back().header("If-None-Match"), std::nullopt);
}

TEST(GithubEtagCache, EntriesAreSeparatePerTokenAndKeyedByAHashOfIt) {
  GithubStandin gh{kAnyPath};
  // The handler uses the Authorization value as both tag and body. If two tokens shared an entry,
  // the second would send the first one's tag or be given the first one's body.
  gh.stub().on("GET", "/r", [](const RecordedRequest& r) {
    const std::string who = r.header("Authorization").value_or("");
    if (r.header("If-None-Match") == "\"" + who + "\"") return StubResponse{304, {}, ""};
    return StubResponse{200, {{"ETag", "\"" + who + "\""}}, Json{{"for", who}}.dump()};
  });
  const std::string url = gh.base_url() + "/r";
  ASSERT_TRUE(cached_rest_get("token-a", url));
  ASSERT_TRUE(cached_rest_get("token-b", url));
  // These repeat reads are answered with a 304, so each value comes from the cache and must be the
  // one stored for that token.
  EXPECT_EQ((*cached_rest_get("token-a", url))["for"], "Bearer token-a");
  EXPECT_EQ((*cached_rest_get("token-b", url))["for"], "Bearer token-b");
  const auto requests = gh.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].header("If-None-Match"), std::nullopt);  // b's first read

  // The key holds SipHash-1-3 of the token's bytes and 0xFF, never the token.
  EXPECT_EQ(etag_cache_key("token-a", url), "8825849852733566763:" + url);
  // The key is the hash in decimal, a colon, and the URL unchanged. The numbers are written out
  // and not computed, so a change to the hash or to the bytes fed into it fails here.
  EXPECT_EQ(etag_cache_key("ghp_example", "u"), "1780584315220173835:u");
  EXPECT_EQ(etag_cache_key("", "u"), "3476900567878811119:u");
}

TEST(GithubEtagCache, EvictsTheLeastRecentlyUsedAtCapacity) {
  GithubStandin gh{kAnyPath};
  // The tag of "/e?N" is "N-generation": a new generation makes every entry stale.
  auto generation = std::make_shared<std::atomic<int>>(0);
  // The counter is captured by value as a shared pointer, so the handler and the test see the same
  // number. For "/e?7" the tag is "7-0" at first and "7-1" once the generation has moved on.
  gh.stub().on("GET", "/e", [generation](const RecordedRequest& r) {
    const std::string tag = "\"" + r.query + "-" + std::to_string(generation->load()) + "\"";
    if (r.header("If-None-Match") == tag) return StubResponse{304, {}, ""};
    return StubResponse{200, {{"ETag", tag}}, "{}"};
  });
  gh.stub().on("GET", "/untagged", StubResponse{200, {}, "{}"});
  const auto url = [&](std::size_t i) { return gh.base_url() + "/e?" + std::to_string(i); };
  // Fills the cache to its capacity in index order, which leaves entry 0 as the next to be evicted
  // until the read below renews it.
  for (std::size_t i = 0; i < kEtagCacheCapacity; ++i) ASSERT_TRUE(cached_rest_get(kToken, url(i)));
  // Entry 0 is served by a 304: now the most recent. An answer without an etag stores nothing.
  ASSERT_TRUE(cached_rest_get(kToken, url(0)));
  ASSERT_TRUE(cached_rest_get(kToken, gh.base_url() + "/untagged"));
  // Storing an existing key again evicts nothing.
  generation->store(1);
  // Entry 5 was stored with the tag "5-0", which no longer matches "5-1". The server answers 200
  // in full, and the same key is stored a second time while the cache is full.
  ASSERT_TRUE(cached_rest_get(kToken, url(5)));
  // A new key evicts exactly one entry: 1, stored earliest and not used since.
  ASSERT_TRUE(cached_rest_get(kToken, url(kEtagCacheCapacity)));
  gh.stub().clear();
  // Entry 1 has to be read last. It is no longer stored, so reading it adds a new key and evicts
  // another entry; read first, it would push out entry 2 before that was checked.
  for (std::size_t i : {kEtagCacheCapacity, std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
    ASSERT_TRUE(cached_rest_get(kToken, url(i)));
  }
  const auto requests = gh.requests();
  ASSERT_EQ(requests.size(), 4u);
  // An If-None-Match header shows that the entry was there when the request was made. The answers
  // cannot show it, since stale entries now get a 200 just like missing ones.
  EXPECT_TRUE(requests[0].header("If-None-Match").has_value());
  EXPECT_TRUE(requests[1].header("If-None-Match").has_value());
  EXPECT_TRUE(requests[2].header("If-None-Match").has_value());
  EXPECT_FALSE(requests[3].header("If-None-Match").has_value());  // 1 was evicted
}

TEST(GithubEtagCache, FailuresAndUntaggedAnswersLeaveTheEntry) {
  GithubStandin gh{kAnyPath};
  const std::string url = gh.base_url() + "/s";
  gh.stub().on("GET", "/s", StubResponse{200, {{"ETag", "\"v1\""}}, R"({"v":1})"});
  ASSERT_TRUE(cached_rest_get(kToken, url));
  // A failing answer goes to the caller but does not remove the entry, so the following reads
  // still send its tag.
  gh.stub().on("GET", "/s", StubResponse{404, {}, R"({"message":"Not Found"})"});
  EXPECT_EQ(cached_rest_get(kToken, url).error().message, "HTTP 404: Not Found");
  gh.stub().on("GET", "/s", StubResponse{200, {}, R"({"v":2})"});
  // The caller gets the fresh value 2, but without an ETag it is not stored, and the entry keeps
  // value 1 with its tag.
  EXPECT_EQ((*cached_rest_get(kToken, url))["v"], 2);
  gh.stub().on("GET", "/s", StubResponse{304, {}, ""});
  // A 304 serves whatever was stored with the tag that was sent, here the first answer and not the
  // newer untagged one.
  EXPECT_EQ((*cached_rest_get(kToken, url))["v"], 1);
  const auto requests = gh.requests();
  // Starts at 1 because the first read had no entry and no tag to send. Each later one must carry
  // "v1", whatever the answers in between were.
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header("If-None-Match"), "\"v1\"") << i;
  }
}

TEST(GithubGraphql, OutsideValuesTravelOnlyAsVariables) {
  GithubStandin gh{kAnyPath};
  gh.on_graphql("repository(owner: $owner", StubResponse{200, {}, R"({"data":{"repository":null}})"});
  const std::string query =
      "query($owner: String!, $name: String!) { repository(owner: $owner, name: $name) { id } }";
  // Pasted into the query text, this value would close a string literal and add a second
  // selection. Sent as a variable it is plain data, and it has to arrive character for character.
  const std::string hostile = "x\\\") { id } viewer { login } #";
  const auto answer = graphql_query(kToken, query, Json{{"owner", hostile}, {"name", "r\"\n"}});
  ASSERT_TRUE(answer) << answer.error().message;
  const auto bodies = gh.graphql_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The query must be sent exactly as written. Together with the two checks below, this shows that
  // the values travelled beside it and not within it.
  EXPECT_EQ(bodies[0]["query"], query);
  EXPECT_EQ(bodies[0]["variables"]["owner"], hostile);
  EXPECT_EQ(bodies[0]["variables"]["name"], "r\"\n");

  // A 200 with errors and null data is an answer; the caller reads the errors.
  gh.on_graphql("viewer", StubResponse{200, {}, R"({"data":null,"errors":[{"message":"nope"}]})"});
  const auto with_errors = graphql_query(kToken, "{ viewer { login } }", nullptr);
  // GraphQL reports its own errors under HTTP 200, so success here only means that an answer was
  // parsed. Callers have to pass it to check_graphql_errors() before using its data.
  ASSERT_TRUE(with_errors) << with_errors.error().message;
  EXPECT_EQ(check_graphql_errors(*with_errors), "nope");
}

TEST(GithubPaths, OutsideTextStaysInsideItsSegment) {
  struct Case {
    std::string value;
    std::optional<std::string> segment;
  };
  // The input is taken as raw text, so a percent sign is itself encoded: "%2e%2e" becomes
  // "%252e%252e" and cannot turn back into two dots. Letters outside ASCII are encoded byte by
  // byte as UTF-8, so ü gives %C3%BC. A lone "." or ".." is refused because URL handling would
  // treat it as a step in the path.
  const std::vector<Case> cases = {
      {"main", "main"},
      {"feature/login", "feature%2Flogin"},
      {"a#b?c", "a%23b%3Fc"},
      {"%2e%2e", "%252e%252e"},
      {"v1.0.0", "v1.0.0"},
      {"ünï", "%C3%BCn%C3%AF"},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = path_segment(c.value);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.segment) << c.value;
  }

  struct Name {
    std::string full;
    bool ok;
  };
  // A full name needs exactly one slash with a valid part on each side. Characters that would need
  // encoding, such as a space, "%" or "?", are refused here and not encoded.
  const std::vector<Name> names = {
      {"octocat/Hello-World", true}, {"my.org/repo_1.js", true}, {"a/b/c", false},
      {"../x", false},                {"a/..", false},            {"a/", false},
      {"/b", false},                  {"a b/c", false},           {"a/b%2F..", false},
      {"a/b?x", false},               {"noslash", false},
  };
  for (const auto& n : names) {
    const auto split = split_full_name(n.full);
    EXPECT_EQ(split.has_value(), n.ok) << n.full;
    // The path is built only for names expected to be good. A wrongly accepted one then fails the
    // check above, without its path being dereferenced.
    if (split && n.ok) {
      EXPECT_EQ(*repo_path(split->first, split->second), "/repos/" + n.full);
    }
  }
  // repo_path() checks its parts itself, so a caller that did not go through split_full_name()
  // cannot climb out of /repos/ either.
  EXPECT_FALSE(repo_path("a", "b/../../user"));
  EXPECT_EQ(*thread_id_segment("12345"), "12345");
  // A thread id is digits only: a sign, a letter or a slash anywhere makes it invalid.
  for (const char* bad : {"", "12a", "1/2", "../1", "-1"}) EXPECT_FALSE(thread_id_segment(bad)) << bad;
  // A space becomes %20 and not a plus sign, and the separators & and = are encoded too, so the
  // text cannot start another parameter.
  EXPECT_EQ(query_component("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(GithubPaths, BranchWithSlashReachesTheStandInAsOneSegment) {
  GithubStandin gh{kAnyPath};
  // The route is registered in its encoded form. A slash sent as it is would make two segments,
  // and the request would not match this route.
  gh.stub().on("GET", "/repos/octocat/Hello-World/branches/feature%2Flogin",
               StubResponse{200, {}, korvane::testing::github_example("branch-with-protection").dump()});
  const auto repo = repo_path("octocat", "Hello-World");
  const auto branch = path_segment("feature/login");
  // Both parts can be refused, so they are checked before the next line dereferences them.
  ASSERT_TRUE(repo && branch);
  const auto answer = rest_get(kToken, *repo + "/branches/" + *branch);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->contains("name"));
}

TEST(GithubToken, ConfigurationFirstThenTheEnvironmentEmptyCountingAsNone) {
  TempRepo repo;
  struct Case {
    std::optional<std::string> repo_value;  // githubAccessToken in the repository's credentials
    const char* env;                       // GITHUB_TOKEN
    std::optional<std::string> expected;
  };
  // The third row has an empty stored value, which must not hide the environment's token. In the
  // fourth row both are set and the stored one wins.
  const std::vector<Case> cases = {
      {std::nullopt, nullptr, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::string(""), "from-env", "from-env"},
      {std::string("stored"), "from-env", "stored"},
      {std::string(""), nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repo_value.value_or("-") + " / " + (c.env ? c.env : "-"));
    // All rows use the same repository, so the value is written each time, with null for none.
    // Otherwise a row would still see what the one before it had stored.
    ASSERT_TRUE(config::write_config_value(repo.dir(), "githubAccessToken",
                                           c.repo_value ? Json(*c.repo_value) : Json(nullptr),
                                           false));
    ScopedEnv env("GITHUB_TOKEN", c.env);
    const auto token = require_token(repo.dir());
    EXPECT_EQ(token ? std::optional<std::string>(*token) : std::nullopt, c.expected);
    if (!token) {
      EXPECT_EQ(token.error().message, "GitHub token not configured");
    }
    // The yes-or-no question must agree with require_token() in every row, or a caller could be
    // told that there is a token and then fail to get it.
    EXPECT_EQ(has_github_token(repo.dir()), c.expected.has_value());
  }
}

}  // namespace github_client_test
}  // namespace
}  // namespace korvane::github
