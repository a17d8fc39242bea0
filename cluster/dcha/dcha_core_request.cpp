// Requests to the dual-controller manager over its two message queues. The
// message type names the sending thread and the hour it sent in, so every
// thread picks its own answers; send time and command confirm the match.
#include <fcntl.h>
#include <sys/msg.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "qvel/conf.h"
#include "qvel/support/raii.hpp"

#define DCHA_SRC "dcha_core"
#include "dcha_core_request_internal.hpp"
#include "dcha_internal.hpp"

namespace {
// 43 bits: shifted left by 20 they fill bits 20 to 62, which keeps the message type's sign bit
// clear. msgsnd needs a positive type, and msgrcv matches a positive type exactly.
constexpr uint64_t kTimeCodeMask = 0x7FFFFFFFFFFull;
constexpr long kMaxTid = 0x100000;
constexpr int kFailbackCmd = 40;
constexpr int64_t kDefaultTimeout = 15;

void FillProcessName(DCHA_MSG *msg) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/cmdline", static_cast<long>(::getpid()));
    qvel::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return;
    ssize_t n;
    do {
        // The kernel separates arguments in cmdline with NUL bytes, so as a string this reads as
        // the first argument. A failure here does not stop the request.
        n = ::read(fd.get(), msg->procName, sizeof msg->procName);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) DCHA_ERR_AS("DCHASendReqToMgr", "Get process name fialed");
}

// Tells the manager which grouped request went unanswered, so that it can
// give the group's state back.
void FailbackTimeoutCommand(const DCHA_MSG &sent) {
    DCHA_FAILBACK_INFO info {};
    info.cmd = sent.cmd;
    info.mtype = sent.mtype;
    info.sendTime = sent.sendTime;
    info.three = 3;
    DCHA_REQ fb {};
    fb.cmd = kFailbackCmd;
    fb.data = &info;
    fb.dataSize = sizeof info;
    if (DCHASendReqToMgr(&fb) != 0) {
        DCHA_ERR_AS("DCHAFailbackTimeoutCommand", "Failed to send msg to queue");
        DCHA_ERR_AS("DCHASendReqToMgr", "Failed to failback timeout command");
    }
}

// Returns 0 when the request was queued or answered with a nonzero result, -1 on a local failure,
// -2 when the answer is oversized or its result is zero, and -3 when no answer came in time.
int SendAndAwait(DCHA_REQ *req) {
    std::unique_ptr<DCHA_MSG> msg(new (std::nothrow) DCHA_MSG());
    std::unique_ptr<DCHA_MSG> ans(new (std::nothrow) DCHA_MSG());
    if (!msg || !ans) {
        DCHA_ERR_AS("DCHASendReqToMgr", "Failed to calloc");
        return -1;
    }
    const int reqQueue = qvel_dcha::OpenQueue(qvel_dcha::kRequestQueue, "DCHASendReqToMgr");
    if (reqQueue < 0) return -1;

    // Computed once and reused for receiving, since the hour part may change during the wait. If
    // the ID is -1, msgsnd rejects it as an invalid type.
    msg->mtype = DCHAGetMsgIdenticalID();
    msg->one = 1;
    msg->wantReply = req->wantReply;
    if (DCHAGetOriginalSerial(msg->szSn, sizeof msg->szSn) != 0 || msg->szSn[0] == '\0') {
        DCHA_ERR_AS("DCHASendReqToMgr", "Failed to get sn");
        return -1;
    }
    msg->cmd = req->cmd;
    if (req->data != nullptr) {
        // Relies on DCHASendReqToMgr having checked dataSize against DCHA_REQ_DATA_MAX.
        std::memcpy(msg->data, req->data, req->dataSize);
        msg->dataSize = req->dataSize;
    }
    FillProcessName(msg.get());
    msg->sendTime = static_cast<int64_t>(std::time(nullptr));

    // With IPC_NOWAIT a full queue fails at once instead of blocking the caller.
    if (::msgsnd(reqQueue, msg.get(), DCHA_MSG_TEXT_SIZE, IPC_NOWAIT) != 0) {
        DCHA_ERR_AS("DCHASendReqToMgr", "Failed to send message: %s", std::strerror(errno));
        return -1;
    }
    if (!req->wantReply) return 0;

    const int ansQueue = qvel_dcha::OpenQueue(qvel_dcha::kAnswerQueue, "DCHASendReqToMgr");
    if (ansQueue < 0) return -1;
    const int64_t timeout = req->timeout > 0 ? req->timeout : kDefaultTimeout;
    // Counts one-second sleeps, as msgrcv has no timeout of its own. With a timeout of 15, waits
    // runs from 0 to 16, giving 16 sleeps and a last poll before the loop ends.
    int64_t waits = 0;
    for (;;) {
        ssize_t n = ::msgrcv(ansQueue, ans.get(), DCHA_MSG_TEXT_SIZE, msg->mtype, IPC_NOWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != ENOMSG) {
                DCHA_ERR_AS("DCHASendReqToMgr", "Failed to receive response for command type :%d", req->cmd);
                return -1;
            }
            if (waits > timeout) break;
            ::sleep(1);
            ++waits;
            continue;
        }
        if (ans->sendTime != msg->sendTime || ans->cmd != msg->cmd) {
            // A late answer to an earlier request of this thread.
            DCHA_NOTICE_AS("DCHASendReqToMgr",
                           "Send time is differecne with receive time, May be not the same message?(%ld, %ld). "
                           "CommandType(%d,%d)",
                           static_cast<long>(msg->sendTime), static_cast<long>(ans->sendTime), msg->cmd, ans->cmd);
            // msgrcv has already taken the stale message off the queue, so the next poll follows
            // at once and no wait is counted.
            continue;
        }
        // Stored before the bound check, so an oversized answer returns -2 with its claimed size
        // set and reply still null.
        req->replySize = ans->dataSize;
        if (ans->dataSize > DCHA_MSG_DATA_MAX) return -2;
        if (ans->dataSize > 0) {
            void *reply = std::calloc(ans->dataSize, 1);
            if (reply == nullptr) {
                DCHA_ERR_AS("DCHASendReqToMgr", "Failed to calloc()");
                return -1;
            }
            std::memcpy(reply, ans->data, ans->dataSize);
            // The caller now owns the buffer and must release it with free, even when the result
            // below is -2.
            req->reply = reply;
        }
        return ans->result != 0 ? 0 : -2;
    }
    // Commands outside a lock group (negative index) hold no group state to give back.
    if (DCHAGetCmdLockGroupIndex(req->cmd) >= 0) FailbackTimeoutCommand(*msg);
    return -3;
}
}  // namespace

