/*
 * Replaces a SAS address in the first 1024 bytes of a firmware image, in place, and keeps the
 * image's checksum bytes in step. Both addresses are first turned into their stored byte order,
 * and the difference of their byte sums is computed once. The scan then compares each 8-byte slot
 * of a copy held in memory with the old address, and each match is patched in the file through
 * positioned reads and writes. Success means that at least one address was replaced and the file
 * closed without error.
 */
#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "image_io.hpp"
#include "qvel/enclosure_fw.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

namespace {
constexpr size_t kScanBytes = 1024;
constexpr size_t kAddrBytes = 8;
// The checksum byte stands this far before the address.
constexpr off_t kChecksumDistance = 7;

using Stored = std::array<unsigned char, kAddrBytes>;

// The image keeps the upper 32 bits first, each half little-endian.
Stored Layout(unsigned long long address) {
    // For 0x5001122233445566 the bytes are 22 12 01 50 66 55 44 33.
    Stored out{};
    auto put = [&](size_t at, unsigned long word) {
        for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(word >> (8 * i));
    };
    put(0, static_cast<unsigned long>(address >> 32) & 0xffffffffUL);
    put(4, static_cast<unsigned long>(address) & 0xffffffffUL);
    return out;
}

unsigned char ByteSum(const Stored &bytes) {
    unsigned sum = 0;
    for (unsigned char b : bytes) sum += b;
    return static_cast<unsigned char>(sum);
}

// A short read counts as a failure, so callers never use a partly filled buffer.
bool ReadAt(int fd, void *buf, size_t size, off_t at) {
    return qvel::enclosure::ReadUpToAt(fd, buf, size, at) == static_cast<ssize_t>(size);
}

using qvel::enclosure::WriteAllAt;

// Replaces the address at one offset and corrects its checksum byte.
bool PatchAt(int fd, off_t at, const Stored &newBytes, unsigned char diff) {
    if (!WriteAllAt(fd, newBytes.data(), newBytes.size(), at)) {
        QLOG_ERR("Failed to write new address @ %lld", static_cast<long long>(at));
        return false;
    }
    // An address at offset 8 has its checksum byte at offset 1.
    const off_t sumAt = at - kChecksumDistance;
    unsigned char sum = 0;
    if (!ReadAt(fd, &sum, 1, sumAt)) {
        QLOG_ERR("Failed to read checksum @ %lld", static_cast<long long>(sumAt));
        return false;
    }
    // The checksum moves by the same amount as the byte sum, modulo 256, so the other bytes it
    // covers need not be known: 0xf0 with a difference of 0x20 becomes 0x10.
    sum = static_cast<unsigned char>(sum + diff);
    if (!WriteAllAt(fd, &sum, 1, sumAt)) {
        QLOG_ERR("Failed to write checksum @ %lld", static_cast<long long>(sumAt));
        return false;
    }
    Stored back{};
    if (!ReadAt(fd, back.data(), back.size(), at)) {
        QLOG_ERR("Failed to read back pattern @ %lld", static_cast<long long>(at));
        return false;
    }
    unsigned long long value = 0;
    // Joined as one little-endian number, so the logged value shows the halves swapped: the
    // example in Layout() appears as 0x3344556650011222.
    for (size_t i = 0; i < back.size(); ++i) value |= static_cast<unsigned long long>(back[i]) << (8 * i);
    QLOG_ERR("pattern become %llx, cksum:%x @ %d\n", value, static_cast<unsigned>(sum), static_cast<int>(at));
    return true;
}
}  // namespace

extern "C" int QVELLSIFirmwareFileSASAddrModify(unsigned long long oldAddress, unsigned long long newAddress,
                                                const char *szPath) {
    if (szPath == nullptr) return -1;
    const Stored oldBytes = Layout(oldAddress);
    const Stored newBytes = Layout(newAddress);
    // May wrap below zero; the cast keeps it modulo 256, which is what the addition in PatchAt()
    // needs.
    const auto diff = static_cast<unsigned char>(ByteSum(newBytes) - ByteSum(oldBytes));

    qvel::UniqueFd fd(::open(szPath, O_RDWR | O_CLOEXEC));
    if (!fd) {
        QLOG_ERR("Failed to open file %s.\n", szPath);
        return -1;
    }
    unsigned char head[kScanBytes] = {};
    ssize_t got = qvel::enclosure::ReadUpToAt(fd.get(), head, sizeof(head), 0);
    if (got < 0) {
        QLOG_ERR("Fail to read from %s.\n", szPath);
        return -1;
    }
    // With 20 bytes read, offsets 0 and 8 are tested and 16 is not. Addresses that do not start on
    // a multiple of 8 are not found.
    bool replaced = false;
    // Only whole addresses inside the bytes read count, never the zero fill.
    for (size_t at = 0; at + kAddrBytes <= static_cast<size_t>(got); at += kAddrBytes) {
        if (std::memcmp(head + at, oldBytes.data(), kAddrBytes) != 0) continue;
        // As offsets go in steps of 8, this refuses only a match at offset 0.
        if (at < static_cast<size_t>(kChecksumDistance)) {
            // No checksum byte before it: not an address of the format.
            QLOG_ERR("pattern @ %d has no checksum byte, skipped", static_cast<int>(at));
            continue;
        }
        if (!PatchAt(fd.get(), static_cast<off_t>(at), newBytes, diff)) return -1;
        replaced = true;
    }
    // Closed by hand on this path so that a write error reported at close makes the call fail.
    if (!fd.close()) {
        QLOG_ERR("Failed to close file %s.\n", szPath);
        return -1;
    }
    // Finding no address to replace is a failure too, and the file is then unchanged.
    return replaced ? 0 : -1;
}
