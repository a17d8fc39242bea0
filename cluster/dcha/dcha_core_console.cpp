// One line on the system console.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
constexpr char kConsole[] = "/dev/console";
}  // namespace

extern "C" int DCHAConsoleOutput(const char *text) {
    if (text == nullptr) {
        DCHA_ERR("Bad @param");
        return -1;
    }
    // A terminal we open must not become our controlling terminal, and a
    // missing console is not created as a plain file.
    const int fd = ::open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    FILE *fp = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        if (fd >= 0) ::close(fd);
        DCHA_ERR("Failed to open %s", kConsole);
        return -1;
    }
    int result = 0;
    if (std::fprintf(fp, "%s\n", text) < 0) {
        DCHA_ERR("Failed to fprintf");
        result = -1;
    }
    // The line may only reach the device when the stream is flushed.
    if (std::fclose(fp) != 0 && result == 0) {
        DCHA_ERR("Failed to fprintf");
        result = -1;
    }
    return result;
}
