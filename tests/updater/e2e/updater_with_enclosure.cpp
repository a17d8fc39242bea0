// The updater of a server with one SAS expansion unit, for whole upgrades in
// the appliance sandbox: the enclosure fake lives in one process only, so
// this program installs it as the enclosure library's device table, lays the
// unit out in the fake SAS transport tree under /sys, and then runs the
// updater's own entry point in this process with its arguments unchanged. A
// sample patch carries it as its "updater" (sample::PatchSpec::updater).
//
// The server is enclosure_unit.hpp's. Environment:
//   QVEL_TEST_UNIT_FW      the unit's expander firmware ("product_rev", e.g.
//                          "0209"); unset: no SAS tree at all. The tree is
//                          laid out once per sandbox, later runs (the
//                          recovery copy's check) find it there.
//   QVEL_TEST_DEVICE_CALLS where to write, after the run, what the library
//                          asked of the devices: "<call> <count>" lines.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "enclosure_unit.hpp"
#include "fakes/enclosure_fake.hpp"
#include "support/sandbox.hpp"
#include "updater/updater.h"

namespace {
using fakes::EnclosureFake;

void Report(const EnclosureFake &fake, const char *path) {
    static const struct {
        EnclosureFake::Call call;
        const char *name;
    } kCalls[] = {{EnclosureFake::Call::Open, "open"},
                  {EnclosureFake::Call::Ioctl, "ioctl"},
                  {EnclosureFake::Call::Mknod, "mknod"},
                  {EnclosureFake::Call::ReceiveDiag, "receive_diag"},
                  {EnclosureFake::Call::SendDiag, "send_diag"},
                  {EnclosureFake::Call::WriteBuffer, "write_buffer"},
                  {EnclosureFake::Call::SmpOpen, "smp_open"},
                  {EnclosureFake::Call::SmpSend, "smp_send"}};
    std::string text;
    for (const auto &c : kCalls) text += std::string(c.name) + " " + std::to_string(fake.Calls(c.call)) + "\n";
    sandbox::WriteFile(path, text, 0644);
}
}  // namespace

int main(int argc, char **argv) {
    const char *firmware = std::getenv("QVEL_TEST_UNIT_FW");
    const char *report = std::getenv("QVEL_TEST_DEVICE_CALLS");
    try {
        if (firmware != nullptr) enclosure_unit::LayOut(firmware);
        EnclosureFake fake;
        enclosure_unit::Serve(fake);
        const int code = UPDTMain(argc, argv);
        if (report != nullptr) Report(fake, report);
        return code;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "updater-with-enclosure: %s\n", e.what());
        return 125;
    }
}
