// A scratch directory for tests outside the sandbox, and whole-file helpers.
// Header-only, so pure tests need not link the support library.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qvel::test {

// A fresh directory under /tmp ("/tmp/<prefix>.XXXXXX"), removed with its
// content at the end. Throws when none can be made; gtest reports that.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "qvel-test") {
        std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp " + tmpl + " failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    std::string operator/(const std::string &name) const { return File(name); }
    // Writes a file of the directory and returns its path.
    std::string Write(const std::string &name, const std::string &content) const;
    // Names in the directory, "." and ".." left out.
    std::set<std::string> Names() const {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(path_, ec)) out.insert(e.path().filename());
        return out;
    }

private:
    std::string path_;
};

inline void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string TempDir::Write(const std::string &name, const std::string &content) const {
    std::string p = File(name);
    WriteFile(p, content);
    return p;
}

}  // namespace qvel::test
