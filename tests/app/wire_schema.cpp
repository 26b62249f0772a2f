/*
 * Reads a directory of JSON command descriptions into a Manifest and holds JSON values against the
 * type language used there. Type expressions are strings that Parser turns into a Node tree, while
 * records and tuples stay JSON and are walked as they are. Checking and sampling alternate between
 * the two forms: a JSON type leads to nodes, and a Name node leads through Manifest::types back to
 * a JSON type. The manifest has to be filled first, because names are looked up during the walk
 * and not while parsing.
 */
#include "tests/app/wire_schema.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace korvane::testing::wire {
namespace {

using nlohmann::json;

// A parsed type expression.
struct Node {
  // Parser builds nodes positionally as {kind, word, literal, children}, so the order of these
  // members matters to every braced Node below.
  enum class Kind { Prim, Name, Lit, Array, Union, Map } kind = Kind::Prim;
  std::string word;  // Prim: string|number|boolean|null|json; Name: the type's name
  json literal;      // Lit: a string or a number
  std::vector<Node> children;  // Array, Map: one; Union: the options
};

// Recursive descent over a token list, with "[]" binding tighter than "|": "string|number[]" is a
// union of a string and an array of numbers, and "(string|number)[]" is an array of unions. An
// instance serves one parse, since tokens_ and at_ are not reset.
class Parser {
 public:
  explicit Parser(std::string text) : text_(std::move(text)) {}

  // The node, or nullopt with `error` set.
  std::optional<Node> parse(std::string& error) {
    try {
      tokenize();
      Node n = union_();
      // Tokens left after a complete expression are an error: "string)" parses as string and then
      // stops here at ")".
      if (at_ != tokens_.size()) fail("unexpected " + tokens_[at_]);
      return n;
    } catch (const std::runtime_error& e) {
      error = e.what();
      return std::nullopt;
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("type \"" + text_ + "\": " + why);
  }

  void tokenize() {
    std::size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (text_.compare(i, 4, "map<") == 0) {
        // The opening is a single token and is tested ahead of plain words; a bare "map" therefore
        // ends up in primary as an unknown word.
        tokens_.emplace_back("map<");
        i += 4;
      } else if (c == '\'') {
        const std::size_t end = text_.find('\'', i + 1);
        if (end == std::string::npos) fail("unclosed literal");
        // Both quotes stay in the token, which is how primary tells 'string' the literal from
        // string the type. There is no escape, so a literal cannot contain a quote.
        tokens_.push_back(text_.substr(i, end - i + 1));
        i = end + 1;
      } else if (c == '[' && i + 1 < text_.size() && text_[i + 1] == ']') {
        tokens_.emplace_back("[]");
        i += 2;
      } else if (c == '|' || c == '(' || c == ')' || c == '>') {
        tokens_.emplace_back(1, c);
        ++i;
      } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
                 c == '.') {
        // A minus sign is taken at the start of a word but not inside it: "1-2" becomes the tokens
        // "1" and "-2", and parse then rejects the second.
        std::size_t j = i + 1;
        while (j < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[j])) ||
                                    text_[j] == '_' || text_[j] == '.')) {
          ++j;
        }
        tokens_.push_back(text_.substr(i, j - i));
        i = j;
      } else {
        fail(std::string("unexpected character ") + c);
      }
    }
  }

  // A lone option is returned unwrapped, so a Union node has at least two children. Parentheses
  // keep their own node: "(A|B)|C" is a union whose first option is a union.
  Node union_() {
    Node first = postfix();
    if (at_ >= tokens_.size() || tokens_[at_] != "|") return first;
    Node u{Node::Kind::Union, {}, {}, {std::move(first)}};
    while (at_ < tokens_.size() && tokens_[at_] == "|") {
      ++at_;
      u.children.push_back(postfix());
    }
    return u;
  }

  Node postfix() {
    Node t = primary();
    // Suffixes wrap from the inside out: "string[][]" first becomes an array of strings, then an
    // array of those arrays.
    while (at_ < tokens_.size() && tokens_[at_] == "[]") {
      ++at_;
      t = Node{Node::Kind::Array, {}, {}, {std::move(t)}};
    }
    return t;
  }

  // Consumes one token and decides by its form; the callers deal with any "[]" or "|" that
  // follows.
  Node primary() {
    if (at_ >= tokens_.size()) fail("ends early");
    const std::string tok = tokens_[at_++];
    if (tok == "(") {
      Node t = union_();
      if (at_ >= tokens_.size() || tokens_[at_++] != ")") fail("\")\" expected");
      return t;
    }
    if (tok == "map<") {
      Node t = union_();
      if (at_ >= tokens_.size() || tokens_[at_++] != ">") fail("\">\" expected");
      // The one child describes the values. Keys of a map have no type of their own.
      return Node{Node::Kind::Map, {}, {}, {std::move(t)}};
    }
    if (tok.front() == '\'') return Node{Node::Kind::Lit, {}, tok.substr(1, tok.size() - 2), {}};
    if (std::isdigit(static_cast<unsigned char>(tok.front())) || tok.front() == '-') {
      return Node{Node::Kind::Lit, {}, json::parse(tok), {}};
    }
    static const std::set<std::string> prims = {"string", "number", "boolean", "null", "json"};
    if (prims.count(tok)) return Node{Node::Kind::Prim, tok, {}, {}};
    // A capital letter marks a type name, which is accepted unseen here. "Strng" therefore parses
    // and is reported on lookup, whereas "strng" already fails as an unknown word.
    if (std::isupper(static_cast<unsigned char>(tok.front()))) {
      return Node{Node::Kind::Name, tok, {}, {}};
    }
    fail("unknown word " + tok);
  }

  std::string text_;
  std::vector<std::string> tokens_;
  std::size_t at_ = 0;
};

