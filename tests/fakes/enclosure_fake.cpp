/*
 * Replaces the device operations of the enclosure code with an in-memory table, so tests can run
 * SES, SMP and firmware-write paths without hardware. SesPages builds matching configuration and
 * status pages, which SetSes stores under a device path. While an EnclosureFake exists, calls made
 * through the installed table land in EnclosureFakeOps, which finds the active fake through
 * gActive, logs the arguments, applies planned failures and otherwise answers from the stored
 * pages and phys. Descriptors from Open map back to paths, so a device must be added before it is
 * opened. The destructor puts the previous operations back.
 */
#include "fakes/enclosure_fake.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <scsi/sg_lib.h>
#include <stdexcept>
#include <unistd.h>

#include "enclosure/enclosure_devices.hpp"

namespace fakes {
namespace {
// The operations are plain functions without a context argument, so they reach the installed fake
// through this pointer.
EnclosureFake *gActive = nullptr;

// Multi-byte SCSI fields are big-endian: 0x0130 is stored as 0x01, then 0x30.
void Put16(std::vector<unsigned char> &page, size_t at, size_t value) {
    page[at] = static_cast<unsigned char>(value >> 8);
    page[at + 1] = static_cast<unsigned char>(value);
}
void Put32(std::vector<unsigned char> &page, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) page[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}
}  // namespace

// ---- SES pages ----

SesPages &SesPages::Enclosure(int descriptorLength) {
    // Four bytes is the smallest descriptor, since ConfigPage writes header bytes 1 to 3 into it.
    enclosures_.push_back(std::max(4, descriptorLength));
    return *this;
}

// The new type belongs to the enclosure added last, and a default one is added if there is none.
// The returned index is what Set and StatusOffset take.
int SesPages::Type(unsigned char elementType, int count) {
    if (enclosures_.empty()) Enclosure();
    TypeHeader t{elementType, count, static_cast<int>(enclosures_.size()) - 1, {}, {}};
    t.elements.resize(static_cast<size_t>(count));
    types_.push_back(std::move(t));
    return static_cast<int>(types_.size()) - 1;
}

// A negative element addresses the type's overall element. An unknown type or element index throws
// std::out_of_range from at().
SesPages &SesPages::Set(int type, int element, Element bytes) {
    TypeHeader &t = types_.at(static_cast<size_t>(type));
    if (element < 0)
        t.overall = bytes;
    else
        t.elements.at(static_cast<size_t>(element)) = bytes;
    return *this;
}

SesPages &SesPages::Generation(uint32_t code) {
    generation_ = code;
    return *this;
}

std::vector<unsigned char> SesPages::ConfigPage() const {
    std::vector<int> encs = enclosures_;
    // A page needs at least one enclosure descriptor; the default goes into the copy, so building
    // a page leaves the object unchanged.
    if (encs.empty()) encs.push_back(40);
    std::vector<unsigned char> page(8);
    page[0] = 0x01;
    // This field counts the secondary subenclosures, so a single enclosure gives 0.
    page[1] = static_cast<unsigned char>(encs.size() - 1);
    Put32(page, 4, generation_);
    for (size_t e = 0; e < encs.size(); ++e) {
        const size_t at = page.size();
        page.resize(at + static_cast<size_t>(encs[e]));
        page[at + 1] = static_cast<unsigned char>(e);  // subenclosure id
        page[at + 2] = static_cast<unsigned char>(
            std::count_if(types_.begin(), types_.end(), [&](const TypeHeader &t) { return t.enclosure == int(e); }));
        // The length byte leaves out the four header bytes: a 40-byte descriptor stores 36.
        page[at + 3] = static_cast<unsigned char>(encs[e] - 4);
    }
    for (const TypeHeader &t : types_) {
        page.push_back(t.elementType);
        page.push_back(static_cast<unsigned char>(t.count));
        page.push_back(static_cast<unsigned char>(t.enclosure));
        page.push_back(0);  // no type descriptor text
    }
    // The page length leaves out the first four bytes. One 40-byte enclosure and one type header
    // make 8 + 40 + 4 = 52 bytes, stored as 48.
    Put16(page, 2, page.size() - 4);
    return page;
}

// Status elements carry no type of their own, so a reader matches them by position: they must
// follow the order of the type headers in ConfigPage, each type's overall element first.
std::vector<unsigned char> SesPages::StatusPage() const {
    std::vector<unsigned char> page(8);
    page[0] = 0x02;
    // The same code stands in ConfigPage; a reader can compare the two to notice a changed
    // configuration.
    Put32(page, 4, generation_);
    for (const TypeHeader &t : types_) {
        page.insert(page.end(), t.overall.begin(), t.overall.end());
        for (const Element &e : t.elements) page.insert(page.end(), e.begin(), e.end());
    }
    Put16(page, 2, page.size() - 4);
    return page;
}

// With types of 2 and 3 elements, type 1 starts at 8 + 4 * 3 = 20. That is its overall element,
// reached with element -1; element 0 is at 24.
int SesPages::StatusOffset(int type, int element) const {
    int at = 8;
    for (int i = 0; i < type; ++i) at += 4 * (1 + types_.at(static_cast<size_t>(i)).count);
    return at + 4 * (1 + element);
}

// ---- the device table ----

struct EnclosureFakeOps {
    static EnclosureFake &Self() {
        if (gActive == nullptr) throw std::logic_error("no EnclosureFake installed");
        return *gActive;
    }
    static const std::string *PathOf(int fd) {
        auto it = Self().fdPaths_.find(fd);
        return it == Self().fdPaths_.end() ? nullptr : &it->second;
    }

