// SES pages: reading with retries, the join, and the control page sent back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg_lib.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "enclosure/enclosure_devices.hpp"
#include "fakes/enclosure_fake.hpp"
#include "qvel/enclosure.h"
#include "support/sandbox.hpp"

namespace {
using fakes::EnclosureFake;
using fakes::SesPages;
using Call = EnclosureFake::Call;
constexpr const char *kSg = "/dev/sg3";

// A page pair as an expander sends it: fans, two runs of array device slots
// with an enclosure element between them, a display.
struct Pages {
    SesPages pages;
    // What Type() returned for each run. The tests pass it back to Set() and StatusOffset() with
    // an element index counted from 0, so they needn't work out byte positions by hand.
    int fans, slotsA, enclosure, slotsB, display;
    Pages() {
        pages.Enclosure(40).Generation(0x01020304);
        fans = pages.Type(0x03, 2);
        slotsA = pages.Type(0x17, 4);
        enclosure = pages.Type(0x0E, 1);
        slotsB = pages.Type(0x17, 2);
        display = pages.Type(0x0C, 1);
    }
};

TEST(SesReceiveDiag, RetriesTwentyTimesThenGivesTheLastResult) {
    EnclosureFake fake;
    fake.SetSes(kSg, Pages().pages);
    const int fd = qvel::enclosure::Devices().open(kSg, O_RDONLY);
    unsigned char buf[512];
    int len = -1;

    // The arguments are the first call to fail, how many fail, and the result they give. Calls 1
    // to 20 fail and call 21 succeeds: one first try and twenty retries.
    fake.Fail(Call::ReceiveDiag, 1, 20, SG_LIB_CAT_UNIT_ATTENTION);
    EXPECT_EQ(QVELSESReceiveDiag(fd, 2, buf, sizeof buf, &len), 0);
    EXPECT_EQ(fake.Calls(Call::ReceiveDiag), 21);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(sandbox::SyslogCount("ses_receive_diag.cpp:"), 20);
    EXPECT_EQ(sandbox::SyslogCount("Retry sg_ll_receive_diag().["), 20);

    // Clearing the log restarts the message counts, but the fake's call counter runs on, which is
    // why the next failure starts at call 22.
    sandbox::ClearSyslog();
    // A count of -1 has no end, so this call uses its first try and all twenty retries: 21 + 21 =
    // 42 calls. The sense category comes back as it is rather than as -1, and the length is set to
    // 0.
    fake.Fail(Call::ReceiveDiag, 22, -1, SG_LIB_CAT_NOT_READY);
    EXPECT_EQ(QVELSESReceiveDiag(fd, 2, buf, sizeof buf, &len), SG_LIB_CAT_NOT_READY);
    EXPECT_EQ(fake.Calls(Call::ReceiveDiag), 42);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(sandbox::SyslogCount("Retry sg_ll_receive_diag()"), 20);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to receive diagnosis"));
    qvel::enclosure::Devices().close(fd);
}

TEST(SesReceiveDiag, TheLengthNeverExceedsWhatCameOrTheBuffer) {
    EnclosureFake fake;
    // The comma makes the device exist before it is opened, while fd can still be const.
    const int fd = (fake.AddDevice(kSg), qvel::enclosure::Devices().open(kSg, O_RDONLY));
    // The page claims 0x1000 + 4 bytes but 12 came.
    fake.SetPage(kSg, 2, {0x02, 0, 0x10, 0x00, 0, 0, 0, 0, 1, 2, 3, 4});
    unsigned char buf[64];
    int len = -1;
    EXPECT_EQ(QVELSESReceiveDiag(fd, 2, buf, sizeof buf, &len), 0);
    EXPECT_EQ(len, 12);
    EXPECT_TRUE(sandbox::SyslogContains("rsp_len > rsp_buff_size. ["));

    std::vector<unsigned char> big(100, 0);
    // The length field leaves out the four header bytes, so 96 stands for a page of 100. The page
    // came whole, but the 64-byte buffer now sets the limit.
    big[0] = 0x02, big[3] = 96;
    fake.SetPage(kSg, 2, big);
    EXPECT_EQ(QVELSESReceiveDiag(fd, 2, buf, sizeof buf, &len), 0);
    EXPECT_EQ(len, 64);

    // A page with another code is logged but still returned with 0. Refusing it is left to the
    // join, which checks the code itself.
    fake.SetPage(kSg, 2, {0x08, 0, 0, 4, 0, 0, 0, 0});
    EXPECT_EQ(QVELSESReceiveDiag(fd, 2, buf, sizeof buf, &len), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Enclosure only supports Short Enclosure. but got 0x8["));
    fake.SetPage(kSg, 2, {0x09, 0x01, 0, 4, 0, 0, 0, 0});
    EXPECT_EQ(QVELSESReceiveDiag(fd, 2, buf, sizeof buf, &len), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Response buffer too small. ["));
    qvel::enclosure::Devices().close(fd);
}

// Buffers shorter than the page's header: nothing past what came is read
// (ASan sees the heap buffer's exact end).
TEST(SesReceiveDiag, ShortBuffersAreReadOnlyAsFarAsTheyGo) {
    struct Case {
        int cbBuf;
        bool tooSmallLogged;
    };
    const Case cases[] = {{1, false}, {2, true}, {3, true}, {4, true}};
    EnclosureFake fake;
    fake.SetPage(kSg, 2, {0x09, 0x01, 0, 4, 0, 0, 0, 0});
    const int fd = qvel::enclosure::Devices().open(kSg, O_RDONLY);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer of " << c.cbBuf);
        sandbox::ClearSyslog();
        auto buf = std::make_unique<unsigned char[]>(static_cast<size_t>(c.cbBuf));
        int len = -1;
        EXPECT_EQ(QVELSESReceiveDiag(fd, 2, buf.get(), c.cbBuf, &len), 0);
        EXPECT_EQ(len, c.cbBuf);
        EXPECT_EQ(buf[0], 0x09);
        EXPECT_EQ(sandbox::SyslogContains("Response buffer too small. ["), c.tooSmallLogged);
    }
    // A device that answers nothing at all.
    fake.SetPage(kSg, 2, {});
    auto one = std::make_unique<unsigned char[]>(1);
    int len = -1;
    EXPECT_EQ(QVELSESReceiveDiag(fd, 2, one.get(), 1, &len), 0);
    EXPECT_EQ(len, 0);
    qvel::enclosure::Devices().close(fd);
}

TEST(SesProcessJoin, JoinsAPagePair) {
    EnclosureFake fake;
    Pages p;
    p.pages.Set(p.slotsB, 1, {0x01, 0, 0, 0x10});
    fake.SetSes(kSg, p.pages);
    const int fd = qvel::enclosure::Devices().open(kSg, O_RDONLY);
    SES_JOIN_ENTRY join[32] = {};
    unsigned char status[4096];
    ASSERT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), 0);
    // 5 overall rows + 10 elements, then the end.
    int rows = 0;
    while (join[rows].pElement != nullptr) ++rows;
    EXPECT_EQ(rows, 15);
    EXPECT_EQ(join[0].elementType, 0);
    EXPECT_EQ(join[0].elementIndex, -1);
    EXPECT_EQ(join[0].pElement, status + 8);
    EXPECT_EQ(join[3].elementIndex, -1);  // overall slot element of the first run
    EXPECT_EQ(join[1].elementType, 0x03);
    EXPECT_EQ(join[1].elementIndex, 0);
    EXPECT_EQ(join[3].elementType, 0);
    EXPECT_EQ(join[4].elementType, 0x17);
    EXPECT_EQ(join[4].elementIndex, 2);
    // The second slot of the second run: elements 0..1 fans, 2..5, 6, then 7, 8.
    EXPECT_EQ(join[12].elementIndex, 8);
    EXPECT_EQ(join[12].elementType, 0x17);
    EXPECT_EQ(join[12].pElement, status + p.pages.StatusOffset(p.slotsB, 1));
    EXPECT_EQ(join[12].pElement[3], 0x10);

    // The end row stops the join.
    SES_JOIN_ENTRY few[5] = {};
    ASSERT_EQ(QVELSESProcessJoin(fd, few, few + 4, status, sizeof status), 0);
    EXPECT_NE(few[3].pElement, nullptr);
    EXPECT_EQ(few[4].pElement, nullptr);
    qvel::enclosure::Devices().close(fd);
}

TEST(SesProcessJoin, RefusesBadPages) {
    EnclosureFake fake;
    Pages p;
    fake.SetSes(kSg, p.pages);
    const int fd = qvel::enclosure::Devices().open(kSg, O_RDONLY);
    SES_JOIN_ENTRY join[32] = {};
    unsigned char status[4096];

    // A status page shorter than its headers promise: rows stop at what came.
    auto shortStatus = p.pages.StatusPage();
    // 8 header bytes, four whole elements and two bytes of a fifth, 26 in all. The partial element
    // must not become a row.
    shortStatus.resize(8 + 4 * 4 + 2);
    fake.SetPage(kSg, 2, shortStatus);
    ASSERT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), 0);
    int rows = 0;
    while (join[rows].pElement != nullptr) ++rows;
    EXPECT_EQ(rows, 4);