// Describes a value for a message: scalars by their JSON text, containers just by kind, so that a
// large answer does not flood the reason.
std::string kind_of(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return v.dump();
  if (v.is_string()) {
    std::string s = v.dump();
    // The length counts the quotes that dump adds. Fifty plain letters dump to 52 characters and
    // are cut to the first 37 plus an ellipsis and a closing quote.
    return s.size() > 40 ? s.substr(0, 37) + "...\"" : s;
  }
  if (v.is_array()) return "an array";
  return "an object";
}

// Upper bound for the reasons one Checker collects; the array walk also uses it to stop early.
constexpr std::size_t kMaxReasons = 8;

// Walks a type and a value together. The boolean results carry the verdict; `reasons` explains it
// and may be incomplete, because `record` can silence it and the list is capped.
class Checker {
 public:
  explicit Checker(const Manifest& m) : m_(m) {}

  std::vector<std::string> reasons;

  // True when `value` matches `type`; adds reasons (when `record`) otherwise.
  bool type(const json& type, const json& value, const std::string& path, bool record) {
    // The JSON form of the type picks the reading: string for an expression, object for a record,
    // array for a tuple. A null type, as a command without "value" has, falls through to the
    // reason below.
    if (type.is_string()) return expr(type.get<std::string>(), value, path, record);
    if (type.is_object()) return object(type, value, path, record);
    if (type.is_array()) return tuple(type, value, path, record);
    add(record, path + ": a type must be a string, a record or a tuple");
    return false;
  }

 private:
  void add(bool record, std::string why) {
    if (record && reasons.size() < kMaxReasons) reasons.push_back(std::move(why));
  }

  // Each expression text is parsed once per Checker and kept. A text that fails to parse is not
  // kept and gives its error again at the next use.
  bool expr(const std::string& text, const json& value, const std::string& path, bool record) {
    auto found = parsed_.find(text);
    if (found == parsed_.end()) {
      std::string error;
      auto node = Parser(text).parse(error);
      if (!node) {
        add(record, path + ": " + error);
        return false;
      }
      found = parsed_.emplace(text, std::move(*node)).first;
    }
    // The reference into parsed_ must survive this call, which can add entries through nested
    // types. A std::map leaves existing elements in place on insertion; a container that moves
    // them would not do.
    return node(found->second, value, path, record);
  }

