// Hardware events, the power-on schedule, the serial line set-up, the
// hardware version and the flash geometry, against fake board devices (the
// model's flags and the kernel entries are fixed paths: appliance sandbox).
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/ioctl.h>
#include <mtd/mtd-user.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fakes/fake_devices.hpp"
#include "qvel/disk.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"

namespace {
namespace fs = std::filesystem;

// Runs the hardware calls against fake devices that record opens, requests and written bytes.
// Model writes the flags that choose the route of an event: with the second serial line it goes
// out there as text, without it as a request to the BIOS device, and the USB serial flag adds a
// further write. Flags and devices must be in place before the call, and a device that was not
// added fails to open. The schedule tests build on the same route, since setting a schedule also
// sends an event. The last tests cover the terminal set-up, the version line and the flash
// geometry.
const std::string kUart = QVEL_UART2_DEVICE_PATH;
const std::string kAcm = QVEL_CDC_ACM_DEVICE_PATH;
const std::string kBios = QVEL_BIOS_DEVICE_PATH;

void Write(const std::string &path, const std::string &content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << content;
}

// Rewrites the whole file, so a flag passed as false is missing from it and does not appear as
// "no".
void Model(bool uart2, bool acm) {
    std::string conf;
    if (uart2) conf += "supportuart2=\"yes\"\n";
    if (acm) conf += "support_acm=\"yes\"\n";
    Write("/etc.defaults/qvelinfo.conf", conf);
}

// Copies the recorded bytes into a real record, as the byte buffer need not be aligned for one.
// The size check is non-fatal because fatal assertions cannot be used in a function that returns a
// value.
BIOS_EVENT_RECORD EventOf(const fakes::FakeDevices::Ioctl &call) {
    BIOS_EVENT_RECORD rec;
    EXPECT_EQ(call.arg.size(), sizeof(rec));
    std::memcpy(&rec, call.arg.data(), sizeof(rec));
    return rec;
}

// ---- hardware events ----

TEST(HwEventSend, SerialLineAndUsbSerial) {
    Model(true, true);
    fakes::FakeDevices dev;
    dev.AddTty(kUart);
    dev.AddPlain(kAcm);
    ASSERT_EQ(QVELHwEventSend(0x5205, 0, nullptr), 0);
    // One event, two different texts: "LA1" on the serial line and "1" on the USB serial device.
    // The opens below show that the serial line is served first.
    EXPECT_EQ(dev.ReadWritten(kUart), "LA1");
    EXPECT_EQ(dev.ReadWritten(kAcm), "1");
    ASSERT_EQ(dev.Opens().size(), 2u);
    EXPECT_EQ(dev.Opens()[0].flags, O_RDWR | O_NOCTTY);
    EXPECT_EQ(dev.Opens()[1].flags, O_RDWR | O_NONBLOCK | O_NOCTTY);
    EXPECT_TRUE(dev.Ioctls().empty());

    // The line was set up: 9600 baud, 8N1, raw.
    struct termios tio;
    // Reads the settings back from the fake terminal after the call. CSIZE is a mask of several
    // bits, so the character size must be compared with CS8 and not just tested for non-zero. No
    // local flags at all means no echo, no line editing and no signal characters.
    ASSERT_EQ(tcgetattr(dev.TtyFd(kUart), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(cfgetispeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_lflag, 0u);
}

TEST(HwEventSend, SerialCommandsOfOtherCodes) {
    Model(true, false);
    fakes::FakeDevices dev;
    dev.AddTty(kUart);
    ASSERT_EQ(QVELHwEventSend(0x0901, 0, nullptr), 0);
    EXPECT_EQ(dev.ReadWritten(kUart), ";");
    ASSERT_EQ(QVELHwEventSend(0x7777, 0, nullptr), 0);
    // A code without a command of its own still sends one byte, a NUL. The string is built with a
    // length because the literal "\0" would convert to an empty string. Each ReadWritten returns
    // only what came since the previous one.
    EXPECT_EQ(dev.ReadWritten(kUart), std::string(1, '\0'));
    ASSERT_EQ(QVELHwEventSend(0x5200, 0, nullptr), 0);  // no USB serial on this model
    EXPECT_EQ(dev.ReadWritten(kUart), "8");
    for (const auto &o : dev.Opens()) EXPECT_EQ(o.path, kUart);
}

TEST(HwEventSend, PausesAreRequestedNotWaited) {
    Model(true, false);
    fakes::FakeDevices dev;
    dev.AddTty(kUart);
    // Drops pauses recorded earlier, so the exact comparison below sees only these two events: 1.2
    // seconds for 0x5301 and 0.6 seconds for 0x5302.
    sandbox::ClearSleeps();
    ASSERT_EQ(QVELHwEventSend(0x5301, 0, nullptr), 0);
    ASSERT_EQ(QVELHwEventSend(0x5302, 0, nullptr), 0);
    EXPECT_EQ(dev.ReadWritten(kUart), "32");
    EXPECT_EQ(sandbox::Sleeps(), (std::vector<std::string>{"usleep 1200000", "usleep 600000"}));
}

TEST(HwEventSend, BiosDeviceWithoutSerialLine) {
    Model(false, true);
    fakes::FakeDevices dev;
    dev.AddPlain(kBios);
    dev.AddPlain(kAcm);
    ASSERT_EQ(QVELHwEventSend(0x5200, 0, nullptr), 0);
    ASSERT_EQ(dev.Ioctls().size(), 1u);
    EXPECT_EQ(dev.Ioctls()[0].path, kBios);
    // Written as a number and not through the macro, so a change to the macro is noticed. Linux
    // request numbers also carry the size of the argument, so a different record layout would show
    // here too.
    EXPECT_EQ(dev.Ioctls()[0].request, 0xC0904B01UL);
    BIOS_EVENT_RECORD rec = EventOf(dev.Ioctls()[0]);
    EXPECT_EQ(rec.llEvent, 0x5200);
    EXPECT_EQ(rec.llDataLen, 0);
    EXPECT_EQ(dev.ReadWritten(kAcm), "8");
    EXPECT_EQ(dev.Opens()[0].flags, O_RDWR);
}

// The copy ends at the given length, at the first NUL or after 127 characters, whichever comes
// first, and the rest of the field is zero. The length field keeps the caller's number even when
// less was copied: 200 stays 200 beside 127 characters, and "ab\0cd" reports 5 but carries only
// "ab".
TEST(HwEventSend, EventDataIsCopiedAsBoundedText) {
    Model(false, false);
    fakes::FakeDevices dev;
    dev.AddPlain(kBios);
    std::string big(200, 'x');
    ASSERT_EQ(QVELHwEventSend(0x1234, 200, big.c_str()), 0);
    ASSERT_EQ(QVELHwEventSend(0x1235, 5, "ab\0cd"), 0);
    ASSERT_EQ(QVELHwEventSend(0x1236, 3, "abcdef"), 0);
    ASSERT_EQ(dev.Ioctls().size(), 3u);
    BIOS_EVENT_RECORD rec = EventOf(dev.Ioctls()[0]);
    EXPECT_EQ(rec.llDataLen, 200);
    EXPECT_EQ(std::string(rec.rgData), std::string(127, 'x'));
    EXPECT_EQ(rec.rgData[127], '\0');
    rec = EventOf(dev.Ioctls()[1]);
    EXPECT_EQ(rec.llEvent, 0x1235);
    EXPECT_EQ(rec.llDataLen, 5);
    EXPECT_EQ(std::memcmp(rec.rgData, "ab\0\0\0", 5), 0);
    EXPECT_STREQ(EventOf(dev.Ioctls()[2]).rgData, "abc");
}

TEST(HwEventSend, RequestResultIsTheResult) {
    Model(false, false);
    fakes::FakeDevices dev;
    dev.AddPlain(kBios);
    dev.SetIoctl(kBios, BIOS_IOC_EVENT_SEND, -1, EIO);
    EXPECT_EQ(QVELHwEventSend(0x4002, 0, nullptr), -1);
}

TEST(HwEventSend, LengthWithoutDataTouchesNothing) {
    Model(true, true);
    fakes::FakeDevices dev;
    dev.AddTty(kUart);
    dev.AddPlain(kAcm);
    EXPECT_EQ(QVELHwEventSend(0x5200, 5, nullptr), -1);
    // The arguments are checked before any device is opened, so a refused call has no partial
    // effect.
    EXPECT_TRUE(dev.Opens().empty());
}

TEST(HwEventSend, NegativeLengthSkipsTheControllerLine) {
    Model(true, true);
    fakes::FakeDevices dev;
    dev.AddTty(kUart);
    dev.AddPlain(kAcm);
    EXPECT_EQ(QVELHwEventSend(0x5201, -1, nullptr), -1);  // a length other than 0 needs data
    EXPECT_TRUE(dev.Opens().empty());
    EXPECT_EQ(QVELHwEventSend(0x5201, -1, "x"), 0);
    EXPECT_EQ(dev.ReadWritten(kUart), "");
    EXPECT_EQ(dev.ReadWritten(kAcm), ":");  // the LED still follows
}

TEST(HwEventSend, MissingDevices) {
    Model(true, true);
    fakes::FakeDevices dev;  // nothing present
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELHwEventSend(0x4002, 0, nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("open uart2 error, error=(2)No such file or directory"));
    dev.AddTty(kUart);
    // A result of -1 does not mean that nothing was sent: the serial line already has its "7" when
    // the USB device fails to open. Repeating the call would send that command again.
    EXPECT_EQ(QVELHwEventSend(0x5203, 0, nullptr), -1);  // the serial line worked, the USB one not
    EXPECT_EQ(dev.ReadWritten(kUart), "7");
    EXPECT_TRUE(sandbox::SyslogContains("open CdcAcm error."));
}

TEST(HwEventSend, MissingBiosDevice) {
    Model(false, false);
    fakes::FakeDevices dev;
    EXPECT_EQ(QVELHwEventSend(0x4002, 0, nullptr), -1);
    // The fake also records attempts that fail, so this shows exactly one try and no switch to
    // another device.
    EXPECT_EQ(dev.Opens().size(), 1u);
}

TEST(HwEventSend, LineThatIsNoTerminal) {
    Model(true, false);
    fakes::FakeDevices dev;
    dev.AddPlain(kUart);
    EXPECT_EQ(QVELHwEventSend(0x4002, 0, nullptr), -1);
    EXPECT_EQ(dev.ReadWritten(kUart), "");  // not set up, so nothing sent
}

// ---- power-on schedule ----

class PowerSchedule : public ::testing::Test {
protected:
    void SetUp() override {
        // In this notation the sign is reversed, so -8 lies east of UTC. A fixed zone keeps the
        // expected hours independent of the machine.
        setenv("TZ", "<+08>-8", 1);  // 8 hours east, no daylight saving
        tzset();
        Model(false, false);
    }
    // Both entries are for 07:00 local time, one with all seven weekday bits and one with only the
    // lowest. The rest of the record is zeroed, so whole records can be compared byte by byte.
    static POWER_ON_SCHEDULE Schedule(bool enabled) {
        POWER_ON_SCHEDULE s = {};
        s.nEntries = 2;
        s.bEnabled = enabled;
        s.rgEntry[0] = POWER_ON_ENTRY{0, 7, 0x7F};
        s.rgEntry[1] = POWER_ON_ENTRY{0, 7, 0x01};
        return s;
    }
    static POWER_ON_SCHEDULE Sent(const fakes::FakeDevices::Ioctl &call) {
        POWER_ON_SCHEDULE s;
        EXPECT_EQ(call.request, 0xC1344B13UL);
        EXPECT_EQ(call.arg.size(), sizeof(s));
        std::memcpy(&s, call.arg.data(), sizeof(s));
        return s;
    }
};

TEST_F(PowerSchedule, EnabledIsSentInUtcThenAnnounced) {
    fakes::FakeDevices dev;
    dev.AddPlain(kBios);
    POWER_ON_SCHEDULE local = Schedule(true);
    ASSERT_EQ(QVELExternalAutoPowerOnHwSet(&local), 0);
    ASSERT_EQ(dev.Ioctls().size(), 2u);
    POWER_ON_SCHEDULE sent = Sent(dev.Ioctls()[0]);
    EXPECT_EQ(sent.nEntries, 2);
    EXPECT_EQ(sent.bEnabled, 1);
    // 07:00 at eight hours east is 23:00 UTC on the day before, so the weekdays move back by one
    // too. The single day 0x01 wraps round to 0x40, while 0x7F, having every day set, stays the
    // same.
    EXPECT_EQ(sent.rgEntry[0].ucHour, 23);
    EXPECT_EQ(sent.rgEntry[0].ucMinute, 0);
    EXPECT_EQ(sent.rgEntry[0].ucWeekdays, 0x7F);
    EXPECT_EQ(sent.rgEntry[1].ucHour, 23);
    EXPECT_EQ(sent.rgEntry[1].ucWeekdays, 0x40);
    // The event follows the schedule request: 0x5700 when enabled, 0x5701 when disabled.
    EXPECT_EQ(EventOf(dev.Ioctls()[1]).llEvent, 0x5700);
    EXPECT_EQ(local.rgEntry[0].ucHour, 7);  // the caller's record is left alone
}

TEST_F(PowerSchedule, DisabledIsSentUnconverted) {
    fakes::FakeDevices dev;
    dev.AddPlain(kBios);
    POWER_ON_SCHEDULE local = Schedule(false);
    local.nEntries = 500;  // not looked at when disabled
    ASSERT_EQ(QVELExternalAutoPowerOnHwSet(&local), 0);
    ASSERT_EQ(dev.Ioctls().size(), 2u);
    POWER_ON_SCHEDULE sent = Sent(dev.Ioctls()[0]);
    // Nothing is converted or checked when disabled: hours, weekdays and even the count of 500
    // reach the device as the caller wrote them.
    EXPECT_EQ(std::memcmp(&sent, &local, sizeof(sent)), 0);
    EXPECT_EQ(EventOf(dev.Ioctls()[1]).llEvent, 0x5701);
}

TEST_F(PowerSchedule, Failures) {
    fakes::FakeDevices dev;
    EXPECT_EQ(QVELExternalAutoPowerOnHwSet(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);

    POWER_ON_SCHEDULE local = Schedule(true);
    EXPECT_EQ(QVELExternalAutoPowerOnHwSet(&local), -1);  // no device

    dev.AddPlain(kBios);
    dev.SetIoctl(kBios, BIOS_IOC_POWER_SCHEDULE_SET, -1, EINVAL);
    EXPECT_EQ(QVELExternalAutoPowerOnHwSet(&local), -1);
    EXPECT_EQ(dev.Ioctls().size(), 1u);  // no event after a failed request

    // One entry above the limit is refused for an enabled schedule. The unchanged number of opens
    // shows that the check comes before the device is touched.
    local.nEntries = POWER_ON_SCHEDULE_MAX + 1;
    size_t opens = dev.Opens().size();
    QLIBCErrSetEx(ERR_SUCCESS, "none", 0);
    EXPECT_EQ(QVELExternalAutoPowerOnHwSet(&local), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(dev.Opens().size(), opens);
}

// ---- serial line, hardware version, flash geometry ----

TEST(UartSetup, NeedsATerminal) {
    EXPECT_EQ(QVELUartSetup(-1), -1);
    // A pipe is a valid descriptor but no terminal, so it covers a different failure from the -1
    // above.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(QVELUartSetup(fds[1]), -1);
    close(fds[0]);
    close(fds[1]);
}

TEST(HwVersionGet, Line) {
    const std::string path = QVEL_HW_VERSION_PATH;
    char buf[32];
    // The text is cut at the first "-", which takes the newline away with it. The next value has
    // no "-" and therefore keeps its newline, so callers must expect either form.
    Write(path, "MY485+-j2\n");
    ASSERT_EQ(QVELHwVersionGet(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "MY485+");
    Write(path, "KT52740qe+\n");
    ASSERT_EQ(QVELHwVersionGet(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "KT52740qe+\n");  // the newline stays
    // The size includes the terminator: a buffer of 4 holds "KT5" and a NUL, and a cut-off version
    // still counts as success.
    ASSERT_EQ(QVELHwVersionGet(buf, 4), 0);
    EXPECT_STREQ(buf, "KT5");
    EXPECT_EQ(QVELHwVersionGet(nullptr, 32), -1);
    // An empty file fails just like a missing one, so success means that a line was read.
    Write(path, "");
    EXPECT_EQ(QVELHwVersionGet(buf, sizeof(buf)), -1);
    fs::remove(path);
    EXPECT_EQ(QVELHwVersionGet(buf, sizeof(buf)), -1);
}

TEST(MTDGetDeviceInfo, Geometry) {
    fakes::FakeDevices dev;
    const std::string mtd = "/dev/mtd0";
    dev.AddPlain(mtd);
    struct mtd_info_user want = {};
    want.type = MTD_NORFLASH;
    want.size = 16 * 1024 * 1024;
    want.erasesize = 65536;
    want.writesize = 1;
    std::vector<unsigned char> reply(sizeof(want));
    std::memcpy(reply.data(), &want, sizeof(want));
    dev.SetIoctl(mtd, MEMGETINFO, 0, 0, reply);

    unsigned char buf[40];
    // Filled with a non-zero pattern so that cleared bytes can be told from untouched ones. Index
    // 36 lies behind the 32-byte geometry record, so a zero there shows that the clearing covers
    // the caller's whole buffer.
    std::memset(buf, 0xAA, sizeof(buf));
    ASSERT_EQ(QVELMTDGetDeviceInfo(mtd.c_str(), buf, sizeof(buf)), 0);
    struct mtd_info_user got;
    std::memcpy(&got, buf, sizeof(got));
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.erasesize, 65536u);
    EXPECT_EQ(buf[36], 0);  // the whole buffer was cleared
    EXPECT_EQ(dev.Opens().back().flags, O_RDONLY);
}

TEST(MTDGetDeviceInfo, Failures) {
    fakes::FakeDevices dev;
    unsigned char buf[32];
    sandbox::ClearSyslog();
    // 16 bytes cannot hold the geometry record, so the call fails before any open. The 32-byte
    // buffer used further down is just large enough.
    EXPECT_EQ(QVELMTDGetDeviceInfo("/dev/mtd0", buf, 16), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELMTDGetDeviceInfo("));
    EXPECT_TRUE(sandbox::SyslogContains("): parameter error"));
    EXPECT_EQ(QVELMTDGetDeviceInfo(nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(QVELMTDGetDeviceInfo("/dev/mtd0", nullptr, sizeof(buf)), -1);
    EXPECT_TRUE(dev.Opens().empty());

    EXPECT_EQ(QVELMTDGetDeviceInfo("/dev/mtd0", buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("): fail to open mtd device, errno = 2"));
    dev.AddPlain("/dev/mtd0");
    // The device now opens, so the failure moves on to the request and gets its own message. Errno
    // 25 is ENOTTY on Linux.
    dev.SetIoctl("/dev/mtd0", MEMGETINFO, -1, ENOTTY);
    EXPECT_EQ(QVELMTDGetDeviceInfo("/dev/mtd0", buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("): fail to get mtd size, errno = 25"));
}
}  // namespace
