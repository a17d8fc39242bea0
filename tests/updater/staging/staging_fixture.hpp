// Small fixtures of the staging tests: a volume on tmpfs, a patch with a real
// xz-compressed root archive, the cksum stand-in.
#pragma once
#include <sys/statfs.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "qvel/support/shell.hpp"
#include "support/sandbox.hpp"
#include "updater/updater.h"

namespace staging_test {
// WriteFile with the parent directories made first.
inline void Put(const std::string &path, std::string_view content, mode_t mode = 0644) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) sandbox::MakeDirs(path.substr(0, slash));
    sandbox::WriteFile(path, content, mode);
}

inline void InstallCksum() { sandbox::WriteFile("/usr/bin/cksum", sandbox::ReadFile(CKSUM_STANDIN), 0755); }

// A tmpfs of the given size at the path, as the run's volume.
inline void MakeVolume(const std::string &path, const std::string &size = "64m") {
    sandbox::MakeDirs(path);
    sandbox::Mount("tmpfs", path, "tmpfs", 0, "size=" + size);
    std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", path.c_str());
}

inline void SetPatchDir(const std::string &dir) {
    sandbox::MakeDirs(dir);
    std::snprintf(gszPatchDir, sizeof gszPatchDir, "%s", dir.c_str());
}

// Deterministic bytes, different per seed.
inline std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u + seed;
    for (auto &c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

inline void Shell(const std::string &cmd) {
    auto r = sandbox::RunShell(cmd);
    if (r.status != 0) throw std::runtime_error(cmd + ": " + r.err);
}

// "hda1.tgz" in the directory: an xz-compressed tar of a small root tree.
// Returns the bytes of the tar itself.
inline std::string MakeArchive(const std::string &dir, size_t payload = 300 * 1024) {
    const std::string root = "/run/staging-root";
    sandbox::RemoveAll(root);
    Put(root + "/etc/VERSION", "buildnumber=\"7400\"\n");
    Put(root + "/usr/bin/payload", Bytes(payload, 7));
    Shell(qvel::ShellFormat("tar -C %s -cf /run/staging-root.tar . && xz -0 -c /run/staging-root.tar > %s", root,
                            dir + "/hda1.tgz"));
    return sandbox::ReadFile("/run/staging-root.tar");
}

// The other parts of a patch: the package folder, the two archives and the
// SAS tool folder.
inline void MakeParts(const std::string &dir) {
    Put(dir + "/packages/a.spk", "package a");
    Put(dir + "/packages/b.spk", "package b");
    Put(dir + "/indexdb.txz", "index database");
    Put(dir + "/qvelhdpack_img.txz", "image archive");
    Put(dir + "/sas_fw_upgrade_tool/run", "#!/bin/sh\n", 0755);
}

inline uint64_t FreeKB(const std::string &path) {
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0) throw std::runtime_error("statfs " + path);
    return static_cast<uint64_t>(fs.f_bsize) * fs.f_bavail / 1024;
}

inline std::string Progress() { return sandbox::ReadFileIfExists("/tmp/update.progress").value_or(""); }
}  // namespace staging_test
