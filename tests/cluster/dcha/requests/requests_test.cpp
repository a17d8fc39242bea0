// Requests to the dual-controller manager over its message queues, with a
// fake manager answering from a second process.
#include <sys/msg.h>
#include <sys/stat.h>
#include <syslog.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "qvel/dcha.h"
#include "support/sandbox.hpp"

namespace {
using fake_dcha::Answer;
using fake_dcha::Manager;

// Long enough that the fake manager, woken by the request, always answers
// within the poll (sleeps return at once here).
constexpr int64_t kAmpleTimeout = 3600;

// Counts messages, not occurrences: a message holding the text twice adds one, so an expected 1
// means that the line was logged exactly once since the last ClearSyslog().
int Count(std::string_view text) {
    int n = 0;
    for (const auto &m : sandbox::SyslogMessages()) n += m.find(text) != std::string::npos;
    return n;
}

// Other durations are left out, so only one-second waits count. The exact comparison works because
// 1.0 has an exact binary form.
int SleepsOfOneSecond() {
    int n = 0;
    for (double s : sandbox::SleepSeconds()) n += s == 1.0;
    return n;
}

int64_t MyType() {
    struct sysinfo si {};
    ::sysinfo(&si);
    // The hour number sits above bit 20 and the thread id below it. With 7300 s of uptime and
    // thread 500: 7300 / 3600 + 1 = 3, 3 << 20 = 3145728, and the type is 3146228. The thread id,
    // not the process id, keeps two threads of one process apart.
    return static_cast<int64_t>(((static_cast<uint64_t>(si.uptime) / 3600 + 1) << 20) | static_cast<uint64_t>(::gettid()));
}

class DchaRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: a fatal failure in SetUp() ends it and skips the test body, so outside
        // the sandbox nothing below touches the real system.
        ASSERT_TRUE(sandbox::Inside());
        fake_dcha::Prepare();
        // Cleared after Prepare(), so that a test counts only the log lines and sleeps that it
        // causes itself.
        sandbox::ClearSyslog();
        sandbox::ClearSleeps();
    }
    static DCHA_REQ Req(int cmd, bool reply, int64_t timeout = 0) {
        // Zeroing leaves data, dataSize and reply empty; a test that sends a payload fills in the
        // first two itself.
        DCHA_REQ r {};
        r.cmd = cmd;
        r.wantReply = reply ? 1 : 0;
        r.timeout = timeout;
        return r;
    }
};

