// Firmware-update information lists and their file sections.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qvel/enclosure_fw.h"
#include "qvel/file.h"
#include "qvel/szhash.h"
#include "support/sandbox.hpp"

namespace {
// Tests the linked list of firmware-update records and the way a record travels to and from a
// section of a text file. The list tests build chains with Node() or List, change them through the
// library and read the order back with Ids(). The file tests turn a record into a hash, write it
// as a section and read it back, or write the text by hand to see what the reader refuses. Nodes
// belong to the caller, and freeing one also frees its successors, so a node must be reachable
// from just one owner.
constexpr const char *kList = "/tmp/encFWList";

ENC_FW_UPDATE_INFO *Node(int encId, ENCLOSURE_UNIQUE_ID unique = 0) {
    ENC_FW_UPDATE_INFO *n = QVELEnclosureFWUpdateInfoInit();
    // Throws because a fatal gtest assertion cannot be used in a function that returns a value.
    if (n == nullptr) throw std::runtime_error("no node");
    n->encID = encId;
    n->unique = unique;
    return n;
}

// Frees a node (and what follows it) at the end of a test.
struct Owned {
    explicit Owned(ENC_FW_UPDATE_INFO *n) : node(n) {}
    // Runs on an early return from a failed ASSERT too. The node may be null, which the free
    // function accepts.
    ~Owned() { QVELEnclosureFWUpdateInfoFree(node); }
    ENC_FW_UPDATE_INFO *operator->() const { return node; }
    ENC_FW_UPDATE_INFO *node;
};

// The encIDs along the list.
std::vector<int> Ids(const ENC_FW_UPDATE_INFO *list) {
    // A null list gives an empty vector. The chain has to end in null, or the walk would not stop.
    std::vector<int> out;
    for (; list != nullptr; list = list->pNext) out.push_back(list->encID);
    return out;
}

// A list of nodes with the given encIDs, in order; nodes[i] is node i.
struct List {
    // The nodes vector keeps plain pointers in the order of creation, so a test can still name a
    // node after the list has been reordered.
    explicit List(std::initializer_list<int> ids) {
        for (int id : ids) {
            nodes.push_back(Node(id));
            QVELEnclosureFWUpdateInfoAdd(&head, nodes.back());
        }
    }
    // Frees what head still reaches. A node taken out with Remove has to be freed by the test.
    ~List() { QVELEnclosureFWUpdateInfoFree(head); }
    ENC_FW_UPDATE_INFO *head = nullptr;
    std::vector<ENC_FW_UPDATE_INFO *> nodes;
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);  // a new file starts with an empty line
    return out;
}

// Writes the node's section into the list file, as the failure list's writer does.
void AddSection(const ENC_FW_UPDATE_INFO *node) {
    // The hash belongs to this helper and is freed once the section is written. A failed ASSERT
    // leaves just the helper, not the test that called it.
    PQLIBSZHASH hash = QVELEnclosureFWUpdateInfoToHash(node);
    ASSERT_NE(hash, nullptr);
    char name[36];
    // The section is named after the unique id in hex without a prefix: 0xabc gives [abc]. The
    // longest id takes 16 digits and the terminator, well within the buffer.
    std::snprintf(name, sizeof(name), "%llx", node->unique);
    EXPECT_EQ(QLIBCFileAddSection(kList, name, hash, nullptr), 1);
    QLIBCSzHashFree(hash);
}
}  // namespace

TEST(FwInfoList, InitGivesAnEmptyNodeOfUnknownState) {
    ENC_FW_UPDATE_INFO *n = QVELEnclosureFWUpdateInfoInit();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->encID, 0);
    EXPECT_STREQ(n->szModelName, "");
    EXPECT_EQ(n->unique, 0u);
    EXPECT_EQ(n->targetFwVersion, 0u);
    // Zeroed memory would not do for this field: UNKNOWN is stored as -1, while 0 reads back as
    // NORMAL.
    EXPECT_EQ(n->updatedStatus, QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_UNKNOWN);
    EXPECT_EQ(n->pNext, nullptr);
    QVELEnclosureFWUpdateInfoFree(n);
    QVELEnclosureFWUpdateInfoFree(nullptr);
}

