// QVELCksumCheckDir on a boot set of realistic size (8 files, 100 MB) against
// running the cksum tool on the same files directly, in the same run.
//
// The check runs the fixed tool "/usr/bin/cksum -o 3"; this program puts the
// stand-in over that path in a private mount namespace of its own (root
// needed), so it runs on the host or inside the appliance sandbox alike. The
// stand-in is found beside the build tree (tests/fakes/cksum_o3/cksum-o3) or
// through QVEL_CKSUM_STANDIN.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qvel/cksum.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {
std::string gDir;
std::vector<std::string> gFiles;

// Runs the tool with the arguments and reads its output, as the check does.
std::string RunTool(const std::vector<std::string> &args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    std::vector<char *> argv{const_cast<char *>(QVEL_CKSUM_TOOL), const_cast<char *>("-o"), const_cast<char *>("3")};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, QVEL_CKSUM_TOOL, &fa, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (status != 0) std::abort();
    return out;
}

std::string StandInPath() {
    if (const char *env = std::getenv("QVEL_CKSUM_STANDIN")) return env;
    fs::path self = fs::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "tests/fakes/cksum_o3/cksum-o3").string();
}

bool PrivateStandIn() {
    std::string standIn = StandInPath();
    if (!fs::exists(standIn)) {
        std::fprintf(stderr, "stand-in %s not found (build qvel_cksum_o3 or set QVEL_CKSUM_STANDIN)\n",
                     standIn.c_str());
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(standIn.c_str(), QVEL_CKSUM_TOOL, nullptr, MS_BIND, nullptr) != 0) {
        std::perror("private mount of the stand-in (run as root)");
        return false;
    }
    return true;
}

// 8 files of 100 MB in all with a manifest and its trailer, as a writer makes it.
bool MakeBootSet() {
    char tmpl[] = "/tmp/cksum_bench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return false;
    gDir = tmpl;
    const std::pair<const char *, int> files[] = {{"rd.gz", 40}, {"hda1.img", 30}, {"zImage", 14}, {"grub.efi", 8},
                                                  {"initrd.lz", 4}, {"bios.rom", 2}, {"loader", 1}, {"VERSION.img", 1}};
    std::mt19937_64 gen(42);
    std::string manifest;
    int64_t sizes = 0, positions = 0, sums = 0;
    for (const auto &[name, mb] : files) {
        std::string path = gDir + "/" + name;
        // Written in 1 MiB pieces: a big heap left behind would make every
        // fork of the check dearer than it is in the updater.
        std::vector<uint64_t> piece(1024 * 1024 / 8);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < mb; ++i) {
            for (auto &w : piece) w = gen();
            out.write(reinterpret_cast<const char *>(piece.data()), static_cast<std::streamsize>(piece.size() * 8));
        }
        out.close();
        gFiles.push_back(path);
        std::string line = RunTool({path});
        char crc[32], size[32];
        if (std::sscanf(line.c_str(), "%31s %31s", crc, size) != 2) return false;
        int64_t pos = -1, sum = 0, len = 0;
        if (QVELCksumFileSample(path.c_str(), &pos, &sum, &len) != 0) return false;
        manifest += std::string(crc) + " " + size + " " + name + " " + std::to_string(pos + len) + " " +
                    std::to_string(sum) + "\n";
        sizes += len;
        positions += pos + len;
        sums += sum;
    }
    manifest +=
        "# Qvelcksum " + std::to_string(sizes) + " " + std::to_string(positions) + " " + std::to_string(sums) + "\n";
    std::ofstream(gDir + "/" QVEL_CKSUM_MANIFEST) << manifest;
    ::sync();  // no write-back of the new files during the timings
    return QVELCksumCheckDir(gDir.c_str()) == 0;
}

void BM_CheckDir(benchmark::State &state) {
    for (auto _ : state)
        if (QVELCksumCheckDir(gDir.c_str()) != 0) state.SkipWithError("verification failed");
    state.SetBytesProcessed(state.iterations() * 100LL * 1024 * 1024);
}

void BM_ToolPerFile(benchmark::State &state) {
    for (auto _ : state)
        for (const auto &f : gFiles) benchmark::DoNotOptimize(RunTool({f}));
    state.SetBytesProcessed(state.iterations() * 100LL * 1024 * 1024);
}

void BM_ToolOneRun(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunTool(gFiles));
    state.SetBytesProcessed(state.iterations() * 100LL * 1024 * 1024);
}

BENCHMARK(BM_CheckDir)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ToolPerFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ToolOneRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Paired rounds, alternating the two sides so that load from other work on
// the machine falls on both: median of the per-round ratios.
double PairedRatio(int rounds) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        double check = 0, tool = 0;
        for (int side = 0; side < 2; ++side) {  // which side goes first alternates
            auto t0 = Clock::now();
            if ((side + i) % 2 == 0) {
                if (QVELCksumCheckDir(gDir.c_str()) != 0) return -1;
                check = seconds(t0, Clock::now());
            } else {
                for (const auto &f : gFiles) benchmark::DoNotOptimize(RunTool({f}));
                tool = seconds(t0, Clock::now());
            }
        }
        ratios.push_back(check / tool);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Keeps the real time per iteration of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!PrivateStandIn()) return 1;
    bool ok = MakeBootSet();
    int rc = 1;
    if (!ok) {
        std::fprintf(stderr, "could not build the boot set under %s\n", gDir.c_str());
    } else {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        auto &t = reporter.times;
        if (t.count("BM_CheckDir") && t.count("BM_ToolPerFile") && t.count("BM_ToolOneRun")) {
            std::printf("ratio QVELCksumCheckDir / tool per file: %.3f\n", t["BM_CheckDir"] / t["BM_ToolPerFile"]);
            std::printf("ratio QVELCksumCheckDir / tool one run:  %.3f\n", t["BM_CheckDir"] / t["BM_ToolOneRun"]);
        }
        std::printf("ratio QVELCksumCheckDir / tool per file, median of 21 paired rounds: %.3f\n", PairedRatio(21));
        rc = 0;
    }
    if (!gDir.empty()) fs::remove_all(gDir);
    return rc;
}
