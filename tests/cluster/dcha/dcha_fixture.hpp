// Common set-up of the dual-controller client tests: the manager's directory,
// a status file and configuration, and helpers over the captured syslog.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "qvel/dcha.h"
#include "support/sandbox.hpp"

namespace dcha_test {
inline constexpr char kStatus[] = "/tmp/dcha/ha.status";
inline constexpr char kConf[] = "/usr/qvel/etc/qveldcha/ha.conf";
inline constexpr char kCache[] = "/tmp/dcha/ha.info.cache";

class DchaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/tmp/dcha/ui");
        sandbox::ClearSyslog();
        sandbox::ClearSleeps();
    }
    // Lines whose message contains text.
    static int CountLogs(const std::string &text) {
        int n = 0;
        for (const auto &m : sandbox::SyslogMessages())
            if (m.find(text) != std::string::npos) ++n;
        return n;
    }
    // Level of the first line that contains text, -1 when there is none.
    static int LevelOf(const std::string &text) {
        for (const auto &r : sandbox::SyslogRecords())
            if (r.message.find(text) != std::string::npos) return r.level();
        return -1;
    }
    static void SetRole(int role) {
        sandbox::WriteFile(kStatus, "local_role=\"" + std::to_string(role) + "\"\n");
    }
};

// A lock held by "another process": a separate open of the file, which flock
// treats as another owner.
class ForeignLock {
public:
    explicit ForeignLock(const char *path) : fd_(::open(path, O_RDWR | O_CREAT, 0644)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~ForeignLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignLock(const ForeignLock &) = delete;
    ForeignLock &operator=(const ForeignLock &) = delete;

private:
    int fd_;
};

inline bool IsLocked(const char *path) {
    int fd = ::open(path, O_RDWR);
    if (fd < 0) return false;
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}
}  // namespace dcha_test
