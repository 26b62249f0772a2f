// The manifest of the core's commands (ui/src/lib/commands/*.json) against the real
// registry: the error codes, that every registered command is described and every described
// one registered, the keys and types of their arguments as the core reads them, and that
// every answer type can be read. The UI's typed command map and records are generated from
// the manifest, so a drift here is a call that the UI types one way and the core refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/all_commands.hpp"
#include "tests/app/wire_schema.hpp"
#include "tests/support/command_client.hpp"

#ifndef KORVANE_COMMAND_MANIFEST
#error "KORVANE_COMMAND_MANIFEST must name ui/src/lib/commands"
#endif

namespace korvane::app {
namespace {
namespace command_manifest_test {

using korvane::testing::all_commands;
using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::dispatch_and_wait;

using ArgSpec = korvane::testing::wire::ArgDecl;
using CommandSpec = korvane::testing::wire::CommandDecl;
using Manifest = korvane::testing::wire::Manifest;

Manifest read_manifest() {
  Manifest m = korvane::testing::wire::read_manifest(KORVANE_COMMAND_MANIFEST);
  for (const std::string& fault : m.faults) ADD_FAILURE() << fault;
  return m;
}

// The core's names in number order: to_string of 0, 1, 2… up to the first name it gives a
// second time, which is its answer for a number past the last code.
std::vector<std::string> core_error_codes() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (int i = 0;; ++i) {
    const std::string name = to_string(static_cast<ErrorCode>(i));
    if (!seen.insert(name).second) break;
    names.push_back(name);
  }
  return names;
}

// A value of `type` the core's reader accepts. A repository path names a directory that
// does not exist, so every command fails at once on it instead of doing work.
json dummy(const Manifest& manifest, const std::string& key, const std::string& type) {
  if (key == "repoPath" && type == "string") {
    return (std::filesystem::path(std::getenv("HOME")) / "no-such-repository").string();
  }
  return korvane::testing::wire::sample(manifest, json(type));
}

// An argument refusal of the registry: an INTERNAL error whose message is "invalid args
// `{key}` for command `{command}`: {reason}".
struct Refusal {
  std::string key;
  std::string reason;
};

std::optional<Refusal> arg_refusal(const CommandAnswer& a, const std::string& command) {
  if (a.ok || !a.value.is_object() || a.value.value("code", "") != "INTERNAL" ||
      !a.value.contains("message") || !a.value["message"].is_string()) {
    return std::nullopt;
  }
  const std::string text = a.value["message"].get<std::string>();
  const std::string head = "invalid args `";
  const std::string middle = "` for command `" + command + "`: ";
  if (text.rfind(head, 0) != 0) return std::nullopt;
  const std::size_t end_of_key = text.find(middle, head.size());
  if (end_of_key == std::string::npos) return std::nullopt;
  return Refusal{text.substr(head.size(), end_of_key - head.size()),
                 text.substr(end_of_key + middle.size())};
}

class CommandManifest : public ::testing::Test {
 protected:
  const Registry& registry_ = all_commands();
  const Manifest manifest_ = read_manifest();
};

TEST_F(CommandManifest, ListsTheCoresErrorCodesInTheirOrder) {
  EXPECT_EQ(manifest_.error_codes, core_error_codes());
}

TEST_F(CommandManifest, EveryCommandIsRegisteredUnlessMarkedPendingAndNoPendingOneIs) {
  ASSERT_FALSE(manifest_.commands.empty());
  for (const auto& [name, spec] : manifest_.commands) {
    if (spec.pending) {
      EXPECT_FALSE(registry_.contains(name))
          << name << " is registered now: drop its \"pending\" mark in the manifest";
    } else {
      EXPECT_TRUE(registry_.contains(name))
          << name << " is in the manifest but the core does not register it";
    }
    for (const auto& [key, arg] : spec.args) {
      for (const std::string& fault : korvane::testing::wire::type_faults(manifest_, json(arg.type))) {
        ADD_FAILURE() << name << "." << key << ": " << fault;
      }
    }
  }
}

TEST_F(CommandManifest, DescribesEveryRegisteredCommand) {
  std::vector<std::string> missing;
  for (const std::string_view name : registry_.names()) {
    if (!manifest_.commands.count(std::string(name))) missing.emplace_back(name);
  }
  std::sort(missing.begin(), missing.end());
  std::ostringstream list;
  for (const std::string& name : missing) list << "\n  " << name;
  EXPECT_TRUE(missing.empty()) << missing.size() << " registered commands are not described:"
                               << list.str();
}

TEST_F(CommandManifest, EveryAnswerTypeAndNamedTypeCanBeRead) {
  for (const auto& [name, spec] : manifest_.commands) {
    EXPECT_FALSE(spec.value.is_null()) << name << " has no value type";
    if (spec.value.is_null()) continue;
    EXPECT_TRUE(spec.value.is_string()) << name << ": a value type is a type expression";
    for (const std::string& fault : korvane::testing::wire::type_faults(manifest_, spec.value)) {
      ADD_FAILURE() << name << " (" << spec.file << "): " << fault;
    }
  }
  for (const auto& [name, type] : manifest_.types) {
    for (const std::string& fault : korvane::testing::wire::type_faults(manifest_, type)) {
      ADD_FAILURE() << "type " << name << ": " << fault;
    }
  }
}

bool asks_for_missing_key(const Refusal& r, const std::string& command) {
  return r.reason == "command " + command + " missing required key " + r.key;
}

// Fails the test when `answer` refuses the value given for a key ("invalid type", "invalid
// value"): the dummy had the manifest's type, so that type is not the one the core reads.
// True when it did.
bool refuses_a_type(const CommandAnswer& answer, const std::string& command,
                    const CommandSpec& spec) {
  const auto refusal = arg_refusal(answer, command);
  if (!refusal || asks_for_missing_key(*refusal, command)) return false;
  const auto declared = spec.args.find(refusal->key);
  ADD_FAILURE() << command << "." << refusal->key << ": the core refuses the manifest's type "
                << (declared == spec.args.end() ? "(undeclared)" : declared->second.type) << ": "
                << refusal->reason;
  return true;
}

// Calls the command with {} and reads the refusal: every key the core asks for must be one
// the manifest declares required, and gets a dummy of the manifest's type, until the core
// asks for nothing more. Every required key of the manifest must have been asked for. Then
// the optional keys get dummies too, which checks their types.
void probe_arguments(const Registry& registry, const Manifest& manifest,
                     const std::string& command, const CommandSpec& spec) {
  json payload = json::object();
  std::set<std::string> asked;
  // The core asks for one key per call and each call adds one, so this ends.
  for (std::size_t round = 0;; ++round) {
    const CommandAnswer answer = dispatch_and_wait(registry, command, payload);
    const auto refusal = arg_refusal(answer, command);
    if (!refusal || !asks_for_missing_key(*refusal, command)) {
      if (refuses_a_type(answer, command, spec)) return;
      break;
    }
    const auto declared = spec.args.find(refusal->key);
    if (declared == spec.args.end()) {
      ADD_FAILURE() << command << " requires the key " << refusal->key
                    << ", which the manifest does not declare";
      return;
    }
    if (declared->second.optional) {
      ADD_FAILURE() << command << " requires the key " << refusal->key
                    << ", which the manifest declares optional";
      return;
    }
    if (!asked.insert(refusal->key).second || round > spec.args.size()) {
      ADD_FAILURE() << command << " asks for " << refusal->key << " again although it was given";
      return;
    }
    payload[refusal->key] = dummy(manifest, refusal->key, declared->second.type);
  }
  bool has_optional = false;
  for (const auto& [key, arg] : spec.args) {
    if (arg.optional) {
      payload[key] = dummy(manifest, key, arg.type);
      has_optional = true;
    } else {
      EXPECT_TRUE(asked.count(key)) << command << ": the manifest requires " << key
                                    << ", which the core does not ask for";
    }
  }
  if (has_optional) refuses_a_type(dispatch_and_wait(registry, command, payload), command, spec);
}

TEST_F(CommandManifest, ArgumentKeysAndTypesAreTheOnesTheCoreReads) {
  for (const auto& [name, spec] : manifest_.commands) {
    if (spec.pending || !spec.takes_args || !registry_.contains(name)) continue;
    probe_arguments(registry_, manifest_, name, spec);
  }
}

}  // namespace command_manifest_test
}  // namespace
}  // namespace korvane::app