TEST_F(DchaRequests, RequestWithoutAnswerIsQueuedWithItsFields) {
    std::string data = "payload";
    DCHA_REQ r = Req(34, false);
    r.data = data.data();
    r.dataSize = static_cast<uint32_t>(data.size());
    const int64_t before = std::time(nullptr);
    ASSERT_EQ(DCHASendReqToMgr(&r), 0);
    // No answer was asked for, so success must not leave a buffer for the caller to free.
    EXPECT_EQ(r.reply, nullptr);
    auto sent = fake_dcha::Drain(1);
    ASSERT_EQ(sent.size(), 1u);
    const DCHA_MSG &m = sent[0];
    EXPECT_EQ(m.mtype, MyType());
    EXPECT_EQ(m.one, 1);
    EXPECT_EQ(m.wantReply, 0);
    EXPECT_EQ(m.cmd, 34);
    EXPECT_STREQ(m.szSn, "SN0001");
    EXPECT_EQ(m.dataSize, data.size());
    EXPECT_EQ(std::string(m.data, data.size()), data);
    // The send time is bracketed by two clock readings because the exact second can't be known
    // beforehand.
    EXPECT_GE(m.sendTime, before);
    EXPECT_LE(m.sendTime, std::time(nullptr));
    // The arguments in cmdline are separated by NUL bytes. The text is cut first to the size of
    // procName and then at the first NUL, which leaves the program name as the message can hold
    // it. strnlen() is needed because a name that fills the field has no terminator.
    const std::string cmdline = sandbox::ReadFile("/proc/self/cmdline").substr(0, sizeof m.procName);
    EXPECT_EQ(std::string(m.procName, strnlen(m.procName, sizeof m.procName)), cmdline.substr(0, cmdline.find('\0')));
    // A request without an answer must return without polling.
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

// The request limit is DCHA_REQ_DATA_MAX; DCHA_MSG_DATA_MAX, which an answer may reach, is already
// refused here. A buffer with size 0 is refused too, but without a buffer the size is ignored:
// null with 50000 is sent as a message of 0 bytes.
TEST_F(DchaRequests, DataSizeBounds) {
    static char big[40000];
    struct Case {
        void *data;
        uint32_t size;
        int result;
    } cases[] = {
        {big, DCHA_REQ_DATA_MAX, 0},
        {big, DCHA_MSG_DATA_MAX, -1},
        {big, 0, -1},
        {nullptr, 0, 0},
        {nullptr, 50000, 0},
    };
    for (const Case &c : cases) {
        sandbox::ClearSyslog();
        DCHA_REQ r = Req(52, false);
        r.data = c.data;
        r.dataSize = c.size;
        EXPECT_EQ(DCHASendReqToMgr(&r), c.result) << c.size;
        EXPECT_EQ(Count("is out of bounds, command id:52"), c.result == 0 ? 0 : 1) << c.size;
        auto sent = fake_dcha::Drain(1);
        // Draining in each round also empties the queue for the next case, so a refused request
        // can't be hidden by an earlier message.
        ASSERT_EQ(sent.size(), c.result == 0 ? 1u : 0u);
        if (c.result == 0) {
            EXPECT_EQ(sent[0].dataSize, c.data ? c.size : 0u);
        }
    }
}

TEST_F(DchaRequests, PreconditionsRefuseBeforeAnythingIsSent) {
    EXPECT_EQ(DCHASendReqToMgr(nullptr), -1);
    EXPECT_EQ(Count("Bad parameter"), 1);
    struct Case {
        const char *name;
        fake_dcha::Setup setup;
        const char *log;
    } cases[] = {
        {"manager down", {.running = false}, "DCHA Manager is not running. Message queue is not ready for send req"},
        {"handler not ready", {.handlerReady = ""}, "Local handler is not ready, but DCHASendReqToMgr() is called"},
        {"handler says no", {.handlerReady = "no"}, "Local handler is not ready"},
    };
    for (const Case &c : cases) {
        // Removes the state files of the previous setup, so that the case sees only its own.
        sandbox::RemoveAll(DCHA_DIR);
        fake_dcha::Prepare(c.setup);
        // Needed between cases: the text of the last row is also part of the message logged by the
        // row before it, and would otherwise be counted twice.
        sandbox::ClearSyslog();
        DCHA_REQ r = Req(34, false);
        EXPECT_EQ(DCHASendReqToMgr(&r), -1) << c.name;
        EXPECT_EQ(Count(c.log), 1) << c.name;
    }
    fake_dcha::Prepare();
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
}

// The model is remembered for the process: a test of its own.
TEST(DchaRequestModel, SingleControllerModelIsRefused) {
    // A plain TEST without the fixture, so that no dual-controller setup comes before this one and
    // fixes the remembered model.
    fake_dcha::Prepare({.dual = false});
    sandbox::ClearSyslog();
    DCHA_REQ r {};
    EXPECT_EQ(DCHASendReqToMgr(&r), -1);
    EXPECT_EQ(Count("Duocontrol HA is not supported on this model"), 1);
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
}

TEST_F(DchaRequests, HandlerReadyInCapitalsIsAccepted) {
    sandbox::RemoveAll(DCHA_DIR);
    fake_dcha::Prepare({.handlerReady = "YES"});
    DCHA_REQ r = Req(34, false);
    EXPECT_EQ(DCHASendReqToMgr(&r), 0);
}

TEST_F(DchaRequests, LogLinesCarryTheLibraryPrefix) {
    sandbox::RemoveAll(DCHA_DIR);
    fake_dcha::Prepare({.handlerReady = ""});
    sandbox::ClearSyslog();
    DCHA_REQ r = Req(34, false);
    ASSERT_EQ(DCHASendReqToMgr(&r), -1);
    // MatchesRegex() compares the whole message, so nothing may stand before the prefix or after
    // the text. The source line is matched as any number, which lets the library code move.
    EXPECT_THAT(sandbox::SyslogMessages(),
                ::testing::Contains(::testing::MatchesRegex(
                    R"(\[DCHA-ERROR\] dcha_core:[0-9]+\(DCHASendReqToMgr\): Local handler is not ready, but DCHASendReqToMgr\(\) is called)")));
}

TEST_F(DchaRequests, KeyFileMustBeARootOwnedRegularFileNotALink) {
    struct Case {
        const char *name;
        void (*make)();
    } cases[] = {
        {"missing", [] { sandbox::RemoveAll(fake_dcha::kKeyFile); }},
        {"symbolic link", [] {
             sandbox::RemoveAll(fake_dcha::kKeyFile);
             // The link leads to an existing regular file, so a check that followed links would
             // see a file and not the link.
             sandbox::WriteFile("/tmp/elsewhere", "");
             sandbox::Symlink("/tmp/elsewhere", fake_dcha::kKeyFile);
         }},
        {"other owner", [] {
             sandbox::WriteFile(fake_dcha::kKeyFile, "");
             ASSERT_EQ(::chown(fake_dcha::kKeyFile, 1000, 1000), 0);
         }},
        {"directory", [] {
             sandbox::RemoveAll(fake_dcha::kKeyFile);
             sandbox::MakeDirs(fake_dcha::kKeyFile);
         }},
    };
    for (const Case &c : cases) {
        c.make();
        sandbox::ClearSyslog();
        DCHA_REQ r = Req(34, false);
        EXPECT_EQ(DCHASendReqToMgr(&r), -1) << c.name;
        EXPECT_EQ(Count("Failed to get key (1)"), 1) << c.name;
    }
}

TEST_F(DchaRequests, QueueKeyIsTheKeyFilesFtok) {
    // The fake manager opens its queues with ftok; a request it can read
    // proves that both sides use the same key.
    Manager mgr({Answer {}});
    // No answer is requested, so the result only tells that the message was queued; what Finish()
    // returns shows that the manager could read it.
    DCHA_REQ r = Req(34, false);
    ASSERT_EQ(DCHASendReqToMgr(&r), 0);
    auto got = mgr.Finish();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cmd, 34);
}

