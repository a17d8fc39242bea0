// What appliance-run serves to the sandbox while the command runs, from
// outside its PID namespace: the syslog socket /dev/log and the control
// socket through which tests get loop devices.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "loop.hpp"
#include "util.hpp"

namespace appliance {

// The datagram a client sends to /dev/log to learn that every datagram it
// sent before has been stored; the answer goes back to its bound address.
inline constexpr char kFlushRequest[] = "\x01sandbox-flush";
inline constexpr char kFlushAnswer[] = "\x01ok";

// Sleeps of programs the preloaded seam cannot reach (static binaries):
// installs in the calling process a seccomp filter that hands nanosleep and
// relative clock_nanosleep to appliance-run, and sends it the listener over
// `channel`. Inherited by every process started later.
void InstallSleepFilter(int channel);

class Services {
public:
    // `root` is the sandbox root as seen by appliance-run, `scratch` its
    // private scratch directory.
    Services(std::string root, std::string scratch) : root_(std::move(root)), scratch_(std::move(scratch)) {}
    void Bind();  // creates the sockets; before the command starts
    void AddLoop(Loop loop) { loops_.push_back(std::move(loop)); }
    // Receives the seccomp listener of the sleep filter from `channel` once
    // PID 1 has installed it (see InstallSleepFilter).
    void ExpectSleepListener(Fd channel) { sleep_channel_ = std::move(channel); }
    // Serves until `child` ends; forwards the signals arriving on
    // `signal_fd` to it. Returns its wait status.
    int Run(pid_t child, int signal_fd);
    void ReleaseLoops();
    // Copies the captured syslog to stderr (for --show-syslog).
    void DumpSyslog() const;

private:
    void DrainSyslog();
    void ReceiveListener();
    void AnswerSleep();
    void ServeControl();
    std::string HandleRequest(const std::string &request, int passed_fd);

    std::string root_, scratch_;
    Fd syslog_sock_, syslog_file_, control_sock_;
    Fd sleep_channel_, sleep_listener_, sleeps_file_;
    std::vector<Loop> loops_;
};

}  // namespace appliance