    // Another page than the one asked for.
    fake.SetPage(kSg, 2, {0x08, 0, 0, 4, 0, 0, 0, 0});
    EXPECT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), -1);
    // Restores a good status page, so that the next refusal can come only from the config page.
    fake.SetPage(kSg, 2, p.pages.StatusPage());
    fake.SetPage(kSg, 1, {0x02, 0, 0, 4, 0, 0, 0, 0});
    EXPECT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), -1);

    // Type headers beyond the page.
    auto config = p.pages.ConfigPage();
    config.resize(config.size() - 2);
    // The length is brought into line with the cut page, so what gets refused is the last type
    // header missing two bytes, not a page shorter than it claims.
    config[3] = static_cast<unsigned char>(config.size() - 4);
    fake.SetPage(kSg, 1, config);
    EXPECT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), -1);

    // A short enclosure descriptor is logged and used.
    SesPages shortDesc;
    shortDesc.Enclosure(20);
    shortDesc.Type(0x17, 2);
    fake.SetSes(kSg, shortDesc);
    EXPECT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), 0);
    EXPECT_TRUE(sandbox::SyslogContains("populate: short enc descriptor len=20? ["));

    // More type headers than a page holds.
    std::vector<unsigned char> many(8, 0);
    // Byte 1 counts the subenclosures beyond the primary one, so 4 means five descriptors.
    many[0] = 0x01, many[1] = 4;  // five subenclosures of 205 headers each
    for (int e = 0; e < 5; ++e) {
        std::vector<unsigned char> d(40, 0);
        // Byte 2 is the number of type headers. Byte 3 is the length after the first four bytes,
        // so 36 matches the 40 bytes of d.
        d[2] = 205, d[3] = 36;
        many.insert(many.end(), d.begin(), d.end());
    }
    // Five times 205 is 1025 headers of four bytes. The page grows to 8 + 200 + 4100 = 4308 bytes,
    // so its length field is 4304, or 0x10D0, and needs both bytes.
    many.resize(many.size() + 4 * 1025, 0);
    many[2] = static_cast<unsigned char>((many.size() - 4) >> 8), many[3] = static_cast<unsigned char>(many.size() - 4);
    fake.SetPage(kSg, 1, many);
    EXPECT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), -1);

    // Every receive fails from here on, and the line expected below shows that the join reports
    // the config page for it.
    fake.Fail(Call::ReceiveDiag, 1, -1, -1);
    EXPECT_EQ(QVELSESProcessJoin(fd, join, join + 31, status, sizeof status), -1);
    EXPECT_TRUE(sandbox::SyslogContains("populate: couldn't read config page. ["));
    qvel::enclosure::Devices().close(fd);
}

