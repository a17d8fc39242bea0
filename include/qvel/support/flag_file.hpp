// Flag files in world-writable directories (/tmp): anyone can create a file
// there, so a flag decides what root does only when root made it.
#pragma once

namespace qvel {
// True when path is a regular file owned by root; a symbolic link never counts.
bool RootFlagPresent(const char *path);

// Makes the flag as a new empty file (mode 0644) without following a link.
// True when a root-owned regular file is at path afterwards; something else
// already at path (a link, another user's file) is left alone and gives false.
bool RootFlagCreate(const char *path);
}  // namespace qvel
