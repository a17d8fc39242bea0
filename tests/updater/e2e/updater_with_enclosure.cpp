// The updater of a server with one SAS expansion unit, for whole upgrades in
// the appliance sandbox: the enclosure fake lives in one process only, so
// this program installs it as the enclosure library's device table, lays the
// unit out in the fake SAS transport tree under /sys, and then runs the
// updater's own entry point in this process with its arguments unchanged. A
// sample patch carries it as its "updater" (sample::PatchSpec::updater).
//
// The server: an LN7938 (its host adapters form the pseudo enclosure at the
// head of the chain) with one VB4854sas unit cabled to the external wide
// port. Environment:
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

#include "fakes/enclosure_fake.hpp"
#include "support/sandbox.hpp"
#include "support/sysfs_tree.hpp"
#include "updater/updater.h"

namespace {
using fakes::EnclosureFake;

constexpr unsigned long long kHost0 = 0x5000000000000100ULL;
constexpr unsigned long long kHost1 = 0x5000000000000200ULL;
constexpr unsigned long long kUnit = 0x500000000000a000ULL;
constexpr const char *kUnitSg = "/dev/sg0";

void LayOut(const std::string &firmware) {
    if (sandbox::Exists("/sys/class/sas_expander/expander-1:0")) return;
    sandbox::SysfsTree tree;
    tree.AddHost(0, kHost0, "HBX4716-2k_2");  // the internal disks
    sandbox::SysfsHost external = tree.AddHost(1, kHost1, "HBX4716-2w_0");
    sandbox::ExpanderOptions o;
    o.vendor_id = "Quarvell";
    o.product_id = "VB4854sas";
    o.product_rev = firmware;
    o.sas_address = kUnit;
    o.sg = 0;
    tree.AddExpander(external, {4, 5, 6, 7}, o);
}

// The unit's phys as DISCOVER LIST reports them: its uplink wide port
// (phys 16-19) on the external port's phys 4-7 of the host adapter.
void Serve(EnclosureFake &fake) {
    std::vector<fakes::FakePhy> phys(36);
    for (int k = 0; k < 4; ++k) {
        phys[16 + k].attachedDeviceType = 1;
        phys[16 + k].attachedSasAddress = kHost1;
        phys[16 + k].attachedPhyId = 4 + k;
    }
    fake.SetPhys(kUnit, phys);
    fake.AddDevice(kUnitSg);
}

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
        if (firmware != nullptr) LayOut(firmware);
        EnclosureFake fake;
        Serve(fake);
        const int code = UPDTMain(argc, argv);
        if (report != nullptr) Report(fake, report);
        return code;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "updater-with-enclosure: %s\n", e.what());
        return 125;
    }
}
