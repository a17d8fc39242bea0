// Volumes and mounted file systems, from real mounts at the volume paths and
// a volume table at its fixed path (appliance sandbox).
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <vector>

#include <gtest/gtest.h>

#include "qvel/error.h"
#include "qvel/fs.h"
#include "support/sandbox.hpp"

namespace {
namespace fs = std::filesystem;

// Checks lookups of mounted file systems, reading of the volume table, the volume records that
// join the two, and the attribute and cluster brick queries. Each test first builds real state
// with the helpers (tmpfs or loop mounts, the table file, an extended attribute), then calls the C
// interface and compares lists, return values, the stored error code and sometimes the system log.
// Returned records and lists belong to the caller, so tests release them with the matching free
// function after copying out what they compare. Mount points and table are fixed paths and no test
// here unmounts or deletes its table, so each test relies on a sandbox without leftovers.
void Write(const std::string &path, const std::string &content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << content;
}

// The source string is what a lookup later reports as the device, so tests give mounts different
// sources to tell them apart. A second call on the same point stacks a new mount over the old one.
// A fatal assertion leaves only the function it stands in, so after a failed mount the test is
// marked failed but the caller's next lines still run.
void MountTmpfs(const std::string &point, const std::string &source, const std::string &options,
                unsigned long flags = 0) {
    fs::create_directories(point);
    ASSERT_EQ(mount(source.c_str(), point.c_str(), "tmpfs", flags, options.c_str()), 0)
        << point << ": " << std::strerror(errno);
}

// Stores exactly value.size() bytes and adds no terminator. The reader takes the last stored byte
// as the terminator, so a readable value has to carry its own NUL: two bytes "3\0" read as 3,
// while the single byte "3" leaves nothing to parse.
void SetAttr(const std::string &point, const std::string &value) {
    ASSERT_EQ(setxattr(point.c_str(), QVEL_VOLUME_ATTR_XATTR, value.data(), value.size(), 0), 0)
        << point << ": " << std::strerror(errno);
}

// Owns one looked-up record and frees it at the end of the scope, also when a fatal assertion
// returns early. After a lookup that found nothing the free function is called with null. Copying
// an object that holds a record would free that record twice.
struct Fs {
    PFS_INFO p = nullptr;
    ~Fs() { QVELFSInfoFree(p); }
};

// ---- mounted file systems ----

TEST(FSInfoGet, KindsAndSizesOfRealMounts) {
    MountTmpfs("/volume1", "tmpfs-vol1", "size=16m");
    sandbox::MakeLoopVolume(64ull << 20, "ext4", "/volume2");
    sandbox::MakeLoopVolume(32ull << 20, "ext3", "/volume3");
    sandbox::MakeLoopVolume(128ull << 20, "btrfs", "/volume4");
    sandbox::MakeLoopVolume(16ull << 20, "ext2", "/volumeUSB1/usbshare1");

    // Both the ext2 and the ext3 volume are expected as QVEL_FS_EXT3, while ext4 has a kind of its
    // own. Linux reports the same magic number for all three, so the magic alone cannot give the
    // ext4 answer.
    const std::pair<const char *, int> cases[] = {
        {"/volume1", QVEL_FS_EXT3},  // tmpfs counts with the ext2/ext3 magic
        {"/volume2", QVEL_FS_EXT4},
        {"/volume3", QVEL_FS_EXT3},
        {"/volume4", QVEL_FS_BTRFS},
        {"/volumeUSB1/usbshare1", QVEL_FS_EXT3},
    };
    for (auto [point, kind] : cases) {
        // Declared inside the loop so that each record is freed before the next point is looked
        // up.
        Fs info;
        ASSERT_EQ(QVELFSInfoGet(point, &info.p), 1) << point;
        ASSERT_NE(info.p, nullptr);
        EXPECT_STREQ(info.p->szMountPoint, point);
        EXPECT_EQ(info.p->fsType, kind) << point;
        EXPECT_EQ(info.p->readOnly, QVEL_FS_RW) << point;
        struct statvfs st;
        ASSERT_EQ(statvfs(point, &st), 0);
        // The record's total must equal block size times block count as statvfs gives them. The
        // cast makes the product an unsigned long long, so it cannot wrap where the block size is
        // a 32-bit type.
        EXPECT_EQ(info.p->ullTotalBytes, static_cast<unsigned long long>(st.f_bsize) * st.f_blocks) << point;
        EXPECT_GT(info.p->ullFreeBytes, 0u) << point;
        EXPECT_LE(info.p->ullFreeBytes, info.p->ullTotalBytes) << point;
        // Two separate calls must agree to the byte, which holds because nothing writes to the
        // volume between them.
        EXPECT_EQ(info.p->ullFreeBytes, QVELFSGetFSAvailSize(point)) << point;
        if (kind != QVEL_FS_BTRFS) {  // btrfs keeps no inode count
            EXPECT_GT(info.p->ullTotalInodes, 0u) << point;
        }
    }
    Fs tmp;
    ASSERT_EQ(QVELFSInfoGet("/volume1", &tmp.p), 1);
    EXPECT_STREQ(tmp.p->szDevice, "tmpfs-vol1");
    // A tmpfs has exactly the size it was mounted with: size=16m gives 16 << 20 = 16777216 bytes.
    // The loop volumes get no such fixed number.
    EXPECT_EQ(tmp.p->ullTotalBytes, 16ull << 20);
    Fs ext;
    ASSERT_EQ(QVELFSInfoGet("/volume2", &ext.p), 1);
    // With start position 0, rfind can match only at the beginning, so this is a prefix test. The
    // rest of the name is left open, since the number of the loop device varies.
    EXPECT_EQ(std::string(ext.p->szDevice).rfind("/dev/", 0), 0u) << ext.p->szDevice;
}

TEST(FSInfoGet, FreeSpaceFollowsWrites) {
    MountTmpfs("/volume1", "tmpfs", "size=8m");
    // The free space call accepts any path on the file system, here one with a trailing slash and
    // below a plain file. QVELFSInfoGet, in contrast, matches only the mount point itself.
    unsigned long long before = QVELFSGetFSAvailSize("/volume1/");
    Write("/volume1/blob", std::string(2 << 20, 'x'));
    unsigned long long after = QVELFSGetFSAvailSize("/volume1/blob");
    // The temporary stream in Write is closed before the second reading, so all 2097152 bytes are
    // on the volume by then. The comparison is "at least" because a file system may use more than
    // the content for one file.
    EXPECT_GE(before - after, 2ull << 20);
}

TEST(FSInfoGet, OnlyExactMountPoints) {
    MountTmpfs("/volume1", "tmpfs", "size=1m");
    fs::create_directories("/volume1/sub");
    Fs info;
    // A non-null junk value shows that a lookup without a match overwrites the output with null.
    // If it were left in place, the destructor of info would try to free address 1.
    info.p = reinterpret_cast<PFS_INFO>(1);
    // The directory lies on the mounted volume but is no mount point, which counts as "not found"
    // (0). Only null arguments give -1, so callers can tell an absent mount from a wrong call.
    EXPECT_EQ(QVELFSInfoGet("/volume1/sub", &info.p), 0);
    EXPECT_EQ(info.p, nullptr);
    EXPECT_EQ(QVELFSInfoGet("/volume1/", &info.p), 0);
    EXPECT_EQ(QVELFSInfoGet("/nowhere", &info.p), 0);
    EXPECT_EQ(QVELFSInfoGet(nullptr, &info.p), -1);
    EXPECT_EQ(QVELFSInfoGet("/volume1", nullptr), -1);
}

TEST(FSInfoGet, ReadOnlyMount) {
    MountTmpfs("/volume1", "tmpfs", "size=1m", MS_RDONLY);
    Fs info;
    ASSERT_EQ(QVELFSInfoGet("/volume1", &info.p), 1);
    EXPECT_EQ(info.p->readOnly, QVEL_FS_RO);
}

// Both mounts exist at the same path, but only the later one can be reached. Source name and size
// differ so that the record shows which one was taken: "upper" with 4 << 20 bytes, not "lower"
// with 1 << 20.
TEST(FSInfoGet, StackedMountsReportTheVisibleOne) {
    MountTmpfs("/volume1", "lower", "size=1m");
    MountTmpfs("/volume1", "upper", "size=4m");
    Fs info;
    ASSERT_EQ(QVELFSInfoGet("/volume1", &info.p), 1);
    EXPECT_STREQ(info.p->szDevice, "upper");
    EXPECT_EQ(info.p->ullTotalBytes, 4ull << 20);
}

TEST(FSInfoGet, UnknownFileSystemIsNotReported) {
    fs::create_directories("/volume9");
    // A mounted file system of a kind without a code gives 0 and a null record, the same answer as
    // a path with no mount, and not an error.
    ASSERT_EQ(mount("ramfs", "/volume9", "ramfs", 0, nullptr), 0) << std::strerror(errno);
    Fs info;
    EXPECT_EQ(QVELFSInfoGet("/volume9", &info.p), 0);
    EXPECT_EQ(info.p, nullptr);
}

TEST(FSInfoGetAll, OneSlotPerWantedPoint) {
    MountTmpfs("/volume1", "one", "size=1m");
    MountTmpfs("/volume2", "two", "size=2m");
    PQLIBSZLIST list = QLIBCSzListAlloc(0);
    // The wanted order is not the mount order and has a gap in the middle, so the slots can be
    // seen to follow the list: index 0 is "/volume2", 1 stays null for "/missing", 2 is
    // "/volume1".
    for (const char *p : {"/volume2", "/missing", "/volume1"}) QLIBCSzListPush(&list, p);
    PFS_INFO *slots = nullptr;
    // The result counts the points found, not the slots: three wanted and one missing gives 2.
    // Loops over the slots must therefore use the length of the list and check for null.
    ASSERT_EQ(FSInfoGetAll(list, &slots), 2);
    ASSERT_NE(slots, nullptr);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_STREQ(slots[0]->szDevice, "two");
    EXPECT_EQ(slots[1], nullptr);
    ASSERT_NE(slots[2], nullptr);
    EXPECT_STREQ(slots[2]->szDevice, "one");
    // Ownership has two levels: each record goes back through QVELFSInfoFree, the empty slot
    // included, and only then is the array itself freed.
    for (int i = 0; i < 3; ++i) QVELFSInfoFree(slots[i]);
    std::free(slots);

    slots = reinterpret_cast<PFS_INFO *>(1);
    EXPECT_EQ(FSInfoGetAll(nullptr, &slots), -1);
    EXPECT_EQ(FSInfoGetAll(list, nullptr), -1);
    QLIBCSzListFree(list);
}

TEST(FSPathEnum, PrefixAndMode) {
    MountTmpfs("/volume1", "tmpfs", "size=1m");
    MountTmpfs("/volume2", "tmpfs", "size=1m", MS_RDONLY);
    MountTmpfs("/volumeUSB1/usbshare1", "tmpfs", "size=1m");
    // Copies the paths into a vector before freeing the list, so the results of several filters
    // can be compared after their lists are gone.
    auto paths = [](const FS_PATH_FILTER *filter) {
        PQLIBSZLIST list = QLIBCSzListAlloc(0);
        std::vector<std::string> out;
        EXPECT_EQ(QVELFSPathEnum(filter, &list), 0);
        for (int i = 0; i < list->nItem; ++i) out.push_back(QLIBCSzListGet(list, i));
        QLIBCSzListFree(list);
        return out;
    };
    // The second field picks by mount mode: 1 takes writable mounts, 2 read-only ones, 3 both, and
    // 0 gives the same result as 3. Since "/volume2" is the only read-only mount, 1 drops it and 2
    // returns nothing else.
    FS_PATH_FILTER rw = {"/volume", 1}, ro = {"/volume", 2}, both = {"/volume", 3}, any = {"/volume", 0};
    using V = std::vector<std::string>;
    EXPECT_EQ(paths(&rw), (V{"/volume1", "/volumeUSB1/usbshare1"}));
    EXPECT_EQ(paths(&ro), (V{"/volume2"}));
    EXPECT_EQ(paths(&both), (V{"/volume1", "/volume2", "/volumeUSB1/usbshare1"}));
    EXPECT_EQ(paths(&any), paths(&both));
    V all = paths(nullptr);
    // Without a filter the system's own mounts are listed as well, so the exact content is
    // unknown. One known path and a count above the three mounted here show that the prefix no
    // longer limits the result.
    EXPECT_NE(std::find(all.begin(), all.end(), "/volume2"), all.end());
    EXPECT_GT(all.size(), 3u);

    // The call fills a list the caller has already allocated; a pointer to a null list is refused
    // with -1.
    PQLIBSZLIST none = nullptr;
    EXPECT_EQ(QVELFSPathEnum(&rw, &none), -1);
    EXPECT_EQ(QVELFSPathEnum(&rw, nullptr), -1);
}

// ---- the volume table ----

const std::string kTable = QVEL_VOLUME_TABLE_PATH;

// Copies the mount points in list order, so that tests compare order as well as content. A null
// list gives an empty vector.
std::vector<std::string> MountPoints(const VOLUME_TABLE_ROW *p) {
    std::vector<std::string> out;
    for (; p != nullptr; p = p->pNext) out.push_back(p->szMountPoint);
    return out;
}
std::vector<std::string> MountPaths(const VOLUME_INFO *p) {
    std::vector<std::string> out;
    for (; p != nullptr; p = p->pNext) out.push_back(p->szMountPath);
    return out;
}
using V = std::vector<std::string>;

TEST(VolumeTableEnum, NoTableLeavesTheListAlone) {
    // The value 8 is never dereferenced; it only shows whether the call wrote to the pointer. A
    // missing table counts as success, so the caller must set the list to null beforehand or it
    // cannot tell that no row was added.
    PVOLUME_TABLE_ROW rows = reinterpret_cast<PVOLUME_TABLE_ROW>(8);
    EXPECT_EQ(QVELVolumeTableEnum(&rows, VOLUME_TABLE_FILTER{nullptr, nullptr}), 0);
    EXPECT_EQ(rows, reinterpret_cast<PVOLUME_TABLE_ROW>(8));
    EXPECT_EQ(QVELVolumeTableEnum(nullptr, VOLUME_TABLE_FILTER{nullptr, nullptr}), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// Only rows with six fields and a known location are kept. The others are skipped one by one and
// the call still returns 0, so success does not mean that every line was good. Of the rows below,
// the first and the last survive, and they come back last one first.
TEST(VolumeTableEnum, RowRulesKeepFileOrderReversed) {
    Write(kTable,
          "/dev/md2 /volume1 normal none loc-internal cnr-internal\n"
          "/dev/md3 /volume2 normal none loc-internal\n"                      // five fields
          "/dev/md4 /volume3 normal none loc-internal cnr-internal more\n"    // seven fields
          "/dev/md5 /volume4 normal none loc-nowhere cnr-internal\n"          // unknown location
          "\n"
          "/dev/sdq1 /volumeUSB1/usbshare1 normal none loc-usb cnr-cross\n");
    // Clears the stored error, so the code found after the call must come from this call.
    QLIBCErrSetEx(ERR_SUCCESS, "none", 0);
    PVOLUME_TABLE_ROW rows = nullptr;
    ASSERT_EQ(QVELVolumeTableEnum(&rows, VOLUME_TABLE_FILTER{nullptr, nullptr}), 0);
    EXPECT_EQ(MountPoints(rows), (V{"/volumeUSB1/usbshare1", "/volume1"}));
    EXPECT_EQ(QLIBCErrGet(), ERR_INVALID_VOLUME_TABLE_ENTRY);  // left behind by the bad location
    QVELVolumeTableListFree(rows);
    EXPECT_TRUE(sandbox::SyslogContains("Invalid location [loc-nowhere] in volumetab column"));
    EXPECT_TRUE(sandbox::SyslogContains("Wrong volume table row format"));
}

// Counts its calls through arg. Stopping keeps the row at hand and reads no further: with five
// rows the result holds volumes 3, 2 and 1.
int StopAtThird(const VOLUME_TABLE_ROW *, void *arg) {
    int &seen = *static_cast<int *>(arg);
    return ++seen == 3 ? QVEL_VOLUME_FILTER_STOP : QVEL_VOLUME_FILTER_KEEP;
}
// Aborting, unlike stopping, makes the whole call fail, and the row kept before it is not handed
// to the caller.
int AbortAtSecond(const VOLUME_TABLE_ROW *, void *arg) {
    int &seen = *static_cast<int *>(arg);
    return ++seen == 2 ? QVEL_VOLUME_FILTER_ABORT : QVEL_VOLUME_FILTER_KEEP;
}
// "/volume" fills indexes 0 to 6, so index 7 is the volume's digit: "/volume4" gives 4, which is
// even and dropped. This works only for single-digit volumes such as those in the table of the
// Filters test.
int DropEven(const VOLUME_TABLE_ROW *row, void *) {
    return (row->szMountPoint[7] - '0') % 2 == 0 ? QVEL_VOLUME_FILTER_DROP : 7;  // other values keep
}

TEST(VolumeTableEnum, Filters) {
    // Five good rows in number order. The last column holds "x", which does not cost a row its
    // place; an unknown location would.
    std::string table;
    for (int i = 1; i <= 5; ++i)
        table += "/dev/md" + std::to_string(i) + " /volume" + std::to_string(i) + " normal none loc-internal x\n";
    Write(kTable, table);

    int seen = 0;
    PVOLUME_TABLE_ROW rows = nullptr;
    ASSERT_EQ(QVELVolumeTableEnum(&rows, VOLUME_TABLE_FILTER{StopAtThird, &seen}), 0);
    EXPECT_EQ(MountPoints(rows), (V{"/volume3", "/volume2", "/volume1"}));
    QVELVolumeTableListFree(rows);

    // Both counting callbacks use this variable, so it has to go back to 0 before each enumeration
    // or the limits would be reached at the wrong row.
    seen = 0;
    rows = reinterpret_cast<PVOLUME_TABLE_ROW>(8);
    EXPECT_EQ(QVELVolumeTableEnum(&rows, VOLUME_TABLE_FILTER{AbortAtSecond, &seen}), -1);
    // The junk pointer is unchanged after the abort, so there is nothing to free here.
    EXPECT_EQ(rows, reinterpret_cast<PVOLUME_TABLE_ROW>(8));

    rows = nullptr;
    ASSERT_EQ(QVELVolumeTableEnum(&rows, VOLUME_TABLE_FILTER{DropEven, nullptr}), 0);
    EXPECT_EQ(MountPoints(rows), (V{"/volume5", "/volume3", "/volume1"}));
    QVELVolumeTableListFree(rows);

    // The ready-made filter reads a mask of locations through the argument pointer. All five rows
    // are internal, so none matches, and the result is success with an empty list.
    unsigned int usb = QVEL_VOLUME_LOC_USB;
    rows = nullptr;
    ASSERT_EQ(QVELVolumeTableEnum(&rows, VOLUME_TABLE_FILTER{QVELVolumeTableKindFilter, &usb}), 0);
    EXPECT_EQ(rows, nullptr);
}

// ---- volume records ----

class Volumes : public ::testing::Test {
protected:
    // Runs before every test of the class. The mounts and rows disagree on purpose: "/volume4" has
    // a row but no mount, "/volume2" is mounted but marked crashed, and "/volume3" has a normal
    // row but a read-only mount.
    void SetUp() override {
        MountTmpfs("/volume1", "tmpfs", "size=8m");
        sandbox::MakeLoopVolume(64ull << 20, "ext4", "/volume2");
        MountTmpfs("/volume3", "tmpfs", "size=4m", MS_RDONLY);
        sandbox::MakeLoopVolume(16ull << 20, "ext2", "/volumeUSB1/usbshare1");
        MountTmpfs("/volumeSATA1/satashare", "tmpfs", "size=2m");
        Write(kTable,
              "/dev/md4 /volume4 normal none loc-internal cnr-internal\n"      // not mounted
              "/dev/sdq1 /volumeUSB1/usbshare1 normal none loc-usb cnr-cross\n"
              "/dev/md3 /volume3 normal none loc-eunit cnr-eunit\n"
              "/dev/md2 /volume2 crashed none loc-internal cnr-internal\n"
              "/dev/sdr1 /volumeSATA1/satashare normal none loc-esata other\n"
              "/dev/md1 /volume1 normal building loc-internal cnr-cross\n");
    }
    // The returned pointer belongs to the list and is valid only until that list is freed; null
    // means the path is not listed.
    static const VOLUME_INFO *Find(const VOLUME_INFO *p, const std::string &path) {
        for (; p != nullptr; p = p->pNext)
            if (path == p->szMountPath) return p;
        return nullptr;
    }
};

TEST_F(Volumes, InternalVolumesSortedWithTheirFileSystems) {
    // Plants an old error to show that a successful enumeration resets the stored code to
    // ERR_SUCCESS.
    QLIBCErrSetEx(ERR_OPEN_FAILED, "none", 0);
    PVOLUME_INFO list = QVELVolumeMountVolInfoEnum(FALSE, 0);
    EXPECT_EQ(QLIBCErrGet(), ERR_SUCCESS);
    ASSERT_EQ(MountPaths(list), (V{"/volume1", "/volume2", "/volume3", "/volume4"}));

    const VOLUME_INFO *v1 = Find(list, "/volume1");
    EXPECT_EQ(v1->volNum, 1);
    EXPECT_EQ(v1->pathKind, QVEL_VOLUME_PATH_INTERNAL);
    EXPECT_EQ(v1->containerType, QVEL_VOLUME_CNR_CROSS);
    EXPECT_EQ(v1->fsType, QVEL_FS_EXT3);
    EXPECT_STREQ(v1->szDevPath, "/dev/md1");
    EXPECT_EQ(v1->fsFound, 1);
    EXPECT_EQ(v1->ullTotalBytes, 8ull << 20);
    EXPECT_EQ(v1->ullFreeBytes, QVELFSGetFSAvailSize("/volume1"));
    // The row's fourth column says "building", which does not take away write access; "crashed" in
    // the third column of "/volume2" does.
    EXPECT_EQ(v1->writable, 1);

    const VOLUME_INFO *v2 = Find(list, "/volume2");
    EXPECT_EQ(v2->fsType, QVEL_FS_EXT4);
    EXPECT_EQ(v2->writable, 0);  // crashed
    // Only a lower bound, because ext4 keeps part of the 64 MiB device for its own structures.
    EXPECT_GT(v2->ullTotalBytes, 32ull << 20);

    const VOLUME_INFO *v3 = Find(list, "/volume3");
    EXPECT_EQ(v3->containerType, QVEL_VOLUME_CNR_EUNIT);
    EXPECT_EQ(v3->writable, 0);  // read-only mount

    const VOLUME_INFO *v4 = Find(list, "/volume4");
    // A volume without a mount is still listed, with zero sizes and an unknown kind. Code that
    // uses the sizes should look at fsFound first.
    EXPECT_EQ(v4->fsFound, 0);
    EXPECT_EQ(v4->fsType, QVEL_FS_UNKNOWN);
    EXPECT_EQ(v4->ullTotalBytes, 0u);
    EXPECT_EQ(v4->writable, 0);
    QVELVolumeInfoListFree(list);
}

// Value 3 takes a volume out of the normal list and value 1 does not, so having the attribute is
// not what hides it. With the flag set, "/volume1" is back in its place.
TEST_F(Volumes, HiddenVolumesOnlyWhenAsked) {
    SetAttr("/volume1", std::string("3\0", 2));
    SetAttr("/volume2", std::string("1\0", 2));
    PVOLUME_INFO list = QVELVolumeMountVolInfoEnum(FALSE, 0);
    EXPECT_EQ(MountPaths(list), (V{"/volume2", "/volume3", "/volume4"}));
    QVELVolumeInfoListFree(list);
    list = QVELVolumeMountVolInfoEnum(FALSE, QVEL_VOLUME_WITH_HIDDEN);
    EXPECT_EQ(MountPaths(list), (V{"/volume1", "/volume2", "/volume3", "/volume4"}));
    QVELVolumeInfoListFree(list);
}

// An attribute that cannot be read removes just this volume and is logged; the call goes on with
// the others.
TEST_F(Volumes, UnreadableAttributeLeavesTheVolumeOut) {
    SetAttr("/volume2", "3");  // its only byte is taken as the terminator
    PVOLUME_INFO list = QVELVolumeMountVolInfoEnum(FALSE, 0);
    EXPECT_EQ(MountPaths(list), (V{"/volume1", "/volume3", "/volume4"}));
    QVELVolumeInfoListFree(list);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get volume attribute over [/volume2]"));
}

TEST_F(Volumes, AllKinds) {
    // The second argument is a mask of locations, and 0xF covers all those in the table. Internal
    // volumes come first, then USB before SATA, so the order is not alphabetical.
    PVOLUME_INFO list = QVELVolumeMountVolAllEnum(FALSE, 0xF, 0);
    EXPECT_EQ(MountPaths(list),
              (V{"/volume1", "/volume2", "/volume3", "/volume4", "/volumeUSB1/usbshare1", "/volumeSATA1/satashare"}));
    const VOLUME_INFO *usb = Find(list, "/volumeUSB1/usbshare1");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->pathKind, QVEL_VOLUME_PATH_USB);
    // Numbers are not unique across kinds: "/volume1" has number 1 too, and only pathKind tells
    // the two apart.
    EXPECT_EQ(usb->volNum, 1);
    EXPECT_EQ(usb->fsType, QVEL_FS_EXT3);
    EXPECT_EQ(usb->writable, 1);
    const VOLUME_INFO *sata = Find(list, "/volumeSATA1/satashare");
    EXPECT_EQ(sata->pathKind, QVEL_VOLUME_PATH_SATA);
    EXPECT_EQ(sata->containerType, QVEL_VOLUME_CNR_OTHER);
    QVELVolumeInfoListFree(list);

    list = QVELVolumeMountVolAllEnum(FALSE, QVEL_VOLUME_LOC_USB, 0);
    EXPECT_EQ(MountPaths(list), (V{"/volumeUSB1/usbshare1"}));
    QVELVolumeInfoListFree(list);
    list = QVELVolumeMountVolAllEnum(FALSE, 0, 0);  // 0: internal
    EXPECT_EQ(MountPaths(list), (V{"/volume1", "/volume2", "/volume3", "/volume4"}));
    QVELVolumeInfoListFree(list);
    // Asking for expansion units alone still lists the internal volumes too.
    list = QVELVolumeMountVolAllEnum(FALSE, QVEL_VOLUME_LOC_EUNIT, 0);
    EXPECT_EQ(MountPaths(list).size(), 4u);
    QVELVolumeInfoListFree(list);
}

TEST_F(Volumes, FirstOnly) {
    PVOLUME_INFO list = QVELVolumeMountVolInfoEnum(TRUE, 0);
    // Only the length is checked, so the test does not fix which volume is returned.
    EXPECT_EQ(MountPaths(list).size(), 1u);
    QVELVolumeInfoListFree(list);
}

TEST_F(Volumes, RowThatIsNoVolumePathFailsTheCall) {
    // Replaces the table from SetUp. The second path starts like a volume but ends in a letter,
    // and this one row costs the caller the good "/volume1" too: the result is null, not a shorter
    // list.
    Write(kTable,
          "/dev/md1 /volume1 normal none loc-internal cnr-cross\n"
          "/dev/md9 /volume1x normal none loc-internal cnr-cross\n");
    EXPECT_EQ(QVELVolumeMountVolInfoEnum(FALSE, 0), nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_VOLUME_NOT_FOUND);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to parse volume path: /volume1x"));
    EXPECT_TRUE(sandbox::SyslogContains("Fail to get vol info list by vol tab list"));
}

TEST_F(Volumes, BadExternalRowKeepsTheInternalVolumes) {
    // The unusable path now has a USB location. Its failure is only logged and the internal
    // volumes are returned, whereas a bad internal row fails the whole call.
    Write(kTable,
          "/dev/md1 /volume1 normal none loc-internal cnr-cross\n"
          "/dev/sdq1 /data normal none loc-usb cnr-cross\n");
    PVOLUME_INFO list = QVELVolumeMountVolAllEnum(FALSE, 0xF, 0);
    EXPECT_EQ(MountPaths(list), (V{"/volume1"}));
    QVELVolumeInfoListFree(list);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to parse volume path: /data"));
    EXPECT_TRUE(sandbox::SyslogContains("Fail to enum external volume"));
}

TEST_F(Volumes, FromPathsAppendsToTheCallersList) {
    PVOLUME_TABLE_ROW rows = nullptr;
    unsigned int usb = QVEL_VOLUME_LOC_USB | QVEL_VOLUME_LOC_ESATA;
    ASSERT_EQ(QVELVolumeTableEnum(&rows, VOLUME_TABLE_FILTER{QVELVolumeTableKindFilter, &usb}), 0);
    PVOLUME_INFO list = QVELVolumeMountVolInfoEnum(FALSE, 0);
    // New records go after the four already in the list. The rows arrive SATA first, being the
    // reverse of the file, yet the records come out USB first, so row order does not decide. The
    // row list stays with the caller and is freed separately.
    ASSERT_EQ(QVELVolumeInfoListFromPaths(&list, rows, FALSE, 0), 0);
    EXPECT_EQ(MountPaths(list),
              (V{"/volume1", "/volume2", "/volume3", "/volume4", "/volumeUSB1/usbshare1", "/volumeSATA1/satashare"}));
    QVELVolumeInfoListFree(list);
    QVELVolumeTableListFree(rows);
}

// ---- attribute and cluster bricks ----

TEST(VolumeAttributeGet, ValueOrMountedState) {
    MountTmpfs("/volume1", "tmpfs", "size=1m");
    MountTmpfs("/volume2", "tmpfs", "size=1m");
    fs::create_directories("/volume5");
    int attr = -1;
    // A path inside the volume is enough and need not exist; the attribute is looked up on the
    // volume it belongs to.
    ASSERT_EQ(QVELVolumeAttributeGet("/volume1/share/x", &attr), 0);
    EXPECT_EQ(attr, 1);  // mounted, no attribute
    ASSERT_EQ(QVELVolumeAttributeGet("/volume5", &attr), 0);
    EXPECT_EQ(attr, 0);  // not mounted
    SetAttr("/volume1", std::string("3\0", 2));
    ASSERT_EQ(QVELVolumeAttributeGet("/volume1", &attr), 0);
    EXPECT_EQ(attr, 3);
    SetAttr("/volume2", "3");
    EXPECT_EQ(QVELVolumeAttributeGet("/volume2", &attr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to read formatted data from string"));
    // Four bytes: the last is dropped as terminator, and the remaining "42 " parses as 42 despite
    // the space at its end.
    SetAttr("/volume2", std::string("42 \0", 4));
    ASSERT_EQ(QVELVolumeAttributeGet("/volume2", &attr), 0);
    EXPECT_EQ(attr, 42);

    EXPECT_EQ(QVELVolumeAttributeGet("/data", &attr), -1);
    EXPECT_EQ(QVELVolumeAttributeGet(nullptr, &attr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// Writes both settings the brick check depends on. Role 1 makes the machine a storage node; role 2
// leaves it in the cluster without storage, and then bricks are not counted.
void StorageNode(bool storage) {
    Write("/etc/qvelinfo.conf", "join_nxm_cms=yes\n");
    Write("/var/packages/Ombriskel/etc/qvelgluster.conf",
          std::string("gluster_id=c1\nrole=") + (storage ? "1" : "2") + "\n");
}

TEST(VolumeIsUsedByGlusterfs, BricksOnStorageNodes) {
    MountTmpfs("/volume1", "tmpfs", "size=1m");
    fs::create_directories("/volume1/@brick1");
    fs::create_directories("/volumeX2/@brick");
    fs::create_directories("/volumeUSB1/usbshare1/@brick");

    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volume1"), 0);  // no cluster package
    StorageNode(false);
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volume1"), 0);
    StorageNode(true);
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volume1/share"), 1);
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volumeX2"), 0);            // not a dual-controller model
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volumeUSB1/usbshare1"), 0);
    // With the brick directory gone the answer turns to 0 at once, so it comes from the disk at
    // each call and not from a stored result.
    fs::remove("/volume1/@brick1");
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volume1"), 0);
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volume7"), -1);              // cannot be listed
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/data"), -1);
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs(nullptr), -1);
}

TEST(VolumeIsUsedByGlusterfs, UnreadableRoleIsLogged) {
    Write("/etc/qvelinfo.conf", "join_nxm_cms=yes\n");
    // A role that cannot be read is an error (-1) with a log entry, and is not treated as "no
    // storage node" (0).
    Write("/var/packages/Ombriskel/etc/qvelgluster.conf", "gluster_id=c1\nrole=1234567890\n");
    EXPECT_EQ(QVELVolumeIsUsedByGlusterfs("/volume1"), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to check storage node of glusterservice."));
}

TEST(VolumeInfoListFromPaths, ClusterVolumesOnlyWhenAsked) {
    MountTmpfs("/volume1", "tmpfs", "size=1m");
    MountTmpfs("/volume2", "tmpfs", "size=1m");
    fs::create_directories("/volume1/@brick");
    StorageNode(true);
    // Rows 1 and 2 in file order give records 1 and 2, and the fixture's table, written from 4
    // down to 1, gives ascending records as well. Together they show that the order comes from the
    // volumes and not from the file.
    Write(kTable,
          "/dev/md1 /volume1 normal none loc-internal cnr-cross\n"
          "/dev/md2 /volume2 normal none loc-internal cnr-cross\n");
    PVOLUME_INFO list = QVELVolumeMountVolInfoEnum(FALSE, 0);
    EXPECT_EQ(MountPaths(list), (V{"/volume2"}));
    QVELVolumeInfoListFree(list);
    list = QVELVolumeMountVolInfoEnum(FALSE, QVEL_VOLUME_WITH_GLUSTER);
    EXPECT_EQ(MountPaths(list), (V{"/volume1", "/volume2"}));
    QVELVolumeInfoListFree(list);
}
}  // namespace