// The control page is the status page as read, header and generation code
// included, with one element changed per run of the operation's type.
TEST(SesSendEncCtl, ChangesTheElementOfEachRun) {
    EnclosureFake fake;
    Pages p;
    p.pages.Set(p.slotsA, 1, {0x41, 0, 0x42, 0x20});  // predicted failure, ident, fault
    p.pages.Set(p.slotsB, 1, {0x01, 0, 0x00, 0x00});
    fake.SetSes(kSg, p.pages);
    // The arguments after the path are the operation, the element's place within its run counted
    // from 1, and the value. Operation 2 with value 1 sets the ident bit, here on the second slot
    // of each run.
    ASSERT_EQ(QVELSESSendEncCtl(kSg, 2, 2, 1), 0);
    const auto &sent = fake.ControlPages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(fake.OpenDescriptors(), 0);
    EXPECT_TRUE(sent[0].pf);
    auto expected = p.pages.StatusPage();
    const int a = p.pages.StatusOffset(p.slotsA, 1);
    const int b = p.pages.StatusOffset(p.slotsB, 1);
    // Byte 0 goes from 0x41 to 0xC0: the select bit 0x80 is set, the predicted failure bit 0x40 is
    // kept and the status code in the low bits is cleared. The device acts only on elements whose
    // select bit is set.
    expected[a + 0] = 0xC0, expected[a + 2] = 0x42, expected[a + 3] = 0x00;  // ident set, fault cleared
    auto first = expected;
    first[b + 0] = 0x01;  // not yet changed in the first page
    EXPECT_EQ(sent[0].page, first);
    // One page is sent per run, and the changes add up: the second page still carries the change
    // made for the first run.
    expected[b + 0] = 0x80, expected[b + 2] = 0x02;
    EXPECT_EQ(sent[1].page, expected);
    EXPECT_EQ(sent[1].page[4], 0x01);  // generation code as read
}

