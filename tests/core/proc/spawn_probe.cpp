// A program for the spawn tests: records how it was started, or plays a
// simple part at the other end of a pipe. Without project dependencies.
//
//   spawn_probe report FILE [CODE] [ARGS...]  write a report, exit with CODE
//   spawn_probe out TEXT1 TEXT2 [CODE]          TEXT1 to stdout, TEXT2 to stderr
//   spawn_probe cat FILE                        stdin to FILE, then the stdio targets
//   spawn_probe signal SIG                      end by the signal
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

extern char **environ;

namespace {
std::string FdTarget(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0) return "-";
    target[n] = '\0';
    return target;
}

void WriteFds(FILE *out) {
    DIR *d = ::opendir("/proc/self/fd");
    if (d == nullptr) return;
    int self = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd == self) continue;
        std::fprintf(out, "fd %d %s\n", fd, FdTarget(fd).c_str());
    }
    ::closedir(d);
}

int Report(int argc, char **argv) {
    FILE *out = std::fopen(argv[2], "we");
    if (out == nullptr) return 99;
    for (int i = 0; i < argc; ++i) std::fprintf(out, "argv %s\n", argv[i]);
    char cwd[4096];
    std::fprintf(out, "cwd %s\n", ::getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (char **e = environ; *e != nullptr; ++e) std::fprintf(out, "env %s\n", *e);
    std::fprintf(out, "session %s\n", ::getsid(0) == ::getpid() ? "leader" : "inherited");
    std::fprintf(out, "nice %d\n", ::getpriority(PRIO_PROCESS, 0));
    std::fprintf(out, "ids %d %d %d %d\n", static_cast<int>(::getuid()), static_cast<int>(::geteuid()),
                 static_cast<int>(::getgid()), static_cast<int>(::getegid()));
    WriteFds(out);
    std::fclose(out);
    return argc > 3 ? std::atoi(argv[3]) : 0;
}

int Cat(const char *path) {
    FILE *out = std::fopen(path, "we");
    if (out == nullptr) return 99;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, out);
    std::fprintf(out, "|stdout=%s|stderr=%s\n", FdTarget(1).c_str(), FdTarget(2).c_str());
    std::fclose(out);
    return 0;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 98;
    std::string mode = argv[1];
    if (mode == "report" && argc >= 3) return Report(argc, argv);
    if (mode == "out" && argc >= 4) {
        if (::write(1, argv[2], std::strlen(argv[2])) < 0) return 96;
        if (::write(2, argv[3], std::strlen(argv[3])) < 0) return 96;
        return argc > 4 ? std::atoi(argv[4]) : 0;
    }
    if (mode == "cat" && argc >= 3) return Cat(argv[2]);
    if (mode == "signal" && argc >= 3) {
        int sig = std::atoi(argv[2]);
        std::signal(sig, SIG_DFL);
        ::raise(sig);
        return 97;
    }
    return 98;
}
