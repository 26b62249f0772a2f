// Entry point. Until the desktop window exists, the program reports which git, git-flow
// and git-lfs executables it would use, and their versions.

#include <cstdio>

#include "core/bin_resolver.hpp"
#include "core/debug.hpp"

int main() {
  using namespace korvane::bin_resolver;
  korvane::debug::breadcrumb("lifecycle", "app setup");
  for (BinaryKind kind : {BinaryKind::Git, BinaryKind::GitFlow, BinaryKind::GitLfs}) {
    const BinaryResolution r = resolve(kind);
    std::printf("%-8s %-10s %-9s %s\n", executable_name(kind),
                r.version ? r.version->to_string().c_str() : "-", to_string(r.source),
                r.path.c_str());
  }
  korvane::debug::breadcrumb("lifecycle", "app exit");
  return 0;
}
