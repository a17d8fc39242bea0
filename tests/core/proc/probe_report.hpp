// Reading the reports of spawn_probe.
#pragma once
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef SPAWN_PROBE
#error "SPAWN_PROBE must name the probe executable"
#endif

namespace probe {
// Names the probe executable and turns the text it leaves behind into values that tests can
// compare. Read splits each line into a key and the rest, gathering argv and env lines in file
// order. Slurp returns other output unparsed. A missing file is no error: Read leaves valid false
// and Slurp gives an empty string.
inline const char *Path() { return SPAWN_PROBE; }

struct Report {
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::string> env;
    std::map<int, std::string> fds;  // descriptor -> target
    std::string session;
    // Lies outside the nice range of -20 to 19, so a report without that line stands out.
    int nice = -100;
    std::vector<int> ids;  // uid euid gid egid
    bool valid = false;

    bool HasFdTarget(const std::string &target) const {
        for (const auto &[fd, t] : fds)
            if (t == target) return true;
        return false;
    }
};

inline Report Read(const std::string &path) {
    Report r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        r.valid = true;
        auto sp = line.find(' ');
        // A line without a space is all key, and its rest is empty.
        std::string key = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "argv") r.argv.push_back(rest);
        else if (key == "cwd") r.cwd = rest;
        else if (key == "env") r.env.push_back(rest);
        else if (key == "session") r.session = rest;
        else if (key == "nice") r.nice = std::stoi(rest);
        else if (key == "ids") {
            std::istringstream is(rest);
            int v;
            while (is >> v) r.ids.push_back(v);
        } else if (key == "fd") {
            // "fd 3 /dev/null" arrives here as "3 /dev/null" and becomes fds[3] = "/dev/null".
            auto sp2 = rest.find(' ');
            r.fds[std::stoi(rest.substr(0, sp2))] = rest.substr(sp2 + 1);
        }
    }
    return r;
}

inline std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace probe
