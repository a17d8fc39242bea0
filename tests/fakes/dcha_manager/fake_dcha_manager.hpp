// A stand-in for the dual-controller manager inside the appliance sandbox.
// Throws std::runtime_error when a fixture step fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvel/dcha.h"

namespace fake_dcha {
inline constexpr const char *kTool = "/usr/qvel/qveldcha/bin/qveldcha";
inline constexpr const char *kKeyFile = "/tmp/dcha/.msg_queue_key_file";

// A dual-controller model with the manager running: "support_dual_head" in
// the system information, "/tmp/dcha" present, the local handler ready,
// the given local role, the system version and the controller's serial.
struct Setup {
    bool dual = true;
    bool running = true;
    std::string handlerReady = "yes";  // empty: key absent
    int localRole = 2;                 // negative: key absent
    std::string major = "6", minor = "0";  // empty: key absent
    std::string serial = "SN0001\n";
    bool keyFile = true;
};
void Prepare(const Setup &s = {});
void WriteStatus(const std::string &key, const std::string &value);

// Queue of the project id on the key file, as the manager opens it.
int Queue(int projectId);
// Every message now in the queue, removed from it, oldest first.
std::vector<DCHA_MSG> Drain(int projectId);
// Puts one message into the queue.
void Put(int projectId, const DCHA_MSG &msg);

// One answer of the manager: the result field and the data; dataSize
// overrides the size field when set (data is then cut or padded).
struct Answer {
    int32_t result = 1;
    std::string data;
    int64_t dataSize = -1;
};

// A second process that receives `answers.size()` requests on queue 1 and
// answers those that want an answer on queue 2, in order.
class Manager {
public:
    explicit Manager(std::vector<Answer> answers);
    ~Manager();
    Manager(const Manager &) = delete;
    Manager &operator=(const Manager &) = delete;
    // Waits for the process; the requests it received.
    std::vector<DCHA_MSG> Finish();

private:
    pid_t pid_ = -1;
    size_t count_ = 0;
};
}  // namespace fake_dcha