TEST(SesSendEncCtl, ElementBytesOfEachOperation) {
    struct Case {
        int operation, value;
        SesPages::Element before, after;
    };
    const std::vector<Case> cases = {
        {1, 5, {0, 0, 0, 0x40}, {0x80, 0, 0, 0x25}},
        {2, 0, {0x40, 0, 0x42, 0x20}, {0xC0, 0, 0, 0}},
        {2, 2, {0, 0, 0x42, 0}, {0x80, 0, 0, 0x20}},
        {2, 3, {0, 0, 0x02, 0x20}, {0x80, 0, 0x40, 0}},
        {2, 7, {0x05, 1, 2, 3}, {0x80, 1, 2, 0}},  // status-only bits of byte 3 cleared
        {3, 0, {0, 0, 0, 0}, {0x80, 0, 0, 0x10}},
        {3, 1, {0, 0, 0, 0x10}, {0x80, 0, 0, 0}},
        {4, 0, {0, 0, 0, 0x03}, {0x80, 0, 0, 0x01}},
        {4, 1, {0, 0, 0, 0}, {0x80, 0, 0, 0x02}},
        {5, 0, {0, 0, 0, 0}, {0x80, 0, 0, 0x40}},
        {5, 1, {0, 0, 0, 0x41}, {0x80, 0, 0, 0x01}},
        {6, 42, {0, 0, 0, 0}, {0x80, 2, '4', '2'}},
        {7, 0, {0, 0, 0, 0x27}, {0x80, 0, 0, 0}},
        {8, 0, {0, 0, 9, 9}, {0x80, 1, 9, 9}},
        {9, 0, {0, 5, 9, 9}, {0x80, 5, 0, 0}},
        {10, 0, {0, 0, 0, 0x01}, {0x80, 0, 0x40, 0xFD}},
        {11, 3, {0, 0, 9, 9}, {0x80, 0, 0, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation << " value " << c.value);
        static const unsigned char kTypes[] = {0x03, 0x17, 0x17, 0x0E, 0x06, 0x0C, 0x03, 0x0C, 0x80, 0x0E, 0x80};
        EnclosureFake fake;
        SesPages pages;
        pages.Type(0x07, 1);
        const int t = pages.Type(kTypes[c.operation - 1], 2);
        pages.Set(t, 0, c.before);
        fake.SetSes(kSg, pages);
        ASSERT_EQ(QVELSESSendEncCtl(kSg, c.operation, 1, c.value), 0);
        ASSERT_EQ(fake.ControlPages().size(), 1u);
        const auto &page = fake.ControlPages()[0].page;
        const int at = pages.StatusOffset(t, 0);
        EXPECT_EQ(SesPages::Element({page[at], page[at + 1], page[at + 2], page[at + 3]}), c.after);
    }
}

// Elements whose every status bit is set: only the bits that mean the same
// in control go back, then the operation's change. Every other element, the
// overall ones and the header stay as read.
TEST(SesSendEncCtl, StatusOnlyBitsAreNotSentBack) {
    struct Case {
        int operation, value;
        int result;                 // 1: nothing sent
        SesPages::Element after;
    };
    const std::vector<Case> cases = {
        {1, 5, 0, {0xC0, 0x80, 0x00, 0x25}},  // actual fan speed not in reserved byte 2
        {2, 0, 0, {0xC0, 0xFF, 0x0C, 0x1C}},  // no RQST ACTIVE/MISSING, nothing in reserved bits
        {2, 1, 0, {0xC0, 0xFF, 0x4E, 0x1C}},
        {2, 2, 0, {0xC0, 0xFF, 0x0C, 0x3C}},
        {2, 3, 0, {0xC0, 0xFF, 0x4C, 0x1C}},
        {2, 7, 0, {0xC0, 0xFF, 0x4E, 0x3C}},
        {3, 0, 1, {}},  // device already off
        {3, 1, 0, {0xC0, 0xFF, 0x4E, 0x2C}},
        {4, 0, 0, {0xC0, 0x80, 0x00, 0xFD}},  // a pending power cycle is no power cycle request
        {4, 1, 0, {0xC0, 0x80, 0x00, 0xFF}},
        {5, 0, 0, {0xC0, 0xC0, 0x00, 0x5F}},
        {5, 1, 0, {0xC0, 0xC0, 0x00, 0x1F}},
        {6, 42, 0, {0xC0, 0x02, '4', '2'}},
        {7, 0, 0, {0xC0, 0x80, 0x00, 0x00}},
        {8, 0, 0, {0xC0, 0x01, 0xFF, 0xFF}},
        {9, 0, 0, {0xC0, 0xFF, 0x00, 0x00}},
        {10, 0, 0, {0xC0, 0x80, 0x40, 0xFF}},
        {11, 3, 0, {0xC0, 0xFF, 0x00, 0x07}},
    };
    static const unsigned char kTypes[] = {0x03, 0x17, 0x17, 0x0E, 0x06, 0x0C, 0x03, 0x0C, 0x80, 0x0E, 0x80};
    const SesPages::Element all = {0xFF, 0xFF, 0xFF, 0xFF};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation << " value " << c.value);
        EnclosureFake fake;
        SesPages pages;
        pages.Generation(0xA1B2C3D4);
        const int before = pages.Type(0x07, 1);
        const int t = pages.Type(kTypes[c.operation - 1], 2);
        const int after = pages.Type(0x02, 1);
        for (int type : {before, t, after}) pages.Set(type, -1, all).Set(type, 0, all);
        pages.Set(t, 1, all);
        fake.SetSes(kSg, pages);
        ASSERT_EQ(QVELSESSendEncCtl(kSg, c.operation, 1, c.value), c.result);
        if (c.result == 1) {
            EXPECT_TRUE(fake.ControlPages().empty());
            continue;
        }
        ASSERT_EQ(fake.ControlPages().size(), 1u);
        auto expected = pages.StatusPage();
        const int at = pages.StatusOffset(t, 0);
        std::copy(c.after.begin(), c.after.end(), expected.begin() + at);
        EXPECT_EQ(fake.ControlPages()[0].page, expected);
    }
}

