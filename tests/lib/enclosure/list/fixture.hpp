// Shared set-up of the enclosure list tests: a fake SAS tree in the sandbox's
// /sys, the enclosure fake as device table, the server model, phy tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "fakes/enclosure_fake.hpp"
#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"
#include "support/sysfs_tree.hpp"

namespace enclist {

// Addresses used across the cases.
constexpr uint64_t kHost0 = 0x5000000000000100ULL;
constexpr uint64_t kHost1 = 0x5000000000000200ULL;
constexpr uint64_t kUnit = 0x500000000000a000ULL;
constexpr uint64_t kUnit2 = 0x500000000000b000ULL;

// Expander options of a model string "<vendor>-<product>".
sandbox::ExpanderOptions Model(const std::string &product, uint64_t address,
                               const std::string &vendor = "Quarvell");

// A phy table of n phys with nothing attached.
std::vector<fakes::FakePhy> Phys(int n);
// Phy `phy` of the table leads to a device of `type` at `address`, its phy `remotePhy`.
void Attach(std::vector<fakes::FakePhy> &phys, int phy, int type, uint64_t address, int remotePhy = 0);
// A wide port: phys `phy` to `phy`+3 lead to phys `remotePhy` to `remotePhy`+3 of one device.
void AttachWidePort(std::vector<fakes::FakePhy> &phys, int phy, int type, uint64_t address, int remotePhy);

// What one end of a cabled wide port records about itself and the far end.
struct Link {
    QVEL_SAS_ENC_PORT_TYPE localPortType;
    uint64_t targetUnique;
    QVEL_SAS_PHY_TYPE targetPhyUsage;
    QVEL_SAS_ENC_PORT_TYPE targetPortType;
};
// A failure names the caller's line.
void ExpectLink(const WIDEPORT_INFO &port, const Link &want,
                std::source_location where = std::source_location::current());

// Messages logged from `file` (e.g. "enclosure_info_get.cpp") containing `text`.
int LoggedFrom(const std::string &file, const std::string &text);
// Messages logged from one of the library's enclosure-list sources.
std::vector<std::string> ListLog();

class EnclosureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void Server(const std::string &hwVersion);
    sandbox::SysfsTree tree;
    fakes::EnclosureFake fake;
};

struct ListDeleter {
    void operator()(ENCLOSURE_LIST *l) const { QVELEnclosureListFree(l); }
};

// The nodes of a list in order.
std::vector<ENCLOSURE_LIST *> Nodes(ENCLOSURE_LIST *head);

// An enclosure record of the model with one master expander record read from sysfs.
ENCLOSURE_LIST *OneEnclosure(QVEL_SAS_ENC_MODEL_ID model, const std::vector<std::string> &expanders);

}  // namespace enclist
