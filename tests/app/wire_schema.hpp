#pragma once
// The command manifest of ui/src/lib/commands/*.json as the core's tests read it: error
// codes, named types and every command's arguments and answer type, in the small type
// language that scripts/gen-commands.mjs turns into the UI's TypeScript (see its header).
// `check` holds a real answer against a type exactly: no unknown key, no missing required
// key, every value of its type.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::testing::wire {

struct ArgDecl {
  std::string type;  // a type expression
  bool optional = false;
};

struct CommandDecl {
  std::string file;  // the manifest file that describes it
  std::map<std::string, ArgDecl> args;
  bool takes_args = false;  // false: "args": null
  bool pending = false;
  nlohmann::json value;  // the answer's type (a type expression)
};

struct Manifest {
  std::vector<std::string> error_codes;
  std::map<std::string, nlohmann::json> types;  // name -> type
  std::map<std::string, CommandDecl> commands;
  std::vector<std::string> faults;  // a file that cannot be read, a name described twice
};

Manifest read_manifest(const std::filesystem::path& dir);

// Why `value` is not of `type` ("$.files[0].status: expected string, found 3"), at most a
// few reasons; empty when it is. A type that cannot be read is a reason too.
std::vector<std::string> check(const Manifest& manifest, const nlohmann::json& type,
                               const nlohmann::json& value);

// Why `type` cannot be read: a syntax fault or an unknown name. Empty when it can.
std::vector<std::string> type_faults(const Manifest& manifest, const nlohmann::json& type);

// A small value of `type`: "x" for a string, 1 for a number, false, one element per array,
// every required key of a record, the first option of a union, {} for json.
nlohmann::json sample(const Manifest& manifest, const nlohmann::json& type);

}  // namespace korvane::testing::wire
