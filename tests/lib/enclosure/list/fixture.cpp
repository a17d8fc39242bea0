#include "fixture.hpp"

#include <cstdlib>
#include <stdexcept>

namespace enclist {

sandbox::ExpanderOptions Model(const std::string &product, uint64_t address, const std::string &vendor) {
    sandbox::ExpanderOptions o;
    o.vendor_id = vendor;
    o.product_id = product;
    o.sas_address = address;
    return o;
}

std::vector<fakes::FakePhy> Phys(int n) { return std::vector<fakes::FakePhy>(static_cast<size_t>(n)); }

void Attach(std::vector<fakes::FakePhy> &phys, int phy, int type, uint64_t address, int remotePhy) {
    // at() throws for a phy outside the table, and a negative number becomes a huge index that
    // throws as well, so a wrong phy number stops the test.
    fakes::FakePhy &p = phys.at(static_cast<size_t>(phy));
    p.attachedDeviceType = type;
    p.attachedSasAddress = address;
    p.attachedPhyId = remotePhy;
}

void AttachWidePort(std::vector<fakes::FakePhy> &phys, int phy, int type, uint64_t address, int remotePhy) {
    // Both sides count up together: phy 16 with remote phy 4 gives 16 to 4, 17 to 5, 18 to 6 and
    // 19 to 7.
    for (int k = 0; k < 4; ++k) Attach(phys, phy + k, type, address, remotePhy + k);
}

void ExpectLink(const WIDEPORT_INFO &port, const Link &want, std::source_location where) {
    ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "wide port");
    EXPECT_EQ(port.localPortType, want.localPortType);
    EXPECT_EQ(port.targetUnique, want.targetUnique);
    EXPECT_EQ(port.targetPhyUsage, want.targetPhyUsage);
    EXPECT_EQ(port.targetPortType, want.targetPortType);
    EXPECT_EQ(port.blLinkIsValid, TRUE);
}

// The file name must be the start of the message, up to its colon. A message counts once however
// often it contains the text.
int LoggedFrom(const std::string &file, const std::string &text) {
    int n = 0;
    for (const std::string &m : sandbox::SyslogMessages())
        if (m.rfind(file + ":", 0) == 0 && m.find(text) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> ListLog() {
    // The colon is part of each prefix, so a source whose name merely begins the same way does not
    // match.
    static const char *kFiles[] = {"enclosure_info_get.cpp:",  "enclosure_disk_id_get_by_path.cpp:",
                                   "enclosure_direct_host_enc_info_get.cpp:", "enclosure_host_enum.cpp:",
                                   "enclosure_hw_version_get.cpp:", "enclosure_list_enum.cpp:",
                                   "enclosure_list_head_get.cpp:", "enclosure_list_next_get.cpp:"};
    std::vector<std::string> out;
    for (const std::string &m : sandbox::SyslogMessages())
        for (const char *f : kFiles)
            if (m.rfind(f, 0) == 0) out.push_back(m);
    return out;
}

void EnclosureTest::SetUp() { Server("XS3000"); }

void EnclosureTest::Server(const std::string &hwVersion) { sandbox::SetKernelEntry("qvel_hw_version", hwVersion + "\n"); }

std::vector<ENCLOSURE_LIST *> Nodes(ENCLOSURE_LIST *head) {
    std::vector<ENCLOSURE_LIST *> out;
    for (ENCLOSURE_LIST *n = head; n != nullptr; n = n->pNext) out.push_back(n);
    return out;
}

// The caller owns the returned node and frees it with QVELEnclosureListFree, usually through
// ListDeleter. A failing step throws, which fails the test at its set-up and not at a later check.
ENCLOSURE_LIST *OneEnclosure(QVEL_SAS_ENC_MODEL_ID model, const std::vector<std::string> &expanders) {
    ENCLOSURE_LIST *node = nullptr;
    if (QVELEnclosureListInit(&node) != 0) throw std::runtime_error("QVELEnclosureListInit failed");
    if (QVELEnclosureInfoInit(&node->pEnclosure, model) != 0) throw std::runtime_error("QVELEnclosureInfoInit failed");
    // Points at the link to be filled next, so expanders keep the order of their names without a
    // special case for the first.
    EXPANDER_INFO_LIST **tail = &node->pEnclosure->expanderInfoList;
    bool master = true;
    for (const std::string &name : expanders) {
        // The zeroed memory leaves pNext null, which ends the list after the last expander. The
        // record is linked in only once it has been read successfully.
        auto *e = static_cast<EXPANDER_INFO_LIST *>(std::calloc(1, sizeof(EXPANDER_INFO_LIST)));
        if (QVELEnclosureExpanderInfoGet(name.c_str(), e, master ? TRUE : FALSE) != 0)
            throw std::runtime_error("QVELEnclosureExpanderInfoGet failed for " + name);
        *tail = e;
        tail = &e->pNext;
        master = false;
    }
    return node;
}

}  // namespace enclist
