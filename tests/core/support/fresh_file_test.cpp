/*
 * Checks that creating a fresh file leaves an empty regular file with the requested mode,
 * replacing an old file or a link of that name, and that a directory or a null name is refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qvel/support/fresh_file.hpp"
#include "support/temp_dir.hpp"

namespace {
class FreshFile : public ::testing::Test {
protected:
    std::string Path(const char *name) const { return dir_.File(name); }
    qvel::test::TempDir dir_{"freshfile"};
};

TEST_F(FreshFile, PlantedLinkIsReplacedAndItsTargetUntouched) {
    std::string victim = Path("victim"), name = Path("scratch");
    int fd = open(victim.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(write(fd, "keep", 4), 0);
    close(fd);
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);

    ASSERT_TRUE(qvel::CreateFreshFile(name.c_str(), 0640));
    struct stat st {};
    // lstat looks at the name itself, so a link still in place would fail the next check.
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
}

TEST_F(FreshFile, OldContentIsGoneAndDirectoryIsRefused) {
    std::string name = Path("scratch");
    int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(write(fd, "stale", 5), 0);
    close(fd);
    // This mask would reduce 0644 to 0600, so the mode check below shows that the result does not
    // depend on the umask. The mask belongs to the whole process and is put back at once.
    mode_t old = umask(077);
    EXPECT_TRUE(qvel::CreateFreshFile(name.c_str()));
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    std::string sub = Path("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    EXPECT_FALSE(qvel::CreateFreshFile(sub.c_str()));
    EXPECT_FALSE(qvel::CreateFreshFile(nullptr));
}
}  // namespace
