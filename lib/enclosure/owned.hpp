// Owners of the records, lists and hashes the enclosure library hands out,
// each released with its own free function. Header only: the firmware object
// modules include it without taking any code of the library with it.
#pragma once
#include <utility>

#include "qvel/enclosure.h"
#include "qvel/enclosure_fw.h"
#include "qvel/szhash.h"
#include "qvel/szlist.h"

namespace qvel::enclosure {

template <class T, void (*Free)(T *)>
class Owned {
public:
    Owned() = default;
    explicit Owned(T *p) : p_(p) {}
    Owned(Owned &&o) noexcept : p_(o.release()) {}
    Owned &operator=(Owned &&o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { reset(); }

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the calls that store a new or moved block through the address.
    T **address() { return &p_; }
    T *release() { return std::exchange(p_, nullptr); }
    void reset(T *p = nullptr) {
        if (p_ != nullptr) Free(p_);
        p_ = p;
    }

private:
    T *p_ = nullptr;
};

using EnclosureList = Owned<ENCLOSURE_LIST, QVELEnclosureListFree>;
using EnclosureInfo = Owned<ENCLOSURE_INFO, QVELEnclosureInfoFree>;
using ExpanderSpec = Owned<sas_expander_module_t, QVELEnclosureExpanderSpecFree>;
using HostSpec = Owned<sas_hba_module_t, QVELEnclosureHostSpecFree>;
using PhyList = Owned<SMP_PHY_INFO_LIST, QVELSMPExpanderPhyListFree>;
using FwInfoList = Owned<ENC_FW_UPDATE_INFO, QVELEnclosureFWUpdateInfoFree>;
using SzList = Owned<QLIBSZLIST, QLIBCSzListFree>;
using SzHash = Owned<QLIBSZHASH, QLIBCSzHashFree>;

}  // namespace qvel::enclosure
