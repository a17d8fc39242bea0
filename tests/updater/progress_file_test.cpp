// The status-file writer on paths of a private temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/lock_holder.hpp"
#include "support/temp_dir.hpp"
#include "updater/progress.h"

namespace {
using qvel::test::ReadFile;

// Each test gets its own directory, and path_ names a file that does not exist until a test
// creates it. tmp_ must stay declared first, because dir_ and path_ are initialised from it.
class UpdtStatusFile : public ::testing::Test {
protected:
    qvel::test::TempDir tmp_{"updt-status"};
    std::string dir_ = tmp_.path(), path_ = tmp_.File("update.progress");
};

TEST_F(UpdtStatusFile, OverwritesFromTheStartWithoutTruncating) {
    ASSERT_EQ(UPDTWriteStatusFile(path_.c_str(), "P:100:      ", 1), 0);
    ASSERT_EQ(UPDTWriteStatusFile(path_.c_str(), "C:0:      ", 1), 0);
    // The first record has 12 characters and the second 10, so the last two blanks of the old one
    // remain: "C:0:" is followed by eight blanks instead of six.
    EXPECT_EQ(ReadFile(path_), "C:0:        ");
}

TEST_F(UpdtStatusFile, CreatesAMissingFileWithAFixedMode) {
    // With this umask a plain create with 0644 would end as 0600, so the check below proves that
    // the mode does not depend on the caller. The old mask returns before the first assertion,
    // which could leave the test early.
    mode_t old = umask(077);
    int ret = UPDTWriteStatusFile(path_.c_str(), "A:10:      ", 0);
    umask(old);
    ASSERT_EQ(ret, 0);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile(path_), "A:10:      ");
}

TEST_F(UpdtStatusFile, NeverWritesThroughASymbolicLink) {
    std::string target = dir_ + "/target";
    { std::ofstream(target) << "precious"; }
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    // The link itself makes the call fail with -1, although its target exists and could be
    // written.
    EXPECT_EQ(UPDTWriteStatusFile(path_.c_str(), "A:-21:      ", 1), -1);
    EXPECT_EQ(ReadFile(target), "precious");

    // A dangling link does not create its target either.
    std::string dangling = dir_ + "/dangling";
    std::string missing = dir_ + "/missing";
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
    EXPECT_EQ(UPDTWriteStatusFile(dangling.c_str(), "A:-21:      ", 1), -1);
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST_F(UpdtStatusFile, UnopenablePathIsMinusOne) {
    EXPECT_EQ(UPDTWriteStatusFile((dir_ + "/no/such/dir").c_str(), "x", 0), -1);
}

TEST_F(UpdtStatusFile, LockHeldByAnotherProcessWithoutRetryIsMinusTwo) {
    ASSERT_EQ(UPDTWriteStatusFile(path_.c_str(), "A:10:      ", 0), 0);
    qvel::test::LockHolder holder(path_);
    ASSERT_TRUE(holder.locked());
    // The last argument 0 asks for no retry. A held lock gives -2, distinct from the -1 of a path
    // that cannot be opened, and the old record stays whole.
    EXPECT_EQ(UPDTWriteStatusFile(path_.c_str(), "P:0:      ", 0), -2);
    EXPECT_EQ(ReadFile(path_), "A:10:      ");
    holder.Release();
    EXPECT_EQ(UPDTWriteStatusFile(path_.c_str(), "P:0:      ", 0), 0);
    // The old record had 11 characters and the new one has 10, so one old blank is left behind it.
    EXPECT_EQ(ReadFile(path_), "P:0:       ");
}

TEST_F(UpdtStatusFile, NullArgumentsFail) {
    EXPECT_EQ(UPDTWriteStatusFile(nullptr, "x", 0), -1);
    EXPECT_EQ(UPDTWriteStatusFile(path_.c_str(), nullptr, 0), -1);
}
}  // namespace
