// The six enclosure-of-a-disk functions on their own: disk lookup, model,
// chain numbers and the snapshot they save, and reading it back.
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "chain.hpp"
#include "enclosure/disk_enclosure/snap_shot.hpp"
#include "qvel/enclosure_fw.h"

namespace ofdisk {
namespace {

struct SnapShotDeleter {
    void operator()(ENCLOSURE_LIST *l) const { QVELEnclosureListSnapShotFree(l); }
};
using SnapShot = std::unique_ptr<ENCLOSURE_LIST, SnapShotDeleter>;
using List = std::unique_ptr<ENCLOSURE_LIST, enclist::ListDeleter>;

void ResetError() { QLIBCErrSetEx(ERR_SUCCESS, "", 0); }

// A list node holding a record of the model (spec-sized slot arrays).
ENCLOSURE_LIST *Node(QVEL_SAS_ENC_MODEL_ID model, unsigned long long unique, ENCLOSURE_LIST *next = nullptr) {
    ENCLOSURE_LIST *node = nullptr;
    EXPECT_EQ(QVELEnclosureListInit(&node), 0);
    EXPECT_EQ(QVELEnclosureInfoInit(&node->pEnclosure, model), 0);
    node->pEnclosure->enclosureUnique = unique;
    node->pNext = next;
    return node;
}

TEST(GetByDiskId, DiskAndCacheSlots) {
    // An internal KT52740qe+ (10 disk and 2 cache slots), a node without
    // record, a record whose slot arrays are missing, a VB4854sas unit.
    List list(Node(QVEL_KT52740qep, 0x10, nullptr));
    ENCLOSURE_LIST *hole = nullptr;
    ASSERT_EQ(QVELEnclosureListInit(&hole), 0);
    list->pNext = hole;
    hole->pNext = Node(QVEL_VB4854sas, 0x20);
    std::free(hole->pNext->pEnclosure->diskId);
    hole->pNext->pEnclosure->diskId = nullptr;  // diskMax stays 12
    hole->pNext->pNext = Node(QVEL_VB4854sas, 0x30);
    ENCLOSURE_INFO *internal = list->pEnclosure;
    ENCLOSURE_INFO *unit = hole->pNext->pNext->pEnclosure;
    internal->diskId[0] = 3;
    internal->cacheId[1] = 9;
    unit->diskId[11] = 40;

    struct {
        int disk;
        const ENCLOSURE_INFO *enc;  // null: not found
    } cases[] = {{3, internal}, {9, internal}, {40, unit}, {41, nullptr}, {0, nullptr}, {-1, nullptr}, {INT_MIN, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.disk);
        ResetError();
        ENCLOSURE_INFO *found = reinterpret_cast<ENCLOSURE_INFO *>(0x1);
        const int rc = QVELEnclosureGetByDiskId(list.get(), &found, c.disk);
        EXPECT_EQ(found, c.enc);
        EXPECT_EQ(rc, c.enc ? 0 : -1);
        EXPECT_EQ(QLIBCErrGet(), c.enc ? ERR_SUCCESS : ERR_NO_DISK_ID);
    }

    ENCLOSURE_INFO *found = nullptr;
    EXPECT_EQ(QVELEnclosureGetByDiskId(nullptr, &found, 3), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_NO_DISK_ID);
    EXPECT_EQ(QVELEnclosureGetByDiskId(list.get(), nullptr, 3), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(ModelGet, WholeModelOrNothing) {
    ENCLOSURE_INFO enc{};
    snprintf(enc.szEnclosureName, sizeof enc.szEnclosureName, "Quarvell-VB4854sas");  // 18 characters
    char buf[128];
    struct {
        ENCLOSURE_INFO *enc;
        char *buf;
        int size;
        int rc;
        QVELERR err;
    } cases[] = {
        {&enc, buf, 128, 0, ERR_SUCCESS},
        {&enc, buf, 19, 0, ERR_SUCCESS},  // just fits
        {&enc, buf, 18, -1, ERR_STRING_TOO_LONG},
        {&enc, buf, 1, -1, ERR_STRING_TOO_LONG},
        {nullptr, buf, 128, -1, ERR_BAD_PARAMETERS},
        {&enc, nullptr, 128, -1, ERR_BAD_PARAMETERS},
        {&enc, buf, 0, -1, ERR_BAD_PARAMETERS},
        {&enc, buf, -5, -1, ERR_BAD_PARAMETERS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        ResetError();
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(QVELEnclosureModelGet(c.enc, c.buf, c.size), c.rc);
        EXPECT_EQ(QLIBCErrGet(), c.err);
        if (c.rc == 0) {
            EXPECT_STREQ(buf, "Quarvell-VB4854sas");
        } else if (c.err != ERR_BAD_PARAMETERS) {
            EXPECT_STREQ(buf, "");
        }
    }

    // A record without model, and one whose name has no end, give nothing.
    ENCLOSURE_INFO empty{};
    EXPECT_EQ(QVELEnclosureModelGet(&empty, buf, 128), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_ENC_NOT_SUPPORT);
    ENCLOSURE_INFO unterminated{};
    memset(unterminated.szEnclosureName, 'A', sizeof unterminated.szEnclosureName);
    EXPECT_EQ(QVELEnclosureModelGet(&unterminated, buf, 128), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_ENC_NOT_SUPPORT);
}

class IdGetTest : public ChainTest {};

TEST_F(IdGetTest, ChainPositionsAndTheSnapshotTheyLeave) {
    LayOut();
    ENCLOSURE_LIST *raw = nullptr;
    ASSERT_EQ(QVELEnclosureListEnum(&raw), 0);
    List live(raw);
    ASSERT_EQ(enclist::Nodes(raw).size(), 3u);
    for (auto [unique, number] : {std::pair{kUnit2, 2}, std::pair{kHost0, 0}, std::pair{kUnit, 1}}) {
        ENCLOSURE_INFO *enc = nullptr;
        ASSERT_EQ(QVELEnclosureGet(raw, &enc, unique), 0);
        ASSERT_NE(enc, nullptr);
        int id = -7;
        EXPECT_EQ(QVELEnclosureIdGet(enc, &id), 0) << std::hex << unique;
        EXPECT_EQ(id, number) << std::hex << unique;
    }
    EXPECT_EQ(SnapShotText(),
              "qvelsas-enclosure-snapshot 1\n"
              "enclosure=5000000000000100 number=0 internal=1 model_id=15 "
              "disks=1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 caches= model=Quarvell-LN7938\n"
              "enclosure=500000000000a000 number=1 internal=0 model_id=9 disks=5,0,0,0,0,0,0,0,0,0,0,0 caches= "
              "model=Quarvell-VB4854sas\n"
              "enclosure=500000000000b000 number=2 internal=0 model_id=9 disks=0,0,0,0,0,0,0,0,0,12,0,0 caches= "
              "model=Quarvell-VB4854sas\n");

    // Read back: the records the lookup needs, each with its number.
    ENCLOSURE_LIST *snap = reinterpret_cast<ENCLOSURE_LIST *>(0x1);
    ASSERT_EQ(QVELEnclosureListSnapShotGet(&snap), 0);
    SnapShot owner(snap);
    std::vector<ENCLOSURE_LIST *> nodes = enclist::Nodes(snap);
    ASSERT_EQ(nodes.size(), 3u);
    const unsigned long long uniques[] = {kHost0, kUnit, kUnit2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ENCLOSURE_INFO *e = nodes[static_cast<size_t>(i)]->pEnclosure;
        EXPECT_EQ(e->enclosureUnique, uniques[i]);
        EXPECT_EQ(e->isInternal, i == 0 ? 1 : 0);
        EXPECT_EQ(e->modelID, i == 0 ? QVEL_LN7938 : QVEL_VB4854sas);
        EXPECT_EQ(e->diskMax, i == 0 ? 24 : 12);
        EXPECT_EQ(e->cacheMax, 0);
        EXPECT_EQ(e->cacheId, nullptr);
        int number = -7;
        EXPECT_EQ(QVELEnclosureSerializedIdGet(e, &number), 0);
        EXPECT_EQ(number, i);
    }
    ENCLOSURE_INFO *found = nullptr;
    EXPECT_EQ(QVELEnclosureGetByDiskId(snap, &found, kUnit2Disk), 0);
    EXPECT_EQ(found, nodes[2]->pEnclosure);
    char model[128];
    EXPECT_EQ(QVELEnclosureModelGet(found, model, sizeof model), 0);
    EXPECT_STREQ(model, "Quarvell-VB4854sas");

    // A live record keeps no number of a snapshot.
    int number = -7;
    EXPECT_EQ(QVELEnclosureSerializedIdGet(raw->pEnclosure, &number), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(number, -7);
}

TEST_F(IdGetTest, FailuresThatCanPass) {
    ENCLOSURE_INFO stranger{};
    stranger.enclosureUnique = 0x1234;
    int id = -7;
    // Nothing cabled yet: no enclosure at all.
    EXPECT_EQ(QVELEnclosureIdGet(&stranger, &id), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_ENUM_FAIL);

    // Not (yet) in the chain.
    LayOut();
    EXPECT_EQ(QVELEnclosureIdGet(&stranger, &id), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_DEV_UNCONFIG);
    EXPECT_EQ(id, -7);
    EXPECT_EQ(SnapShotText(), "");

    for (auto [enc, pid] : {std::pair{(ENCLOSURE_INFO *)nullptr, &id}, std::pair{&stranger, (int *)nullptr}}) {
        EXPECT_EQ(QVELEnclosureIdGet(enc, pid), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
}

TEST_F(IdGetTest, AListNotAllReadyGivesNoNumberAndNoSnapshot) {
    LayOut(/*ready=*/false);
    ENCLOSURE_INFO unit1{};
    unit1.enclosureUnique = kUnit;
    int id = -7;
    EXPECT_EQ(QVELEnclosureIdGet(&unit1, &id), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_RESOURCE_NOT_READY);
    EXPECT_EQ(id, -7);
    EXPECT_FALSE(sandbox::Exists(QVEL_ENC_LIST_SNAPSHOT));
}

// The walk numbers each enclosure once, also when the cabling leads round.
TEST(ChainNumbers, ALoopEndsTheWalk) {
    List list(Node(QVEL_LN7938, 0xa, Node(QVEL_VB4854sas, 0xb)));
    ENCLOSURE_INFO *a = list->pEnclosure;
    ENCLOSURE_INFO *b = list->pNext->pEnclosure;
    a->widePortInfo[0] = WIDEPORT_INFO{QVEL_SAS_PHY_WIDE_PORT1, 0xb, QVEL_SAS_UPLINK, QVEL_SAS_DOWNLINK, TRUE};
    b->widePortInfo[1] = WIDEPORT_INFO{QVEL_SAS_PHY_WIDE_PORT1, 0xa, QVEL_SAS_UPLINK, QVEL_SAS_DOWNLINK, TRUE};
    const auto chain = qvel::enclosure::snapshot::ChainNumbers(list.get());
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].enc, a);
    EXPECT_EQ(chain[1].enc, b);
    EXPECT_EQ(chain[1].number, 1);
}

class SnapShotGetTest : public ChainTest {};

constexpr char kGood[] =
    "qvelsas-enclosure-snapshot 1\n"
    "enclosure=5000000000000100 number=0 internal=1 model_id=1 disks=1,2 caches=0,7 model=Quarvell-KT52740qe+\n"
    "enclosure=a000 number=1 internal=0 model_id=9 disks= caches= model=Quarvell-VB4854sas\n";

TEST_F(SnapShotGetTest, ReadsWhatTheWriterPuts) {
    sandbox::MakeDirs(QVEL_RUN_QVELSAS_FOLDER);
    sandbox::WriteFile(QVEL_ENC_LIST_SNAPSHOT, kGood);
    ENCLOSURE_LIST *raw = nullptr;
    ASSERT_EQ(QVELEnclosureListSnapShotGet(&raw), 0);
    SnapShot list(raw);
    std::vector<ENCLOSURE_LIST *> nodes = enclist::Nodes(raw);
    ASSERT_EQ(nodes.size(), 2u);
    const ENCLOSURE_INFO *kt = nodes[0]->pEnclosure;
    EXPECT_STREQ(kt->szEnclosureName, "Quarvell-KT52740qe+");
    ASSERT_EQ(kt->diskMax, 2);
    EXPECT_EQ(kt->diskId[1], 2);
    ASSERT_EQ(kt->cacheMax, 2);
    EXPECT_EQ(kt->cacheId[1], 7);
    const ENCLOSURE_INFO *unit = nodes[1]->pEnclosure;
    EXPECT_EQ(unit->enclosureUnique, 0xa000u);
    EXPECT_EQ(unit->diskMax, 0);
    EXPECT_EQ(unit->diskId, nullptr);
    ENCLOSURE_INFO *found = nullptr;
    EXPECT_EQ(QVELEnclosureGetByDiskId(raw, &found, 7), 0);  // a cache slot
    EXPECT_EQ(found, kt);

    QVELEnclosureListSnapShotFree(nullptr);
    EXPECT_EQ(QVELEnclosureListSnapShotGet(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(SnapShotGetTest, DamagedFilesGiveNoList) {
    const std::string header = "qvelsas-enclosure-snapshot 1\n";
    const std::string line = "enclosure=a000 number=1 internal=0 model_id=9 disks=3 caches= model=Quarvell-VB4854sas\n";
    auto with = [&](const std::string &from, const std::string &to) {
        std::string l = line;
        l.replace(l.find(from), from.size(), to);
        return l;
    };
    auto ones = [](int n) {
        std::string s = "1";
        for (int i = 1; i < n; ++i) s += ",1";
        return s;
    };
    struct {
        std::string content;
        const char *why;
    } cases[] = {
        {"", "no end of line at the end"},
        {header + line.substr(0, 40), "no end of line at the end"},  // cut short
        {header, "no enclosure"},
        {"qvelsas-enclosure-snapshot 2\n" + line, "no snapshot header"},
        {header + with("a000", "0"), "bad enclosure id"},
        {header + with("a000", "xyz"), "bad enclosure id"},
        {header + with("a000", "A000"), "bad enclosure id"},
        {header + with("a000", "1a2b3c4d5e6f708192"), "bad number"},  // 18 digits: no blank after 16
        {header + with("number=1", "number=-1"), "bad number"},
        {header + with("number=1", "number=99999999999"), "bad number"},
        {header + with("internal=0", "internal=2"), "bad internal flag"},
        {header + with("model_id=9", "model_id=0"), "bad model id"},
        {header + with("model_id=9", "model_id=26"), "bad model id"},
        {header + with("disks=3", "disks=3,"), "bad disk slots"},
        {header + with("disks=3", "disks=-3"), "bad disk slots"},
        {header + with("disks=3", "disks=2147483648"), "bad disk slots"},
        {header + with("disks=3", "disks=" + ones(61)), "bad disk slots"},
        {header + with("caches=", "caches=" + ones(3)), "bad cache slots"},
        {header + with(" model=", " name="), "no model"},
        {header + with("Quarvell-VB4854sas", ""), "bad model length"},
        {header + with("Quarvell-VB4854sas", std::string(64, 'Q')), "bad model length"},
        {header + with("Quarvell-VB4854sas", "Quar\tvell"), "bad model character"},
        {header + line + with("number=1", "number=2"), "enclosure listed twice"},
        {header + line + with("a000", "b000"), "number given twice"},
    };
    sandbox::MakeDirs(QVEL_RUN_QVELSAS_FOLDER);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        sandbox::ClearSyslog();
        sandbox::WriteFile(QVEL_ENC_LIST_SNAPSHOT, c.content);
        ENCLOSURE_LIST *raw = reinterpret_cast<ENCLOSURE_LIST *>(0x1);
        EXPECT_EQ(QVELEnclosureListSnapShotGet(&raw), -1);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
        EXPECT_EQ(enclist::LoggedFrom("enclosure_list_snap_shot_get.cpp", std::string(": ") + c.why), 1);
    }
    // Bounds that hold still parse.
    sandbox::WriteFile(QVEL_ENC_LIST_SNAPSHOT, header + with("disks=3", "disks=" + ones(60)) +
                                                   with("a000 number=1", "ffffffffffffffff number=127"));
    ENCLOSURE_LIST *raw = nullptr;
    EXPECT_EQ(QVELEnclosureListSnapShotGet(&raw), 0);
    SnapShot owner(raw);
    ASSERT_EQ(enclist::Nodes(raw).size(), 2u);
    EXPECT_EQ(raw->pEnclosure->diskMax, 60);
}

TEST_F(SnapShotGetTest, AFileThatIsNoSnapshot) {
    struct {
        const char *what;
        void (*make)();
        QVELERR err;
        const char *log;  // from the reader, "" for none
    } cases[] = {
        {"missing", [] {}, ERR_FILE_NOT_FOUND, ""},
        {"no folder", [] { sandbox::RemoveAll(QVEL_RUN_QVELSAS_FOLDER); }, ERR_FILE_NOT_FOUND, ""},
        {"directory", [] { sandbox::MakeDirs(QVEL_ENC_LIST_SNAPSHOT); }, ERR_FORMAT_ERROR,
         "is no regular file of at most 65536 bytes"},
        {"too large", [] { sandbox::WriteFile(QVEL_ENC_LIST_SNAPSHOT, std::string(64 * 1024 + 1, '\n')); },
         ERR_FORMAT_ERROR, "is no regular file of at most 65536 bytes"},
        {"symbolic link",
         [] {
             sandbox::WriteFile("/tmp/elsewhere", kGood);
             sandbox::Symlink("/tmp/elsewhere", QVEL_ENC_LIST_SNAPSHOT);
         },
         ERR_FORMAT_ERROR, "is a symbolic link, not a snapshot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox::RemoveAll(QVEL_RUN_QVELSAS_FOLDER);
        sandbox::MakeDirs(QVEL_RUN_QVELSAS_FOLDER);
        sandbox::ClearSyslog();
        c.make();
        ENCLOSURE_LIST *raw = reinterpret_cast<ENCLOSURE_LIST *>(0x1);
        EXPECT_EQ(QVELEnclosureListSnapShotGet(&raw), -1);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(QLIBCErrGet(), c.err);
        EXPECT_EQ(enclist::LoggedFrom("snap_shot.cpp", c.log), *c.log ? 1 : 0);
    }
}

}  // namespace
}  // namespace ofdisk
