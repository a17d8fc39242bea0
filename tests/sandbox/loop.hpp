// Loop devices shared with the whole machine: attached race-free with
// auto-clear, so the kernel drops them once the last holder is gone, even
// when appliance-run is killed.
#pragma once

#include <sys/types.h>

#include <string>

#include "util.hpp"

namespace appliance {

struct Loop {
    Fd fd;  // held for the sandbox's lifetime
    int index = -1;
    unsigned major = 0, minor = 0;
};

// Attaches `backing_fd` to a free loop device. `scratch` is a private
// directory for a temporary device node. Returns false with a message in *err.
bool AttachLoop(int backing_fd, bool read_only, const std::string &label, const std::string &scratch,
                Loop *out, std::string *err);
// Detaches now when nobody else holds the device (else auto-clear does it
// later) and closes the descriptor.
void ReleaseLoop(Loop *loop);

}  // namespace appliance
