/*
 * Checks the text sent to a model for a merge conflict and the text that comes back. The answer
 * tests feed literal strings to the extraction and parsing functions and compare whole results, so
 * defaults filled in for absent members count too. The limit and cache tests cover the output
 * budget and the key under which an answer is stored. The prompt tests compare built prompts with
 * exact wording, because spacing, fences and section order are part of the contract. The last one
 * takes its conflict sides from a real rebase stopped in a temporary repository.
 */
#include "core/ai/ai_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/merge/operation_sides.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::ai_merge {
namespace {
namespace ai_merge_test {

// Arguments are in member order: merged text, confidence, reasoning. Rows that omit a member in
// the answer spell out its default here, "medium" for confidence and "" for reasoning.
AiResolution res(std::string merged, std::string confidence, std::string reasoning) {
  return {std::move(merged), std::move(confidence), std::move(reasoning)};
}

// Gives each conflict the same filler ours, theirs and base and no surrounding context, so in the
// parsing tests only the ids and their number differ.
std::vector<FileConflict> ids(std::initializer_list<std::uint64_t> list) {
  std::vector<FileConflict> out;
  for (auto id : list) out.push_back(FileConflict{id, "o", "t", "b", "", ""});
  return out;
}

TEST(AiMergeAnswers, JsonIsFoundInsideFencesAndProse) {
  struct Row {
    const char* answer;
    const char* json;
  };
  // The rows follow the fallback order: a json fence, a plain fence whose tag line is skipped, the
  // span from the first opening brace to the last closing one, then the trimmed text. In "}
  // backwards {" the closing brace comes first, so there is no span and the text comes back whole.
  for (const Row& row : {
           Row{"  {\"merged\": \"x\"}  \n", "{\"merged\": \"x\"}"},
           Row{"Here:\n```json\n{\"merged\": \"x\"}\n```\nDone", "{\"merged\": \"x\"}"},
           Row{"Here:\n```js\n{\"merged\": \"y\"}\n```", "{\"merged\": \"y\"}"},
           Row{"```{\"a\":1}```", "{\"a\":1}"},  // no LF after the fence: nothing skipped
           Row{"The result is {\"merged\": \"z\"} as asked.", "{\"merged\": \"z\"}"},
           Row{"} backwards {", "} backwards {"},
           Row{"  plain code;\n", "plain code;"},
           // An unclosed json fence falls through to the plain-fence rule, then to braces.
           Row{"```json\n{\"merged\": \"w\"}", "{\"merged\": \"w\"}"},
       }) {
    EXPECT_EQ(extract_json_from_response(row.answer), row.json) << row.answer;
  }
}

TEST(AiMergeAnswers, OneConflictAnswerReadsItsMembers) {
  struct Row {
    const char* answer;
    AiResolution want;
  };
  // In the raw string, \n is a backslash and an n; the JSON parser turns it into the real LF that
  // res("a\nb", ...) holds. Only merged is required: a missing member, or one of the wrong type
  // such as the number 3 or null, takes its default.
  for (const Row& row : {
           Row{R"({"merged": "a\nb", "confidence": "high", "reasoning": "r"})",
               res("a\nb", "high", "r")},
           Row{"```json\n{\"merged\": \"m\"}\n```", res("m", "medium", "")},
           Row{R"({"merged": "m", "confidence": 3, "reasoning": null})", res("m", "medium", "")},
       }) {
    const auto out = parse_conflict_answer(row.answer);
    // Stops the test here on a failure, since the next line dereferences the result.
    ASSERT_TRUE(out) << row.answer;
    EXPECT_EQ(*out, row.want) << row.answer;
  }
}

// An answer not in the requested form is no proposal: it used to come back as a "medium"
// merge made of the model's prose.
TEST(AiMergeAnswers, OneConflictAnswerNotInTheRequestedFormIsNoProposal) {
  struct Row {
    const char* answer;
    const char* message;
  };
  constexpr const char* kNotJson =
      "The AI answer could not be used: it is not the requested JSON object with a merged text.";
  // Each row fails differently: prose, bare code, merged of the wrong type, an array that merely
  // contains the word, and JSON cut off mid-string. The extraction step hands back brace-less text
  // unchanged, so rejecting it is up to the parse. An answer of whitespace alone gets its own
  // message.
  for (const Row& row : {
           Row{"I would keep both sides, since they touch different lines.", kNotJson},
           Row{"int x = 1;\n", kNotJson},
           Row{" {\"merged\": 7}\n", kNotJson},
           Row{R"(["merged"])", kNotJson},
           Row{"{\"merged\": \"cut sh", kNotJson},
           Row{" \n\t", "The AI answer could not be used: the answer is empty."},
       }) {
    const auto out = parse_conflict_answer(row.answer);
    ASSERT_FALSE(out) << row.answer;
    EXPECT_EQ(out.error().kind, Failure::Kind::Malformed);
    EXPECT_EQ(out.error().error.message, row.message) << row.answer;
  }
}

TEST(AiMergeAnswers, FileAnswerSplitsIntoBlocksByTheModelsIds) {
  const std::string answer =
      "Sure.\r\n"
      "--- RESOLUTION id=0 ---\r\n"
      "{\"merged\": \"zero\", \"confidence\": \"high\", \"reasoning\": \"r0\"}\r\n"
      "--- END ---\r\n"
      "stray text between blocks\n"
      "   --- END ---   \n"  // no open block: ignored
      "  --- RESOLUTION id= 2 -----\n"
      "```json\n"
      "{\"merged\": \"two\"}\n"
      "```\n"
      "--- END ---\n";
  // The markers tolerate CRLF, indentation, a space before the id and a longer run of closing
  // dashes: "id= 2 -----" becomes key "2". Conflict 1 was asked for but has no block; the exact
  // map comparison below shows it is left out without failing the call.
  auto out = parse_file_answer(answer, ids({0, 1, 2}));
  ASSERT_TRUE(out) << out.error().error.message;
  EXPECT_EQ(*out, (std::map<std::string, AiResolution>{{"0", res("zero", "high", "r0")},
                                                       {"2", res("two", "medium", "")}}));

  // A later block for the same id wins.
  out = parse_file_answer(
      "--- RESOLUTION id=1 ---\n{\"merged\": \"first\"}\n--- END ---\n"
      "--- RESOLUTION id=1 ---\n{\"merged\": \"second\"}\n--- END ---",
      ids({1}));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::map<std::string, AiResolution>{{"1", res("second", "medium", "")}}));

