// A sample server and a sample patch inside the appliance sandbox: an older
// system of one model with its boot partitions, its system partition and a
// data volume, and an unpacked upgrade patch of a newer build for the same
// model. Used by the end-to-end tests, the demo and the upgrade benchmark.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample {
using Files = std::map<std::string, std::string>;

struct Model {
    std::string unique = "quarvell_efi_qx880";
    bool efi = true;        // the maker's EFI platform (DMI product name)
    bool dualHead = false;  // dual-controller model
    bool sas = false;       // SAS expansion enclosures
    bool dockelle = false;
};

struct ServerSpec {
    Model model;
    std::string volume = "/volume1";  // ext4 on a loop device
    uint64_t volumeMiB = 192;
    uint64_t systemMiB = 128;         // the system partition behind /dev/md0
    bool systemPartitionFull = false;
    std::string build = "7321", product = "6.2";
    bool biosTools = false;           // insmod and rmmod stand-ins for the vendor's modules
};

struct PatchSpec {
    std::string dir;                  // empty: "<volume>/upd@te"
    std::string unique;               // empty: the server's model
    std::string build = "7400", product = "6.3";
    uint64_t rootPayloadBytes = 2u << 20;  // random bytes inside the root archive
    int64_t packageKB = -1;           // "packageextractsize"; -1: the real size
    bool noFlashUpdate = false;
    bool bios = false;                // a BIOS image with the vendor's tool
    int biosToolExit = 0;             // exit code of that tool
    std::string updater;              // binary copied into the patch as "updater"
};

struct Server {
    Files boot2;  // the second boot partition before the run
    Files boot1;  // the factory partition before the run
    Files recovery;  // the recovery copy on the system partition before the run
};

struct Patch {
    std::string dir;
    std::string program;  // dir + "/updater"
    std::string tar;      // the root archive unpacked (what "QvelUpgrade.tar" must hold)
    Files files;          // regular files of the patch by relative path
    std::string manifest; // its "checksum.qvel"
};

// Boot files of the sample sets (what a patch carries for the partitions).
inline const std::vector<std::string> kBootNames = {"zImage", "rd.gz", "grub_cksum.qvel"};
inline constexpr const char *kLoader = "EFI/boot/QvelBootLoader.efi";

Server MakeServer(const ServerSpec &spec);
Patch MakePatch(const ServerSpec &server, const PatchSpec &spec);

// One line of a "checksum.qvel" for the file, listed under `name`.
std::string ManifestLine(const std::string &path, const std::string &name);
// The lines of a manifest that contain the name (caseless), in order.
std::string LinesNaming(const std::string &manifest, const std::string &name);

// Every regular file under a directory: relative path -> content.
Files Tree(const std::string &dir);
// Mounts the system partition at a private place, reads its recovery copy
// and unmounts it again.
Files RecoveryCopy();
// Whether the directory verifies against its "checksum.qvel".
bool Verifies(const std::string &dir);

// One progress record as written: stage letter and value.
struct Record {
    char stage;
    int value;
    bool operator==(const Record &) const = default;
};
std::string ToString(const std::vector<Record> &records);

struct RunResult {
    int status = -1;               // exit code, or 128 + signal
    std::vector<Record> progress;  // every record, in order (when watched)
    std::string out, err;
};
// Runs the patch's updater with argv[0] as given and the arguments. With
// watchProgress the progress file is a FIFO during the run, so that every
// record shows in order; without, it is the plain file the server keeps.
// onRecord (may be empty) sees each record as it comes.
RunResult RunUpdater(const std::string &program, const std::vector<std::string> &args, bool watchProgress,
                     void (*onRecord)(const Record &, double seconds) = nullptr);

// The update log's lines without their time stamps.
std::vector<std::string> UpdateLogTexts();
}  // namespace sample
