// The enclosure fake: SAS expanders, their enclosure services devices and the
// disk driver's LED request exist only on the appliance. While an EnclosureFake
// lives it is the enclosure library's device table (qvel::enclosure::SetDevices):
// it serves SES pages that a test built, answers SMP DISCOVER LIST from a phy
// table per expander SAS address, answers the LED request on "/dev/sas%d",
// records what the library sends and can make chosen calls fail.
//
// Compile enclosure_fake.cpp into the test (SOURCES) beside whichever variant of
// qvel_enclosure the test links; add ${CMAKE_SOURCE_DIR}/lib to its includes.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace fakes {

// Builds a pair of SES pages: configuration (0x01) and enclosure status (0x02).
// Types are added in page order and belong to the enclosure added last (one
// primary enclosure is implied when none was added).
class SesPages {
public:
    using Element = std::array<unsigned char, 4>;

    // A subenclosure descriptor; the first one is the primary enclosure.
    // `descriptorLength` is its whole length (byte 3 + 4), at least 4.
    SesPages &Enclosure(int descriptorLength = 40);
    // A type descriptor header with `count` possible elements; returns its
    // position among the type headers (0, 1, ...). Elements start zeroed.
    int Type(unsigned char elementType, int count);
    // Element `element` (0-based; -1 the overall element) of type header `type`.
    SesPages &Set(int type, int element, Element bytes);
    SesPages &Generation(uint32_t code);

    std::vector<unsigned char> ConfigPage() const;
    std::vector<unsigned char> StatusPage() const;
    // Offset of an element's 4 bytes in StatusPage() (element -1: overall).
    int StatusOffset(int type, int element) const;

private:
    struct TypeHeader {
        unsigned char elementType;
        int count;
        int enclosure;
        Element overall{};
        std::vector<Element> elements;
    };
    std::vector<int> enclosures_;  // descriptor lengths
    std::vector<TypeHeader> types_;
    uint32_t generation_ = 0;
};

// One phy of an expander as DISCOVER LIST reports it (short descriptor).
struct FakePhy {
    unsigned char functionResult = 0;  // 0x10 phy does not exist, 0x16 phy vacant
    int attachedDeviceType = 0;        // 0 none, 1 end device, 2 edge, 3 fanout
    unsigned long long attachedSasAddress = 0;
    int attachedPhyId = 0;
    unsigned char byte6 = 0;  // 0x80: a virtual phy
};

// How one SMP send goes wrong.
struct SmpFault {
    int sendResult = 0;       // -1: the send itself fails
    int transportError = 0;
    int actualLength = -1;    // bytes that came back (-1: the full response)
    int frameType = -1;       // response byte 0 (-1: 0x41)
    int function = -1;        // response byte 1 (-1: the request's)
    int functionResult = -1;  // response byte 2 (-1: 0)
    int descriptorCount = -1; // response byte 9 (-1: the phy table's)
};

class EnclosureFake {
public:
    enum class Call { Open, Close, Ioctl, Mknod, ReceiveDiag, SendDiag, WriteBuffer, SmpOpen, SmpSend, SmpClose };

    EnclosureFake();
    ~EnclosureFake();
    EnclosureFake(const EnclosureFake &) = delete;
    EnclosureFake &operator=(const EnclosureFake &) = delete;

    // A device node that opens (e.g. "/dev/sg3", "/dev/sas5"). Paths under
    // "/dev/" that were not added fail with ENOENT; other paths (image files)
    // are opened for real.
    void AddDevice(const std::string &path);
    // Serves `page` for RECEIVE DIAGNOSTIC page `pageCode` on `path` (adds the device).
    void SetPage(const std::string &path, int pageCode, std::vector<unsigned char> page);
    // Both pages of `pages` (0x01 and 0x02).
    void SetSes(const std::string &path, const SesPages &pages);
    // The phys of the expander at `sasAddress`, phy 0 first.
    void SetPhys(unsigned long long sasAddress, std::vector<FakePhy> phys);

    // Calls first .. first+count-1 (1-based) of `kind` fail with `result`:
    // an sg3_utils category (SG_LIB_CAT_*) for the three SCSI calls, else the
    // call's failure value (usually -1, with errno `err`). count -1: every
    // call from `first` on.
    void Fail(Call kind, int first, int count, int result, int err = 5 /* EIO */);
    // SMP send `nth` (1-based; 0 every send) goes wrong as `fault` says.
    void FailSmp(int nth, SmpFault fault);

    int Calls(Call kind) const;

    struct Open {
        std::string path;
        int flags;
    };
    struct Mknod {
        std::string path;
        mode_t mode;
        dev_t dev;
    };
    struct Ioctl {
        std::string path;
        unsigned long request;
        unsigned long arg;  // the argument as a value (the LED state)
        int result;
    };
    struct ReceiveDiag {
        std::string path;
        int pageCode;
        int maxLength;
    };
    struct SendDiag {  // a control page
        std::string path;
        bool pf;
        std::vector<unsigned char> page;
        int result;  // the category the fake answered (0: taken)
    };
    struct WriteBuffer {
        std::string path;
        int mode;
        int bufferId;
        int offset;
        std::vector<unsigned char> bytes;
        int result;  // the category the fake answered (0: taken)
    };
    struct SmpOpen {
        std::string devicePath;
        std::string interfaceName;
        int subvalue;
        unsigned long long sasAddress;
    };
    struct SmpSend {
        unsigned long long sasAddress;
        std::vector<unsigned char> request;
        int responseRoom;
    };
    const std::vector<Open> &Opens() const { return opens_; }
    const std::vector<Mknod> &Mknods() const { return mknods_; }
    const std::vector<Ioctl> &Ioctls() const { return ioctls_; }
    const std::vector<ReceiveDiag> &Receives() const { return receives_; }
    const std::vector<SendDiag> &ControlPages() const { return sends_; }
    const std::vector<WriteBuffer> &WriteBuffers() const { return writes_; }
    const std::vector<SmpOpen> &SmpOpens() const { return smpOpens_; }
    const std::vector<SmpSend> &SmpSends() const { return smpSends_; }
    // Every call of the three SCSI kinds, failed ones included, is recorded;
    // `result` tells which were taken.
    // Descriptors the library holds open (fake devices and real files).
    int OpenDescriptors() const { return static_cast<int>(fdPaths_.size()); }

private:
    struct Failure {
        int first;
        int count;
        int result;
        int err;
    };
    struct Device {
        std::map<int, std::vector<unsigned char>> pages;
    };
    // Next call of `kind`: its number, and the failure that applies (or null).
    const Failure *Count(Call kind);

    friend struct EnclosureFakeOps;

    std::map<std::string, Device> devices_;
    std::map<unsigned long long, std::vector<FakePhy>> phys_;
    std::map<int, std::string> fdPaths_;
    std::map<int, bool> fdReal_;
    std::map<Call, int> calls_;
    std::map<Call, std::vector<Failure>> failures_;
    std::map<int, SmpFault> smpFaults_;  // 0: every send
    std::vector<Open> opens_;
    std::vector<Mknod> mknods_;
    std::vector<Ioctl> ioctls_;
    std::vector<ReceiveDiag> receives_;
    std::vector<SendDiag> sends_;
    std::vector<WriteBuffer> writes_;
    std::vector<SmpOpen> smpOpens_;
    std::vector<SmpSend> smpSends_;
    const void *previous_ = nullptr;
};
}  // namespace fakes
