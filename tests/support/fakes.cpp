// Installing fake tools and reading what they recorded (the format is
// described in tests/fakes/README.md).
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "fakes/fake_dirs.hpp"
#include "support/sandbox.hpp"
#include "support/support_internal.hpp"

namespace sandbox {
using internal::Throw;

namespace {
// Writes the text beside the target and renames it over, which stays within one directory, so a
// reader of `path` finds either the old file or the complete new one.
void ReplaceWithScript(const std::string &path, std::string_view text, mode_t mode) {
    if (path.empty() || path[0] != '/') Throw("fake/script path must be absolute: " + path);
    size_t slash = path.find_last_of('/');
    if (slash > 0) MakeDirs(path.substr(0, slash));
    // A new inode, so a program that still runs the old file is unaffected.
    std::string tmp = path + ".sandbox-new";
    WriteFile(tmp, text, mode);
    if (::rename(tmp.c_str(), path.c_str()) != 0) internal::ThrowErrno("install " + path);
}
}  // namespace

// The size test comes first, so that kv[name.size()] stays in range. Requiring '=' at that place
// keeps "PATH" from matching "PATHX=1". The first match wins, and an empty value is returned as an
// empty string, not as nullopt.
std::optional<std::string> FakeCall::Env(std::string_view name) const {
    for (const std::string &kv : env)
        if (kv.size() > name.size() && kv[name.size()] == '=' && kv.compare(0, name.size(), name) == 0)
            return kv.substr(name.size() + 1);
    return std::nullopt;
}

// Drops argv[0]. The empty case is split off because begin() + 1 would be invalid there.
std::vector<std::string> FakeCall::Args() const {
    return argv.empty() ? std::vector<std::string>{} : std::vector<std::string>(argv.begin() + 1, argv.end());
}

void InstallFake(const std::string &path, std::vector<FakeAnswer> answers) {
    internal::RequireInside("InstallFake");
    std::string shebang = "#!" + FakeToolPath() + " --as=" + path + "\n";
    // The kernel reads only the first line up to 255 bytes.
    if (shebang.size() > 255 || path.find_first_of(" \t\n") != std::string::npos)
        Throw("fake path too long or with blanks: " + path);
    std::string dir = fakes::FakeDir(path);
    // Clears the answers of an earlier install and also its "calls" file, so FakeCalls starts from
    // nothing again.
    RemoveAll(dir);
    MakeDirs(dir + "/answers");
    int n = 0;
    for (const FakeAnswer &a : answers) {
        // Answer directories are numbered from 1 in the order given.
        std::string ad = dir + "/answers/" + std::to_string(++n);
        MakeDirs(ad);
        WriteFile(ad + "/exit", std::to_string(a.exit_code) + "\n");
        // Empty output, error text or script leaves no file at all, while "exit" is written for
        // each answer. capture_stdin is passed on by the mere presence of an empty file.
        if (!a.out.empty()) WriteFile(ad + "/stdout", a.out);
        if (!a.err.empty()) WriteFile(ad + "/stderr", a.err);
        if (!a.script.empty()) WriteFile(ad + "/script", a.script);
        if (a.capture_stdin) WriteFile(ad + "/capture_stdin", "");
        int k = 0;
        if (!a.files.empty()) MakeDirs(ad + "/files");
        for (const auto &[target, content] : a.files) {
            ++k;
            WriteFile(ad + "/files/" + std::to_string(k) + ".path", target);
            WriteFile(ad + "/files/" + std::to_string(k) + ".data", content);
        }
    }
    // Comes last, so the answers are in place before the new script can be started.
    ReplaceWithScript(path, shebang, 0755);
}

void InstallScript(const std::string &path, std::string_view body, mode_t mode) {
    std::string text(body);
    // compare accepts a body shorter than two characters, so an empty one becomes just the
    // "#!/bin/sh" line.
    if (text.compare(0, 2, "#!") != 0) text = "#!/bin/sh\n" + text;
    ReplaceWithScript(path, text, mode);
}

// Parses the "calls" file from front to back by shrinking `rest`. No file means no calls; a record
// that is cut short or malformed throws instead of giving a partial list.
std::vector<FakeCall> FakeCalls(const std::string &path) {
    internal::RequireInside("FakeCalls");
    std::vector<FakeCall> calls;
    auto text = ReadFileIfExists(fakes::FakeDir(path) + "/calls");
    if (!text) return calls;
    std::string_view rest = *text;
    auto bad = [&path]() { Throw("malformed call record of fake " + path); };
    auto line = [&]() {
        size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) bad();
        std::string_view l = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        return l;
    };
    while (!rest.empty()) {
        std::string head(line());
        FakeCall call;
        long number = 0, seq = 0, pid = 0;
        if (std::sscanf(head.c_str(), "call %ld %ld %ld", &number, &seq, &pid) != 3) bad();
        call.number = static_cast<int>(number);
        call.sequence = seq;
        call.pid = static_cast<pid_t>(pid);
        for (;;) {
            // Tested only at the start of a field. Values are skipped by their length, so one that
            // contains "end" or newlines does not close the record.
            if (rest.compare(0, 4, "end\n") == 0) {
                rest.remove_prefix(4);
                break;
            }
            size_t space = rest.find(' '), colon = rest.find(':');
            if (space == std::string_view::npos || colon == std::string_view::npos || colon < space) bad();
            std::string name(rest.substr(0, space));
            size_t len = std::strtoul(std::string(rest.substr(space + 1, colon - space - 1)).c_str(), nullptr, 10);
            // The field "cwd 4:/tmp" with its newline has its colon at 5 and len 4, so it needs 5
            // + 1 + 4 + 1 = 11 bytes: prefix, colon, value and newline.
            if (colon + 1 + len + 1 > rest.size()) bad();
            std::string value(rest.substr(colon + 1, len));
            rest.remove_prefix(colon + 1 + len + 1);
            // A field with another name is dropped; its bytes are already consumed, so parsing
            // goes on with the next field.
            if (name == "argv") call.argv.push_back(std::move(value));
            else if (name == "cwd") call.cwd = std::move(value);
            else if (name == "env") call.env.push_back(std::move(value));
            else if (name == "stdin") call.stdin_data = std::move(value);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

int FakeCallCount(const std::string &path) { return static_cast<int>(FakeCalls(path).size()); }

}  // namespace sandbox
