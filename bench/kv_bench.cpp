// Key/value file work on a 10,000-line file: reading one key and setting one
// key, beside the same work done by a plain tool process in the same run
// (grep -m1 for the lookup, sed -i for the change). Prints the ratios at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qvel/file.h"

extern char **environ;

namespace {
// Keys are numbered 0 to 9999, so kLookupKey has to change with this count to stay on the last
// line.
constexpr int kLines = 10000;
const char *const kLookupKey = "key09999";  // the last line: a full scan
const char *const kSetKey = "key05000";

// Owns a temporary directory with one configuration file, which every benchmark here shares; the
// directory goes away with the object.
class Fixture {
public:
    Fixture() {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qvel-kv-bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        dir_ = tmpl;
        path_ = dir_ + "/conf";
        std::ofstream out(path_);
        for (int i = 0; i < kLines; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "key%05d=\"value %05d\"\n", i, i);
            out << line;
        }
    }
    ~Fixture() {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        std::filesystem::remove_all(dir_, ec);
    }
    const char *path() const { return path_.c_str(); }

private:
    std::string dir_, path_;
};

Fixture &File() {
    static Fixture f;
    return f;
}

// Runs argv with stdout into a pipe that is read to its end; the exit status.
int Run(const std::vector<std::string> &args, std::string *output) {
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 puts on
    // descriptor 1.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never report end of
    // file.
    close(fds[1]);
    // posix_spawnp returns the error number itself. Without a child there is nothing to wait for,
    // so only the read end is left to close.
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    output->clear();
    while ((n = read(fds[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, the same as a failed pipe or spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_GetKeyValue(benchmark::State &state) {
    char value[64];
    for (auto _ : state) {
        int r = QLIBCFileGetKeyValue(File().path(), kLookupKey, value, sizeof value, 0);
        if (r != 12) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(value);
    }
}

void BM_GrepM1(benchmark::State &state) {
    std::string out;
    // The pattern is ^key09999=, so it matches the key only at the start of a line. It is built
    // once, outside the timed loop.
    const std::vector<std::string> args = {"grep", "-m1", std::string("^") + kLookupKey + "=", File().path()};
    for (auto _ : state) {
        if (Run(args, &out) != 0 || out.empty()) state.SkipWithError("grep failed");
        benchmark::DoNotOptimize(out);
    }
}

void BM_SetKeyValue(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        // Values alternate from v0 to v1, so consecutive iterations really change the file.
        const char *v = (i++ & 1) != 0 ? "v1" : "v0";
        // The format writes the line in the fixture's own shape, so the key can still be found by
        // the next call and by the sed pattern.
        if (QLIBCFileSetKeyValue(File().path(), kSetKey, v, "%s=\"%s\"\n") != 1)
            state.SkipWithError("set failed");
    }
}

void BM_SedInPlace(benchmark::State &state) {
    int i = 0;
    std::string out;
    for (auto _ : state) {
        std::string expr = "s/^";
        expr.append(kSetKey).append("=.*/").append(kSetKey).append((i++ & 1) != 0 ? "=\"v1\"/" : "=\"v0\"/");
        if (Run({"sed", "-i", expr, File().path()}, &out) != 0) state.SkipWithError("sed failed");
    }
}

BENCHMARK(BM_GetKeyValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrepM1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetKeyValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SedInPlace)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // A later run with the same name replaces the earlier time. Both sides of a ratio use
        // microseconds, so the unit cancels out.
        for (const auto &r : runs)
            if (!r.error_occurred && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char *what, const std::string &ours, const std::string &reference) const {
        auto a = times_.find(ours), b = times_.find(reference);
        // Prints nothing when a side was filtered out or failed, and avoids dividing by zero.
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        std::printf("%-40s %8.3f  (%s / %s)\n", what, a->second / b->second, ours.c_str(), reference.c_str());
    }

private:
    std::map<std::string, double> times_;
};
}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is a mistake on the
    // command line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (below 1: faster than the reference)\n");
    // The names must match the registered function names exactly, or the ratio is silently
    // dropped.
    reporter.PrintRatio("lookup of one key vs grep -m1", "BM_GetKeyValue", "BM_GrepM1");
    reporter.PrintRatio("set of one key vs sed -i", "BM_SetKeyValue", "BM_SedInPlace");
    benchmark::Shutdown();
    return 0;
}