// The manager's result 1 becomes 0 and its result 0 becomes -2, with the data handed over in both
// cases. An answer that claims 40000 bytes also gives -2: the claimed size is reported, but no
// buffer is.
TEST_F(DchaRequests, AnswerOfTheManager) {
    struct Case {
        const char *name;
        Answer answer;
        int result;
        uint32_t replySize;
        bool replyData;
    } cases[] = {
        {"success with data", {1, "abc"}, 0, 3, true},
        {"success without data", {1, ""}, 0, 0, false},
        {"negative answer keeps its data", {0, "why"}, -2, 3, true},
        {"oversized answer", {1, "x", 40000}, -2, 40000, false},
        {"largest answer", {1, std::string(DCHA_MSG_DATA_MAX, 'z')}, 0, DCHA_MSG_DATA_MAX, true},
    };
    for (const Case &c : cases) {
        Manager mgr({c.answer});
        DCHA_REQ r = Req(62, true, kAmpleTimeout);
        EXPECT_EQ(DCHASendReqToMgr(&r), c.result) << c.name;
        mgr.Finish();
        EXPECT_EQ(r.replySize, c.replySize) << c.name;
        if (c.replyData) {
            ASSERT_NE(r.reply, nullptr) << c.name;
            EXPECT_EQ(std::string(static_cast<char *>(r.reply), r.replySize), c.answer.data) << c.name;
        } else {
            EXPECT_EQ(r.reply, nullptr) << c.name;
        }
        // The reply buffer belongs to the caller and is released with free(), which accepts the
        // null of the cases without data.
        std::free(r.reply);
    }
}

