// Temporary directories and whole-file helpers for the file function tests.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "qvel/error.h"

namespace qvel::test {

// A fresh directory under /tmp, removed with its content at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qvel-file-test.XXXXXX";
        const char *d = ::mkdtemp(tmpl);
        if (d == nullptr) std::abort();
        path_ = d;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    // Names in the directory, "." and ".." left out.
    std::set<std::string> Names() const {
        std::set<std::string> out;
        if (DIR *d = ::opendir(path_.c_str())) {
            while (const dirent *e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.insert(n);
            }
            ::closedir(d);
        }
        return out;
    }

private:
    std::string path_;
};

inline void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Puts a code into the last-error record that no function here records, so
// a test can see that a call recorded nothing.
inline void MarkLastError() { QLIBCErrSetEx(ERR_NXM_UPGRADING, "marker", 7); }
inline bool LastErrorUntouched() { return QLIBCErrGet() == ERR_NXM_UPGRADING && QLIBCErrorGetLine() == 7; }

}  // namespace qvel::test
