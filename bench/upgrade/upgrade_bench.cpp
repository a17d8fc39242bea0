// A whole upgrade with a 200 MB root archive, against the work no upgrade can
// avoid, measured in the same run: xz decompressing the archive onto the
// volume, copying the boot files onto the boot partition, and the cksum runs
// of the manifests (the three boot files, the loader, the staged archive).
// The specified fixed pauses are not counted: the sandbox answers sleeps at
// once. Prints both times and their ratio.
//
// Run inside the appliance sandbox (the target is built by the tests' build,
// not run by ctest):
//   build/test/tests/sandbox/appliance-run -- build/test/bench/upgrade_bench [UPDATER] [MiB]
// UPDATER defaults to the sanitizer build's; pass build/static/updater/updater
// for the deliverable's figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
}  // namespace

int main(int argc, char **argv) {
    if (!sandbox::Inside()) {
        std::fprintf(stderr, "upgrade_bench: run it inside the appliance sandbox\n");
        return 2;
    }
    try {
        const std::string updater = argc > 1 ? argv[1] : UPDATER_BIN;
        const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
        sample::ServerSpec server;
        server.volumeMiB = 3 * mib + 256;
        server.systemMiB = mib + 128;
        sample::PatchSpec patch;
        patch.updater = updater;
        patch.rootPayloadBytes = mib << 20;
        sample::MakeServer(server);
        auto p = sample::MakePatch(server, patch);
        std::printf("hda1.tgz: %.1f MB, updater: %s\n", p.files.at("hda1.tgz").size() / 1e6, updater.c_str());

        sandbox::ClearSleeps();
        auto start = Clock::now();
        auto run = sample::RunUpdater(p.program, {"-v", server.volume}, false);
        double total = Seconds(start);
        if (run.status != 0) {
            std::fprintf(stderr, "upgrade_bench: the upgrade ended with %d\n", run.status);
            return 1;
        }
        double paused = sandbox::TotalSleepSeconds();

        // The unavoidable work, on the same volume and partition.
        const std::string mnt = "/run/bench-boot2";
        sandbox::MakeDirs(mnt);
        sandbox::Mount(sandbox::kBoot2, mnt, "ext2");
        double xz = Timed(qvel::ShellFormat("xz -cd %s > %s", p.dir + "/hda1.tgz", server.volume + "/bench.tar"));
        double copy = Timed(qvel::ShellFormat("cd %s && cp -f zImage rd.gz grub_cksum.qvel %s && sync", p.dir, mnt));
        double sums = Timed(qvel::ShellFormat("cd %s && cksum -o 3 zImage rd.gz grub_cksum.qvel > /dev/null && "
                                              "cksum -o 3 %s %s > /dev/null",
                                              mnt, p.dir + "/QvelBootLoader.efi", server.volume + "/bench.tar"));
        sandbox::Unmount(mnt);
        double work = xz + copy + sums;

        std::printf("upgrade run:       %7.3f s (fixed pauses answered at once: %.0f s of them)\n", total, paused);
        std::printf("unavoidable work:  %7.3f s (xz %.3f, boot files %.3f, cksum %.3f)\n", work, xz, copy, sums);
        std::printf("ratio:             %7.3f\n", total / work);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "upgrade_bench: %s\n", e.what());
        return 1;
    }
}
