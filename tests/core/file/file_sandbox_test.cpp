// The key/value and section writers on real failures (a target that cannot be
// renamed over, a full file system), the owner and mode they keep, and the
// log lines they write.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/szhash.h"
#include "qvel/support/raii.hpp"
#include "support/sandbox.hpp"

namespace {
// Returns the bare entry names as a set, so directory order does not matter. Comparing it with the
// expected names reveals any temporary file a failed writer leaves behind.
std::set<std::string> Names(const std::string &dir) {
    std::set<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename());
    return out;
}

// Builds a hash from the pairs; the caller frees it. The address of h is passed because adding a
// value may move the hash.
PQLIBSZHASH Hash(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    PQLIBSZHASH h = QLIBCSzHashAlloc(0);
    for (const auto &[k, v] : pairs) QLIBCSzHashSetValue(&h, k, v);
    return h;
}

// Holds something for each writer to change: the key k, the substring "old" and the section s with
// its key x.
const char *const kContent = "a=1\nk=old\n[s]\nx=1\n";

// Each writer that replaces the file through the safe rewrite, with the
// value that makes it change something.
struct Writer {
    // Appears in failure messages and lets the full-disk test pick out RemoveKey.
    const char *name;
    // Returns the writer's own result: 1 after a change, -1 on failure. RemoveKey ignores the
    // value.
    std::function<int(const char *path, const std::string &value)> run;
};

const Writer kWriters[] = {
    {"SetKeyValue", [](const char *p, const std::string &v) { return QLIBCFileSetKeyValue(p, "k", v.c_str(), nullptr); }},
    {"SetKeys",
     [](const char *p, const std::string &v) {
         PQLIBSZHASH h = Hash({{"k", v.c_str()}});
         int r = QLIBCFileSetKeys(p, h, nullptr, nullptr);
         QLIBCSzHashFree(h);
         return r;
     }},
    {"RemoveKey", [](const char *p, const std::string &) { return QLIBCFileRemoveKey(p, "k"); }},
    {"ReplaceSubStr", [](const char *p, const std::string &v) { return QLIBCFileReplaceSubStr(p, "old", v.c_str()); }},
    {"SetSection",
     [](const char *p, const std::string &v) {
         PQLIBSZHASH h = Hash({{"x", v.c_str()}});
         int r = QLIBCFileSetSection(p, "s", nullptr, h, nullptr);
         QLIBCSzHashFree(h);
         return r;
     }},
};

TEST(FileWritersSandbox, KeepOwnerAndMode) {
    // The tests change owners, mount file systems and use fixed paths under /tmp, so they stop
    // here unless they run in the sandbox.
    ASSERT_TRUE(sandbox::Inside());
    for (const Writer &w : kWriters) {
        sandbox::MakeDirs("/tmp/kv");
        sandbox::WriteFile("/tmp/kv/conf", kContent);
        // Ids that a newly created file would not get by itself. A rewrite through a new file
        // passes only if it carries over the owner, group and mode.
        ASSERT_EQ(chown("/tmp/kv/conf", 1234, 5678), 0);
        ASSERT_EQ(chmod("/tmp/kv/conf", 0640), 0);
        EXPECT_EQ(w.run("/tmp/kv/conf", "new"), 1) << w.name;
        struct stat st;
        ASSERT_EQ(stat("/tmp/kv/conf", &st), 0);
        EXPECT_EQ(st.st_uid, 1234u) << w.name;
        EXPECT_EQ(st.st_gid, 5678u) << w.name;
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << w.name;
        // Confirms that the file was really rewritten; otherwise an unchanged file would pass the
        // owner and mode checks trivially.
        EXPECT_NE(sandbox::ReadFile("/tmp/kv/conf"), kContent) << w.name;
        sandbox::RemoveAll("/tmp/kv");
    }
}

TEST(FileWritersSandbox, FailedRenameLeavesTheFile) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::MakeDirs("/tmp/kv");
    sandbox::WriteFile("/tmp/kv/conf", kContent);
    // Binding the file onto itself turns it into a mount point. Its content stays readable, but a
    // rename over it fails with EBUSY, number 16 in the log line checked below.
    ASSERT_EQ(mount("/tmp/kv/conf", "/tmp/kv/conf", nullptr, MS_BIND, nullptr), 0);
    sandbox::ClearSyslog();
    for (const Writer &w : kWriters) {
        QLIBCErrSetEx(ERR_SUCCESS, nullptr, 0);
        EXPECT_EQ(w.run("/tmp/kv/conf", "new"), -1) << w.name;
        EXPECT_EQ(QLIBCErrGet(), ERR_RENAME_FAILED) << w.name;
        EXPECT_EQ(sandbox::ReadFile("/tmp/kv/conf"), kContent) << w.name;
        // Only the target may remain, so the writer has to remove its temporary file after the
        // failed rename.
        EXPECT_EQ(Names("/tmp/kv"), std::set<std::string>{"conf"}) << w.name;
    }
    EXPECT_TRUE(sandbox::SyslogContains("file set keys rename fail 16 [Device or resource busy]"));
    umount("/tmp/kv/conf");
}

