/*
 * Runs SafeRewrite on real files in a temporary directory and checks that the target ends up with
 * its old text or the complete new text, and that no temporary stays behind. A body callback
 * writes to the temporary, which is renamed over the target when the body returns kCommit. The
 * result carries the step that ended the work, and RewriteErrorCode turns it into a library error.
 * Leftovers show up in the directory listing, which must name just the files a test made.
 */
#include "qvel/support/safe_rewrite.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "qvel/support/raii.hpp"
#include "support/temp_dir.hpp"

namespace {
using qvel::RewriteBody;
using qvel::RewriteStep;

// Each test gets a fresh directory, in which path_ names a file that does not exist until Write
// runs. tmp_ is declared ahead of dir_ and path_ because members are initialized in declaration
// order and both are computed from it.
class SafeRewriteTest : public ::testing::Test {
protected:
    void Write(const std::string &content) { qvel::test::WriteFile(path_, content); }
    std::string Read() const { return qvel::test::ReadFile(path_); }
    std::set<std::string> Names() const { return tmp_.Names(); }
    qvel::UniqueFile Open() const { return qvel::UniqueFile(std::fopen(path_.c_str(), "r")); }

    qvel::test::TempDir tmp_{"qvel-rewrite-test"};
    std::string dir_ = tmp_.path(), path_ = tmp_.File("conf");
};

TEST_F(SafeRewriteTest, CommitReplacesAndKeepsMode) {
    Write("old\n");
    // Neither a usual umask nor the 0600 of mkstemp would produce this mode with its set-group-ID
    // bit, so finding it again means it was carried over.
    ASSERT_EQ(chmod(path_.c_str(), 02751), 0);
    struct stat before;
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    auto in = Open();
    auto r = qvel::SafeRewrite(path_.c_str(), in.get(), [](FILE *out) {
        std::fputs("new\n", out);
        return RewriteBody::kCommit;
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(Read(), "new\n");
    struct stat after;
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 02751u);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by rename, not written in place";
    EXPECT_EQ(Names(), std::set<std::string>{"conf"});
}

TEST_F(SafeRewriteTest, TemporaryLiesBesideTheFileWithItsName) {
    Write("old\n");
    auto in = Open();
    std::set<std::string> during;
    auto r = qvel::SafeRewrite(path_.c_str(), in.get(), [&](FILE *) {
        // Listed from inside the body, while the target and its temporary both exist.
        during = Names();
        return RewriteBody::kCommit;
    });
    EXPECT_TRUE(r.ok());
    ASSERT_EQ(during.size(), 2u);
    during.erase("conf");
    const std::string tmp = *during.begin();
    EXPECT_EQ(tmp.rfind("conf.", 0), 0u);
    EXPECT_EQ(tmp.size(), std::string("conf.XXXXXX").size());
}

// Every way the body can end without committing leaves the file and no temporary.
TEST_F(SafeRewriteTest, BodyOutcomesOtherThanCommit) {
    struct {
        RewriteBody body;
        RewriteStep step;
        QVELERR code;
    } cases[] = {
        {RewriteBody::kDiscard, RewriteStep::kDiscarded, ERR_SUCCESS},
        {RewriteBody::kReadError, RewriteStep::kRead, ERR_READ_FAILED},
        {RewriteBody::kWriteError, RewriteStep::kWrite, ERR_WRITE_FAILED},
        {RewriteBody::kFailed, RewriteStep::kBody, ERR_SUCCESS},
    };
    for (const auto &c : cases) {
        Write("old\n");
        auto in = Open();
        auto r = qvel::SafeRewrite(path_.c_str(), in.get(), [&](FILE *out) {
            std::fputs("partial", out);
            return c.body;
        });
        EXPECT_EQ(r.step, c.step);
        // kDiscarded and kBody both map to ERR_SUCCESS, so a caller has to tell them apart by
        // step. The second argument is the code reported for a read failure.
        EXPECT_EQ(qvel::RewriteErrorCode(r, ERR_READ_FAILED), c.code);
        EXPECT_EQ(Read(), "old\n");
        EXPECT_EQ(Names(), std::set<std::string>{"conf"});
    }
}

TEST_F(SafeRewriteTest, ExceptionFromBodyRemovesTemporary) {
    Write("old\n");
    auto in = Open();
    EXPECT_THROW(qvel::SafeRewrite(path_.c_str(), in.get(),
                                   [](FILE *) -> RewriteBody { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(Read(), "old\n");
    EXPECT_EQ(Names(), std::set<std::string>{"conf"});
}

TEST_F(SafeRewriteTest, NewFileGetsTheGivenOwnerAndMode) {
    // No file exists yet to take attributes from. The process's own ids are used because giving a
    // file to another user needs privileges.
    auto r = qvel::SafeRewrite(path_.c_str(), qvel::RewriteOwner{getuid(), getgid(), 0644}, [](FILE *out) {
        std::fputs("k=v\n", out);
        return RewriteBody::kCommit;
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(Read(), "k=v\n");
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SafeRewriteTest, DirectoryLongPathAndRenameFailure) {
    auto commit = [](FILE *) { return RewriteBody::kCommit; };
    qvel::UniqueFile d(std::fopen(dir_.c_str(), "r"));
    ASSERT_TRUE(d);
    auto r = qvel::SafeRewrite(dir_.c_str(), d.get(), commit);
    EXPECT_EQ(r.step, RewriteStep::kIsDirectory);
    EXPECT_EQ(qvel::RewriteErrorCode(r), ERR_OPEN_FAILED);

    Write("old\n");
    auto in = Open();
    // The slash and the name bring the path to 4089 characters whatever the length of dir_; the
    // seven-character suffix makes 4096, one more than PATH_MAX allows beside the terminator.
    std::string tooLong = dir_ + "/" + std::string(4095 - dir_.size() - 7, 'x');  // 4096 with ".XXXXXX"
    r = qvel::SafeRewrite(tooLong.c_str(), in.get(), commit);
    EXPECT_EQ(r.step, RewriteStep::kTempCreate);
    EXPECT_EQ(qvel::RewriteErrorCode(r), ERR_OPEN_FAILED);

    // A non-empty directory cannot be renamed over.
    std::string busy = dir_ + "/busy";
    ASSERT_EQ(mkdir(busy.c_str(), 0755), 0);
    std::ofstream(busy + "/x") << "x";
    // The stream is open on conf, a regular file, so the directory check passes and the failure
    // comes from the rename itself. The listing below then shows that the temporary was removed.
    r = qvel::SafeRewrite(busy.c_str(), in.get(), commit);
    EXPECT_EQ(r.step, RewriteStep::kRename);
    EXPECT_EQ(qvel::RewriteErrorCode(r), ERR_RENAME_FAILED);
    EXPECT_EQ(Names(), (std::set<std::string>{"busy", "conf"}));
    EXPECT_EQ(Read(), "old\n");
}

TEST(RewriteErrorCode, QuotaOnlyWhenAsked) {
    qvel::RewriteResult r{RewriteStep::kWrite, EDQUOT};
    EXPECT_EQ(qvel::RewriteErrorCode(r), ERR_WRITE_FAILED);
    EXPECT_EQ(qvel::RewriteErrorCode(r, ERR_READ_FAILED, true), ERR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(qvel::RewriteErrorCode({RewriteStep::kWrite, ENOSPC}, ERR_READ_FAILED, true), ERR_WRITE_FAILED);
    EXPECT_EQ(qvel::RewriteErrorCode({RewriteStep::kStat, EIO}), ERR_STAT_FAILED);
}
}  // namespace