    static int Open(const char *path, int flags) {
        EnclosureFake &self = Self();
        // Logged before the failure check, so refused opens are in the record too.
        self.opens_.push_back({path, flags});
        if (const auto *f = self.Count(EnclosureFake::Call::Open)) {
            errno = f->err;
            return f->result;
        }
        const std::string p = path;
        int fd = -1;
        bool real = false;
        if (self.devices_.count(p) != 0) {
            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // a unique number only
        } else if (p.rfind("/dev/", 0) == 0) {
            // An unregistered /dev/ path is refused here, so a test cannot reach a device of the
            // host by mistake. Other paths are opened for real.
            errno = ENOENT;
            return -1;
        } else {
            fd = ::open(path, flags | O_CLOEXEC);
            real = true;
        }
        if (fd >= 0) {
            self.fdPaths_[fd] = p;
            self.fdReal_[fd] = real;
        }
        return fd;
    }

    static int Close(int fd) {
        EnclosureFake &self = Self();
        self.Count(EnclosureFake::Call::Close);
        // Only descriptors handed out by Open can be closed; a second close of the same one gives
        // EBADF.
        if (self.fdPaths_.erase(fd) == 0) {
            errno = EBADF;
            return -1;
        }
        self.fdReal_.erase(fd);
        return ::close(fd);
    }

    static int Ioctl(int fd, unsigned long request, void *arg) {
        EnclosureFake &self = Self();
        const std::string *path = PathOf(fd);
        // Counted before the descriptor is checked, so calls on an unknown descriptor also move
        // the numbering that Fail uses.
        const auto *f = self.Count(EnclosureFake::Call::Ioctl);
        const int result = f != nullptr ? f->result : 0;
        self.ioctls_.push_back({path != nullptr ? *path : "", request, reinterpret_cast<unsigned long>(arg), result});
        if (path == nullptr) {
            errno = EBADF;
            return -1;
        }
        if (f != nullptr) errno = f->err;
        return result;
    }

    // Creates no node; success means only that the request was logged.
    static int Mknod(const char *path, mode_t mode, dev_t dev) {
        EnclosureFake &self = Self();
        self.mknods_.push_back({path, mode, dev});
        if (const auto *f = self.Count(EnclosureFake::Call::Mknod)) {
            errno = f->err;
            return f->result;
        }
        return 0;
    }

    static int ReceiveDiag(int fd, bool, int pageCode, void *resp, int maxRespLen, int *resid, bool, int) {
        EnclosureFake &self = Self();
        const std::string *path = PathOf(fd);
        self.receives_.push_back({path != nullptr ? *path : "", pageCode, maxRespLen});
        // The diagnostic calls report failure by sg_lib codes in the return value, so err is not
        // used here.
        if (const auto *f = self.Count(EnclosureFake::Call::ReceiveDiag)) return f->result;
        if (path == nullptr) return SG_LIB_FILE_ERROR;
        const auto &pages = self.devices_[*path].pages;
        auto it = pages.find(pageCode);
        if (it == pages.end()) return SG_LIB_CAT_ILLEGAL_REQ;
        // A short buffer gets the start of the page. A 52-byte page read into 252 bytes copies 52
        // and leaves a resid of 200.
        const int n = std::min(maxRespLen, static_cast<int>(it->second.size()));
        if (n > 0) std::memcpy(resp, it->second.data(), static_cast<size_t>(n));
        if (resid != nullptr) *resid = maxRespLen - n;
        return 0;
    }

