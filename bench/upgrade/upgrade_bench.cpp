// A whole upgrade with a 200 MB root archive, against the work no upgrade can
// avoid, measured in the same sandbox right after the run: copying the boot
// files onto the boot partition, the cksum runs of the manifests (the three
// boot files, the loader, the staged archive) and xz decompressing the
// archive onto the volume. The specified fixed pauses are not counted: the
// sandbox answers sleeps at once. Prints both times and their ratio.
//
// Built by the tests' build, not run by ctest. Started outside the sandbox it
// runs each round in a fresh appliance sandbox of its own and reports the
// median:
//   build/test/bench/upgrade_bench [--rounds N] [UPDATER] [MiB]
// UPDATER defaults to the sanitizer build's; pass build/static/updater/updater
// for the deliverable's figures.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qvel/support/shell.hpp"
#include "sample_system.hpp"
#include "support/sandbox.hpp"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Timed(const std::string &cmd) {
    auto start = Clock::now();
    auto r = sandbox::RunShell(cmd);
    double t = Seconds(start);
    if (r.status != 0) throw std::runtime_error(cmd + ": " + r.err);
    return t;
}

std::vector<std::pair<sample::Record, double>> gRecords;
void Keep(const sample::Record &r, double seconds) { gRecords.push_back({r, seconds}); }

// One round inside the sandbox; prints "round <run> <work> <xz> <copy> <cksum>".
int Round(const std::string &updater, uint64_t mib) {
    sample::ServerSpec server;
    server.volumeMiB = 3 * mib + 256;
    server.systemMiB = mib + 128;
    sample::PatchSpec patch;
    patch.updater = updater;
    patch.rootPayloadBytes = mib << 20;
    sample::MakeServer(server);
    auto p = sample::MakePatch(server, patch);

    sandbox::ClearSleeps();
    auto start = Clock::now();
    auto run = sample::RunUpdater(p.program, {"-v", server.volume}, true, Keep);
    double total = Seconds(start);
    if (run.status != 0) {
        std::fprintf(stderr, "upgrade_bench: the upgrade ended with %d\n", run.status);
        return 1;
    }
    const std::string mnt = "/run/bench-boot2";
    sandbox::MakeDirs(mnt);
    sandbox::Mount(sandbox::kBoot2, mnt, "ext2");
    double copy = Timed(qvel::ShellFormat("cd %s && cp -f zImage rd.gz grub_cksum.qvel %s", p.dir, mnt));
    double sums = Timed(qvel::ShellFormat("cd %s && cksum -o 3 zImage rd.gz grub_cksum.qvel %s > /dev/null", mnt,
                                          p.dir + "/QvelBootLoader.efi"));
    double xz = Timed(qvel::ShellFormat("xz -cd %s > %s", p.dir + "/hda1.tgz", server.volume + "/bench.tar"));
    double archiveSum = Timed(qvel::ShellFormat("cksum -o 3 %s > /dev/null", server.volume + "/bench.tar"));
    sums += archiveSum;
    sandbox::Unmount(mnt);

    std::printf("hda1.tgz %.1f MB; fixed pauses answered at once: %.0f s\n", p.files.at("hda1.tgz").size() / 1e6,
                sandbox::TotalSleepSeconds());
    std::printf("progress (s):");
    for (auto &[r, t] : gRecords) std::printf(" %c:%d@%.2f", r.stage, r.value, t);
    // The copy phase alone against its share of the work: xz and the
    // archive's cksum.
    double c0 = 0, c70 = 0;
    for (auto &[r, t] : gRecords) {
        if (r.stage == 'C' && r.value == 0 && c0 == 0) c0 = t;
        if (r.stage == 'C' && r.value == 70) c70 = t;
    }
    std::printf("\ncopy phase to C:70: %.3f s against xz + archive cksum %.3f s\n", c70 - c0, xz + archiveSum);
    std::printf("round %.3f %.3f %.3f %.3f %.3f\n", total, copy + sums + xz, xz, copy, sums);
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char **argv) {
    int rounds = 5;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else rest.push_back(argv[i]);
    }
    const std::string updater = rest.size() > 0 ? rest[0] : UPDATER_BIN;
    const uint64_t mib = rest.size() > 1 ? std::strtoull(rest[1].c_str(), nullptr, 10) : 200;
    try {
        if (sandbox::Inside()) return Round(updater, mib);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "upgrade_bench: %s\n", e.what());
        return 1;
    }

    std::vector<double> run, work, ratio;
    for (int i = 0; i < rounds; ++i) {
        std::string cmd = qvel::ShellFormat("%s -- %s %s %s", APPLIANCE_RUN, argv[0], updater, std::to_string(mib));
        FILE *fp = ::popen(cmd.c_str(), "r");
        if (fp == nullptr) return 1;
        char line[4096];
        double t = 0, w = 0, xz = 0, cp = 0, ck = 0;
        bool got = false;
        while (std::fgets(line, sizeof line, fp)) {
            if (std::sscanf(line, "round %lf %lf %lf %lf %lf", &t, &w, &xz, &cp, &ck) == 5) got = true;
            else if (i == 0) std::fputs(line, stdout);
        }
        if (::pclose(fp) != 0 || !got) {
            std::fprintf(stderr, "upgrade_bench: round %d failed\n", i + 1);
            return 1;
        }
        std::printf("round %d: run %.3f s, unavoidable %.3f s (xz %.3f, boot files %.3f, cksum %.3f), ratio %.3f\n",
                    i + 1, t, w, xz, cp, ck, t / w);
        run.push_back(t);
        work.push_back(w);
        ratio.push_back(t / w);
    }
    std::printf("median of %d rounds: run %.3f s, unavoidable work %.3f s, ratio %.3f\n", rounds, Median(run),
                Median(work), Median(ratio));
    return 0;
}