  // Without any block, a lone requested conflict takes the whole answer.
  out = parse_file_answer("Here you go: {\"merged\": \"five\"} cheers", ids({5}));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::map<std::string, AiResolution>{{"5", res("five", "medium", "")}}));
  // Prose for a lone conflict is a success with no proposals, whereas parse_conflict_answer
  // reports such text as Malformed.
  out = parse_file_answer("Keep both sides, they do not overlap.", ids({5}));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());
  // With two conflicts asked for and no block, nothing says which one the answer belongs to, so it
  // is given to neither.
  out = parse_file_answer("{\"merged\": \"five\"}", ids({5, 6}));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());
  std::vector<FileConflict> no_id(1);  // the page sent no usable id: shown as 0, not a fallback
  out = parse_file_answer("{\"merged\": \"x\"}", no_id);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());
  // An explicit id=0 block does match the conflict without an id, because the file prompt shows
  // such a conflict as id=0.
  out = parse_file_answer("--- RESOLUTION id=0 ---\n{\"merged\": \"x\"}\n--- END ---", no_id);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->count("0"), 1u);
}

// One bad block used to cost the whole answer (a missing last end marker, an extra id);
// now every readable block is kept and only what cannot be read is dropped, leaving its
// conflict without a proposal.
TEST(AiMergeAnswers, FileAnswerKeepsEveryReadableBlock) {
  struct Row {
    const char* name;
    const char* answer;
    // Holds the complete expected set, so a block kept by mistake fails the row just as a lost one
    // does.
    std::map<std::string, std::string> merged;  // id -> merged text of the kept proposals
  };
  // A start marker also closes the block before it, and the end of the answer closes the last one.
  // A block is then dropped on its own if its id was not requested or is not a number, or if its
  // body is empty, prose or truncated JSON; its neighbours are unaffected.
  for (const Row& row : {
           Row{"complete",
               "--- RESOLUTION id=0 ---\n{\"merged\": \"a\"}\n--- END ---\n"
               "--- RESOLUTION id=1 ---\n{\"merged\": \"b\"}\n--- END ---\n",
               {{"0", "a"}, {"1", "b"}}},
           Row{"open last block ends with the answer",
               "--- RESOLUTION id=0 ---\n{\"merged\": \"a\"}\n--- END ---\n"
               "--- RESOLUTION id=1 ---\n{\"merged\": \"b\"}\n",
               {{"0", "a"}, {"1", "b"}}},
           Row{"open last block cut inside its JSON",
               "--- RESOLUTION id=0 ---\n{\"merged\": \"a\"}\n--- END ---\n"
               "--- RESOLUTION id=1 ---\n{\"merged\": \"b, cut sh",
               {{"0", "a"}}},
           Row{"block left open by the next start",
               "--- RESOLUTION id=0 ---\n{\"merged\": \"a\"}\n--- RESOLUTION id=1 ---\n"
               "{\"merged\": \"b\"}\n--- END ---\n",
               {{"0", "a"}, {"1", "b"}}},
           Row{"extra id ignored",
               "--- RESOLUTION id=0 ---\n{\"merged\": \"a\"}\n--- END ---\n"
               "--- RESOLUTION id=7 ---\n{\"merged\": \"x\"}\n--- END ---\n"
               "--- RESOLUTION id=first ---\n{\"merged\": \"y\"}\n--- END ---\n"
               "--- RESOLUTION id=1 ---\n{\"merged\": \"b\"}\n--- END ---\n",
               {{"0", "a"}, {"1", "b"}}},
           Row{"garbage block between good ones",
               "--- RESOLUTION id=0 ---\n{\"merged\": \"a\"}\n--- END ---\n"
               "--- RESOLUTION id=1 ---\nI merged it by keeping both.\n--- END ---\n"
               "--- RESOLUTION id=2 ---\n{\"merged\": \"c\"}\n--- END ---\n",
               {{"0", "a"}, {"2", "c"}}},
           Row{"empty block",
               "--- RESOLUTION id=0 ---\n--- RESOLUTION id=1 ---\n{\"merged\": \"b\"}\n"
               "--- END ---\n--- RESOLUTION id=2 ---\n  \n--- END ---\n",
               {{"1", "b"}}},
       }) {
    const auto out = parse_file_answer(row.answer, ids({0, 1, 2}));
    ASSERT_TRUE(out) << row.name << ": " << out.error().error.message;
    std::map<std::string, std::string> merged;
    // Reduces each proposal to its merged text; confidence and reasoning are not compared in this
    // test.
    for (const auto& [id, r] : *out) merged.emplace(id, r.merged);
    EXPECT_EQ(merged, row.merged) << row.name;
  }
}