    static int SendDiag(int fd, int, bool pfBit, bool, bool, bool, int, void *param, int paramLen, bool, int) {
        EnclosureFake &self = Self();
        const std::string *path = PathOf(fd);
        const auto *f = self.Count(EnclosureFake::Call::SendDiag);
        const auto *bytes = static_cast<const unsigned char *>(param);
        const int result = path == nullptr ? SG_LIB_FILE_ERROR : f != nullptr ? f->result : 0;
        // The payload is copied, so the record stays valid after the caller reuses its buffer, and
        // it is kept for failed sends as well.
        self.sends_.push_back({path != nullptr ? *path : "", pfBit,
                               std::vector<unsigned char>(bytes, bytes + std::max(0, paramLen)), result});
        return result;
    }

    static int WriteBuffer(int fd, int mode, int bufferId, int bufferOffset, void *param, int paramLen, bool, int) {
        EnclosureFake &self = Self();
        const std::string *path = PathOf(fd);
        const auto *f = self.Count(EnclosureFake::Call::WriteBuffer);
        const auto *bytes = static_cast<const unsigned char *>(param);
        // An unknown descriptor takes precedence over a planned failure.
        const int result = path == nullptr ? SG_LIB_FILE_ERROR : f != nullptr ? f->result : 0;
        self.writes_.push_back({path != nullptr ? *path : "", mode, bufferId, bufferOffset,
                                std::vector<unsigned char>(bytes, bytes + std::max(0, paramLen)), result});
        return result;
    }

    static int SmpOpen(const char *devicePath, int subvalue, const char *interfaceName, unsigned long long sasAddress,
                       qvel::enclosure::SmpTarget *target, int) {
        EnclosureFake &self = Self();
        self.smpOpens_.push_back({devicePath != nullptr ? devicePath : "",
                                  interfaceName != nullptr ? interfaceName : "", subvalue, sasAddress});
        if (const auto *f = self.Count(EnclosureFake::Call::SmpOpen)) {
            errno = f->err;
            return f->result;
        }
        *target = qvel::enclosure::SmpTarget{};
        // A made-up number, not a system descriptor. Failed opens are in smpOpens_ too, so numbers
        // may skip but do not repeat: the first open gives 1001.
        target->fd = 1000 + static_cast<int>(self.smpOpens_.size());
        target->subvalue = subvalue;
        target->sasAddress = sasAddress;
        return 0;
    }

    static int SmpSend(const qvel::enclosure::SmpTarget *target, qvel::enclosure::SmpRequest *req, int) {
        EnclosureFake &self = Self();
        // Sends are numbered from 1 here and take their faults from smpFaults_, not from the list
        // that Count searches.
        const int call = ++self.calls_[EnclosureFake::Call::SmpSend];
        self.smpSends_.push_back({target->sasAddress,
                                  std::vector<unsigned char>(req->request, req->request + std::max(0, req->requestLen)),
                                  req->responseLen});
        SmpFault fault;
        // A fault for this exact call wins over the one stored under 0, which applies to the
        // remaining calls.
        if (auto it = self.smpFaults_.find(call); it != self.smpFaults_.end())
            fault = it->second;
        else if (auto all = self.smpFaults_.find(0); all != self.smpFaults_.end())
            fault = all->second;
        if (fault.sendResult != 0) {
            errno = EIO;
            return fault.sendResult;
        }
        auto phys = self.phys_.find(target->sasAddress);
        // The code below reads request bytes up to 11, so a shorter request is turned away
        // together with an unknown address.
        if (phys == self.phys_.end() || req->requestLen < 12) {
            errno = ENXIO;
            return -1;
        }
        // DISCOVER LIST, short descriptors (24 bytes from byte 48), CRC after them.
        const int start = req->request[8];
        const int max = req->request[9];
        // A start beyond the last phy gives an empty list rather than a negative count.
        const int avail = std::max(0, static_cast<int>(phys->second.size()) - start);
        const int count = std::min(avail, max);
        std::vector<unsigned char> rsp(static_cast<size_t>(48 + 24 * count + 4));
        rsp[0] = 0x41;
        rsp[1] = req->request[1];
        // The length is in dwords without the 4-byte header and the 4-byte CRC. With 30 phys,
        // start 24 and max 40, six descriptors make 48 + 144 + 4 = 196 bytes, stored as 47.
        rsp[3] = static_cast<unsigned char>((rsp.size() - 8) / 4);
        rsp[8] = static_cast<unsigned char>(start);
        rsp[9] = static_cast<unsigned char>(count);
        rsp[11] = req->request[11];
        rsp[12] = 6;  // descriptor length in dwords
        for (int i = 0; i < count; ++i) {
            const FakePhy &p = phys->second[static_cast<size_t>(start + i)];
            unsigned char *d = &rsp[static_cast<size_t>(48 + 24 * i)];
            d[0] = static_cast<unsigned char>(start + i);
            d[1] = p.functionResult;
            // The attached device type occupies bits 4 to 6 of this byte.
            d[2] = static_cast<unsigned char>((p.attachedDeviceType & 7) << 4);
            d[6] = p.byte6;
            d[10] = static_cast<unsigned char>(p.attachedPhyId);
            for (int b = 0; b < 8; ++b) d[12 + b] = static_cast<unsigned char>(p.attachedSasAddress >> (56 - 8 * b));
        }
        // Overrides are written over a finished frame, and negative ones leave it alone. A changed
        // descriptor count therefore does not change the frame's real length, which lets a test
        // send a reply that contradicts itself.
        if (fault.frameType >= 0) rsp[0] = static_cast<unsigned char>(fault.frameType);
        if (fault.function >= 0) rsp[1] = static_cast<unsigned char>(fault.function);
        if (fault.functionResult >= 0) rsp[2] = static_cast<unsigned char>(fault.functionResult);
        if (fault.descriptorCount >= 0) rsp[9] = static_cast<unsigned char>(fault.descriptorCount);
        int len = std::min(static_cast<int>(rsp.size()), req->responseLen);
        // A fault can shorten the reply, but not extend it past the frame or the caller's buffer.
        if (fault.actualLength >= 0) len = std::min(len, fault.actualLength);
        if (len > 0) std::memcpy(req->response, rsp.data(), static_cast<size_t>(len));
        req->actualResponseLen = len;
        // A transport error still returns 0, so the caller has to look at this field as well as at
        // the result.
        req->transportError = fault.transportError;
        return 0;
    }

