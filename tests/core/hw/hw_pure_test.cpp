// What each hardware event becomes on the serial lines.
#include <string>

#include <gtest/gtest.h>

#include "hw/hw_internal.hpp"

namespace {
// Feeds event codes to Uart2CommandFor and CdcAcmCharFor and compares the characters that come
// back. The first mapping is checked as a table of code, text and pause, including codes that have
// no command. The second is checked over the eight codes from 0x5200 and on both sides of that
// range.
struct CommandCase {
    int event;
    std::string chars;
    unsigned pauseUsec;
};

TEST(Uart2Command, Table) {
    const CommandCase cases[] = {
        {0x4002, "4", 0},       {0x4003, "5", 0},        {0x5100, "B", 0},   {0x5101, "@", 0},
        {0x5102, "A", 0},       {0x5200, "8", 0},        {0x5201, ":", 0},   {0x5202, ";", 0},
        {0x5203, "7", 0},       {0x5204, "9", 0},        {0x5205, "LA1", 0}, {0x5206, "LA2", 0},
        {0x5207, "LA3", 0},     {0x5301, "3", 1200000},  {0x5302, "2", 600000}, {0x5400, "1", 0},
        {0x5500, "q", 0},       {0x5600, "p", 0},        {0x5700, "s", 0},   {0x5701, "r", 0},
        {0x5800, "u", 0},       {0x5801, "t", 0},
        {0x0800, "8", 0},       {0x08FF, "8", 0},        {0x1001, "8", 0},   {0x10800, "8", 0},
        {0x0901, ";", 0},       {0x1100, ";", 0},
        {0x7777, std::string(1, '\0'), 0},   {0x5208, std::string(1, '\0'), 0},
        {0x0A00, std::string(1, '\0'), 0},   {0, std::string(1, '\0'), 0},
    };
    for (const CommandCase &c : cases) {
        qvel::hw::Uart2Command cmd = qvel::hw::Uart2CommandFor(c.event);
        // The string comparison includes the length, so a code without a command must give exactly
        // one NUL character, not an empty string.
        EXPECT_EQ(std::string(cmd.chars), c.chars) << std::hex << c.event;
        EXPECT_EQ(cmd.pauseUsec, c.pauseUsec) << std::hex << c.event;
    }
}

TEST(CdcAcmChar, LedCodesOnly) {
    // The index is the offset from 0x5200: 0x5205 gives '1' here, while the UART2 table gives
    // "LA1" for the same code.
    const std::string expected = "8:;79123";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(qvel::hw::CdcAcmCharFor(0x5200 + i), expected[i]);
    EXPECT_EQ(qvel::hw::CdcAcmCharFor(0x51FF), 0);
    EXPECT_EQ(qvel::hw::CdcAcmCharFor(0x5208), 0);
    EXPECT_EQ(qvel::hw::CdcAcmCharFor(0x4002), 0);
}
}  // namespace