TEST(FwInfoList, AddAppendsAtTheEndAndKeepsTheNodesChain) {
    ENC_FW_UPDATE_INFO *head = nullptr;
    ENC_FW_UPDATE_INFO *first = Node(0);
    EXPECT_EQ(QVELEnclosureFWUpdateInfoAdd(&head, first), 0);
    EXPECT_EQ(head, first);
    QVELEnclosureFWUpdateInfoAdd(&head, Node(1));
    QVELEnclosureFWUpdateInfoAdd(&head, Node(2));
    EXPECT_EQ(QVELEnclosureFWUpdateInfoAdd(&head, Node(3)), 0);
    EXPECT_EQ(Ids(head), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(head, first);

    // A node with successors brings them along.
    ENC_FW_UPDATE_INFO *chain = Node(4);
    // Add leaves the node's pNext as it is, so a node meant to be added alone must not still be
    // linked to others. Here 4 and 5 both join the list, and the one free below releases all six.
    chain->pNext = Node(5);
    QVELEnclosureFWUpdateInfoAdd(&head, chain);
    EXPECT_EQ(Ids(head), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    QVELEnclosureFWUpdateInfoFree(head);
}

TEST(FwInfoList, AddRefusesNullArguments) {
    ENC_FW_UPDATE_INFO *head = nullptr;
    ENC_FW_UPDATE_INFO *n = Node(0);
    EXPECT_EQ(QVELEnclosureFWUpdateInfoAdd(nullptr, n), -1);
    EXPECT_EQ(QVELEnclosureFWUpdateInfoAdd(&head, nullptr), -1);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(sandbox::SyslogCount("enclosure_fw_info_list.cpp:"), 2);
    EXPECT_EQ(sandbox::SyslogCount("Bad parameter"), 2);
    // A refused node stays with the caller, who still has to free it.
    QVELEnclosureFWUpdateInfoFree(n);
}

TEST(FwInfoList, Reverse) {
    ENC_FW_UPDATE_INFO *empty = nullptr;
    // An empty list is an error here and not a reversal of nothing; it is logged just like the
    // null pointer.
    EXPECT_EQ(QVELEnclosureFWUpdateInfoReverse(&empty), -1);
    EXPECT_EQ(QVELEnclosureFWUpdateInfoReverse(nullptr), -1);
    EXPECT_EQ(sandbox::SyslogCount("Bad Parameter"), 2);

    List one({7});
    EXPECT_EQ(QVELEnclosureFWUpdateInfoReverse(&one.head), 0);
    EXPECT_EQ(one.head, one.nodes[0]);
    EXPECT_EQ(one.head->pNext, nullptr);

    List three({1, 2, 3});
    EXPECT_EQ(QVELEnclosureFWUpdateInfoReverse(&three.head), 0);
    EXPECT_EQ(Ids(three.head), (std::vector<int>{3, 2, 1}));
    // The nodes are relinked and not copied: the new head is the very node that was last.
    EXPECT_EQ(three.head, three.nodes[2]);
}

TEST(FwInfoList, RemoveUnlinksHeadMiddleAndTail) {
    struct Case {
        int index;
        std::vector<int> left;
    } cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        List list({1, 2, 3});
        ENC_FW_UPDATE_INFO *gone = list.nodes[c.index];
        EXPECT_EQ(QVELEnclosureFWUpdateInfoRemove(&list.head, gone), 0);
        EXPECT_EQ(Ids(list.head), c.left);
        // This is what makes the free below release a single node. With the link left in place,
        // removing the head would free nodes 2 and 3 here and again when the list is destroyed.
        EXPECT_EQ(gone->pNext, nullptr);
        QVELEnclosureFWUpdateInfoFree(gone);  // the caller frees it
    }
}

TEST(FwInfoList, RemoveOfAForeignNodeChangesNothing) {
    List list({1, 2});
    List other({8, 9});
    // The result is 0 although nothing was removed, so 0 does not tell the caller that the node
    // was in the list. The foreign node also keeps its link, which its own list depends on.
    EXPECT_EQ(QVELEnclosureFWUpdateInfoRemove(&list.head, other.nodes[0]), 0);
    EXPECT_EQ(Ids(list.head), (std::vector<int>{1, 2}));
    EXPECT_EQ(other.nodes[0]->pNext, other.nodes[1]);
    EXPECT_EQ(sandbox::SyslogCount("enclosure_fw_info_list.cpp:"), 0);
}

TEST(FwInfoList, RemoveRefusesBadArguments) {
    ENC_FW_UPDATE_INFO *empty = nullptr;
    List list({1});
    EXPECT_EQ(QVELEnclosureFWUpdateInfoRemove(nullptr, list.nodes[0]), -1);
    // An empty list is refused like a null argument, so the three calls log three lines.
    EXPECT_EQ(QVELEnclosureFWUpdateInfoRemove(&empty, list.nodes[0]), -1);
    EXPECT_EQ(QVELEnclosureFWUpdateInfoRemove(&list.head, nullptr), -1);
    EXPECT_EQ(Ids(list.head), (std::vector<int>{1}));
    EXPECT_EQ(sandbox::SyslogCount("Error parameter for QVELEnclosureListRemove()"), 3);
}

TEST(FwInfoList, SectionRoundTrip) {
    Owned n(Node(1, 0xabc));
    std::strcpy(n->szModelName, "VB4854sas");
    n->targetFwVersion = 0x209;
    n->updatedStatus = QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_FAILING;
    AddSection(n.node);

    std::vector<std::string> lines = Lines(sandbox::ReadFile(kList));
    // Five lines are the section header and four keys. AddSection adds to the file, so this count
    // needs a file with no other section.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[abc]");
    // Compared as a set, so the order in which the hash yields its keys does not matter. The
    // version is written in hex without a prefix, 0x209 as 209, and the state as a decimal number.
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()),
              (std::set<std::string>{"encID=1", "modelName=VB4854sas", "fwTarVer=209", "recordState=2"}));

    Owned back(QVELEnclosureSectionHashToEncFWUpdateInfo("abc", kList));
    ASSERT_NE(back.node, nullptr);
    EXPECT_EQ(back->encID, 1);
    EXPECT_STREQ(back->szModelName, "VB4854sas");
    // The id is not among the keys; the reader gets it back from the section name.
    EXPECT_EQ(back->unique, 0xabcu);
    EXPECT_EQ(back->targetFwVersion, 0x209u);
    EXPECT_EQ(back->updatedStatus, QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_FAILING);
    EXPECT_EQ(back->pNext, nullptr);
}

