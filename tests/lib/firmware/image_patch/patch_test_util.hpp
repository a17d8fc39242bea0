// Small configuration images and ways to make their writes fail.
#pragma once
#include <sys/resource.h>

#include <functional>
#include <string>

namespace patch_test {
// An image of `size` bytes, byte i being (i * 7 + 3) & 0xff, so every
// position is told apart and no placeholder occurs by chance.
std::string Image(size_t size);
// Puts bytes into the image at an offset.
void Put(std::string &image, size_t at, const std::string &bytes);
// Adds to one byte, modulo 256.
void Add(std::string &image, size_t at, int delta);

// Runs fn in a child whose files may not grow beyond `limit` bytes, so every
// write at or past that offset fails (EFBIG); the child's result.
int WithFileSizeLimit(rlim_t limit, const std::function<int()> &fn);

// A directory on a file system mounted read-only, holding `name` with the content.
std::string ReadOnlyFile(const std::string &name, const std::string &content);
}  // namespace patch_test