    static int SmpClose(qvel::enclosure::SmpTarget *target) {
        EnclosureFake &self = Self();
        if (const auto *f = self.Count(EnclosureFake::Call::SmpClose)) return f->result;
        target->fd = -1;
        return 0;
    }
};

EnclosureFake::EnclosureFake() {
    if (gActive != nullptr) throw std::logic_error("one EnclosureFake at a time");
    gActive = this;
    // The entries are positional and must keep the member order of DeviceOps. The table is static
    // because its address is handed to SetDevices.
    static const qvel::enclosure::DeviceOps ops = {
        EnclosureFakeOps::Open,       EnclosureFakeOps::Close,       EnclosureFakeOps::Ioctl,
        EnclosureFakeOps::Mknod,      EnclosureFakeOps::ReceiveDiag, EnclosureFakeOps::SendDiag,
        EnclosureFakeOps::WriteBuffer, EnclosureFakeOps::SmpOpen,    EnclosureFakeOps::SmpSend,
        EnclosureFakeOps::SmpClose};
    previous_ = qvel::enclosure::SetDevices(&ops);
}

EnclosureFake::~EnclosureFake() {
    // The previous operations go back before gActive is cleared, as the fake ones throw when no
    // fake is active.
    qvel::enclosure::SetDevices(static_cast<const qvel::enclosure::DeviceOps *>(previous_));
    gActive = nullptr;
    // Closes the descriptors that the code under test left open.
    for (const auto &[fd, path] : fdPaths_) ::close(fd);
}

// Indexing creates an entry without pages; a device already present keeps its pages.
void EnclosureFake::AddDevice(const std::string &path) { devices_[path]; }

void EnclosureFake::SetPage(const std::string &path, int pageCode, std::vector<unsigned char> page) {
    devices_[path].pages[pageCode] = std::move(page);
}

void EnclosureFake::SetSes(const std::string &path, const SesPages &pages) {
    SetPage(path, 0x01, pages.ConfigPage());
    SetPage(path, 0x02, pages.StatusPage());
}

void EnclosureFake::SetPhys(unsigned long long sasAddress, std::vector<FakePhy> phys) {
    phys_[sasAddress] = std::move(phys);
}

// Calls are numbered from 1 per kind. First 2 and count 3 hit calls 2, 3 and 4; a negative count
// goes on without end.
void EnclosureFake::Fail(Call kind, int first, int count, int result, int err) {
    failures_[kind].push_back({first, count, result, err});
}

void EnclosureFake::FailSmp(int nth, SmpFault fault) { smpFaults_[nth] = fault; }

int EnclosureFake::Calls(Call kind) const {
    auto it = calls_.find(kind);
    return it == calls_.end() ? 0 : it->second;
}

// Counts the call even when no failure is planned. Where ranges overlap, the one added first wins.
// The result points into failures_, so use it before adding another failure.
const EnclosureFake::Failure *EnclosureFake::Count(Call kind) {
    const int n = ++calls_[kind];
    for (const Failure &f : failures_[kind])
        if (n >= f.first && (f.count < 0 || n < f.first + f.count)) return &f;
    return nullptr;
}
}  // namespace fakes
