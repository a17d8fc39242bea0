// The safe rewrite against the failures that need mounts: a target that
// cannot be renamed over and a full file system; and the owner it keeps.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "qvel/support/raii.hpp"
#include "qvel/support/safe_rewrite.hpp"
#include "support/sandbox.hpp"

namespace {
using qvel::RewriteBody;
using qvel::RewriteStep;

// Lists the whole directory, so that a temporary file left behind shows under whatever name it was
// given.
std::set<std::string> Names(const std::string &dir) {
    std::set<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename());
    return out;
}

qvel::UniqueFile Open(const std::string &path) { return qvel::UniqueFile(std::fopen(path.c_str(), "r")); }

// Builds the callback that supplies the new content. The text is captured by copy, so the callback
// stays valid after the argument is gone. It asks for a commit without looking at the result of
// fputs, so a failed write has to be noticed by the rewrite itself.
auto Writes(const std::string &text) {
    return [text](FILE *out) {
        std::fputs(text.c_str(), out);
        return RewriteBody::kCommit;
    };
}

TEST(SafeRewriteMount, KeepsOwnerGroupAndSetIdMode) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::MakeDirs("/tmp/rw");
    sandbox::WriteFile("/tmp/rw/conf", "old\n");
    ASSERT_EQ(chown("/tmp/rw/conf", 1234, 5678), 0);
    // The mode is set after the owner because a change of owner can clear the set-id bits.
    ASSERT_EQ(chmod("/tmp/rw/conf", 06750), 0);
    auto in = Open("/tmp/rw/conf");
    auto r = qvel::SafeRewrite("/tmp/rw/conf", in.get(), Writes("new\n"));
    EXPECT_TRUE(r.ok());
    struct stat st;
    ASSERT_EQ(stat("/tmp/rw/conf", &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 06750u) << "set-id bits survive the change of owner";
    EXPECT_EQ(sandbox::ReadFile("/tmp/rw/conf"), "new\n");
}

TEST(SafeRewriteMount, RenameOntoMountPointFailsAndKeepsOriginal) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::MakeDirs("/tmp/rw");
    sandbox::WriteFile("/tmp/rw/conf", "old\n");
    // A file bind-mounted onto itself cannot be replaced by rename (EBUSY).
    ASSERT_EQ(mount("/tmp/rw/conf", "/tmp/rw/conf", nullptr, MS_BIND, nullptr), 0);
    auto in = Open("/tmp/rw/conf");
    auto r = qvel::SafeRewrite("/tmp/rw/conf", in.get(), Writes("new\n"));
    EXPECT_EQ(r.step, RewriteStep::kRename);
    EXPECT_EQ(r.error, EBUSY);
    EXPECT_EQ(qvel::RewriteErrorCode(r), ERR_RENAME_FAILED);
    EXPECT_EQ(sandbox::ReadFile("/tmp/rw/conf"), "old\n");
    // With conf as the only name left, the temporary file was removed after the failed rename.
    EXPECT_EQ(Names("/tmp/rw"), std::set<std::string>{"conf"});
    umount("/tmp/rw/conf");
}

TEST(SafeRewriteMount, FullFileSystemFailsAndKeepsOriginal) {
    ASSERT_TRUE(sandbox::Inside());
    sandbox::MakeDirs("/tmp/full");
    ASSERT_EQ(mount("tmpfs", "/tmp/full", "tmpfs", 0, "size=64k"), 0);
    sandbox::WriteFile("/tmp/full/conf", "old\n");
    {
        // Fill what is left.
        qvel::UniqueFile filler(std::fopen("/tmp/full/filler", "w"));
        ASSERT_TRUE(filler);
        std::string block(4096, 'f');
        // Each block is flushed at once, because the stream's buffer would otherwise hide the full
        // file system. The loop ends at the first write or flush that fails.
        while (std::fwrite(block.data(), 1, block.size(), filler.get()) == block.size() &&
               std::fflush(filler.get()) == 0) {
        }
    }
    auto in = Open("/tmp/full/conf");
    // 100000 bytes exceed the whole 64k file system, so the write cannot succeed even if the
    // filler left a little room.
    auto r = qvel::SafeRewrite("/tmp/full/conf", in.get(), Writes(std::string(100000, 'n')));
    EXPECT_EQ(r.step, RewriteStep::kWrite);
    EXPECT_EQ(r.error, ENOSPC);
    // The failure must come out as a write error although a read error code is passed in.
    EXPECT_EQ(qvel::RewriteErrorCode(r, ERR_READ_FAILED, true), ERR_WRITE_FAILED);
    EXPECT_EQ(sandbox::ReadFile("/tmp/full/conf"), "old\n");
    EXPECT_EQ(Names("/tmp/full"), (std::set<std::string>{"conf", "filler"}));
    // An open file keeps the file system busy, so the stream is closed before the unmount; the
    // filler was closed at the end of its block.
    in.reset();
    umount("/tmp/full");
}
}  // namespace
