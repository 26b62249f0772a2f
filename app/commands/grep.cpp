/*
 * Registration adds no command; the cast to void only marks the parameter as used.
 */
#include "app/commands/grep.hpp"

namespace korvane::app::commands {

void register_grep_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