// A timeout of n seconds gives n + 1 one-second sleeps, so 2 gives 3. Zero and negative values
// fall back to a default that sleeps 16 times, as 15 would by the same count.
TEST_F(DchaRequests, TimeOutPollsTheAnswerQueue) {
    struct Case {
        int64_t timeout;
        int sleeps;
    } cases[] = {{0, 16}, {-5, 16}, {2, 3}};
    for (const Case &c : cases) {
        sandbox::ClearSleeps();
        DCHA_REQ r = Req(17, true, c.timeout);
        EXPECT_EQ(DCHASendReqToMgr(&r), -3) << c.timeout;
        EXPECT_EQ(SleepsOfOneSecond(), c.sleeps) << c.timeout;
        EXPECT_EQ(r.reply, nullptr);
    }
}

// When command 11 gets no answer in time, a second message, command 40, follows on the same queue.
// It carries the type and send time of the first, which together identify the request that was
// given up.
TEST_F(DchaRequests, GroupedCommandTimingOutSendsFailback) {
    DCHA_REQ r = Req(11, true, 1);
    ASSERT_EQ(DCHASendReqToMgr(&r), -3);
    auto sent = fake_dcha::Drain(1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cmd, 11);
    const DCHA_MSG &fb = sent[1];
    EXPECT_EQ(fb.cmd, 40);
    EXPECT_EQ(fb.wantReply, 0);
    ASSERT_EQ(fb.dataSize, sizeof(DCHA_FAILBACK_INFO));
    DCHA_FAILBACK_INFO info;
    // Copied out instead of cast, since the data bytes of a message need not be aligned for the
    // structure.
    std::memcpy(&info, fb.data, sizeof info);
    EXPECT_EQ(info.cmd, 11);
    EXPECT_EQ(info.mtype, sent[0].mtype);
    EXPECT_EQ(info.sendTime, sent[0].sendTime);
    EXPECT_EQ(info.three, 3);
    EXPECT_EQ(info.zero1, 0);
    EXPECT_EQ(info.zero2, 0);
}

TEST_F(DchaRequests, UngroupedCommandTimingOutSendsNoFailback) {
    DCHA_REQ r = Req(17, true, 1);
    ASSERT_EQ(DCHASendReqToMgr(&r), -3);
    auto sent = fake_dcha::Drain(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 17);
}

// Requests of one thread within the same hour share a message type, so the type alone can't tell
// an old answer from the awaited one; the send time does. The old answer is taken off the queue
// and the poll goes on until it times out with -3.
TEST_F(DchaRequests, StaleAnswerOfTheSameThreadIsDropped) {
    DCHA_MSG stale {};
    stale.mtype = MyType();
    stale.cmd = 17;
    stale.sendTime = 12345;
    stale.result = 1;
    fake_dcha::Put(2, stale);
    DCHA_REQ r = Req(17, true, 1);
    EXPECT_EQ(DCHASendReqToMgr(&r), -3);
    EXPECT_EQ(Count("Send time is differecne with receive time, May be not the same message?("), 1);
    EXPECT_THAT(sandbox::SyslogRecords(),
                ::testing::Contains(::testing::Property(&sandbox::SyslogRecord::level, LOG_NOTICE)));
    EXPECT_TRUE(fake_dcha::Drain(2).empty());
}

TEST_F(DchaRequests, TooLongAnswerIsAReceiveFailure) {
    // The manager's answer must fit the message text; a longer one is an error.
    std::vector<char> big(sizeof(DCHA_MSG) + 100, 0);
    int64_t type = MyType();
    std::memcpy(big.data(), &type, sizeof type);
    // msgsnd() counts only the text after the leading type, hence the sizeof(long) taken off. The
    // text is still 100 bytes longer than that of a DCHA_MSG, and the result is -1 at once instead
    // of the -3 of a timeout.
    ASSERT_EQ(::msgsnd(fake_dcha::Queue(2), big.data(), big.size() - sizeof(long), IPC_NOWAIT), 0);
    DCHA_REQ r = Req(17, true, 1);
    EXPECT_EQ(DCHASendReqToMgr(&r), -1);
    EXPECT_EQ(Count("Failed to receive response for command type :17"), 1);
}

