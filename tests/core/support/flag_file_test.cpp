// Flag files in world-writable directories count only as root's own regular files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qvel/support/flag_file.hpp"
#include "support/temp_dir.hpp"

namespace {

// Gives each test a temporary directory of its own. Root is required because the tests hand files
// to user 1000, and a failed check in SetUp keeps the test body from running.
class FlagFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "needs root to own and chown files";
    }
    std::string P(const char *name) const { return dir_.File(name); }
    // Empties an existing file and sets owner and group to the same number. A failed assertion
    // here ends only this helper, not the calling test.
    void Touch(const std::string &path, uid_t owner = 0) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    }
    qvel::test::TempDir dir_{"flag_file_test"};
};

TEST_F(FlagFileTest, PresentOnlyForRootsRegularFile) {
    Touch(P("root"));
    Touch(P("user"), 1000);
    // The link leads to a file that would pass by itself, so a check that followed links would
    // wrongly accept it.
    ASSERT_EQ(symlink(P("root").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(mkdir(P("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);

    EXPECT_TRUE(qvel::RootFlagPresent(P("root").c_str()));
    EXPECT_FALSE(qvel::RootFlagPresent(P("user").c_str()));
    EXPECT_FALSE(qvel::RootFlagPresent(P("link").c_str()));
    EXPECT_FALSE(qvel::RootFlagPresent(P("dir").c_str()));
    EXPECT_FALSE(qvel::RootFlagPresent(P("fifo").c_str()));
    EXPECT_FALSE(qvel::RootFlagPresent(P("missing").c_str()));
    EXPECT_FALSE(qvel::RootFlagPresent(nullptr));
}

TEST_F(FlagFileTest, CreateMakesNewFileAndKeepsOwn) {
    EXPECT_TRUE(qvel::RootFlagCreate(P("new").c_str()));
    struct stat st;
    ASSERT_EQ(lstat(P("new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);

    Touch(P("old"));
    // Extends the empty file to five bytes, so that a truncation by the next call would show.
    ASSERT_EQ(truncate(P("old").c_str(), 5), 0);
    EXPECT_TRUE(qvel::RootFlagCreate(P("old").c_str()));
    ASSERT_EQ(stat(P("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5) << "an existing flag is not truncated";
}

TEST_F(FlagFileTest, CreateNeverFollowsALinkNorAdoptsAForeignFile) {
    ASSERT_EQ(symlink(P("target").c_str(), P("dangling").c_str()), 0);
    EXPECT_FALSE(qvel::RootFlagCreate(P("dangling").c_str()));
    // access follows the link, so it fails only as long as nothing has been created at the target.
    EXPECT_NE(access(P("target").c_str(), F_OK), 0) << "the link's target was created";

    Touch(P("user"), 1000);
    EXPECT_FALSE(qvel::RootFlagCreate(P("user").c_str()));
    // A missing parent directory must be reported as failure.
    EXPECT_FALSE(qvel::RootFlagCreate(P("nodir/flag").c_str()));
}

}  // namespace
