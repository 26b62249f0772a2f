#pragma once
// The repositories named on the command line: `korvane [path…]` and
// `korvane --serve [--port N] [path…]` open each of them in a tab. The page asks for them
// once it is up, through the shell facility "app:launch_paths".

#include <string>
#include <vector>

namespace korvane::shell {

// The arguments that are not options: every one that does not begin with "-", and every
// one after a "--". argv[0] is the program. On the desktop GTK has taken its own options
// out of argv before this reads it.
std::vector<std::string> positional_arguments(int argc, const char* const* argv);

// The absolute, canonical form (symbolic links resolved) of each argument that names a
// directory, in the order given and each once. An argument that names nothing, a file, or a
// place whose name is not UTF-8 (the page could not name it back) is dropped. A relative
// argument is read against the working directory, where the user typed it.
std::vector<std::string> launch_paths(const std::vector<std::string>& arguments);

}  // namespace korvane::shell
