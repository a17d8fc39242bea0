// The three files through which a run reports to the outside world.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "progress.hpp"
#include "updater/progress.h"

namespace {
constexpr int kLockRetries = 20;
constexpr useconds_t kLockPauseUs = 337;

// The files lie in world-writable /tmp and are written as root: never open
// them through a symbolic link, and give a new file a fixed mode.
qvel::UniqueFd OpenStatusFile(const char *path) {
    qvel::UniqueFd fd(open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return fd;
    fd.reset(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) fchmod(fd.get(), 0644);
    return fd;
}

bool TakeLock(int fd, bool retry) {
    for (int attempt = 0;; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (!retry || attempt == kLockRetries) return false;
        usleep(kLockPauseUs);
    }
}

bool WriteAll(int fd, const char *text, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

extern "C" int UPDTWriteStatusFile(const char *path, const char *text, int retry) {
    if (path == nullptr || text == nullptr) {
        QLOG_ERR("bad parameters");
        return -1;
    }
    qvel::UniqueFd fd = OpenStatusFile(path);
    if (!fd) return -1;
    if (!TakeLock(fd.get(), retry != 0)) return -2;
    // write(2) leaves nothing buffered, so the record is complete before the
    // lock is released.
    bool ok = WriteAll(fd.get(), text, std::strlen(text));
    flock(fd.get(), LOCK_UN);
    return ok ? 0 : -3;
}

namespace updt {
std::string FormatProgressRecord(char stage, int value) {
    if (value > 100) value = 100;
    char record[24];
    std::snprintf(record, sizeof record, "%c:%d:      ", stage, value);
    return record;
}
}  // namespace updt

extern "C" int UPDTSetProgress(char stage, int value) {
    try {
        return UPDTWriteStatusFile(UPDT_PROGRESS_FILE, updt::FormatProgressRecord(stage, value).c_str(), 1);
    } catch (...) {
        return -3;
    }
}

extern "C" int UPDTSetMessage(const char *key, const char *value) {
    if (key == nullptr || value == nullptr) {
        QLOG_ERR("bad parameters");
        return -1;
    }
    char pair[1024];
    std::snprintf(pair, sizeof pair, "%s=\"%s\"", key, value);
    return UPDTWriteStatusFile(UPDT_MESSAGE_FILE, pair, 1);
}

extern "C" void UPDTWriteUpdateLog(const char *text) {
    if (text == nullptr) return;
    try {
        char stamp[64] = "";
        std::time_t now = std::time(nullptr);
        std::tm local {};
        if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr) {
            if (std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local) == 0) stamp[0] = '\0';
        }
        std::string line = std::string(stamp) + '\t' + text;
        QLIBCErrorLogSet(UPDT_UPDATE_LOG, line.c_str());
    } catch (...) {
        // Out of memory: the milestone is not logged, as when the buffer
        // could not be had.
    }
}