  bool node(const Node& n, const json& value, const std::string& path, bool record) {
    switch (n.kind) {
      case Node::Kind::Prim: {
        // "json" accepts everything, null included. The last branch stands for "null", as Parser
        // lets no sixth word through.
        const bool ok = n.word == "json"      ? true
                        : n.word == "string"  ? value.is_string()
                        : n.word == "number"  ? value.is_number()
                        : n.word == "boolean" ? value.is_boolean()
                                              : value.is_null();
        if (!ok) add(record, path + ": expected " + n.word + ", found " + kind_of(value));
        return ok;
      }
      case Node::Kind::Lit: {
        // Numbers compare by value across integer and floating types, so 1.0 matches the literal
        // 1, but the string "1" does not.
        const bool ok = value == n.literal;
        if (!ok) add(record, path + ": expected " + n.literal.dump() + ", found " + kind_of(value));
        return ok;
      }
      case Node::Kind::Name: {
        const auto t = m_.types.find(n.word);
        if (t == m_.types.end()) {
          add(record, path + ": unknown type " + n.word);
          return false;
        }
        // The path is passed on unchanged: a name adds no step to where the value sits.
        return type(t->second, value, path, record);
      }
      case Node::Kind::Array: {
        if (!value.is_array()) {
          add(record, path + ": expected an array, found " + kind_of(value));
          return false;
        }
        bool ok = true;
        for (std::size_t i = 0; i < value.size(); ++i) {
          // The call stands left of && so that elements after a bad one are still checked and
          // reported.
          ok = node(n.children[0], value[i], path + "[" + std::to_string(i) + "]", record) && ok;
          if (!ok && reasons.size() >= kMaxReasons) break;
        }
        return ok;
      }
      case Node::Kind::Map: {
        if (!value.is_object()) {
          add(record, path + ": expected an object, found " + kind_of(value));
          return false;
        }
        bool ok = true;
        for (const auto& [k, v] : value.items()) ok = node(n.children[0], v, path + "." + k, record) && ok;
        return ok;
      }
      case Node::Kind::Union: {
        // Options are first tried silently, so that a mismatch with an earlier option leaves no
        // reason behind when a later one fits.
        for (const Node& option : n.children) {
          if (node(option, value, path, false)) return true;
        }
        // No option matches: name the reasons of the one that comes closest.
        std::vector<std::string> own;
        for (const Node& option : n.children) {
          // A fresh Checker per option keeps its reasons apart from ours. The option with the
          // fewest wins, ties going to the earlier one: one missing key beats three wrong fields,
          // and its first reason is quoted.
          Checker probe(m_);
          probe.node(option, value, path, true);
          if (own.empty() || probe.reasons.size() < own.size()) own = probe.reasons;
        }
        add(record, path + ": matches no option of the union" +
                        (own.empty() ? std::string() : " (closest: " + own.front() + ")"));
        return false;
      }
    }
    return false;
  }

  // Runs in two passes: declared keys against the value, then the value's keys against the
  // declared ones. The second pass is what makes the match exact.
  bool object(const json& record_type, const json& value, const std::string& path, bool record) {
    if (!value.is_object()) {
      add(record, path + ": expected an object, found " + kind_of(value));
      return false;
    }
    bool ok = true;
    std::set<std::string> known;
    for (const auto& [raw_key, field_type] : record_type.items()) {
      // A "//" entry is a note in the manifest. It is not added to `known`, so a value that really
      // has such a key is refused.
      if (raw_key == "//") continue;
      // "size?" declares the key "size" as one that may be absent. If present it must still fit
      // its type, so null does not count as absent.
      const bool optional = !raw_key.empty() && raw_key.back() == '?';
      const std::string key = optional ? raw_key.substr(0, raw_key.size() - 1) : raw_key;
      known.insert(key);
      const auto it = value.find(key);
      if (it == value.end()) {
        if (!optional) {
          add(record, path + ": missing key " + key);
          ok = false;
        }
        continue;
      }
      ok = type(field_type, *it, path + "." + key, record) && ok;
    }
    for (const auto& [key, v] : value.items()) {
      if (!known.count(key)) {
        add(record, path + ": unknown key " + key + " (" + kind_of(v) + ")");
        ok = false;
      }
    }
    return ok;
  }

