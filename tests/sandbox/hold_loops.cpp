// Helper of sandbox_host_test: inside the sandbox, keeps a boot partition
// mounted and a loop volume attached until it is killed.
#include <sys/mount.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>

#include "support/sandbox.hpp"

int main() {
    try {
        std::string info = sandbox::ReadFile("/run/sandbox/info");
        std::string pid = info.substr(info.find("host_pid=") + 9);
        pid = pid.substr(0, pid.find('\n'));
        // The host pid in the name lets the host test find this volume's loop.
        std::string image = "/run/sandbox/volumes/hold-" + pid + ".img";
        sandbox::WriteFile(image, "");
        if (::truncate(image.c_str(), 16 << 20) != 0) throw std::runtime_error("truncate");
        if (sandbox::RunProcess({"mkfs.ext4", "-q", "-F", image}).status != 0) throw std::runtime_error("mkfs");
        sandbox::MakeLoopVolumeFromImage(image, "ext4", "/volume1");
        sandbox::MakeDirs("/tmp/bootmnt");
        sandbox::Mount(sandbox::kBoot2, "/tmp/bootmnt", "ext2");
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << "READY" << std::endl;
    std::string line;
    std::getline(std::cin, line);  // until killed
    return 0;
}