// Overall rows never break a run; an individual element of another type,
// type 0 included, does.
TEST(SesSendEncCtl, RunsEndAtIndividualElementsOfAnotherType) {
    struct Changed {
        int type, element;
    };
    struct Case {
        const char *name;
        std::vector<std::pair<unsigned char, int>> headers;  // type, possible elements
        int index;
        int result;
        std::vector<Changed> changed;  // in the order sent
    };
    const std::vector<Case> cases = {
        {"type-0 element between", {{0x17, 2}, {0x00, 1}, {0x17, 2}}, 3, -1, {}},
        {"type-0 element between, both runs", {{0x17, 2}, {0x00, 1}, {0x17, 2}}, 2, 0, {{0, 1}, {2, 1}}},
        {"adjacent headers", {{0x17, 2}, {0x17, 2}}, 3, 0, {{1, 0}}},
        {"type-0 header without elements", {{0x17, 2}, {0x00, 0}, {0x17, 2}}, 3, 0, {{2, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnclosureFake fake;
        SesPages pages;
        for (const auto &[type, count] : c.headers) pages.Type(type, count);
        fake.SetSes(kSg, pages);
        EXPECT_EQ(QVELSESSendEncCtl(kSg, 2, c.index, 1), c.result);
        const auto &sent = fake.ControlPages();
        ASSERT_EQ(sent.size(), c.changed.size());
        // Page k carries the changes 0..k and no other.
        for (size_t k = 0; k < sent.size(); ++k) {
            auto expected = pages.StatusPage();
            for (size_t j = 0; j <= k; ++j) {
                const int at = pages.StatusOffset(c.changed[j].type, c.changed[j].element);
                expected[at] = 0x80, expected[at + 2] = 0x02;
            }
            EXPECT_EQ(sent[k].page, expected) << "page " << k;
        }
    }
}

TEST(SesSendEncCtl, NothingToChangeOrNothingMatched) {
    EnclosureFake fake;
    Pages p;
    p.pages.Set(p.slotsA, 0, {0x01, 0, 0, 0x10});  // device already off
    fake.SetSes(kSg, p.pages);
    // Operation 3 with value 0 turns the device off. With the off bit already set there is nothing
    // to send, and the result is 1, apart from the -1 of a real failure.
    EXPECT_EQ(QVELSESSendEncCtl(kSg, 3, 1, 0), 1);
    EXPECT_TRUE(fake.ControlPages().empty());
    // No fifth slot in either run.
    EXPECT_EQ(QVELSESSendEncCtl(kSg, 2, 5, 1), -1);
    EXPECT_TRUE(fake.ControlPages().empty());
    // Bad arguments before the device is opened.
    const size_t opens = fake.Opens().size();
    EXPECT_EQ(QVELSESSendEncCtl(kSg, 12, 1, 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("GetElementId() failed. operation:12, idx:1["));
    EXPECT_EQ(QVELSESSendEncCtl(kSg, 0, 1, 0), -1);
    EXPECT_EQ(QVELSESSendEncCtl(kSg, 2, 0, 0), -1);
    // The display shows a number as two characters, so 100 doesn't fit.
    EXPECT_EQ(QVELSESSendEncCtl(kSg, 6, 1, 100), -1);
    EXPECT_EQ(QVELSESSendEncCtl(nullptr, 2, 1, 0), -1);
    EXPECT_EQ(fake.Opens().size(), opens);
    // A device that does not open, a join that fails.
    EXPECT_EQ(QVELSESSendEncCtl("/dev/sg9", 2, 1, 0), -1);
    fake.Fail(Call::ReceiveDiag, 1, -1, -1);
    EXPECT_EQ(QVELSESSendEncCtl(kSg, 2, 1, 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELSESProcessJoin() failed. ["));
    EXPECT_TRUE(fake.ControlPages().empty());
    EXPECT_EQ(fake.OpenDescriptors(), 0);
}

// Twenty retries per call, shared by the runs.
TEST(SesSendEncCtl, RetriesSendsTwentyTimesPerCall) {
    {
        EnclosureFake fake;
        fake.SetSes(kSg, Pages().pages);
        fake.Fail(Call::SendDiag, 1, 20, SG_LIB_CAT_UNIT_ATTENTION);
        // The first run uses up all twenty retries and succeeds on its 21st send. The second has
        // none left, but its first try is not a retry and goes through.
        EXPECT_EQ(QVELSESSendEncCtl(kSg, 2, 1, 1), 0);
        EXPECT_EQ(fake.Calls(Call::SendDiag), 22);  // 21 for the first run, 1 for the second
        EXPECT_EQ(sandbox::SyslogCount("Retry sg_ll_send_diag().["), 20);
        EXPECT_FALSE(sandbox::SyslogContains("sg_ll_send_diag() failed."));
    }
    sandbox::ClearSyslog();
    {
        // Each block has a fake of its own, so send counts start again from 1. The log is shared
        // between blocks and has to be cleared by hand.
        EnclosureFake fake;
        fake.SetSes(kSg, Pages().pages);
        // One failure more than the retries cover. The first run gives up with nothing sent, so
        // the call returns -1 and the second run isn't tried: the count stays at 21.
        fake.Fail(Call::SendDiag, 1, 21, SG_LIB_CAT_UNIT_ATTENTION);
        EXPECT_EQ(QVELSESSendEncCtl(kSg, 2, 1, 1), -1);
        EXPECT_EQ(fake.Calls(Call::SendDiag), 21);
        EXPECT_EQ(sandbox::SyslogCount("sg_ll_send_diag() failed.["), 1);
        EXPECT_EQ(fake.OpenDescriptors(), 0);
    }
    sandbox::ClearSyslog();
    {
        // The first run takes 10 retries; the second has 10 left, then gives up
        // with the first run's page sent.
        EnclosureFake fake;
        fake.SetSes(kSg, Pages().pages);
        fake.Fail(Call::SendDiag, 1, 10, SG_LIB_CAT_BUSY);
        // Sends 1 to 10 fail and 11 delivers the first page. The second run then takes sends 12 to
        // 22, one try and the ten retries left. The call still returns 0 because one page got
        // through.
        fake.Fail(Call::SendDiag, 12, -1, SG_LIB_CAT_BUSY);
        EXPECT_EQ(QVELSESSendEncCtl(kSg, 2, 1, 1), 0);
        EXPECT_EQ(fake.Calls(Call::SendDiag), 22);
        EXPECT_EQ(sandbox::SyslogCount("sg_ll_send_diag() failed."), 1);
    }
}

TEST(SesDiskLedSet, ChecksArgumentsThenSetsTheSlot) {
    EnclosureFake fake;
    Pages p;
    fake.SetSes(kSg, p.pages);
    EXPECT_EQ(QVELSESDiskLedSet(kSg, 0, 1), -1);
    EXPECT_EQ(QVELSESDiskLedSet(nullptr, 1, 1), -1);
    // LED values run from 0 to 3. This one and the -1 below lie just outside, and both are refused
    // before the device is opened.
    EXPECT_EQ(QVELSESDiskLedSet(kSg, 1, 4), -1);
    EXPECT_TRUE(sandbox::SyslogContains("ses_disk_led_set.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Invalid arg:4["));
    EXPECT_EQ(QVELSESDiskLedSet(kSg, 1, -1), -1);
    EXPECT_TRUE(fake.Opens().empty());

    EXPECT_EQ(QVELSESDiskLedSet(kSg, 3, 2), 0);
    ASSERT_EQ(fake.ControlPages().size(), 1u);  // the second run has no third slot
    // Value 2 sets the fault bit, 0x20 in byte 3 of the element. The slot number 3 counts from 1,
    // while StatusOffset() counts from 0.
    EXPECT_EQ(fake.ControlPages()[0].page[p.pages.StatusOffset(p.slotsA, 2) + 3], 0x20);

    EXPECT_EQ(QVELSESDiskLedSet(kSg, 9, 1), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELSESSendEncCtl() failed. path:/dev/sg3, DevIdx:9, status:1["));
}
}  // namespace