// Gives each test a tmpfs of 64 KiB that has no room left. The configuration file is written
// first, while there is still space, and the filler then takes the rest.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/tmp/full");
        ASSERT_EQ(mount("tmpfs", "/tmp/full", "tmpfs", 0, "size=64k"), 0);
        sandbox::WriteFile("/tmp/full/conf", kContent);
        qvel::UniqueFile filler(std::fopen("/tmp/full/filler", "w"));
        ASSERT_TRUE(filler);
        std::string block(1024, 'f');
        // fwrite may only fill the stdio buffer, so the flush is what brings the lack of space to
        // light. The loop ends at the first short write or failed flush.
        while (std::fwrite(block.data(), 1, block.size(), filler.get()) == block.size() &&
               std::fflush(filler.get()) == 0) {
        }
    }
    // Drops the whole file system, so the next test starts from a new one. The filler was closed
    // when SetUp returned; an open file would keep the mount busy.
    void TearDown() override { umount("/tmp/full"); }
};

TEST_F(FullDisk, RewritersFailWithWriteFailedAndKeepTheFile) {
    // Larger than the whole 65536-byte file system, so the write cannot succeed however little
    // space the filler left.
    const std::string big(200000, 'n');
    for (const Writer &w : kWriters) {
        if (std::string(w.name) == "RemoveKey") continue;  // shrinks the file
        QLIBCErrSetEx(ERR_SUCCESS, nullptr, 0);
        EXPECT_EQ(w.run("/tmp/full/conf", big), -1) << w.name;
        EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED) << w.name;
        EXPECT_EQ(sandbox::ReadFile("/tmp/full/conf"), kContent) << w.name;
        EXPECT_EQ(Names("/tmp/full"), (std::set<std::string>{"conf", "filler"})) << w.name;
    }
}

TEST_F(FullDisk, AddSectionLeavesNoHalfSection) {
    // The temporary string is gone after this statement, so the test relies on the hash keeping
    // its own copy. The expected content equals kContent exactly, so neither the section header
    // nor part of the value may stay in the file.
    PQLIBSZHASH h = Hash({{"big", std::string(200000, 'n').c_str()}});
    EXPECT_EQ(QLIBCFileAddSection("/tmp/full/conf", "new", h, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED);
    EXPECT_EQ(sandbox::ReadFile("/tmp/full/conf"), kContent);
    QLIBCSzHashFree(h);
}

TEST_F(FullDisk, NewFileIsNotLeftHalfWritten) {
    std::string big(200000, 'n');
    EXPECT_EQ(QLIBCFileSetKeyValue("/tmp/full/new", "k", big.c_str(), nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED);
    // The file did not exist before the call, so after a failed write it must be removed and not
    // left empty or cut short.
    EXPECT_FALSE(sandbox::Exists("/tmp/full/new"));
}

TEST(FileLogSandbox, CheckKeyValueLogsReadFailureAtDebug) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::ClearSyslog();
    // The fallback is TRUE, yet the answer is false: a file that cannot be read is a failure and
    // not an absent key.
    EXPECT_FALSE(QLIBCFileCheckKeyValue("/tmp/missing.conf", "support_x", "yes", TRUE));
    bool seen = false;
    for (const auto &rec : sandbox::SyslogRecords()) {
        // The text is matched only up to the colon before the source line number, so edits to that
        // source file do not break the test.
        if (rec.message.find("QLIBCFileGetKeyValue(support_x) failed [0x0900 file_get_key_value.cpp:") ==
            std::string::npos)
            continue;
        seen = true;
        EXPECT_EQ(rec.level(), LOG_DEBUG);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(rec.message.rfind("file_check_key_value.cpp:", 0), 0u) << rec.message;
    }
    EXPECT_TRUE(seen);
}

TEST(FileLogSandbox, TouchLogsFailedOpen) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::ClearSyslog();
    EXPECT_EQ(QLIBCFileTouch("/tmp/no/such/marker"), -1);
    EXPECT_TRUE(sandbox::SyslogContains("file exist: /tmp/no/such/marker, errno=No such file or directory"));
    EXPECT_EQ(QLIBCFileTouch(nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("file_touch.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains(" Bad parameters"));
}
}  // namespace
