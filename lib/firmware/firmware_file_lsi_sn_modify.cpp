// The serial-number patch of an LSI expander configuration image. Delivered
// as one object module; its reads and writes are the header-only ones it
// shares with the SAS-address patch (image_io.hpp).
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "image_io.hpp"
#include "qvel/enclosure_fw.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

namespace {
constexpr size_t kSnLength = 13;
constexpr size_t kScanBytes = 1024;
// The checksum byte stands this far before the serial.
constexpr off_t kChecksumDistance = 11;

unsigned char ByteSum(const char *s) {
    unsigned sum = 0;
    for (size_t i = 0; i < kSnLength; ++i) sum += static_cast<unsigned char>(s[i]);
    return static_cast<unsigned char>(sum);
}

using qvel::enclosure::WriteAll;

bool ReadByte(int fd, unsigned char *out) { return qvel::enclosure::ReadUpTo(fd, out, 1) == 1; }
}  // namespace

extern "C" int QVELLSIFirmwareFileSNModify(const char *szOldSN, const char *szNewSN, const char *szPath) {
    if (szOldSN == nullptr || szNewSN == nullptr || szPath == nullptr) {
        QLOG_ERR("Bad Parameter");
        return -1;
    }
    if (std::strlen(szOldSN) != kSnLength || std::strlen(szNewSN) != kSnLength) {
        QLOG_ERR("Incorrect SN length");
        return -1;
    }
    const auto diff = static_cast<unsigned char>(ByteSum(szNewSN) - ByteSum(szOldSN));

    qvel::UniqueFd fd(::open(szPath, O_RDWR | O_CLOEXEC));
    if (!fd) {
        QLOG_ERR("Failed to open file %s.\n", szPath);
        return -1;
    }
    unsigned char head[kScanBytes];
    ssize_t got = qvel::enclosure::ReadUpTo(fd.get(), head, sizeof(head));
    if (got < 0) {
        QLOG_ERR("Fail to read from %s.\n", szPath);
        return -1;
    }
    const auto *found = static_cast<unsigned char *>(
        ::memmem(head, static_cast<size_t>(got), szOldSN, kSnLength));
    if (found == nullptr) {
        QLOG_ERR("Can't find default SN in %s.\n", szPath);
        return -1;
    }
    const off_t offset = found - head;
    // Without room for the checksum byte the file is refused before anything
    // is written, so it stays as it was.
    if (offset < kChecksumDistance) {
        QLOG_ERR("lseek checksum position fail");
        return -1;
    }
    if (::lseek(fd.get(), offset, SEEK_SET) != offset) {
        QLOG_ERR("lseek SN position fail");
        return -1;
    }
    if (!WriteAll(fd.get(), szNewSN, kSnLength)) {
        QLOG_ERR("write new SN fail");
        return -1;
    }
    const off_t sumAt = offset - kChecksumDistance;
    if (::lseek(fd.get(), sumAt, SEEK_SET) != sumAt) {
        QLOG_ERR("lseek checksum position fail");
        return -1;
    }
    unsigned char sum = 0;
    if (!ReadByte(fd.get(), &sum)) {
        QLOG_ERR("read check sum fail");
        return -1;
    }
    sum = static_cast<unsigned char>(sum + diff);
    if (::lseek(fd.get(), sumAt, SEEK_SET) != sumAt) {
        QLOG_ERR("move back to checksum position fail");
        return -1;
    }
    if (!WriteAll(fd.get(), &sum, 1)) {
        QLOG_ERR("write new checksum fail");
        return -1;
    }
    // A write the file system could not keep shows up at close at the latest.
    if (!fd.close()) {
        QLOG_ERR("Failed to close file %s.\n", szPath);
        return -1;
    }
    return 0;
}