TEST(FwInfoList, SectionRoundTripAtTheLimits) {
    // Full 64-bit id, a 63-character name, the largest version, a state
    // that is none of the named ones, and a negative position.
    Owned n(Node(-3, 0xffffffffffffffffULL));
    // 63 characters and the terminator fill the name field, so this is the longest name that
    // survives whole.
    std::string name(63, 'm');
    std::strcpy(n->szModelName, name.c_str());
    n->targetFwVersion = ~0UL;
    int state = 7;
    // Copying the bytes stores a state that has no enumerator, and the check below reads it the
    // same way. Both copies rely on the enum being as wide as an int.
    std::memcpy(&n->updatedStatus, &state, sizeof(state));
    AddSection(n.node);
    EXPECT_NE(sandbox::ReadFile(kList).find("[ffffffffffffffff]\n"), std::string::npos);

    Owned back(QVELEnclosureSectionHashToEncFWUpdateInfo("ffffffffffffffff", kList));
    ASSERT_NE(back.node, nullptr);
    EXPECT_EQ(back->encID, -3);
    EXPECT_EQ(back->szModelName, name);
    EXPECT_EQ(back->unique, 0xffffffffffffffffULL);
    EXPECT_EQ(back->targetFwVersion, ~0UL);
    int backState = 0;
    std::memcpy(&backState, &back->updatedStatus, sizeof(backState));
    EXPECT_EQ(backState, 7);
}

