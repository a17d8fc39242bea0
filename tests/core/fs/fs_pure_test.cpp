// Volume path rules, the file-system kind table and directory creation:
// functions that need no fixed path.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fs/fs_internal.hpp"
#include "fs/volume_internal.hpp"
#include "qvel/error.h"
#include "qvel/fs.h"

namespace {
// ---- file-system kinds ----

struct KindCase {
    const char *type;
    // File-system magic number; rows with 0 have to be decided by the type name.
    unsigned long magic;
    // Expected QVEL_FS_* value, or -1 for a file system that is not reported.
    int kind;
};

// The magic cannot decide alone: the ext rows share 0xEF53 and several fuse rows share 0x65735546
// although their kinds differ. The row with an empty type shows the fallback to the magic. Note
// that ext2 and tmpfs are reported as QVEL_FS_EXT3.
TEST(FsKind, TypeNameDecidesThenMagic) {
    const KindCase cases[] = {
        {"ext4", 0xEF53, QVEL_FS_EXT4},  // the name wins over the ext2 magic
        {"ext3", 0xEF53, QVEL_FS_EXT3},
        {"ext2", 0xEF53, QVEL_FS_EXT3},
        {"tmpfs", 0x01021994, QVEL_FS_EXT3},
        {"btrfs", 0x9123683E, QVEL_FS_BTRFS},
        {"vfat", 0x4D44, QVEL_FS_FAT},
        {"fuseblk.ntfs", 0x65735546, QVEL_FS_NTFS},
        {"fuse.ntfs", 0, QVEL_FS_NTFS},
        {"ntfs3", 0x5346544E, QVEL_FS_NTFS},
        {"smb3", 0xFE534D42, QVEL_FS_CIFS},
        {"cifs", 0xFF534D42, QVEL_FS_CIFS},
        {"hfsplus", 0x482B, QVEL_FS_HFSPLUS},
        {"iso9660", 0x9660, QVEL_FS_ISO9660},
        {"udf", 0x15013346, QVEL_FS_UDF},
        {"fuse.glusterfs", 0x65735546, QVEL_FS_GLUSTERFS},
        {"ubifs", 0x24051905, QVEL_FS_UBIFS},
        {"fuse.gvfsd-fuse", 0x65735546, QVEL_FS_GVFS},
        {"", 0x61756673, QVEL_FS_AUFS},
        {"nfs4", 0x6969, QVEL_FS_NFS},
        {"exfat", 0x2011BAB0, QVEL_FS_EXFAT},
        {"fuse.qvelhbkpvfs", 0, QVEL_FS_HBKPVFS},
        {"fuse.qveldedup-fused", 0, QVEL_FS_DEDUP},
        {"xfs", 0x58465342, -1},      // unknown: not reported
        {"fuse.sshfs", 0x65735546, -1},
        {"EXT4", 0x12345678, -1},     // names compare exactly
    };
    for (const KindCase &c : cases)
        EXPECT_EQ(qvel::fs::Kind(c.type, c.magic), c.kind) << c.type << " " << std::hex << c.magic;
}

TEST(FsKind, MagicComparesThe32BitValue) {
    // f_type is a signed word: btrfs' magic arrives sign-extended.
    unsigned long extended = static_cast<unsigned long>(static_cast<long>(static_cast<int>(0x9123683E)));
    // With a 64-bit long the argument is 0xFFFFFFFF9123683E; comparing the full width would miss
    // the table entry 0x9123683E.
    EXPECT_EQ(qvel::fs::KindByMagic(extended), QVEL_FS_BTRFS);
}

TEST(FsKind, ReadOnlyState) {
    EXPECT_EQ(qvel::fs::ReadOnlyState("rw,relatime"), QVEL_FS_RW);
    EXPECT_EQ(qvel::fs::ReadOnlyState("ro,relatime"), QVEL_FS_RO);
    EXPECT_EQ(qvel::fs::ReadOnlyState("ro"), QVEL_FS_RO);
    // errors=corrupt counts as read-only even though the options say rw.
    EXPECT_EQ(qvel::fs::ReadOnlyState("rw,errors=corrupt"), QVEL_FS_RO);
    // Here "ro" is part of another option's value, so a plain substring search for it would give
    // the wrong state.
    EXPECT_EQ(qvel::fs::ReadOnlyState("rw,errors=remount-ro"), QVEL_FS_RW);
}

// ---- volume paths ----

struct PathCase {
    const char *path;
    // 1 for a volume path, 0 for any other path.
    int result;
    int kind;
    // Volume number, 0 when the path carries none.
    int number;
};

// Internal and X paths must end or continue with '/' after the number, so "/volume1a" and
// "/volumeX2b" fail. USB is looser: "/volumeUSBx" is accepted with number 0.
TEST(VolumePathParse, Kinds) {
    const PathCase cases[] = {
        {"/volume1", 1, QVEL_VOLUME_PATH_INTERNAL, 1},
        {"/volume1/share/dir", 1, QVEL_VOLUME_PATH_INTERNAL, 1},
        {"/volume12/", 1, QVEL_VOLUME_PATH_INTERNAL, 12},
        {"/volume", 1, QVEL_VOLUME_PATH_INTERNAL, 0},
        {"/volumes", 0, 0, 0},
        {"/volume1a", 0, 0, 0},
        {"/volume1.snap_3", 0, 0, 0},
        {"/volumeX2", 1, QVEL_VOLUME_PATH_X, 2},
        {"/volumeX2/a", 1, QVEL_VOLUME_PATH_X, 2},
        {"/volumeX2b", 0, 0, 0},
        {"/volumeUSB2/usbshare1", 1, QVEL_VOLUME_PATH_USB, 2},
        {"/volumeUSB", 1, QVEL_VOLUME_PATH_USB, 0},
        {"/volumeUSBx", 1, QVEL_VOLUME_PATH_USB, 0},
        {"/volumeSATA1/satashare", 1, QVEL_VOLUME_PATH_SATA, 1},
        {"/volumeSATA/satashare", 1, QVEL_VOLUME_PATH_SATA, 0},
        {"/volumeGluster3", 1, QVEL_VOLUME_PATH_GLUSTER, 3},
        {"/volume99999999999", 0, 0, 0},  // does not fit a volume number
        {"/tmp/volume1", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const PathCase &c : cases) {
        // -7 is neither a kind nor a number used in the table, so a field left unset on a match
        // shows up.
        VOLUME_PATH_INFO info = {-7, -7};
        // ASSERT stops at the first wrong result, because the fields checked below mean something
        // only after a match.
        ASSERT_EQ(QVELVolumePathParse(c.path, &info), c.result) << c.path;
        if (c.result == 1) {
            EXPECT_EQ(info.pathKind, c.kind) << c.path;
            EXPECT_EQ(info.volNum, c.number) << c.path;
        }
    }
}

TEST(VolumePathParse, NullArguments) {
    VOLUME_PATH_INFO info;
    EXPECT_EQ(QVELVolumePathParse(nullptr, &info), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELVolumePathParse("/volume1", nullptr), -1);
}

struct ShareCase {
    const char *path;
    // Expected mount path, the leading part of path that names the mounted volume or share.
    const char *mount;  // null: no match
    int kind;
};

// USB and SATA paths need a share component after the volume, while the other kinds stop at the
// first component. A snapshot suffix counts only with a number, so "/volume1.snap_" falls back to
// "/volume1". "/volume12abc" yields "/volume12" here, although the strict parser above rejects
// paths of that form.
TEST(VolumeSharePathParse, Patterns) {
    const ShareCase cases[] = {
        {"/volume1.snap_3/x", "/volume1.snap_3", QVEL_VOLUME_PATH_INTERNAL},
        {"/volume1.snap_3", "/volume1.snap_3", QVEL_VOLUME_PATH_INTERNAL},
        {"/volume1.snap_", "/volume1", QVEL_VOLUME_PATH_INTERNAL},
        {"/volume2/share/a", "/volume2", QVEL_VOLUME_PATH_INTERNAL},
        {"/volume2", "/volume2", QVEL_VOLUME_PATH_INTERNAL},
        {"/volume12abc", "/volume12", QVEL_VOLUME_PATH_INTERNAL},
        {"/volume", nullptr, 0},
        {"/volumeGluster4/brick", "/volumeGluster4", QVEL_VOLUME_PATH_GLUSTER},
        {"/volumeX3/a", "/volumeX3", QVEL_VOLUME_PATH_X},
        {"/volumeUSB1/usbshare1-2/a/b", "/volumeUSB1/usbshare1-2", QVEL_VOLUME_PATH_USB},
        {"/volumeUSB1/usbshare1/a", "/volumeUSB1/usbshare1", QVEL_VOLUME_PATH_USB},
        {"/volumeUSB1/usbshareXYZ", "/volumeUSB1/usbshareXYZ", QVEL_VOLUME_PATH_USB},
        {"/volumeUSB1/usbshare1-", "/volumeUSB1/usbshare1-", QVEL_VOLUME_PATH_USB},
        {"/volumeUSB1/share", nullptr, 0},
        {"/volumeUSB1", nullptr, 0},
        {"/volumeSATA1/satashare2-3/x", "/volumeSATA1/satashare2-3", QVEL_VOLUME_PATH_SATA},
        {"/volumeSATA1/satashare/x", "/volumeSATA1/satashare", QVEL_VOLUME_PATH_SATA},
        {"/volumeSATA1/satashare1/a", nullptr, 0},
        {"/volumeSATA/satashare4-5/a", "/volumeSATA/satashare4-5", QVEL_VOLUME_PATH_SATA},
        {"/volumeSATA/satashareZ", "/volumeSATA/satashare", QVEL_VOLUME_PATH_SATA},
        {"/volumeSATA/other", nullptr, 0},
        {"/volume-1/a", nullptr, 0},
        {"/data", nullptr, 0},
    };
    for (const ShareCase &c : cases) {
        VOLUME_MOUNT_PATH mount = {"untouched", -7};
        // The return convention differs from QVELVolumePathParse: 0 is a match and -1 is none.
        int ret = QVELVolumeSharePathParse(c.path, &mount);
        if (c.mount == nullptr) {
            EXPECT_EQ(ret, -1) << c.path;
            continue;
        }
        ASSERT_EQ(ret, 0) << c.path;
        EXPECT_STREQ(mount.szMountPath, c.mount) << c.path;
        EXPECT_EQ(mount.pathKind, c.kind) << c.path;
    }
}

TEST(VolumeSharePathParse, LongComponentIsCutAt127) {
    std::string path = "/volumeUSB1/usbshare" + std::string(300, 'a') + "/x";
    VOLUME_MOUNT_PATH mount;
    ASSERT_EQ(QVELVolumeSharePathParse(path.c_str(), &mount), 0);
    // 127 characters and the terminator are kept. The fixed part "/volumeUSB1/usbshare" has 20, so
    // 107 of the 300 letters remain, and the cut is not an error.
    EXPECT_EQ(std::string(mount.szMountPath), path.substr(0, 127));
}

TEST(VolumeSharePathParse, NoMatchRecordsNothing) {
    // Puts the last error into a known state, so that the check after the unmatched path proves
    // nothing was recorded.
    QLIBCErrSetEx(ERR_SUCCESS, "none", 0);
    VOLUME_MOUNT_PATH mount;
    EXPECT_EQ(QVELVolumeSharePathParse("/data", &mount), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SUCCESS);
    EXPECT_EQ(QVELVolumeSharePathParse(nullptr, &mount), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// ---- volume table rows ----

struct RowCase {
    const char *line;
    // Whether a row is returned at all.
    bool valid;
    bool invalidEntry;  // ERR_INVALID_VOLUME_TABLE_ENTRY left behind
    // Expected fields of a valid row; left empty for rejected lines.
    VOLUME_TABLE_ROW row;
};

// A line needs exactly six columns: device, mount point, status, task, location and container
// type. The struct lists the container type before the location, the reverse of the text. Unknown
// status and task words fall back to 1 and an unknown container type to QVEL_VOLUME_CNR_OTHER, but
// an unknown location rejects the row.
TEST(VolumeTableRow, RowRules) {
    const RowCase cases[] = {
        {"/dev/md2 /volume1 normal none loc-internal cnr-internal\n", true, false,
         {"/dev/md2", "/volume1", 1, 1, QVEL_VOLUME_CNR_INTERNAL, QVEL_VOLUME_LOC_INTERNAL, nullptr}},
        {"/dev/md3\t/volume2  crashed building loc-eunit cnr-eunit", true, false,
         {"/dev/md3", "/volume2", 2, 2, QVEL_VOLUME_CNR_EUNIT, QVEL_VOLUME_LOC_EUNIT, nullptr}},
        {"/dev/sdq1 /volumeUSB1/usbshare1 ok idle loc-usb cnr-cross\n", true, false,
         {"/dev/sdq1", "/volumeUSB1/usbshare1", 1, 1, QVEL_VOLUME_CNR_CROSS, QVEL_VOLUME_LOC_USB, nullptr}},
        {"/dev/sdr1 /volumeSATA1/satashare x y loc-esata whatever\n", true, false,
         {"/dev/sdr1", "/volumeSATA1/satashare", 1, 1, QVEL_VOLUME_CNR_OTHER, QVEL_VOLUME_LOC_ESATA, nullptr}},
        {"/dev/md2 /volume1 normal none loc-internal\n", false, false, {}},
        {"/dev/md2 /volume1 normal none loc-internal cnr-internal extra\n", false, false, {}},
        {"\n", false, false, {}},
        {"/dev/md2 /volume1 normal none loc-moon cnr-internal\n", false, true, {}},
        {"/dev/md2 /volume1 normal none LOC-INTERNAL cnr-internal\n", false, true, {}},
    };
    // One token list serves all rows as working storage; the caller allocates it, passes its
    // address and frees it at the end.
    PQLIBSZLIST tokens = QLIBCSzListAlloc(0);
    ASSERT_NE(tokens, nullptr);
    for (const RowCase &c : cases) {
        // Clears the error of the previous row, which would otherwise be taken for one of this
        // row.
        QLIBCErrSetEx(ERR_SUCCESS, "none", 0);
        PVOLUME_TABLE_ROW row = qvel::volume::ParseTableRow(c.line, &tokens);
        EXPECT_EQ(row != nullptr, c.valid) << c.line;
        // A wrong number of columns is rejected without this error; an unknown location records
        // it.
        EXPECT_EQ(QLIBCErrGet() == ERR_INVALID_VOLUME_TABLE_ENTRY, c.invalidEntry) << c.line;
        if (row == nullptr) continue;
        EXPECT_STREQ(row->szDevPath, c.row.szDevPath);
        EXPECT_STREQ(row->szMountPoint, c.row.szMountPoint);
        EXPECT_EQ(row->status, c.row.status) << c.line;
        EXPECT_EQ(row->task, c.row.task) << c.line;
        EXPECT_EQ(row->containerType, c.row.containerType) << c.line;
        EXPECT_EQ(row->location, c.row.location) << c.line;
        // A parsed row is a list of one element, which is why the list function can free it.
        EXPECT_EQ(row->pNext, nullptr);
        QVELVolumeTableListFree(row);
    }
    EXPECT_EQ(qvel::volume::ParseTableRow(nullptr, &tokens), nullptr);
    QLIBCSzListFree(tokens);
}

TEST(VolumeTableRow, LongColumnsAreCut) {
    std::string dev(200, 'd'), mount = "/volume1" + std::string(200, 'm');
    std::string line = dev + " " + mount + " normal none loc-internal cnr-internal\n";
    PQLIBSZLIST tokens = QLIBCSzListAlloc(0);
    PVOLUME_TABLE_ROW row = qvel::volume::ParseTableRow(line.c_str(), &tokens);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row->szDevPath), dev.substr(0, 127));
    // "/volume1" takes 8 characters, so 119 of the 200 letters fit into the 127 that are kept.
    EXPECT_EQ(std::string(row->szMountPoint), mount.substr(0, 127));
    QVELVolumeTableListFree(row);
    QLIBCSzListFree(tokens);
}

TEST(VolumeTableKindFilter, KeepsRowsOfTheMask) {
    VOLUME_TABLE_ROW row = {};
    // Locations are single bits joined into a mask, which the filter receives through a pointer.
    unsigned int mask = QVEL_VOLUME_LOC_INTERNAL | QVEL_VOLUME_LOC_EUNIT;
    const std::pair<int, int> cases[] = {
        {QVEL_VOLUME_LOC_INTERNAL, QVEL_VOLUME_FILTER_KEEP},
        {QVEL_VOLUME_LOC_EUNIT, QVEL_VOLUME_FILTER_KEEP},
        {QVEL_VOLUME_LOC_USB, QVEL_VOLUME_FILTER_DROP},
        {QVEL_VOLUME_LOC_ESATA, QVEL_VOLUME_FILTER_DROP},
    };
    for (auto [location, verdict] : cases) {
        row.location = location;
        EXPECT_EQ(QVELVolumeTableKindFilter(&row, &mask), verdict) << location;
    }
    row.location = QVEL_VOLUME_LOC_INTERNAL;
    // Without a mask no location is wanted, so the row is dropped; a missing row aborts instead.
    EXPECT_EQ(QVELVolumeTableKindFilter(&row, nullptr), QVEL_VOLUME_FILTER_DROP);
    EXPECT_EQ(QVELVolumeTableKindFilter(nullptr, &mask), QVEL_VOLUME_FILTER_ABORT);
}

// ---- volume records ----

PVOLUME_INFO MakeList(std::initializer_list<int> numbers) {
    // tail holds the address of the link to fill next, so the first record needs no special case
    // and the list keeps the order of the numbers.
    PVOLUME_INFO head = nullptr, *tail = &head;
    for (int n : numbers) {
        // Zeroed memory leaves pNext null, which ends the list after the last record.
        auto *v = static_cast<PVOLUME_INFO>(std::calloc(1, sizeof(VOLUME_INFO)));
        v->volNum = n;
        // The path repeats the number, so the sort test can see whether a record's contents moved
        // together.
        std::snprintf(v->szMountPath, sizeof(v->szMountPath), "/volume%d", n);
        *tail = v;
        tail = &v->pNext;
    }
    return head;
}

std::vector<int> Numbers(PVOLUME_INFO p) {
    std::vector<int> out;
    for (; p != nullptr; p = p->pNext) out.push_back(p->volNum);
    return out;
}

TEST(VolumeInfoListSort, Ascending) {
    PVOLUME_INFO list = MakeList({5, 2, 9, 2, 1, 7});
    // The old head, 5, ends up in the middle of the list, so the returned pointer has to replace
    // it.
    list = QVELVolumeInfoListSort(list);
    EXPECT_EQ(Numbers(list), (std::vector<int>{1, 2, 2, 5, 7, 9}));
    for (PVOLUME_INFO p = list; p != nullptr; p = p->pNext)  // records move whole
        EXPECT_EQ(std::string(p->szMountPath), "/volume" + std::to_string(p->volNum));
    QVELVolumeInfoListFree(list);
    // An empty list is a null pointer, and both sorting and freeing have to accept it.
    EXPECT_EQ(QVELVolumeInfoListSort(nullptr), nullptr);
    QVELVolumeInfoListFree(nullptr);
}

TEST(VolumeInfoListFromPaths, NullListAddress) {
    EXPECT_EQ(QVELVolumeInfoListFromPaths(nullptr, nullptr, FALSE, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// ---- directories ----

class MkdirP : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/c2-mkdirp.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        // rm removes symbolic links themselves without following them, so the links made by the
        // tests do not lead the cleanup elsewhere.
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string P(const std::string &rel) const { return root_ + rel; }
    // ASSERT_GE may be used in void functions only, and its failure leaves this helper without
    // stopping the calling test.
    static void Touch(const std::string &path) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    }
    // lstat does not follow a final link, so a link to a directory is not taken for a directory.
    static bool IsDir(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Reports a dangling link as existing, because the link itself is what lstat sees.
    static bool Exists(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    // A path that cannot be examined gives 0, which differs from the modes the tests expect.
    static mode_t Mode(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    std::string root_;
};

// -1 means "not given" for the owner and the group, as it does for chown.
constexpr uid_t kNoUid = static_cast<uid_t>(-1);
constexpr gid_t kNoGid = static_cast<gid_t>(-1);
// Asks for the default mode, which the umask then reduces.
constexpr mode_t kNoMode = static_cast<mode_t>(-1);

TEST_F(MkdirP, ExactModeWhateverTheUmask) {
    // This umask would turn 0755 into 0700, so the expected modes show that the requested one is
    // applied in full.
    mode_t old = umask(077);
    // The position returned points into this string, so the path is kept in a variable that
    // outlives the call.
    std::string path = P("/a/b/c");
    const char *pos = nullptr;
    ASSERT_EQ(QVELFSMkdirP(path.c_str(), &pos, FALSE, kNoUid, kNoGid, 0755), 0);
    // After success the position is the end of the path, at its terminator.
    EXPECT_EQ(pos, path.c_str() + path.size());
    EXPECT_EQ(Mode(P("/a")), 0755u);
    EXPECT_EQ(Mode(P("/a/b/c")), 0755u);
    // umask returns the value it replaces, so this line checks that the function put 077 back and
    // also restores the test's own setting.
    EXPECT_EQ(umask(old), 077u);  // restored
}

TEST_F(MkdirP, DefaultModeFollowsTheUmask) {
    mode_t old = umask(027);
    // 0777 without the bits of 027 is 0750. The slash at the end of the path does no harm.
    ASSERT_EQ(QVELFSMkdirP(P("/x/y/").c_str(), nullptr, FALSE, kNoUid, kNoGid, kNoMode), 0);
    umask(old);
    EXPECT_EQ(Mode(P("/x/y")), 0750u);
}

TEST_F(MkdirP, ExistingDirectoriesAreFine) {
    ASSERT_EQ(mkdir(P("/a").c_str(), 0700), 0);
    // The doubled slash counts as one separator.
    ASSERT_EQ(QVELFSMkdirP(P("/a//b").c_str(), nullptr, FALSE, kNoUid, kNoGid, 0755), 0);
    EXPECT_EQ(Mode(P("/a")), 0700u);  // not touched
    EXPECT_TRUE(IsDir(P("/a/b")));
}

TEST_F(MkdirP, FileInTheMiddle) {
    ASSERT_EQ(mkdir(P("/a").c_str(), 0755), 0);
    Touch(P("/a/b"));
    std::string path = P("/a/b/c");
    const char *pos = nullptr;
    // Clears errno so that the value checked below has to come from this call.
    errno = 0;
    ASSERT_EQ(QVELFSMkdirP(path.c_str(), &pos, FALSE, kNoUid, kNoGid, 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(QLIBCErrGet(), ERR_DIRECTORY_NOT_EXISTS);
    // The position marks the end of the component that blocked the path, here the file b, and not
    // the end of the whole path.
    EXPECT_EQ(std::string(path.c_str(), pos), P("/a/b"));
    EXPECT_FALSE(IsDir(P("/a/b")));

    // TRUE allows the function to remove the file in the way and put a directory in its place.
    ASSERT_EQ(QVELFSMkdirP(path.c_str(), &pos, TRUE, kNoUid, kNoGid, 0755), 0);
    EXPECT_TRUE(IsDir(P("/a/b")));
    EXPECT_TRUE(IsDir(P("/a/b/c")));
}

TEST_F(MkdirP, FileAsLastComponent) {
    Touch(P("/f"));
    std::string path = P("/f");
    const char *pos = nullptr;
    errno = 0;
    ASSERT_EQ(QVELFSMkdirP(path.c_str(), &pos, FALSE, kNoUid, kNoGid, 0755), -1);
    // A file as the last component is reported as EEXIST and ERR_FILE_EXISTS, while one in the
    // middle gives ENOTDIR and ERR_DIRECTORY_NOT_EXISTS.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(QLIBCErrGet(), ERR_FILE_EXISTS);
    EXPECT_EQ(pos, path.c_str() + path.size());
}

TEST_F(MkdirP, NothingIsRemovedThroughALink) {
    // A link planted in the path leads into another tree; the file there stays.
    ASSERT_EQ(mkdir(P("/elsewhere").c_str(), 0755), 0);
    Touch(P("/elsewhere/victim"));
    ASSERT_EQ(symlink(P("/elsewhere").c_str(), P("/link").c_str()), 0);
    std::string path = P("/link/victim/sub");
    const char *pos = nullptr;
    // Removal is allowed by TRUE but still refused, because victim is reached through /link and
    // belongs to another tree.
    ASSERT_EQ(QVELFSMkdirP(path.c_str(), &pos, TRUE, kNoUid, kNoGid, 0755), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_DIRECTORY_NOT_EXISTS);
    // The path is reported as the caller wrote it, through the link, and not as the resolved one.
    EXPECT_EQ(std::string(path.c_str(), pos), P("/link/victim"));
    EXPECT_TRUE(Exists(P("/elsewhere/victim")));
    EXPECT_FALSE(IsDir(P("/elsewhere/victim")));

    // Creating below a link to a directory is no removal: it works.
    ASSERT_EQ(QVELFSMkdirP(P("/link/new/sub").c_str(), nullptr, TRUE, kNoUid, kNoGid, 0755), 0);
    EXPECT_TRUE(IsDir(P("/elsewhere/new/sub")));
}

TEST_F(MkdirP, ReplacedLinkIsTheLinkItself) {
    Touch(P("/target"));
    ASSERT_EQ(symlink(P("/target").c_str(), P("/d").c_str()), 0);
    ASSERT_EQ(symlink(P("/missing").c_str(), P("/dangling").c_str()), 0);

    // /d leads to a regular file, so it is treated like a file in the last place.
    EXPECT_EQ(QVELFSMkdirP(P("/d").c_str(), nullptr, FALSE, kNoUid, kNoGid, 0755), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_FILE_EXISTS);
    // A dangling link in the middle cannot be passed and fails like a file there.
    EXPECT_EQ(QVELFSMkdirP(P("/dangling/x").c_str(), nullptr, FALSE, kNoUid, kNoGid, 0755), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_DIRECTORY_NOT_EXISTS);

    ASSERT_EQ(QVELFSMkdirP(P("/d").c_str(), nullptr, TRUE, kNoUid, kNoGid, 0755), 0);
    ASSERT_EQ(QVELFSMkdirP(P("/dangling/x").c_str(), nullptr, TRUE, kNoUid, kNoGid, 0755), 0);
    EXPECT_TRUE(IsDir(P("/d")));
    EXPECT_TRUE(IsDir(P("/dangling/x")));
    // The link was replaced, not what it pointed to: the target file stays, and the missing target
    // is not created through the link.
    EXPECT_TRUE(Exists(P("/target")));
    EXPECT_FALSE(Exists(P("/missing")));
}

TEST_F(MkdirP, OwnerOfCreatedDirectories) {
    // Unlike a skip, this makes the test fail when it is not run as root.
    ASSERT_EQ(geteuid(), 0u) << "needs root to give directories away";
    ASSERT_EQ(mkdir(P("/a").c_str(), 0755), 0);
    // The ids are plain numbers that need no account on the system, and they differ from each
    // other so that swapped arguments would show.
    ASSERT_EQ(QVELFSMkdirP(P("/a/b/c").c_str(), nullptr, FALSE, 1234, 5678, 0755), 0);
    struct stat st;
    ASSERT_EQ(stat(P("/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);  // existed before: untouched
    ASSERT_EQ(stat(P("/a/b/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);

    // One id given: the other is the effective one.
    ASSERT_EQ(QVELFSMkdirP(P("/g/h").c_str(), nullptr, FALSE, kNoUid, 5678, 0755), 0);
    ASSERT_EQ(stat(P("/g/h").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_gid, 5678u);
}

TEST_F(MkdirP, BadArguments) {
    EXPECT_EQ(QVELFSMkdirP(nullptr, nullptr, FALSE, kNoUid, kNoGid, 0755), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    // Resets the error left by the null path, so the empty path has to record its own.
    QLIBCErrSetEx(ERR_SUCCESS, "none", 0);
    EXPECT_EQ(QVELFSMkdirP("", nullptr, FALSE, kNoUid, kNoGid, 0755), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(MkdirP, CreationFailureIsReported) {
    // A directory without write permission for anyone, and a process without the capability.
    ASSERT_EQ(mkdir(P("/ro").c_str(), 0555), 0);
    // Root ignores permission bits, so the attempt runs in a child that gives up its identity
    // while the parent stays root for the cleanup.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, since setgid is no longer permitted after setuid. Exit code 2
        // tells a failed switch from a wrong result, which is 1.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int ret = QVELFSMkdirP((root_ + "/ro/x").c_str(), nullptr, FALSE, kNoUid, kNoGid, 0755);
        // The error code lives in the child's memory, so it is checked there and passed on as the
        // exit code.
        _exit(ret == -1 && QLIBCErrGet() == ERR_MKDIR_FAILED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MkdirP, AvailSizeOfTheHoldingFileSystem) {
    struct statfs st;
    ASSERT_EQ(statfs(root_.c_str(), &st), 0);
    unsigned long long size = QVELFSGetFSAvailSize(root_.c_str());
    // The size is a number of blocks times the block size. An exact comparison would be unstable,
    // since other processes can use space between the two calls.
    EXPECT_EQ(size % st.f_bsize, 0u);
    EXPECT_GT(size, 0u);
    // Failure is reported as 0, which a caller cannot tell from a full file system.
    EXPECT_EQ(QVELFSGetFSAvailSize(P("/missing").c_str()), 0u);
    EXPECT_EQ(QVELFSGetFSAvailSize(nullptr), 0u);
}
}  // namespace