TEST(AiMergeAnswers, EmptyFileAnswerIsRefused) {
  for (const char* blank : {"", "\n \t\r\n"}) {
    // Asks for both two conflicts and one, because a lone conflict has the whole-answer fallback
    // and a blank answer must be refused there as well. Unlike prose without blocks, which yields
    // an empty map, blank text is an error.
    for (const auto& asked : {ids({0, 1}), ids({1})}) {
      const auto out = parse_file_answer(blank, asked);
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().kind, Failure::Kind::Malformed);
      EXPECT_EQ(out.error().error.message,
                "The AI answer could not be used: the answer is empty.");
    }
  }
  // An explicit empty merge is the model's choice (both sides deleted), not a missing answer.
  const auto deleted =
      parse_file_answer("--- RESOLUTION id=1 ---\n{\"merged\": \"\"}\n--- END ---", ids({1}));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->at("1").merged, "");
}

TEST(AiMergeLimits, SizeLimitAndOutputBudget) {
  struct Row {
    std::size_t bytes;
    const char* model;
    std::uint32_t budget;
  };
  // The budget matches one token per three bytes, held between 4096 and a cap that depends on the
  // model. 30000 bytes give 10000; 9000 would give 3000 and are raised to 4096; 150000 would give
  // 50000 and are cut to 32000, 16384 or 8192. The last row is the largest input accepted: 596930
  // / 3 rounds down to 198976.
  for (const Row& row : {Row{9000, "claude-haiku-4-5", 4096},
                         Row{150000, "claude-opus-4-1", 32000},
                         Row{150000, "claude-sonnet-4-5", 16384},
                         Row{150000, "claude-haiku-4-5", 8192},
                         Row{30000, "claude-sonnet-4-5", 10000},
                         Row{0, "x", 4096},
                         Row{596930, "claude-opus-4-1", 32000}}) {
    // The two sizes count by their sum. Taking the second as the remainder keeps that sum exact
    // even for an odd byte count.
    const auto b = output_budget(row.bytes / 2, row.bytes - row.bytes / 2, row.model);
    ASSERT_TRUE(b) << row.bytes;
    EXPECT_EQ(*b, row.budget) << row.bytes << " " << row.model;
  }
  // One byte more than the last row above: 596000 + 931 = 596931, which is exactly 198977 tokens,
  // the figure in the message. The refusal therefore starts below the 200000 the message names.
  const auto refused = output_budget(596000, 931, "claude-opus-4-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "This conflict is too large for AI resolution (~198977 tokens, model limit ~200000). "
            "Please resolve manually or use a model with a larger context window.");
}