extern "C" uint64_t DCHAGetTimeCode(void) {
    struct sysinfo si {};
    uint64_t uptime = 0;
    if (::sysinfo(&si) != 0) DCHA_ERR("Failed to get sysinfo");
    else uptime = static_cast<uint64_t>(si.uptime);
    // Adding 1 keeps the code above zero: an uptime of 7300 seconds gives 2 + 1 = 3, and a failed
    // sysinfo gives 1.
    return (uptime / 3600 + 1) & kTimeCodeMask;
}

extern "C" int64_t DCHAGetMsgIdenticalID(void) {
    const long tid = static_cast<long>(::gettid());
    const uint64_t code = DCHAGetTimeCode();
    if (tid > kMaxTid) {
        DCHA_ERR("Thread id(%ld) > MAXTID(%ld)", tid, kMaxTid);
        return -1;
    }
    // The thread ID sits in the low 20 bits: code 5 and thread 1234 give 5 * 1048576 + 1234 =
    // 5244114.
    return static_cast<int64_t>((code << 20) | static_cast<uint64_t>(tid));
}

extern "C" int DCHASendReqToMgr(DCHA_REQ *req) {
    if (QLIBCConfSupportDualHead() != TRUE) {
        DCHA_ERR("Duocontrol HA is not supported on this model");
        return -1;
    }
    if (DCHAIsManagerRunning() != TRUE) {
        DCHA_NOTICE("DCHA Manager is not running. Message queue is not ready for send req");
        return -1;
    }
    if (DCHAIsLocalHandlerReady() != TRUE) {
        DCHA_ERR("Local handler is not ready, but DCHASendReqToMgr() is called");
        return -1;
    }
    if (req == nullptr) {
        DCHA_ERR("Bad parameter");
        return -1;
    }
    // Cleared before anything can fail further on, so a caller that frees reply after an error
    // does not free an old pointer.
    req->reply = nullptr;
    // With null data the size is not checked, and SendAndAwait then ignores it.
    if (req->data != nullptr && (req->dataSize < 1 || req->dataSize > DCHA_REQ_DATA_MAX)) {
        DCHA_ERR("The input data with pointer(%lX), but size(%u) is out of bounds, command id:%u",
                 reinterpret_cast<unsigned long>(req->data), req->dataSize, static_cast<unsigned>(req->cmd));
        return -1;
    }
    // Keeps C++ exceptions from crossing the C interface; they become -1.
    try {
        return SendAndAwait(req);
    } catch (...) {
        DCHA_ERR("Failed to calloc");
        return -1;
    }
}
