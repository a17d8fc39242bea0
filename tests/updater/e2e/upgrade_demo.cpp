// A whole upgrade of a sample server, shown as it happens: run inside the
// appliance sandbox (scripts/demo does that).
//
//   upgrade-demo [UPDATER]   UPDATER: the binary the patch carries (default:
//                            the sanitizer build's)
#include <cstdio>
#include <string>

#include "sample_system.hpp"
#include "support/sandbox.hpp"

namespace {
void Title(const char *text) { std::printf("\n== %s\n", text); }

void ShowRecord(const sample::Record &r, double seconds) {
    std::printf("  %7.2fs  %c:%d\n", seconds, r.stage, r.value);
    // Without the flush, output to a pipe would be held in the buffer and the records would not
    // appear live. This runs on RunUpdater's watcher thread while the main thread waits for the
    // child.
    std::fflush(stdout);
}

// Sizes are in bytes, and the map yields the names in sorted order.
void ShowFiles(const sample::Files &files, const std::string &prefix = "") {
    for (auto &[name, content] : files) std::printf("  %10zu  %s%s\n", content.size(), prefix.c_str(), name.c_str());
}
}  // namespace

int main(int argc, char **argv) {
    if (!sandbox::Inside()) {
        std::fprintf(stderr, "upgrade-demo: run it inside the appliance sandbox (appliance-run -- %s)\n", argv[0]);
        // Exit code 2 marks a run outside the sandbox and 1 an exception. Otherwise the updater's
        // own status is returned, which may be the same number.
        return 2;
    }
    try {
        sample::ServerSpec server;
        sample::PatchSpec patch;
        patch.updater = argc > 1 ? argv[1] : UPDATER_BIN;

        // This title and the patch's below are fixed text that repeats the defaults of ServerSpec
        // and PatchSpec, so they must change together.
        Title("Sample server: NXM 6.2-7321 of model quarvell_efi_qx880");
        auto before = sample::MakeServer(server);
        std::printf("  system partition /dev/md0, data volume %s, boot partitions %s and %s\n",
                    server.volume.c_str(), sandbox::kBoot1, sandbox::kBoot2);
        std::printf("  second boot partition before the upgrade:\n");
        ShowFiles(before.boot2);

        Title("Sample patch: NXM 6.3-7400 for the same model");
        // The server has to exist by now: the patch goes to the default directory on its data
        // volume.
        auto p = sample::MakePatch(server, patch);
        std::printf("  in %s (updater: %s)\n", p.dir.c_str(), patch.updater.c_str());
        ShowFiles(p.files);

        Title(("Running " + p.program + " -v " + server.volume).c_str());
        std::printf("  progress records as they are written to /tmp/update.progress:\n");
        // Passing true turns the progress file into a FIFO, through which ShowRecord gets each
        // record during the run.
        auto r = sample::RunUpdater(p.program, {"-v", server.volume}, true, ShowRecord);

        Title("Update log /var/log/qvelupdate.log");
        std::printf("%s", sandbox::ReadFileIfExists("/var/log/qvelupdate.log").value_or("  (none)\n").c_str());

        Title("Second boot partition after the upgrade");
        ShowFiles(sandbox::BootFiles(sandbox::kBoot2));
        Title(("Staged for the next boot on " + server.volume).c_str());
        // Names that are absent are skipped silently, so the list shows just what the updater
        // staged.
        for (const char *name : {"QvelUpgrade.tar", "QvelUpgrade.tar.gz", "checksum.qvel", "QvelUpgradeIndexdb.txz",
                                 "QvelUpgradeQvelhdpackImg.txz"}) {
            auto content = sandbox::ReadFileIfExists(server.volume + "/" + name);
            if (content) std::printf("  %10zu  %s\n", content->size(), name);
        }
        // Prints nothing when the directory is missing, because Tree then returns an empty map.
        ShowFiles(sample::Tree(server.volume + "/QvelUpgradePackages"), "QvelUpgradePackages/");
        std::printf("  staged archive matches its manifest: %s\n", sample::Verifies(server.volume) ? "yes" : "NO");
        Title("Recovery copy on the system partition (.qvel/patch)");
        ShowFiles(sample::RecoveryCopy());

        Title("Exit code");
        std::printf("  %d\n", r.status);
        return r.status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "upgrade-demo: %s\n", e.what());
        return 1;
    }
}