// Equal inputs must give equal keys, or a stored answer would never be found again; a change in
// the model or in either prompt, even one trailing space, must give another key.
TEST(AiMergeCache, KeySeparatesModelAndEachPrompt) {
  const auto k = cache_key("m", "sys", "user");
  EXPECT_EQ(k, cache_key("m", "sys", "user"));
  EXPECT_NE(k, cache_key("n", "sys", "user"));
  EXPECT_NE(k, cache_key("m", "sys", "user "));
  // The LF between the prompts is part of the key, so moving text across it still differs
  // from the model boundary.
  EXPECT_NE(cache_key("m", "sys\nuser", ""), cache_key("m\xFFsys", "user", ""));
}

TEST(AiMergePrompts, UnknownLanguageHasNoRulesAndBareFences) {
  const std::string system = conflict_system_prompt("");
  // rfind with position 0 can match only at the start, so this is a prefix check. The double space
  // in "in  code" is where the empty language name goes.
  EXPECT_EQ(system.rfind("You are a code merge assistant resolving git merge conflicts in  code.\n"
                         "\nProduce",
                         0),
            0u);
  EXPECT_NE(system.find("naturally\n6. Do NOT include conflict markers"), std::string::npos);
  EXPECT_EQ(system.back(), 'e');  // "... incorrect merge", no LF after the last line

  const std::string file_system = file_system_prompt("");
  EXPECT_NE(file_system.find("must be consistent\n\nOutput format:"), std::string::npos);
  // The raw string looks for a backslash followed by n: the example shown to the model must keep
  // the JSON escape, as a real line break inside a JSON string would be invalid.
  EXPECT_NE(file_system.find(R"({"merged": "const x = 1;\nconst y = 2;")"), std::string::npos);
  // The 12 characters are one LF and the 11 of the end marker, so the prompt ends on the marker
  // with no LF after it.
  EXPECT_EQ(file_system.substr(file_system.size() - 12), "\n--- END ---");

  // The rules end in an LF, so they slot in between two existing lines of either system prompt
  // without adding a blank one.
  const std::string rules = language_merge_rules("python");
  EXPECT_EQ(rules,
            "- Deduplicate import statements, merge `from X import a, b` lists\n"
            "- Preserve PEP 8 import ordering (stdlib, third-party, local)\n");
  EXPECT_NE(conflict_system_prompt("python").find("naturally\n" + rules + "6. Do NOT"),
            std::string::npos);
  EXPECT_NE(file_system_prompt("python").find("consistent\n" + rules + "\nOutput format:"),
            std::string::npos);
  // A language without rules of its own gives the same empty text as an unknown one; its name
  // still tags the fences, as the prompts below show.
  EXPECT_EQ(language_merge_rules("go"), "");

  ConflictRequest r;
  r.context.file = "x.unknown";
  r.ours = "o";
  r.theirs = "t";
  r.context_before = "before";  // without contextAfter: no surrounding section at all
  EXPECT_EQ(conflict_user_prompt(r, "", ""),
            "Resolve this merge conflict in `x.unknown`:\n\n## BASE (common ancestor):\n```\n\n"
            "```\n\n## OURS (current branch):\n```\no\n```\n\n## THEIRS (incoming branch):\n```\n"
            "t\n```");
  // Setting the following context, even to "", turns the surrounding section on. Being empty, it
  // adds no part of its own, so only the "before" lines appear in the prompt below.
  r.context_after = "";
  r.context.our_branch = "main";
  r.context.their_branch = "feat";
  // The three members are the earlier conflict's ours, theirs and resolved text, in that order.
  r.context.prior = {{"a", "b", "c"}};
  // The extra context goes in verbatim right after the opening line, bringing its own LFs. Branch
  // names replace the generic side labels, and the unset base still gets its section with an empty
  // fence, which tells the model that the ancestor had no text there.
  EXPECT_EQ(conflict_user_prompt(r, "go", "\nCTX\n"),
            "Resolve this merge conflict in `x.unknown`:\n\nCTX\n"
            "\n## PREVIOUSLY RESOLVED CONFLICTS IN THIS FILE:\nYou MUST maintain consistency with "
            "these resolutions (variable names, style, conventions).\n"
            "\nResolution #1:\nOurs was: `a`\nTheirs was: `b`\nResolved to:\n```go\nc\n```\n"
            "\n## SURROUNDING CODE CONTEXT:\nLines immediately BEFORE the conflict:\n"
            "```go\nbefore\n```\n\n"
            "\n## BASE (common ancestor):\n```go\n\n```\n\n## OURS (main):\n```go\no\n```\n\n"
            "## THEIRS (feat):\n```go\nt\n```");

  FileRequest f;
  f.context.file = "a.go";
  // Here the context before and after are independent: the first conflict has only the former, the
  // second only the latter, and each prints just the part it has. The missing id of the second is
  // written as 0.
  f.conflicts = {FileConflict{3, "o1", "t1", "b1", "cb", ""},
                 FileConflict{std::nullopt, "o2", "t2", "", "", "ca"}};
  EXPECT_EQ(file_user_prompt(f, "go", ""),
            "Resolve ALL 2 conflicts in `a.go`:\n"
            "\n### CONFLICT 1 (id=3):\nContext before:\n```go\ncb\n```\nBASE:\n```go\nb1\n```\n"
            "OURS (current branch):\n```go\no1\n```\nTHEIRS (incoming branch):\n```go\nt1\n```\n"
            "\n### CONFLICT 2 (id=0):\nBASE:\n```go\n\n```\n"
            "OURS (current branch):\n```go\no2\n```\n"
            "THEIRS (incoming branch):\n```go\nt2\n```\nContext after:\n```go\nca\n```\n"
            "\nReturn EXACTLY 2 resolution blocks.");
}

