/*
 * Tests a reader that hands over the items of a JSON list reduced to the wanted members, by
 * holding it against a simple model. The model parses the whole document and then strips it, using
 * the same table of members as the reader. Both sides yield their items as dumped text, or nothing
 * when the text is refused, so one equality covers values, number types and acceptance alike. The
 * inputs range from well-formed lists and malformed texts to systematic damage of single bytes.
 */
#include "core/base/json_pick.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/json_input.hpp"

namespace korvane::json_pick {
namespace {
namespace json_pick_test {

using nlohmann::json;

// whole() keeps a member's value as it is, while only() goes into the value and applies the table
// it is given.
constexpr Member kUser[] = {whole("login"), whole("avatar_url")};
constexpr Member kLabel[] = {whole("name")};
constexpr Member kKeep[] = {whole("number"), whole("body"), only("user", kUser), only("labels", kLabel),
                            whole("milestone")};

// The same reduction done on a whole document: what the reader must agree with.
json reduce(const json& v, const Member* keep, std::size_t n) {
  // No table means the value is kept whole, as for "milestone", whose nested creator survives
  // untouched.
  if (keep == nullptr) return v;
  if (v.is_array()) {
    json out = json::array();
    // An array passes its table on to its elements, so a list of labels is reduced label by label
    // and an object inside a nested array is reduced too.
    for (const json& e : v) out.push_back(reduce(e, keep, n));
    return out;
  }
  // Scalars stay as they are even where a table applies: a "user" of null remains null.
  if (!v.is_object()) return v;
  json out = json::object();
  // Walks the wanted names rather than the members present, so a missing one is left out instead
  // of being added as null.
  for (std::size_t i = 0; i < n; ++i) {
    if (auto it = v.find(std::string(keep[i].key)); it != v.end()) {
      out[std::string(keep[i].key)] = reduce(*it, keep[i].inner, keep[i].inner_size);
    }
  }
  return out;
}

// Items as dumped text (types included: 1 and 1.0 differ), or nothing for a refused text.
std::optional<std::vector<std::string>> reference(const std::string& text) {
  auto doc = json_input::parse(text);
  if (!doc) return std::nullopt;
  std::vector<std::string> out;
  // A valid document that is not a list gives an empty vector, which differs from the nullopt of a
  // refused text.
  if (doc->is_array()) {
    for (const json& e : *doc) out.push_back(reduce(e, kKeep, std::size(kKeep)).dump());
  }
  return out;
}

std::optional<std::vector<std::string>> picked(const std::string& text) {
  std::vector<std::string> out;
  auto read = for_each_item(text, kKeep, [&out](json&& item) { out.push_back(item.dump()); });
  // Items collected before a failure are dropped, so a refusal compares equal to the reference's
  // nullopt.
  if (!read) return std::nullopt;
  return out;
}

TEST(JsonPick, KeepsOnlyTheMembersAskedForAtEveryLevel) {
  const std::string text = R"([
    {"number": 1, "url": "https://x/1", "body": null,
     "user": {"login": "octocat", "id": 1, "avatar_url": "a.png", "followers_url": "f"},
     "labels": [{"name": "bug", "color": "f29513"}, {"name": "ui", "default": true}],
     "milestone": {"number": 3, "creator": {"login": "hubot"}},
     "repository": {"full_name": "octo/x", "owner": {"login": "octo"}}},
    "not an object", [ {"number": 2, "extra": 0} ], {}])";
  auto items = picked(text);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 4u);
  EXPECT_EQ(json::parse((*items)[0]),
            json::parse(R"({"number": 1, "body": null, "user": {"login": "octocat", "avatar_url": "a.png"},
                            "labels": [{"name": "bug"}, {"name": "ui"}],
                            "milestone": {"number": 3, "creator": {"login": "hubot"}}})"));
  EXPECT_EQ((*items)[1], R"("not an object")");
  // The inner array counts as one item, and the object inside it still loses "extra".
  EXPECT_EQ((*items)[2], R"([{"number":2}])");
  EXPECT_EQ((*items)[3], "{}");
  EXPECT_EQ(items, reference(text));
}

TEST(JsonPick, ReadsEveryValueAsTheDocumentParserDoes) {
  const std::string texts[] = {
      "[]",
      " \t\r\n[ ] \n",
      "\xEF\xBB\xBF[{\"number\": 1}]",
      R"([{"body": "quote \" backslash \\ slash \/ \b\f\n\r\t end"}])",
      R"([{"body": "\u00e9\u4e2d\ud83d\ude00 \u0000 nul"}])",
      "[{\"body\": \"\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"}]",
      R"([{"number": 0}, {"number": -0}, {"number": 1.5E-3}, {"number": 1e5}, {"number": -12.25e+2}])",
      R"([{"number": 18446744073709551615}, {"number": 18446744073709551616}])",
      R"([{"number": -9223372036854775808}, {"number": -9223372036854775809}, {"number": 1e-400}])",
      R"([{"number": 12345678901234567890123456789012345678901234567890}])",
      R"([{"number": 1, "number": 2}])",
      R"([{"milestone": {"a": [1, [2, {"b": null}]], "c": true, "d": false}}])",
      R"([{"n\u0075mber": 7, "user": {"log\u0069n": "x"}}])",
      R"({"message": "an error object, not a list"})",
      R"("text")",
      "17",
      "null",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto want = reference(text);
    // Makes sure the reference accepted the text; otherwise two refusals would pass as agreement.
    ASSERT_TRUE(want);
    EXPECT_EQ(picked(text), want);
  }
}

