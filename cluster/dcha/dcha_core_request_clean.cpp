// Draining stale messages from the manager's queues, and the log line of a
// dropped message.
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

// Empties the manager's message queues of stale entries. DCHACleanAllMsgQueue turns the time code
// into a base message type, and CleanQueue opens one project's queue and receives without waiting,
// picking messages by type. The time code sits above the low 20 bits of the type, so picking by
// type is picking by time. Each message taken goes through Drop, which logs and counts it.
#define DCHA_SRC "dcha_core"
#include "dcha_core_request_internal.hpp"
#include "dcha_internal.hpp"

namespace {
// 43 bits: shifted left by 20, the largest code still fits a positive int64_t.
constexpr uint64_t kTimeCodeMask = 0x7FFFFFFFFFFull;
constexpr int64_t kTidSpan = 0x100000;
constexpr int kFirstProject = 1;
constexpr int kLastProject = 7;
constexpr useconds_t kPauseUs = 5000;

// One receive without waiting: 1 got one, 0 the queue has none, -1 error.
int ReceiveOne(int queue, DCHA_MSG *buf, long type) {
    for (;;) {
        // A negative type takes the lowest type up to its absolute value, a positive one that
        // exact type. A text longer than DCHA_MSG_TEXT_SIZE stays queued and ends as -1 (E2BIG).
        if (::msgrcv(queue, buf, DCHA_MSG_TEXT_SIZE, type, IPC_NOWAIT) >= 0) return 1;
        if (errno == EINTR) continue;
        return errno == ENOMSG || errno == EAGAIN ? 0 : -1;
    }
}

// The pause holds the caller 5 ms per message, so 200 messages take at least a second.
int Drop(int projectId, DCHA_MSG *buf, int *count) {
    logMsg(projectId, buf);
    ++*count;
    ::usleep(kPauseUs);
    return 0;
}

void CleanQueue(int projectId, int64_t base) {
    std::unique_ptr<DCHA_MSG> buf(new (std::nothrow) DCHA_MSG());
    if (!buf) {
        DCHA_ERR_AS("DCHACleanAllMsgQueue", "Failed to calloc");
        DCHA_ERR_AS("DCHACleanAllMsgQueue", "Clean msgqueue: %d Failed.", projectId);
        return;
    }
    // OpenQueue creates a missing queue, so a drain can leave a new, empty one behind.
    const int queue = qvel_dcha::OpenQueue(projectId, "DCHACleanAllMsgQueue");
    if (queue < 0) {
        DCHA_ERR_AS("DCHACleanAllMsgQueue", "Clean msgqueue: %d Failed.", projectId);
        return;
    }
    int count = 0;
    int rc = 0;
    if (DCHAGetMsgIdenticalID() >= base) {
        // Everything sent in or before the hour of the time code.
        while ((rc = ReceiveOne(queue, buf.get(), -static_cast<long>(base + kTidSpan))) == 1) Drop(projectId, buf.get(), &count);
    } else {
        // Here older messages stay: each pass asks for one exact type and takes at most one
        // message. An empty result (0) goes on to the next tid, an error ends the scan.
        for (int64_t tid = 0; tid < kTidSpan && rc >= 0; ++tid) {
            rc = ReceiveOne(queue, buf.get(), static_cast<long>(base | tid));
            if (rc == 1) Drop(projectId, buf.get(), &count);
        }
    }
    if (rc < 0) {
        DCHA_ERR_AS("DCHACleanAllMsgQueue", "Failed to receive message from message queue: %s", std::strerror(errno));
        DCHA_ERR_AS("DCHACleanAllMsgQueue", "Clean msgqueue: %d Failed.", projectId);
        return;
    }
    if (count > 0) DCHA_ERR_AS("DCHACleanAllMsgQueue", "Clean %d msgs on queue %d", count, projectId);
}
}  // namespace

extern "C" void logMsg(int projectId, const DCHA_MSG *msg) {
    if (msg == nullptr) return;
    const time_t sent = static_cast<time_t>(msg->sendTime);
    // Zeroed so that a failing localtime_r prints zeros instead of stack contents.
    struct tm tm {};
    ::localtime_r(&sent, &tm);
    // The name field is not terminated when all 64 bytes are used.
    DCHA_ERR("DROP MSG IN QUEUE(%d), Process: %.*s, pid: %ld, cmd: %d time: %d:%2d:%2d:%2d(d,h,m,s)", projectId,
             static_cast<int>(sizeof msg->procName), msg->procName, static_cast<long>(msg->mtype & 0xFFFFF), msg->cmd,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

extern "C" int DCHACleanAllMsgQueue(uint64_t timeCode) {
    if (timeCode > kTimeCodeMask) {
        DCHA_ERR("Bad paramter, %ld", static_cast<long>(timeCode));
        return -1;
    }
    // Time code 5 gives base 0x500000, and its types run to 0x5FFFFF.
    const int64_t base = static_cast<int64_t>(timeCode << 20);
    // A queue that fails is logged and skipped; the result is still 0.
    for (int project = kFirstProject; project <= kLastProject; ++project) CleanQueue(project, base);
    return 0;
}
