#pragma once
// The commands whose work waits on a remote: the one list the registry's dispatch reads to
// send them to the network pool (see Runtime) instead of the blocking pool. A command
// belongs here when any of its runs may wait on another machine, even when that part is
// optional (a delete that may also delete the remote branch, a changelog that may ask the
// AI service): a silent remote then holds a network thread, never one of the threads the
// local commands run on.

#include <span>
#include <string_view>

namespace korvane::app::commands {

bool is_network_command(std::string_view name) noexcept;
// The whole list (for the test that holds it against the registered commands).
std::span<const std::string_view> network_commands() noexcept;

}  // namespace korvane::app::commands