TEST(FwInfoList, SectionWithAMissingKeyGivesNull) {
    struct Case {
        const char *body;
        const char *missing;
    } cases[] = {
        {"encID=1\nmodelName=VB4854sas\nfwTarVer=209\n", "recordState"},
        {"encID=1\nfwTarVer=209\nrecordState=2\n", "modelName"},
        {"modelName=VB4854sas\nfwTarVer=209\nrecordState=2\n", "encID"},
        {"", "encID"},  // an empty section
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.missing);
        sandbox::ClearSyslog();
        // The complete section [1] comes first, so a reader that looked outside [abc] would find
        // the missing key there and wrongly succeed.
        sandbox::WriteFile(kList, std::string("[1]\nencID=0\nmodelName=a\nfwTarVer=1\nrecordState=0\n[abc]\n") +
                                      c.body);
        EXPECT_EQ(QVELEnclosureSectionHashToEncFWUpdateInfo("abc", kList), nullptr);
        // With an empty body just encID is reported, which shows that reading stops at the first
        // missing key.
        EXPECT_EQ(sandbox::SyslogCount(std::string("Failed to get value of ") + c.missing), 1);
    }
    // An absent section fails at the first key.
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELEnclosureSectionHashToEncFWUpdateInfo("def", kList), nullptr);
    EXPECT_EQ(sandbox::SyslogCount("Failed to get value of encID"), 1);
}

TEST(FwInfoList, SectionValuesWithoutDigitsReadAsZero) {
    // None of these values starts with a digit of its base, so the numbers become 0: "none" ends
    // in a hex digit but already stops at its first letter. The section name zz likewise gives id
    // 0, and state 0 is NORMAL. The quotes around the model name are dropped.
    sandbox::WriteFile(kList, "[zz]\nencID=x\nmodelName=\"Q\"\nfwTarVer=none\nrecordState=?\n");
    Owned back(QVELEnclosureSectionHashToEncFWUpdateInfo("zz", kList));
    ASSERT_NE(back.node, nullptr);
    EXPECT_EQ(back->unique, 0u);
    EXPECT_EQ(back->encID, 0);
    EXPECT_STREQ(back->szModelName, "Q");
    EXPECT_EQ(back->targetFwVersion, 0u);
    EXPECT_EQ(back->updatedStatus, QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL);
}

TEST(FwInfoList, SectionReaderRefusesBadArgumentsAndMissingFiles) {
    EXPECT_EQ(QVELEnclosureSectionHashToEncFWUpdateInfo(nullptr, kList), nullptr);
    EXPECT_EQ(QVELEnclosureSectionHashToEncFWUpdateInfo("abc", nullptr), nullptr);
    EXPECT_EQ(sandbox::SyslogCount("Bad parameter"), 2);
    EXPECT_EQ(QVELEnclosureSectionHashToEncFWUpdateInfo("abc", "/tmp/none"), nullptr);
    EXPECT_TRUE(sandbox::SyslogContains("File not existed: /tmp/none"));
    // A directory is reported just like a missing path: existing is not enough, it has to be a
    // file.
    sandbox::MakeDirs("/tmp/dir");
    EXPECT_EQ(QVELEnclosureSectionHashToEncFWUpdateInfo("abc", "/tmp/dir"), nullptr);
    EXPECT_TRUE(sandbox::SyslogContains("File not existed: /tmp/dir"));
    EXPECT_EQ(QVELEnclosureFWUpdateInfoToHash(nullptr), nullptr);
    // The log is not cleared in this test, so the third line adds to the two counted above.
    EXPECT_EQ(sandbox::SyslogCount("Bad parameter"), 3);
}

TEST(FwInfoList, ToHashCutsAnUnterminatedName) {
    ENC_FW_UPDATE_INFO *n = Node(0);
    // Overwrites the terminator as well, so the conversion must stop at the size of the field. It
    // keeps 63 characters and gives up the last.
    std::memset(n->szModelName, 'x', sizeof(n->szModelName));
    PQLIBSZHASH hash = QVELEnclosureFWUpdateInfoToHash(n);
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(std::string(QLIBCSzHashGetValue(hash, "modelName")), std::string(63, 'x'));
    // The state was not touched after creation, so this is the UNKNOWN that a new node starts
    // with.
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "recordState"), "-1");
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "fwTarVer"), "0");
    QLIBCSzHashFree(hash);
    QVELEnclosureFWUpdateInfoFree(n);
}
