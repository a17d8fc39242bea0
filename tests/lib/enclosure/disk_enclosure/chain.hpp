// A chain of three behind an LN7938: the host adapters' pseudo enclosure at
// the head, a VB4854sas unit on the external port and a second one
// daisy-chained behind the first, with a disk in each.
#pragma once
#include <string>
#include <vector>

#include "lib/enclosure/list/fixture.hpp"

namespace ofdisk {
using enclist::kHost0;
using enclist::kHost1;
using enclist::kUnit;
using enclist::kUnit2;

constexpr int kInternalDisk = 1;  // pseudo enclosure, DISK1
constexpr int kUnitDisk = 5;      // first unit, DISK1
constexpr int kUnit2Disk = 12;    // second unit, DISK10

class ChainTest : public enclist::EnclosureTest {
protected:
    void SetUp() override;
    // The second unit's phys are served only when `ready` (else its
    // examination fails and every list is not all ready).
    void LayOut(bool ready = true);
    // Reads the snapshot file ("" when missing).
    static std::string SnapShotText();

    sandbox::SysfsExpander unit, unit2;
    sandbox::SysfsDisk unit2Disk;
    std::vector<fakes::FakePhy> unitPhys, unit2Phys;
};
}  // namespace ofdisk
