#include "chain.hpp"

#include "qvel/enclosure_fw.h"

namespace ofdisk {
using enclist::Attach;
using enclist::AttachWidePort;
using enclist::Model;
using enclist::Phys;

void ChainTest::SetUp() {
    EnclosureTest::SetUp();
    Server("LN7938");
}

void ChainTest::LayOut(bool ready) {
    sandbox::SysfsHost h0 = tree.AddHost(0, kHost0, "HBX4716-2k_2");
    sandbox::SysfsHost h1 = tree.AddHost(1, kHost1, "HBX4716-2w_0");
    tree.AddDisk(h0, 0, kInternalDisk, 0x5000c50000000001ULL);

    unit = tree.AddExpander(h1, {4, 5, 6, 7}, Model("VB4854sas", kUnit));
    unit2 = tree.AddExpander(unit, {20, 21, 22, 23}, Model("VB4854sas", kUnit2));
    tree.AddDisk(unit, 27, kUnitDisk, 0x5000c50000000005ULL);
    unit2Disk = tree.AddDisk(unit2, 24, kUnit2Disk, 0x5000c50000000012ULL);

    unitPhys = Phys(36);
    AttachWidePort(unitPhys, 16, 1, kHost1, 4);   // uplink to the external adapter
    AttachWidePort(unitPhys, 20, 2, kUnit2, 16);  // downlink to the second unit's uplink
    Attach(unitPhys, 27, 1, 0x5000c50000000005ULL);
    fake.SetPhys(kUnit, unitPhys);

    unit2Phys = Phys(36);
    AttachWidePort(unit2Phys, 16, 2, kUnit, 20);
    Attach(unit2Phys, 24, 1, 0x5000c50000000012ULL);
    if (ready) fake.SetPhys(kUnit2, unit2Phys);
}

std::string ChainTest::SnapShotText() { return sandbox::ReadFileIfExists(QVEL_ENC_LIST_SNAPSHOT).value_or(""); }
}  // namespace ofdisk
