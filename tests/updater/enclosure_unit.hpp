// One SAS expansion unit behind an LN7938, for the updater's tests over the
// enclosure fake: the host adapters form the pseudo enclosure at the head of
// the chain, a VB4854sas unit is cabled to the external wide port. Lay it out
// in the fake SAS transport tree, then let the fake answer for it.
#pragma once
#include <string>
#include <vector>

#include "fakes/enclosure_fake.hpp"
#include "support/sandbox.hpp"
#include "support/sysfs_tree.hpp"

namespace enclosure_unit {
constexpr unsigned long long kHost0 = 0x5000000000000100ULL;
constexpr unsigned long long kHost1 = 0x5000000000000200ULL;
constexpr unsigned long long kUnit = 0x500000000000a000ULL;
inline const char kUnitText[] = "500000000000a000";  // as file names and sections print it
inline const char kUnitSg[] = "/dev/sg0";
inline const char kHwVersion[] = "LN7938";
// The unit's expander firmware ("product_rev") that the spec table requires.
inline const char kCurrentFirmware[] = "0209";

// The server's kernel entry and the unit with its expander at `firmware`
// under /sys; laid out once (a later call finds it there).
inline void LayOut(const std::string &firmware) {
    sandbox::SetKernelEntry("qvel_hw_version", std::string(kHwVersion) + "\n");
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

// The unit's phys as DISCOVER LIST reports them (its uplink wide port, phys
// 16-19, on phys 4-7 of the external host adapter) and its SES node.
inline void Serve(fakes::EnclosureFake &fake) {
    std::vector<fakes::FakePhy> phys(36);
    for (int k = 0; k < 4; ++k) {
        phys[16 + k].attachedDeviceType = 1;
        phys[16 + k].attachedSasAddress = kHost1;
        phys[16 + k].attachedPhyId = 4 + k;
    }
    fake.SetPhys(kUnit, phys);
    fake.AddDevice(kUnitSg);
}
}  // namespace enclosure_unit
