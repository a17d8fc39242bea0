// Firmware and configuration images written with WRITE BUFFER.
#include <gtest/gtest.h>
#include <scsi/sg_lib.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/enclosure_fake.hpp"
#include "qvel/enclosure.h"
#include "support/sandbox.hpp"

namespace {
using fakes::EnclosureFake;
using Call = EnclosureFake::Call;
// Image() overwrites this one path on each call, so a test has to write the size it wants just
// before the update that should read it.
constexpr const char *kImage = "/tmp/sas3xfw.fw";

// The vector owns the nodes, while pNext and enc.expanderInfoList point into it. A Chain must
// therefore outlive the calls that use it, and a copy would still point at the nodes of its
// source.
struct Chain {
    std::vector<EXPANDER_INFO_LIST> expanders;
    ENCLOSURE_INFO enc{};
    // One expander per node name, the first `masters` of them masters.
    Chain(std::vector<std::string> nodes, int masters) : expanders(nodes.size()) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPANDER_INFO_LIST &e = expanders[i];
            // The cast avoids a signed/unsigned comparison. With three nodes and masters = 1 only
            // node 0 is a master; with 0 none is.
            e.master = static_cast<int>(i) < masters ? TRUE : FALSE;
            std::snprintf(e.szExpanderDevNode, sizeof e.szExpanderDevNode, "%s", nodes[i].c_str());
            // The vector got its full size in the initializer list, so these addresses stay valid.
            // The last node keeps the null pNext it was value-initialized with, which ends the
            // list.
            if (i + 1 < nodes.size()) e.pNext = &expanders[i + 1];
        }
        // Indexing element 0 of an empty vector is undefined, so an empty chain gets a null list
        // head.
        enc.expanderInfoList = expanders.empty() ? nullptr : &expanders[0];
        enc.enclosureUnique = 0x500605b000000100ULL;
    }
};

// Returns the same bytes it puts in the file, so a caller can compare what reached the device with
// what was on disk.
std::vector<unsigned char> Image(size_t size) {
    std::vector<unsigned char> bytes(size);
    // The bytes run 1, 8, 15 and so on, modulo 256. As 7 is odd, the pattern repeats only after
    // 256 bytes and includes zero (i = 73 gives 512), so text-style handling or a small shift
    // would show up.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    sandbox::WriteFile(kImage, std::string(bytes.begin(), bytes.end()));
    return bytes;
}

