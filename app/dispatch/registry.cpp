#include "app/dispatch/registry.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/network_commands.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/runtime.hpp"

namespace korvane::app {

namespace {

using nlohmann::json;

std::string json_string(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Shorter names first, equal lengths by bytes: the length selects the candidates and the
// bytes decide among them.
bool name_before(std::string_view a, std::string_view b) noexcept {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The only key of the object that carries pre-serialised JSON text (see raw_json). A JSON
// string holds the text itself, so it is moved in and out, never copied: such answers run to
// tens of megabytes. No command answers a key that begins with a NUL byte.
constexpr char kRawJsonKeyText[] = "\0korvane-raw-json";
constexpr std::string_view kRawJsonKey{kRawJsonKeyText, sizeof kRawJsonKeyText - 1};

// The (ok, value) pair a handler's outcome is answered with.
std::pair<bool, std::string> outcome_of(const Registry::Handler& handler, const Invocation& inv) {
  try {
    const Args args(inv.command, inv.window, inv.payload_json);
    CommandResult result = handler(args);
    if (!result) return {false, result.error().to_json_string()};
    try {
      json& value = result.value();
      if (value.is_object() && value.size() == 1) {
        const auto raw = value.find(kRawJsonKey);
        if (raw != value.end() && raw->is_string()) {
          return {true, std::move(raw->get_ref<std::string&>())};
        }
      }
      return {true, value.dump()};
    } catch (const json::exception& e) {
      return {false, CommandError::serialization(e.what()).to_json_string()};
    }
  } catch (...) {
    const std::string fault = detail::task_join_error(std::current_exception(), "the command");
    return {false, CommandError::structured(ErrorCode::Internal, fault).to_json_string()};
  }
}

}  // namespace

json raw_json(std::string text) {
  json marked = json::object();
  marked.emplace(kRawJsonKey, std::move(text));
  return marked;
}

std::string Failure::to_json_string() const {
  if (const auto* e = error()) return e->to_json_string();
  // The same {code, message} shape as every other failure, so the page reads one form.
  return CommandError::structured(ErrorCode::Internal, refusal()->text).to_json_string();
}

bool Registry::add(std::string name, CommandKind kind, Handler handler) {
  if (name.empty() || !handler) return false;
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const Entry& e, const std::string& n) {
                                     return name_before(e.name, n);
                                   });
  if (at != entries_.end() && at->name == name) return false;
  entries_.insert(at, Entry{std::move(name), kind,
                            std::make_shared<const Handler>(std::move(handler))});
  min_len_ = entries_.front().name.size();
  max_len_ = entries_.back().name.size();
  return true;
}

const Registry::Entry* Registry::find(std::string_view name) const noexcept {
  if (entries_.empty() || name.size() < min_len_ || name.size() > max_len_) return nullptr;
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const Entry& e, std::string_view n) {
                                     return name_before(e.name, n);
                                   });
  if (at == entries_.end() || std::string_view(at->name) != name) return nullptr;
  return &*at;
}

std::vector<std::string_view> Registry::names() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.emplace_back(e.name);
  return out;
}

bool Registry::dispatch(Invocation&& inv) const {
  const Entry* entry = find(inv.command);
  if (!entry) return false;
  if (entry->kind == CommandKind::Sync) {
    run_and_answer(*entry->handler, inv);
    return true;
  }
  // Straight onto a pool: the body's git, file and HTTP work then runs on the thread that
  // took the command (see off_main_cmd), so a command holds one thread, not two. The
  // commands whose work waits on a remote (the one list in app/commands/network_commands)
  // have a pool of their own: however many of them hang on a silent remote, the ones beyond
  // its threads wait in its queue holding no thread, and every local command still finds one.
  // The task owns the handler too, so it never depends on this registry's lifetime.
  auto task = [handler = entry->handler, call = std::move(inv)]() mutable {
    run_and_answer(*handler, call);
  };
  if (commands::is_network_command(entry->name)) {
    Runtime::instance().spawn_network(std::move(task));
  } else {
    Runtime::instance().spawn_blocking(std::move(task));
  }
  return true;
}

void Registry::dispatch_or_reject(Invocation inv) const {
  if (dispatch(std::move(inv))) return;
  if (inv.reply) inv.reply(false, not_found_rejection(inv.command));
}

Registry& registry() {
  // Never destroyed: detached tasks may outlive static destruction.
  static Registry* r = new Registry();
  return *r;
}

bool dispatch(Invocation&& inv) { return registry().dispatch(std::move(inv)); }

void dispatch_or_reject(Invocation inv) { registry().dispatch_or_reject(std::move(inv)); }

std::string not_found_rejection(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return json_string(text);
}

void run_and_answer(const Registry::Handler& handler, Invocation& inv) {
  auto [ok, value] = outcome_of(handler, inv);
  if (inv.reply) inv.reply(ok, std::move(value));
}

}  // namespace korvane::app