  bool tuple(const json& tuple_type, const json& value, const std::string& path, bool record) {
    if (!value.is_array()) {
      add(record, path + ": expected a tuple, found " + kind_of(value));
      return false;
    }
    if (value.size() > tuple_type.size()) {
      add(record, path + ": " + std::to_string(value.size()) + " elements, at most " +
                      std::to_string(tuple_type.size()) + " expected");
      return false;
    }
    bool ok = true;
    for (std::size_t i = 0; i < tuple_type.size(); ++i) {
      // Works on a copy, because the "?" of an optional element has to come off: Parser has no
      // token for it. ["string", "number?"] accepts ["a"] and ["a", 1].
      json t = tuple_type[i];
      bool optional = false;
      if (t.is_string()) {
        std::string s = t.get<std::string>();
        if (!s.empty() && s.back() == '?') {
          optional = true;
          s.pop_back();
          t = s;
        }
      }
      if (i >= value.size()) {
        if (!optional) {
          add(record, path + ": element " + std::to_string(i) + " missing");
          ok = false;
        }
        break;
      }
      ok = type(t, value[i], path + "[" + std::to_string(i) + "]", record) && ok;
    }
    return ok;
  }

  const Manifest& m_;
  std::map<std::string, Node> parsed_;
};

// Examines a type without a value. Names are looked up but not followed into their definitions, so
// recursive types need no depth limit here. Record keys keep their "?" in `where`, unlike in the
// paths of Checker.
void collect_faults(const Manifest& m, const json& type, const std::string& where,
                    std::vector<std::string>& out) {
  if (type.is_object()) {
    for (const auto& [key, t] : type.items()) {
      if (key == "//") continue;
      collect_faults(m, t, where + "." + key, out);
    }
    return;
  }
  if (type.is_array()) {
    for (std::size_t i = 0; i < type.size(); ++i) {
      json t = type[i];
      if (t.is_string() && !t.get<std::string>().empty() && t.get<std::string>().back() == '?') {
        std::string s = t.get<std::string>();
        s.pop_back();
        t = s;
      }
      collect_faults(m, t, where + "[" + std::to_string(i) + "]", out);
    }
    return;
  }
  if (!type.is_string()) {
    out.push_back(where + ": a type must be a string, a record or a tuple");
    return;
  }
  std::string error;
  const auto node = Parser(type.get<std::string>()).parse(error);
  if (!node) {
    out.push_back(where + ": " + error);
    return;
  }
  // The stack points into *node, which outlives the loop. The last child is popped first, so for
  // "A|B" with both names unknown, B is reported before A.
  std::vector<const Node*> todo{&*node};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n->kind == Node::Kind::Name && !m.types.count(n->word)) {
      out.push_back(where + ": unknown type " + n->word);
    }
    for (const Node& c : n->children) todo.push_back(&c);
  }
}

// Declared ahead because sample_type and sample_node call each other.
nlohmann::json sample_node(const Manifest& m, const Node& n, int depth);

nlohmann::json sample_type(const Manifest& m, const json& type, int depth) {
  // Ends types that contain themselves through required keys; beyond this depth an empty object
  // stands in for whatever was asked.
  if (depth > 16) return json::object();
  if (type.is_object()) {
    json out = json::object();
    for (const auto& [key, t] : type.items()) {
      if (key == "//" || (!key.empty() && key.back() == '?')) continue;
      out[key] = sample_type(m, t, depth + 1);
    }
    return out;
  }
  if (type.is_array()) {
    json out = json::array();
    for (const json& t : type) {
      if (t.is_string() && !t.get<std::string>().empty() && t.get<std::string>().back() == '?') break;
      out.push_back(sample_type(m, t, depth + 1));
    }
    return out;
  }
  std::string error;
  // A type that is neither record, tuple nor string is sampled as "json", giving {}; an expression
  // with a syntax fault gives null.
  const auto node = Parser(type.is_string() ? type.get<std::string>() : "json").parse(error);
  return node ? sample_node(m, *node, depth) : json();
}