TEST(DchaTimeCode, HoursOfUptimePlusOne) {
    struct sysinfo si {};
    ASSERT_EQ(::sysinfo(&si), 0);
    EXPECT_EQ(DCHAGetTimeCode(), static_cast<uint64_t>(si.uptime) / 3600 + 1);
    // The low 20 bits of the id are the thread id, the same layout that MyType() builds.
    EXPECT_EQ(DCHAGetMsgIdenticalID() & 0xFFFFF, ::gettid());
}

class DchaClean : public DchaRequests {};

// The cleaner goes by the hour part of the type. If code is 3, the types 3145805 (thread 77) and
// 3145733 (thread 5) are dropped, while 4194309, from hour 4, stays. The pid in the log is read
// back from the low 20 bits.
TEST_F(DchaClean, DrainsEveryMessageUpToTheHourAndLogsThem) {
    const uint64_t code = DCHAGetTimeCode();
    DCHA_MSG m {};
    std::strcpy(m.procName, "sender");
    m.cmd = 29;
    m.mtype = static_cast<int64_t>((code << 20) | 77);
    fake_dcha::Put(1, m);
    m.mtype = static_cast<int64_t>(((code - 0) << 20) | 5);
    fake_dcha::Put(3, m);
    m.mtype = static_cast<int64_t>(((code + 1) << 20) | 5);  // a later hour stays
    fake_dcha::Put(1, m);
    ASSERT_EQ(DCHACleanAllMsgQueue(code), 0);
    EXPECT_EQ(Count("DROP MSG IN QUEUE(1), Process: sender, pid: 77, cmd: 29 time: "), 1);
    EXPECT_EQ(Count("DROP MSG IN QUEUE(3), Process: sender, pid: 5, cmd: 29"), 1);
    EXPECT_EQ(Count("Clean 1 msgs on queue 1"), 1);
    EXPECT_EQ(Count("Clean 1 msgs on queue 3"), 1);
    auto left = fake_dcha::Drain(1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].mtype, static_cast<int64_t>(((code + 1) << 20) | 5));
}

TEST_F(DchaClean, FullProcessNameIsLoggedWithoutOverrun) {
    DCHA_MSG m {};
    std::memset(m.procName, 'p', sizeof m.procName);
    m.cmd = 1;
    m.mtype = static_cast<int64_t>(DCHAGetTimeCode() << 20 | 9);
    // The name fills its 64 bytes without a terminator. Should the logger read on into this field,
    // q characters would follow the name and the expected text would not match.
    std::memset(&m.zero2, 'q', sizeof m.zero2);
    fake_dcha::Put(2, m);
    ASSERT_EQ(DCHACleanAllMsgQueue(DCHAGetTimeCode()), 0);
    EXPECT_EQ(Count("Process: " + std::string(64, 'p') + ", pid: 9,"), 1);
}

TEST_F(DchaClean, RefusesAWideTimeCodeAndReportsBrokenQueues) {
    // This is 2^43; shifted left by 20 it would be 2^63, one more than a signed 64-bit message
    // type can hold.
    EXPECT_EQ(DCHACleanAllMsgQueue(0x80000000000ull), -1);
    EXPECT_EQ(Count("Bad paramter, "), 1);
    sandbox::RemoveAll(fake_dcha::kKeyFile);
    // Without the key file none of the seven queues can be opened. Each failure is logged and the
    // loop goes on, and the call still returns 0.
    EXPECT_EQ(DCHACleanAllMsgQueue(1), 0);
    for (int p = 1; p <= 7; ++p) EXPECT_EQ(Count("Clean msgqueue: " + std::to_string(p) + " Failed."), 1) << p;
}
}  // namespace
