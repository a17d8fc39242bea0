/*
 * Plays the dual-controller manager for tests: it lays out the files and queue limits that the
 * code under test meets, then forks a process that answers requests over two System V queues.
 * Prepare comes first, because the queue keys are derived from the key file it writes. A Manager
 * then receives on queue 1, stores each request in a file under /run and replies on queue 2;
 * Finish waits for it to exit and turns those files back into messages. Queue, Drain and Put let a
 * test work on the queues directly.
 */
#include "fake_dcha_manager.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "support/sandbox.hpp"

namespace fake_dcha {
namespace {
std::string RequestLog(size_t i) { return "/run/fake_dcha_request." + std::to_string(i); }

[[noreturn]] void Serve(const std::vector<Answer> &answers) {
    // A request that never comes must not leave this process behind.
    ::alarm(60);
    int req = Queue(1), ans = Queue(2);
    for (size_t i = 0; i < answers.size(); ++i) {
        auto msg = std::make_unique<DCHA_MSG>();
        // Type 0 takes the oldest message, whatever its type.
        if (::msgrcv(req, msg.get(), DCHA_MSG_TEXT_SIZE, 0, 0) < 0) ::_exit(2);
        sandbox::WriteFile(RequestLog(i), std::string(reinterpret_cast<const char *>(msg.get()), sizeof *msg));
        // A request that wants no reply is already logged and still uses up its answer: if the
        // second of three is silent, the third still gets answers[2].
        if (!msg->wantReply) continue;
        // The reply starts as a copy of the request, so fields not set below, such as the message
        // type, go back unchanged.
        auto out = std::make_unique<DCHA_MSG>(*msg);
        const Answer &a = answers[i];
        out->result = a.result;
        std::memset(out->data, 0, sizeof out->data);
        std::memcpy(out->data, a.data.data(), std::min(a.data.size(), sizeof out->data));
        // Data "abc" with dataSize 10 sends a size field of 10 over three bytes and zeros; with -1
        // the field is 3.
        out->dataSize = static_cast<uint32_t>(a.dataSize >= 0 ? a.dataSize : static_cast<int64_t>(a.data.size()));
        if (::msgsnd(ans, out.get(), DCHA_MSG_TEXT_SIZE, 0) != 0) ::_exit(3);
    }
    ::_exit(0);
}
}  // namespace

// Kernel entries take one plain write; no temporary file and rename.
void WriteEntry(const std::string &path, const std::string &value) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

// The manager's appliance raises the System V limits for its 32544-byte
// messages; the sandbox's IPC namespace starts with the kernel defaults
// (8192 bytes a message), and its /proc/sys/kernel is a fixture tmpfs. A
// private proc mount reaches the namespace's own limits.
void RaiseQueueLimits() {
    static bool done = false;
    if (done) return;
    const std::string dir = "/run/fake_dcha_proc";
    sandbox::MakeDirs(dir);
    sandbox::Mount("proc", dir, "proc");
    WriteEntry(dir + "/sys/kernel/msgmax", "65536\n");
    WriteEntry(dir + "/sys/kernel/msgmnb", "1048576\n");
    sandbox::Unmount(dir);
    done = true;
}

void WriteStatus(const std::string &key, const std::string &value) {
    sandbox::AppendFile(DCHA_STATUS_PATH, key + "=\"" + value + "\"\n");
}

void Prepare(const Setup &s) {
    RaiseQueueLimits();
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", std::string("support_dual_head=\"") + (s.dual ? "yes" : "no") + "\"\n");
    std::string version;
    if (!s.major.empty()) version += "majorversion=\"" + s.major + "\"\n";
    if (!s.minor.empty()) version += "minorversion=\"" + s.minor + "\"\n";
    sandbox::WriteFile("/etc.defaults/VERSION", version);
    sandbox::SetKernelEntry("qvel_serial", s.serial);
    if (!s.running) {
        sandbox::RemoveAll(DCHA_DIR);
        return;
    }
    sandbox::MakeDirs(DCHA_DIR);
    sandbox::MakeDirs(DCHA_UI_DIR);
    sandbox::WriteFile(DCHA_STATUS_PATH, "");
    if (!s.handlerReady.empty()) WriteStatus("is_local_handler_ready", s.handlerReady);
    if (s.localRole >= 0) WriteStatus("local_role", std::to_string(s.localRole));
    if (s.keyFile) sandbox::WriteFile(kKeyFile, "");
}

int Queue(int projectId) {
    key_t key = ::ftok(kKeyFile, projectId);
    // ftok works from the file's identity, so the key file must exist; processes that name the
    // same file and project id reach the same queue.
    if (key == -1) throw std::runtime_error("ftok of the queue key file failed");
    int id = ::msgget(key, IPC_CREAT | 0600);
    if (id < 0) throw std::runtime_error(std::string("msgget: ") + std::strerror(errno));
    return id;
}

std::vector<DCHA_MSG> Drain(int projectId) {
    int q = Queue(projectId);
    std::vector<DCHA_MSG> out;
    auto msg = std::make_unique<DCHA_MSG>();
    while (::msgrcv(q, msg.get(), DCHA_MSG_TEXT_SIZE, 0, IPC_NOWAIT) >= 0) out.push_back(*msg);
    return out;
}

void Put(int projectId, const DCHA_MSG &msg) {
    // IPC_NOWAIT turns a full queue into an exception instead of a hang.
    if (::msgsnd(Queue(projectId), &msg, DCHA_MSG_TEXT_SIZE, IPC_NOWAIT) != 0)
        throw std::runtime_error(std::string("msgsnd: ") + std::strerror(errno));
}

Manager::Manager(std::vector<Answer> answers) : count_(answers.size()) {
    // Creating the queues before the fork makes a failure surface here, in the test's process,
    // rather than in the child.
    Queue(1);
    Queue(2);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) Serve(answers);
}

Manager::~Manager() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Blocks until the child has received as many requests as there are answers. If fewer come, its
// alarm kills it after 60 seconds and the status check below throws.
std::vector<DCHA_MSG> Manager::Finish() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) throw std::runtime_error("waitpid failed");
    // The child is reaped, so the destructor must not signal this pid, which the system may reuse.
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("fake manager failed");
    std::vector<DCHA_MSG> out;
    for (size_t i = 0; i < count_; ++i) {
        std::string raw = sandbox::ReadFile(RequestLog(i));
        if (raw.size() != sizeof(DCHA_MSG)) throw std::runtime_error("short request record");
        DCHA_MSG m;
        std::memcpy(&m, raw.data(), sizeof m);
        out.push_back(m);
    }
    return out;
}
}  // namespace fake_dcha
