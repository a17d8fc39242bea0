// fake-tool: stands in for any platform program inside the appliance
// sandbox. See README.md for the layout of its configuration.
//
// Installed as a two-line script "#!/run/sandbox/bin/fake-tool --as=PATH",
// the kernel runs it as: fake-tool --as=PATH <script path> args...
// Run directly (copy or symlink), argv[0] names the installed path.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_dirs.hpp"

extern char **environ;

namespace {
[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "fake-tool: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(125);
}

// Appends to the string until end of file, so on a failed read the bytes received so far remain in
// it.
bool ReadAll(int fd, std::string *out) {
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        out->append(buf, static_cast<size_t>(r));
    }
}

bool ReadFile(const std::string &path, std::string *out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    bool ok = ReadAll(fd, out);
    ::close(fd);
    return ok;
}

// A write may take only part of the data, so the loop advances by what was accepted and retries
// when a signal interrupts it.
bool WriteAll(int fd, const std::string &data) {
    const char *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        left -= static_cast<size_t>(w);
    }
    return true;
}

// Writes one field as name, byte length, colon and value, so "a b" under argv becomes "argv 3:a
// b". The length lets a value contain newlines or colons without confusing a reader of the record.
void AddField(std::string *rec, const char *name, const std::string &value) {
    *rec += name;
    *rec += ' ';
    *rec += std::to_string(value.size());
    *rec += ':';
    *rec += value;
    *rec += '\n';
}

// Bumps a counter file under an exclusive lock held by the caller's fd.
long NextCount(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    ReadAll(fd, &text);
    // A newly created counter file is empty, which strtol reads as 0, so the first call gets
    // number 1.
    long n = std::strtol(text.c_str(), nullptr, 10) + 1;
    std::string s = std::to_string(n) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size()))
        Die("update counter");
    return n;
}

// Creates the counter if needed and returns its next value. With keep_fd the descriptor stays open
// and the lock with it, so the caller decides when to close it. Without it, closing the descriptor
// releases the lock at once.
long LockedCount(const std::string &path, int *keep_fd) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) Die("open " + path);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) Die("lock " + path);
    long n = NextCount(fd);
    if (keep_fd != nullptr) {
        *keep_fd = fd;
    } else {
        ::close(fd);
    }
    return n;
}

// Answers are directories numbered from 1 without gaps. Counting stops at the first missing
// number, so 1, 2 and 4 count as 2.
int AnswerCount(const std::string &dir) {
    int n = 0;
    struct stat st {};
    while (::stat((dir + "/answers/" + std::to_string(n + 1)).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ++n;
    return n;
}

void WriteAnswerFiles(const std::string &answer) {
    // files/<k>.path holds the target path, files/<k>.data the content.
    for (int k = 1;; ++k) {
        std::string target, data;
        if (!ReadFile(answer + "/files/" + std::to_string(k) + ".path", &target)) break;
        // The result is ignored on purpose of the layout: with no .data file the content stays
        // empty and the target is created or truncated to nothing.
        ReadFile(answer + "/files/" + std::to_string(k) + ".data", &data);
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WriteAll(fd, data)) Die("write " + target);
        ::close(fd);
    }
}
}  // namespace

// Records the call first and answers it afterwards, so the record exists even when the answer's
// script kills the process. An answer is applied in a fixed order: files, stdout, stderr, then
// either the script or the exit code.
int main(int argc, char **argv) {
    std::string self;
    std::vector<std::string> args;  // the call's arguments, without argv[0]
    if (argc >= 3 && std::strncmp(argv[1], "--as=", 5) == 0) {
        self = argv[1] + 5;
        // argv[2] is the script path the kernel inserted, so the call's own arguments start at 3.
        // With "--as=/bin/x /bin/x -v", only "-v" is kept.
        for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    } else {
        self = argv[0];
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    }
    std::string dir = fakes::FakeDir(self);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Die("mkdir " + dir);

    // The answer directory picked under the lock decides the call number;
    // the lock is held until the record is appended, so records stay in
    // call order.
    int lock_fd = -1;
    long call = LockedCount(dir + "/count", &lock_fd);
    // This counter is shared by every fake and gives calls to different programs one common order.
    // It is taken while the program's own lock is held, so sequence numbers rise with call numbers
    // within one program.
    long seq = LockedCount(std::string(fakes::kFakesDir) + "/.sequence", nullptr);
    int answers = AnswerCount(dir);
    std::string answer;
    // The last answer repeats once the list is used up: with 3 answers, calls 1 to 5 use 1, 2, 3,
    // 3, 3.
    if (answers > 0) answer = dir + "/answers/" + std::to_string(call < answers ? call : answers);

    struct stat st {};
    // Standard input is read only on request, because reading to end of file would hang when the
    // caller keeps it open.
    bool capture = !answer.empty() && ::stat((answer + "/capture_stdin").c_str(), &st) == 0;
    std::string input;
    if (capture) ReadAll(STDIN_FILENO, &input);

    std::string rec = "call " + std::to_string(call) + " " + std::to_string(seq) + " " + std::to_string(::getpid()) + "\n";
    AddField(&rec, "argv", self);
    for (const std::string &a : args) AddField(&rec, "argv", a);
    char cwd[4096];
    AddField(&rec, "cwd", ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "");
    for (char **e = environ; *e != nullptr; ++e) AddField(&rec, "env", *e);
    if (capture) AddField(&rec, "stdin", input);
    rec += "end\n";
    int log = ::open((dir + "/calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0 || !WriteAll(log, rec)) Die("record call");
    ::close(log);
    ::close(lock_fd);

    if (answer.empty()) return 0;
    WriteAnswerFiles(answer);
    std::string out, err, exit_text, script;
    if (ReadFile(answer + "/stdout", &out)) WriteAll(STDOUT_FILENO, out);
    if (ReadFile(answer + "/stderr", &err)) WriteAll(STDERR_FILENO, err);
    // A script takes over the process, so the exit file is used only when there is no script.
    if (ReadFile(answer + "/script", &script)) {
        // After "-c" and the script text, the next argument becomes $0, here the installed path,
        // and the call's arguments follow as $1 onwards. The pointers refer into script, self and
        // args, which must stay unchanged until execv.
        std::vector<char *> sh = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), script.data(),
                                  self.data()};
        for (std::string &a : args) sh.push_back(a.data());
        sh.push_back(nullptr);
        ::setenv("FAKE_CALL", std::to_string(call).c_str(), 1);
        ::execv("/bin/sh", sh.data());
        Die("exec /bin/sh");
    }
    int code = 0;
    if (ReadFile(answer + "/exit", &exit_text)) code = std::atoi(exit_text.c_str());
    return code;
}