TEST(SesWriteBuffer, SizeLimitsAtTheEdge) {
    EnclosureFake fake;
    fake.AddDevice("/dev/sg2");
    // One byte below 8388608 is the largest image accepted; the second half of the test writes
    // exactly 8388608 and is refused.
    const auto whole = Image(8388607);
    ASSERT_EQ(QVELSESFirmwareUpdate("/dev/sg2", kImage, 0), 0);
    // Even the largest image goes out as a single command at offset 0, not in pieces. The assert
    // also guards the index on the next line.
    ASSERT_EQ(fake.WriteBuffers().size(), 1u);
    const auto &w = fake.WriteBuffers()[0];
    EXPECT_EQ(w.path, "/dev/sg2");
    EXPECT_EQ(w.mode, 0x0E);
    EXPECT_EQ(w.bufferId, 0);
    EXPECT_EQ(w.offset, 0);
    EXPECT_TRUE(w.bytes == whole);
    EXPECT_EQ(fake.OpenDescriptors(), 0);

    Image(8388608);
    EXPECT_EQ(QVELSESFirmwareUpdate("/dev/sg2", kImage, 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("ses_write_buffer.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("firmware /tmp/sas3xfw.fw size should smaller than 8388608["));
    Image(0);
    EXPECT_EQ(QVELSESFirmwareUpdate("/dev/sg2", kImage, 1), -1);
    EXPECT_TRUE(sandbox::SyslogContains("firmware file /tmp/sas3xfw.fw is empty["));
    // The count is still the one from the good image, so neither the oversized nor the empty file
    // led to a command.
    EXPECT_EQ(fake.WriteBuffers().size(), 1u);
    EXPECT_EQ(fake.OpenDescriptors(), 0);
}

TEST(SesWriteBuffer, RefusesBeforeOpeningAnything) {
    EnclosureFake fake;
    fake.AddDevice("/dev/sg2");
    Image(16);
    // The type argument accepts 0 and 1 elsewhere in these tests; 2 is the first value above them.
    EXPECT_EQ(QVELSESFirmwareUpdate("/dev/sg2", kImage, 2), -1);
    EXPECT_TRUE(sandbox::SyslogContains("firmware type is not supported, device:/dev/sg2["));
    EXPECT_EQ(QVELSESWriteBuffer("/dev/sg2", kImage, 0x20, 0), -1);
    EXPECT_EQ(QVELSESFirmwareUpdate(nullptr, kImage, 0), -1);
    EXPECT_EQ(QVELSESFirmwareUpdate("/dev/sg2", nullptr, 0), -1);
    // Has to come before the calls below, because it shows that the four bad calls above were
    // turned down on their arguments alone.
    EXPECT_TRUE(fake.Opens().empty());

    EXPECT_EQ(QVELSESFirmwareUpdate("/dev/sg2", "/tmp/none.fw", 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("failed to open firmware file:/tmp/none.fw["));
    // sg7 was not added to the fake, so the image is fine here and it is the device that cannot be
    // opened.
    EXPECT_EQ(QVELSESFirmwareUpdate("/dev/sg7", kImage, 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("failed to open device /dev/sg7["));
    EXPECT_TRUE(fake.WriteBuffers().empty());
    EXPECT_EQ(fake.OpenDescriptors(), 0);
}

TEST(SesWriteBuffer, EachFailureCategoryGivesItsLine) {
    // The expected lines stop at the bracket because the text after it is not part of the check.
    // Categories without a wording of their own fall back to the raw number, as in res=3 and
    // res=-1.
    const std::vector<std::pair<int, std::string>> cases = {
        {SG_LIB_CAT_NOT_READY, "Write buffer failed, device not ready, device:/dev/sg2["},
        {SG_LIB_CAT_UNIT_ATTENTION, "Write buffer not done, unit attention, device:/dev/sg2["},
        {SG_LIB_CAT_ABORTED_COMMAND, "Write buffer, aborted command, device:/dev/sg2["},
        {SG_LIB_CAT_INVALID_OP, "Write buffer command not supported, device:/dev/sg2["},
        {SG_LIB_CAT_ILLEGAL_REQ, "bad field in Write buffer cdb, device:/dev/sg2["},
        {SG_LIB_CAT_MEDIUM_HARD, "Write buffer failed res=3, device:/dev/sg2["},
        {-1, "Write buffer failed res=-1, device:/dev/sg2["},
    };
    Image(100);
    for (const auto &[category, line] : cases) {
        SCOPED_TRACE(line);
        // Without this a line logged in an earlier round could satisfy the check of this one.
        sandbox::ClearSyslog();
        // A new fake each round starts the call count at zero, so the failure planned for write 1
        // hits this round's only write.
        EnclosureFake fake;
        fake.AddDevice("/dev/sg2");
        fake.Fail(Call::WriteBuffer, 1, 1, category);
        EXPECT_EQ(QVELSESFirmwareUpdate("/dev/sg2", kImage, 1), -1);
        EXPECT_TRUE(sandbox::SyslogContains(line));
        EXPECT_EQ(fake.Calls(Call::WriteBuffer), 1);  // never retried
        EXPECT_EQ(fake.OpenDescriptors(), 0);
    }
}

// Firmware goes to each expander in list order with buffer id 0, while the configuration goes only
// to the master with buffer id 1.
TEST(EnclosureDownload, MasterAndTwoSlavesInOrder) {
    EnclosureFake fake;
    for (const char *d : {"/dev/sg4", "/dev/sg5", "/dev/sg6"}) fake.AddDevice(d);
    Chain c({"sg4", "sg5", "sg6"}, 1);
    const auto image = Image(1000);
    ASSERT_EQ(QVELEnclosureFirmwareUpdate(&c.enc, kImage), 0);
    ASSERT_EQ(QVELEnclosureConfigUpdate(&c.enc, kImage), 0);
    std::vector<std::pair<std::string, int>> writes;
    for (const auto &w : fake.WriteBuffers()) writes.emplace_back(w.path, w.bufferId);
    EXPECT_EQ(writes, (std::vector<std::pair<std::string, int>>{
                          {"/dev/sg4", 0}, {"/dev/sg5", 0}, {"/dev/sg6", 0}, {"/dev/sg4", 1}}));

    char path[64];
    ASSERT_EQ(QVELEnclosureHandlerSelect(&c.enc, path, sizeof path), 0);
    EXPECT_STREQ(path, "/dev/sg4");
}

TEST(EnclosureDownload, StopsAtTheFirstFailureAndNeedsAMasterForConfig) {
    EnclosureFake fake;
    for (const char *d : {"/dev/sg4", "/dev/sg5", "/dev/sg6"}) fake.AddDevice(d);
    Image(10);
    Chain c({"sg4", "sg5", "sg6"}, 1);
    // Plans one failure, at the second write, which is the one to sg5. sg6 is then not reached,
    // and the two recorded writes are the good one to sg4 and the failed one.
    fake.Fail(Call::WriteBuffer, 2, 1, SG_LIB_CAT_NOT_READY);
    EXPECT_EQ(QVELEnclosureFirmwareUpdate(&c.enc, kImage), -1);
    EXPECT_EQ(fake.WriteBuffers().size(), 2u);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_firmware_update.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("QVELSESFirmwareUpdate() failed. ["));

    // No master: the firmware goes to every expander, the configuration nowhere.
    Chain slaves({"sg5", "sg6"}, 0);
    EXPECT_EQ(QVELEnclosureFirmwareUpdate(&slaves.enc, kImage), 0);
    // Two writes from the stopped run plus one for each of the two slaves.
    EXPECT_EQ(fake.WriteBuffers().size(), 4u);
    EXPECT_EQ(QVELEnclosureConfigUpdate(&slaves.enc, kImage), -1);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_config_update.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("QVELEnclosureHandlerSelect() failed. ["));
    char path[64];
    EXPECT_EQ(QVELEnclosureHandlerSelect(&slaves.enc, path, sizeof path), -1);

    // A pseudo enclosure: nothing to write, no master.
    Chain none({}, 0);
    none.enc.blPseudoEnc = TRUE;
    EXPECT_EQ(QVELEnclosureFirmwareUpdate(&none.enc, kImage), 0);
    EXPECT_EQ(QVELEnclosureConfigUpdate(&none.enc, kImage), -1);
    EXPECT_EQ(fake.WriteBuffers().size(), 4u);

    // Writes are numbered over the life of the fake. Four have been made, so the fifth is the
    // configuration sent to master sg4.
    fake.Fail(Call::WriteBuffer, 5, 1, SG_LIB_CAT_ABORTED_COMMAND);
    EXPECT_EQ(QVELEnclosureConfigUpdate(&c.enc, kImage), -1);
    EXPECT_EQ(sandbox::SyslogCount("enclosure_config_update.cpp:"), 3);  // no master twice, then the send
    // The null-argument calls come after the log count above, so nothing they log can change it.
    EXPECT_EQ(QVELEnclosureFirmwareUpdate(nullptr, kImage), -1);
    EXPECT_EQ(QVELEnclosureConfigUpdate(&c.enc, nullptr), -1);
    EXPECT_EQ(QVELEnclosureHandlerSelect(&c.enc, nullptr, 64), -1);
}
}  // namespace
