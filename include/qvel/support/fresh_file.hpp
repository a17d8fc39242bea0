// Scratch files at fixed names in world-writable /tmp that root fills through
// shell redirections ("grep ... >> /tmp/x"). A redirection follows whatever
// link sits at the name, so the file is made anew and exclusively first.
#pragma once
#include <sys/types.h>

namespace qvel {
// Removes whatever is at path (a planted link above all) and creates a new,
// empty regular file there without following links. False, with errno set,
// when either step fails; nothing is then written through the name.
bool CreateFreshFile(const char *path, mode_t mode = 0644);
}  // namespace qvel
