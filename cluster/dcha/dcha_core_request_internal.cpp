#include "dcha_core_request_internal.hpp"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "qvel/support/raii.hpp"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace qvel_dcha {
namespace {
// The key ftok gives for the file, taken from the descriptor we checked, so
// that nothing swapped in at the name after the check can choose the queue.
bool SafeKey(int projectId, const char *fn, key_t *key) {
    qvel::UniqueFd fd(::open(kQueueKeyFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        DCHA_ERR_AS(fn, "Cannot open message queue key file %s: %s", kQueueKeyFile, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != 0) {
        DCHA_ERR_AS(fn, "Message queue key file %s is not a root-owned regular file", kQueueKeyFile);
        return false;
    }
    *key = static_cast<key_t>((st.st_ino & 0xffff) | ((st.st_dev & 0xff) << 16) |
                              ((static_cast<unsigned>(projectId) & 0xffu) << 24));
    return true;
}
}  // namespace

int OpenQueue(int projectId, const char *fn) {
    key_t key;
    if (!SafeKey(projectId, fn, &key)) {
        DCHA_ERR_AS(fn, "Failed to get key (%d)", projectId);
        return -1;
    }
    int id = ::msgget(key, IPC_CREAT | 0600);
    if (id < 0) {
        DCHA_ERR_AS(fn, "Failed to get message queue: %s", std::strerror(errno));
        return -1;
    }
    return id;
}
}  // namespace qvel_dcha