// git's ours is HEAD and theirs what is brought in: the user's branch and the incoming one in a
// merge, but upstream and the user's own commit in a rebase. The prompts say whose work each
// side is, in the words the editor's header uses for the sides.
TEST(AiMergePrompts, EachOperationTellsTheModelWhoseWorkEachSideIs) {
  // Columns are the operation, the label for ours, the label for theirs and the note after the
  // opening line. A merge has bare branch names and no note. The escapes are the UTF-8 bytes of an
  // em dash; the space after them ends the last hex escape.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> table = {
      {"merge", "main", "feature", ""},
      {"rebase", "main \xE2\x80\x94 upstream, the branch being rebased onto",
       "feature \xE2\x80\x94 the user's own commit being replayed",
       "This conflict stopped a rebase: the user's own commits from `feature` are being replayed "
       "onto `main`. OURS is upstream; THEIRS is the user's own work.\n"},
      {"cherry-pick", "main \xE2\x80\x94 the user's current branch",
       "feature \xE2\x80\x94 the commit being cherry-picked",
       "This conflict stopped a cherry-pick of `feature` onto `main`. OURS is the user's current "
       "branch; THEIRS is the commit being picked.\n"},
      {"revert", "main \xE2\x80\x94 the user's current branch",
       "the revert of feature: the code with that commit's change undone",
       "This conflict stopped a revert of `feature` on `main`. OURS is the user's current branch; "
       "THEIRS is the code with the reverted commit's change undone.\n"},
  };
  for (const auto& [operation, ours, theirs, note] : table) {
    ConflictRequest r;
    r.context.file = "a.go";
    r.context.operation = operation;
    r.context.our_branch = "main";
    r.context.their_branch = "feature";
    r.ours = "o";
    r.theirs = "t";
    const std::string prompt = conflict_user_prompt(r, "go", "");
    EXPECT_EQ(prompt, "Resolve this merge conflict in `a.go`:\n" + note +
                          "\n## BASE (common ancestor):\n```go\n\n```\n\n## OURS (" + ours +
                          "):\n```go\no\n```\n\n## THEIRS (" + theirs + "):\n```go\nt\n```")
        << operation;

    FileRequest f;
    // Shares the context with the single-conflict request, so both prompts must describe the sides
    // in the same words.
    f.context = r.context;
    f.conflicts = {FileConflict{1, "o", "t", "", "", ""}};
    const std::string file_prompt = file_user_prompt(f, "go", "");
    const std::string opening = "Resolve ALL 1 conflicts in `a.go`:\n" + note + "\n### CONFLICT 1";
    EXPECT_EQ(file_prompt.rfind(opening, 0), 0u) << operation;
    EXPECT_NE(file_prompt.find("OURS (" + ours + "):\n```go\no\n```\nTHEIRS (" + theirs + "):"),
              std::string::npos)
        << operation;
  }
  // Without names, the roles alone.
  ConflictRequest r;
  // Neither branch name is set, so the label must drop the dash along with the name.
  r.context.operation = "rebase";
  EXPECT_EQ(ours_label(r.context), "upstream, the branch being rebased onto");
  EXPECT_EQ(theirs_label(r.context), "the user's own commit being replayed");
}

