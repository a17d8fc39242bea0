// Private pieces of the hook actions, shared by their files and tests.
#pragma once
#include <cstdio>
#include <string>

namespace updt_hook {
inline constexpr char kHaInfo[] = "/var/packages/Fenwaro/INFO";
inline constexpr char kHandler[] = "/tmp/ha/handle_ais.sh";

// The sed expressions that add the partner's upgrade-watch branch (built-in
// flavour) and patch-check branch (packaged flavour) to the handler script.
const std::string &UpgradeWatchFragment();
const std::string &PatchCheckFragment();

// The first word of the stream (at most max characters), or "" when none.
std::string FirstWord(FILE *fp, size_t max);
}  // namespace updt_hook