nlohmann::json sample_node(const Manifest& m, const Node& n, int depth) {
  switch (n.kind) {
    case Node::Kind::Prim:
      if (n.word == "string") return "x";
      if (n.word == "number") return 1;
      if (n.word == "boolean") return false;
      if (n.word == "null") return nullptr;
      return json::object();
    case Node::Kind::Lit: return n.literal;
    case Node::Kind::Name: {
      const auto t = m.types.find(n.word);
      return t == m.types.end() ? json() : sample_type(m, t->second, depth + 1);
    }
    case Node::Kind::Array: return json::array({sample_node(m, n.children[0], depth + 1)});
    // No entries are needed: an empty object already satisfies a map of any value type.
    case Node::Kind::Map: return json::object();
    case Node::Kind::Union: return sample_node(m, n.children[0], depth + 1);
  }
  return json();
}

}  // namespace

nlohmann::json sample(const Manifest& manifest, const nlohmann::json& type) {
  return sample_type(manifest, type, 0);
}

Manifest read_manifest(const std::filesystem::path& dir) {
  Manifest m;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code overload, a directory that cannot be opened yields an empty loop and a
  // fault below instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (ec) m.faults.push_back("cannot list " + dir.string() + ": " + ec.message());
  // Directory order is unspecified. Sorting fixes the order of error codes and faults, and which
  // of two files counts as describing a name first.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const std::string file = path.filename().string();
    std::ifstream in(path);
    // Without exceptions a syntax error gives a discarded value, which is not an object and so
    // becomes a fault while the other files are still read.
    const json doc = json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
      m.faults.push_back(file + " is not a JSON object");
      continue;
    }
    const json codes = doc.value("errorCodes", json::array());
    const json types = doc.value("types", json::object());
    const json commands = doc.value("commands", json::object());
    for (const json& code : codes) m.error_codes.push_back(code);
    for (const auto& [name, type] : types.items()) {
      // emplace leaves an existing entry alone: the first description stays in force and the later
      // one is just reported. Commands below follow the same rule.
      if (!m.types.emplace(name, type).second) m.faults.push_back(file + ": type " + name + " described twice");
    }
    for (const auto& [name, entry] : commands.items()) {
      CommandDecl c;
      c.file = file;
      c.pending = entry.value("pending", false);
      c.value = entry.value("value", json());
      const json args = entry.value("args", json());
      // Absent and null "args" both mean no arguments, while {} means an argument object without
      // declared keys.
      c.takes_args = !args.is_null();
      if (c.takes_args) {
        for (const auto& [key, t] : args.items()) {
          std::string s = t.is_string() ? t.get<std::string>() : std::string("?");
          // For arguments the "?" sits on the type and not on the key: "string?" is stored as type
          // "string" with optional set.
          const bool optional = !s.empty() && s.back() == '?';
          if (optional) s.pop_back();
          c.args[key] = ArgDecl{s, optional};
        }
      }
      if (!m.commands.emplace(name, std::move(c)).second) {
        m.faults.push_back(file + ": command " + name + " described twice");
      }
    }
  }
  return m;
}

std::vector<std::string> check(const Manifest& manifest, const nlohmann::json& type,
                               const nlohmann::json& value) {
  Checker c(manifest);
  // An empty list means a match to the caller, so a failure must leave at least one reason.
  if (!c.type(type, value, "$", true) && c.reasons.empty()) c.reasons.push_back("$: no match");
  return c.reasons;
}

std::vector<std::string> type_faults(const Manifest& manifest, const nlohmann::json& type) {
  std::vector<std::string> out;
  collect_faults(manifest, type, "$", out);
  return out;
}

}  // namespace korvane::testing::wire