// A rebase stopped for real: the prompt built from the sides the editor's header shows puts the
// user's own commit's text under THEIRS, named as the user's own work, and upstream's under OURS.
TEST(AiMergePrompts, ARebaseStopNamesTheUsersOwnCommitAsTheHeaderDoes) {
  korvane::testing::TempRepo repo;
  repo.commit("f.txt", "base\n", "base");
  // Both branches change the same single line after the common base, which makes the rebase below
  // certain to conflict.
  repo.branch("feature").checkout("feature").commit("f.txt", "my work\n", "My work");
  repo.checkout("main").commit("f.txt", "upstream work\n", "Upstream work");
  repo.checkout("feature");
  // The rebase has to fail: the stop leaves the repository mid-operation, with the conflict's
  // three versions in the index for the steps below. try_git returns the failure as a result to
  // check.
  ASSERT_FALSE(repo.try_git({"rebase", "main"}).ok);

  // Git detaches HEAD during a rebase, so the branch names cannot be read from the current branch;
  // they come from the sides worked out for the stopped operation.
  const auto sides = merge_ops::operation_sides(repo.dir(), "rebase");
  ASSERT_EQ(sides.incoming, "feature");  // the header: "rebase: feature onto main"
  ASSERT_EQ(sides.target, "main");

  ConflictRequest r;
  r.context.repo_path = repo.dir();
  r.context.file = "f.txt";
  // Detected from the repository instead of written in, so the labels and note below depend on the
  // detection being right.
  r.context.operation = operation_under_way(repo.dir());
  r.context.our_branch = sides.target;
  r.context.their_branch = sides.incoming;
  // Index stage 2 is ours, 3 is theirs and 1 is the common base. In a rebase, stage 2 therefore
  // holds upstream's text and stage 3 the replayed commit's; swapping them would put the user's
  // work under the wrong heading.
  r.ours = repo.git({"show", ":2:f.txt"});
  r.theirs = repo.git({"show", ":3:f.txt"});
  r.base = repo.git({"show", ":1:f.txt"});
  EXPECT_EQ(r.context.operation, "rebase");
  const std::string prompt = conflict_user_prompt(r, "", "");
  // Checks heading and text in one search, so a right label over the wrong side's text fails. The
  // empty language gives the bare fence.
  EXPECT_NE(prompt.find("## THEIRS (feature \xE2\x80\x94 the user's own commit being replayed):\n"
                        "```\nmy work"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("## OURS (main \xE2\x80\x94 upstream, the branch being rebased onto):\n"
                        "```\nupstream work"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("THEIRS is the user's own work."), std::string::npos) << prompt;

  // Nothing under way reads as a merge, whose prompts stay as they were.
  korvane::testing::TempRepo idle;
  idle.commit("f.txt", "x\n", "x");
  EXPECT_EQ(operation_under_way(idle.dir()), "merge");
}

}  // namespace ai_merge_test
}  // namespace
}  // namespace korvane::ai_merge
