// The throw-away appliance root: built by appliance-run in its private mount
// namespace before the command starts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services.hpp"

namespace appliance {

struct Bind {
    std::string src, dst;
    bool writable = false;
};

struct RootConfig {
    std::string root;     // where the new root is assembled
    std::string scratch;  // private scratch (overlay upper dirs, images)
    std::vector<Bind> binds;
    std::string fake_tool, fake_sleep;  // host paths of the helper binaries
    std::string source_dir, build_dir;
    unsigned boot1_mib = 8, boot2_mib = 32;
    bool real_sleep = false;
};

// Mounts and fills everything below cfg.root except /proc (that needs the
// new PID namespace). Boot partition loops go to `services`.
void BuildRoot(const RootConfig &cfg, Services *services);

// Host kernel entries copied into the sandbox's /proc/sys/kernel, plus the
// platform entries this kernel lacks: relative name -> content.
std::vector<std::pair<std::string, std::string>> KernelEntries();
// Mounts /proc (read-only /proc/sys, a writable tmpfs /proc/sys/kernel).
// Runs as PID 1 of the new namespace.
void MountProc(const std::string &root, const std::vector<std::pair<std::string, std::string>> &entries);

}  // namespace appliance
