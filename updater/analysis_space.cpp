// Room for the patch: the system partition and, on older systems, a volume
// for the packages.
#include <cstdint>
#include <cstdio>

#include "analysis_internal.hpp"
#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/szlist.h"
#include "qvel/support/log.hpp"
#include "updater/analysis.h"
#include "updater/updater.h"

namespace {
// Added on top of the extracted size, so the partition must hold the system with 10 MB to spare.
constexpr int64_t kSystemPartitionSlackKB = 10240;
// Stands in for the measured capacity once a partition counts as resizeable. It is larger than
// either old layout gives: 530082 sectors are 265041 KB and 273042 sectors are 136521 KB.
constexpr int64_t kResizedCapacityKB = 361431;
constexpr unsigned long kResizeableDataStart = 1333331;  // data partition must start beyond this sector
constexpr int64_t kOldLayoutSectors[] = {530082, 273042};
}  // namespace

// TRUE needs two things at once: the data partition starts late enough, and llSectors, the system
// partition's size, equals one of the old layouts. A failed probe also gives FALSE, which makes
// UPDTCheckSystemPartitionSize fall back to the measured size instead of failing.
extern "C" BOOL UPDTIsSystemPartitionResizeable(int64_t llSectors) {
    auto &probe = updt::analysis::Probe();
    const int part = probe.isTovikNxm() ? 7 : 3;
    unsigned long start = 0, type = 0;
    if (probe.partitionGeometry(part, "sda", &start, &type) < 0) {
        QLOG_ERR("RCPartitionConfigs(/dev/sda%d) failed", part);
        return FALSE;
    }
    if (start <= kResizeableDataStart) {
        QLOG_ERR("System Partition is not resizeable. (%llu)", static_cast<unsigned long long>(start));
        return FALSE;
    }
    // The match is exact: a partition one sector larger or smaller than a listed layout is judged
    // by its real size.
    for (int64_t sectors : kOldLayoutSectors)
        if (llSectors == sectors) return TRUE;
    return FALSE;
}

// Works in KB throughout. With 300000 KB to extract, the need is 310240 KB: a partition of 530082
// sectors passes if it is resizeable (361431 KB) and fails if it is not (265041 KB).
extern "C" BOOL UPDTCheckSystemPartitionSize(int64_t llExtractKB) {
    auto &probe = updt::analysis::Probe();
    int64_t need;
    // On overflow the need saturates. A wrapped sum would be negative and would slip through the
    // need > 0 test below as if nothing were required.
    if (__builtin_add_overflow(llExtractKB, kSystemPartitionSlackKB, &need)) need = INT64_MAX;
    uint64_t capacity = 0;
    if (probe.supportRaid()) {
        constexpr const char *kRaidDevice = "/dev/md0";
        uint64_t bytes = 0;
        int r = probe.blockDeviceBytes(kRaidDevice, &bytes);
        if (r == -1) {
            QLOG_ERR("Failed to open [%s]", kRaidDevice);
            return FALSE;
        }
        if (r != 0) {
            QLOG_ERR("Failed to ioctl get size [BLKGETSIZE64]");
            return FALSE;
        }
        capacity = bytes / 1024;
    } else {
        const int part = probe.isTovikNxm() ? 5 : 1;
        unsigned long start = 0, type = 0;
        long long sectors = probe.partitionGeometry(part, "sda", &start, &type);
        if (sectors < 0) {
            QLOG_ERR("RCPartitionConfigs(/dev/sda%d) failed", part);
            return FALSE;
        }
        // Two 512-byte sectors make one KB, and an odd last sector is dropped.
        capacity = UPDTIsSystemPartitionResizeable(sectors) ? kResizedCapacityKB : static_cast<uint64_t>(sectors) / 2;
    }
    // The sign is tested before the cast, because a negative need turned unsigned would become
    // huge and refuse each partition. A need of zero or less therefore passes.
    if (need > 0 && capacity < static_cast<uint64_t>(need)) {
        QLOG_ERR("System Partition is not sufficient. (%lu < %lld)", static_cast<unsigned long>(capacity),
                 static_cast<long long>(need));
        return FALSE;
    }
    return TRUE;
}

namespace updt::analysis {
// Returns 0 when one internal volume has more than twice the extracted size free, or when no
// internal volume is found. A failed allocation or enumeration gives -1 and sets no extra message,
// even with writeMessage.
int PackageSpaceTest(const PATCH_VERSION_INFO &patch, const char *name, bool writeMessage) {
    int err = -1;
    PQLIBSZLIST list = QLIBCSzListAlloc(1024);
    if (list == nullptr) {
        QLOG_ERR("%s, err=%d", name, err);
        return -1;
    }

    // Twice the extracted size in KB, saturating in the direction of its sign: a huge size becomes
    // a need that no volume can meet, while a negative one stays negative and is accepted below.
    int64_t need;
    if (__builtin_mul_overflow(patch.packageextractsize, 2, &need))
        need = patch.packageextractsize < 0 ? INT64_MIN : INT64_MAX;
    FS_PATH_FILTER filter{"/volume", 1};
    if (QVELFSPathEnum(&filter, &list) != 0) {
        QLOG_ERR("Failed to enumerate file system path, errno=%d \n", QLIBCErrGet());
    } else {
        int internal = 0, external = 0;
        bool passed = false;
        // The walk ends at the first volume with enough room, so the two counters cover just the
        // entries visited up to then.
        for (int i = 0; i < list->nItem && !passed; ++i) {
            const char *point = QLIBCSzListGet(list, i);
            VOLUME_PATH_INFO info{};
            // An entry that is null, cannot be parsed or is not internal counts as external. It is
            // passed over rather than treated as an error.
            if (point == nullptr || QVELVolumePathParse(point, &info) != 1 ||
                info.pathKind != QVEL_VOLUME_PATH_INTERNAL) {
                ++external;
                continue;
            }
            ++internal;
            const uint64_t freeKB = QVELFSGetFSAvailSize(point) / 1024;
            // The comparison is strict. For an extracted size of 500000 KB the need is 1000000 KB:
            // exactly 1000000 KB free fails and 1000001 KB passes.
            passed = need < 0 || freeKB > static_cast<uint64_t>(need);
        }
        if (internal > 0)
            QLOG_ERR("[%s] Find [%d] internal volume, external volume count= [%d]", name, list->nItem, external);
        if (passed || internal == 0) {
            err = 0;
        } else if (writeMessage) {
            char msg[256];
            // Whole MB plus one, so the figure shown is never below the need: 1000000 KB gives 976
            // + 1 and prints as 977.00. The need cannot be negative here, since a negative one has
            // already passed.
            std::snprintf(
                msg, sizeof(msg),
                "Insufficient capacity for update. Please make sure the volume has at least %.2f MB available.",
                static_cast<double>(need / 1024 + 1));
            SetExtraMessage(msg);
        }
    }
    QLOG_ERR("%s, err=%d", name, err);
    QLIBCSzListFree(list);
    return err;
}

// Folds each failure of the test, including a failed allocation or enumeration, into the single
// exit code for missing space.
int CheckPackageSize(const PATCH_VERSION_INFO &patch) {
    return PackageSpaceTest(patch, "CheckPackageSize", true) == 0 ? 0 : UPDT_EXIT_NO_SPACE;
}
}  // namespace updt::analysis
