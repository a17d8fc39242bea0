// Fixtures of the analysis tests: version records of a system root and of a
// patch directory, and the system partition of a RAID model as a loop device.
#pragma once
#include <cstdint>
#include <string>

#include "support/sandbox.hpp"

namespace analysis_test {
// Writes the records that the analysis reads, from structs whose defaults describe a 6.2 system of
// build 7321 and a newer 6.3 patch of build 7400 for the same model, so a test sets only the
// fields it is about. WriteSystem fills the etc.defaults directory below a root, WritePatch a
// patch directory, and MakeMd0 can put a system record on the disk. Values go between double
// quotes without escaping, so they must not contain a quote themselves.
struct SysFiles {
    std::string major = "6", minor = "2", phase = "3", build = "7321", product = "6.2";
    std::string unique = "qvel_x86_model", osName = "";
    bool raid = true;
    bool withProduct = true;
};

// The root is given without a trailing slash: "" writes to /etc.defaults of the running sandbox.
inline void WriteSystem(const std::string &root, const SysFiles &s) {
    std::string version = "majorversion=\"" + s.major + "\"\nminorversion=\"" + s.minor + "\"\nbuildphase=\"" +
                          s.phase + "\"\nbuildnumber=\"" + s.build + "\"\n";
    if (s.withProduct) version += "productversion=\"" + s.product + "\"\n";
    sandbox::MakeDirs(root + "/etc.defaults");
    sandbox::WriteFile(root + "/etc.defaults/VERSION", version);
    // An empty unique stands for a file without the key.
    std::string info = s.unique.empty() ? "" : "unique=\"" + s.unique + "\"\n";
    if (!s.osName.empty()) info += "os_name=\"" + s.osName + "\"\n";
    if (s.raid) info += "supportraid=\"yes\"\n";
    sandbox::WriteFile(root + "/etc.defaults/qvelinfo.conf", info);
}

struct PatchFiles {
    std::string major = "6", minor = "3", phase = "1", build = "7400", product = "6.3";
    std::string unique = "qvel_x86_model";
    std::string extract = "1000", packages = "2000", indexdb = "300", img = "400";
};

inline std::string PatchVersionText(const PatchFiles &p) {
    return (p.unique.empty() ? std::string() : "unique=\"" + p.unique + "\"\n") + "majorversion=\"" + p.major +
           "\"\nminorversion=\"" + p.minor + "\"\nbuildphase=\"" + p.phase + "\"\nproductversion=\"" + p.product +
           "\"\nbuildnumber=\"" + p.build + "\"\nextractsize=\"" + p.extract + "\"\npackageextractsize=\"" +
           p.packages + "\"\nindexdbextractsize=\"" + p.indexdb + "\"\nqvelhdpackimgextractsize=\"" + p.img + "\"\n";
}

inline void WritePatch(const std::string &dir, const PatchFiles &p) {
    sandbox::MakeDirs(dir);
    sandbox::WriteFile(dir + "/VERSION", PatchVersionText(p));
}

// A RAID model's system partition: /dev/md0, ext2, 64 MiB (65536 KB).
constexpr uint64_t kMd0Bytes = 64ull * 1024 * 1024;
// Without onDisk the file system stays empty, which stands for disks without a system. Only the
// mount is undone; the node and its loop device stay for the code under test to open or mount.
inline void MakeMd0(const SysFiles *onDisk = nullptr) {
    sandbox::MakeLoopVolume(kMd0Bytes, "ext2", "/run/md0mnt", "/dev/md0");
    if (onDisk != nullptr) WriteSystem("/run/md0mnt", *onDisk);
    sandbox::Unmount("/run/md0mnt");
}

inline std::string ExtraMessage() {
    auto text = sandbox::ReadFileIfExists("/tmp/update.message");
    if (!text) return "<none>";
    const std::string key = "extramsg=\"";
    size_t at = text->find(key);
    if (at == std::string::npos) return "<none>";
    // The end is a quote followed by a line break, so a quote inside the message does not cut it
    // short.
    size_t end = text->find("\"\n", at + key.size());
    return text->substr(at + key.size(), end - at - key.size());
}
}  // namespace analysis_test