TEST(JsonPick, RefusesWhatTheDocumentParserRefuses) {
  const std::string texts[] = {
      "",
      "[",
      "[1,]",
      "[1 2]",
      "[{\"a\" 1}]",
      "[{\"a\":1,}]",
      "[{1:2}]",
      "['a']",
      "[\"unterminated]",
      "[\"tab\there\"]",
      "[\"\\x\"]",
      "[\"\\u12\"]",
      "[\"\\ud800\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"\\udc00\"]",
      "[\"\xC0\x80\"]",
      "[\"\xED\xA0\x80\"]",
      "[\"\xF5\x80\x80\x80\"]",
      "[\"\xE4\xB8\"]",
      "[\"\x80\"]",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[1e]",
      "[1e+]",
      "[+1]",
      "[NaN]",
      "[Infinity]",
      "[1e400]",
      "[-1e400]",
      "[tru]",
      "[nul]",
      "[] []",
      "[] x",
      "[/* no */ 1]",
      "\xEF\xBB[]",
      std::string(513, '[') + std::string(513, ']'),
      "[{\"milestone\": " + std::string(600, '[') + std::string(600, ']') + "}]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size() > 80 ? text.substr(0, 80) + "..." : text);
    // Checks the reference as well, so a row the document parser accepts cannot sit in this list
    // unnoticed.
    EXPECT_FALSE(reference(text));
    EXPECT_FALSE(picked(text));
  }
  // Nesting up to the limit is fine, in kept and in skipped members alike.
  const std::string deep = std::string(511, '[') + std::string(511, ']');
  EXPECT_EQ(picked("[{\"milestone\": " + deep + ", \"skipped\": " + deep + "}]"),
            reference("[{\"milestone\": " + deep + ", \"skipped\": " + deep + "}]"));
}

// Every damage of one byte of a small list, in kept and skipped members: the reader accepts
// exactly what the document parser accepts and builds the same items.
TEST(JsonPick, AgreesWithTheDocumentParserOnEveryOneByteDamage) {
  const std::string text =
      R"([{"number":12,"body":"a\"b\\c\u00e9\ud83d\ude00","user":{"login":"o","id":-3.5e2},)"
      R"("labels":[{"name":"x","color":"fff"},{}],"skip":[true,false,null,{"k":"v"}],"milestone":null},)"
      "\"\xC3\xA9\",0.25]";
  // The undamaged text has to be valid, or the comparisons below would start from a refusal.
  ASSERT_TRUE(reference(text));
  // The empty string deletes the byte, "\x80" and "\xC3" can break UTF-8 sequences, and "\x01" is
  // a control character that strings may not hold raw.
  const std::string replacements[] = {"", " ", "\"", "\\", ",", ":", "]", "}", "[", "{", "0", "-", "e",
                                      "x", "u", "\x80", "\xC3", "\x01"};
  int compared = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const std::string& r : replacements) {
      std::string damaged = text;
      damaged.replace(i, 1, r);
      SCOPED_TRACE(damaged);
      // Both may refuse or both may accept, but with the same items; the trace names the damaged
      // text at the first difference.
      ASSERT_EQ(picked(damaged), reference(damaged));
      ++compared;
    }
  }
  // Guards against loops that compared next to nothing: with 18 replacements per byte, the text
  // must be longer than 111 bytes.
  EXPECT_GT(compared, 2000);
}

TEST(JsonPick, HandsNothingOverFromATextThatFailsLater) {
  int handed = 0;
  auto read = for_each_item(R"([{"number":1},{"number":2},{"number":3} oops])", kKeep,
                            [&handed](json&&) { ++handed; });
  ASSERT_FALSE(read);
  // Two items were complete before the error, yet none was delivered: the callback may not run
  // until the whole text has proved valid.
  EXPECT_EQ(handed, 0);
  // The offset counts from zero: the third object ends at byte 38, a space is at 39, and the "o"
  // of "oops" is at 40.
  EXPECT_EQ(read.error(), "invalid JSON at byte 40: expected ',' or ']'");
}

}  // namespace json_pick_test
}  // namespace
}  // namespace korvane::json_pick
