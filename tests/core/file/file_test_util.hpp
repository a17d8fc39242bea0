// Temporary directories and whole-file helpers for the file function tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qvel/error.h"
#include "support/temp_dir.hpp"

namespace qvel::test {

inline bool Exists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Puts a code into the last-error record that no function here records, so
// a test can see that a call recorded nothing.
inline void MarkLastError() { QLIBCErrSetEx(ERR_NXM_UPGRADING, "marker", 7); }
inline bool LastErrorUntouched() { return QLIBCErrGet() == ERR_NXM_UPGRADING && QLIBCErrorGetLine() == 7; }

}  // namespace qvel::test
