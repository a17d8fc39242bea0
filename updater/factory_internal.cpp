/*
 * Holds the rules that decide whether the factory partition takes the patch's loader, and the
 * guard that mounts that partition. The layout follows the platform and is then altered for an old
 * model; version texts become numbers, with a fallback for unusable ones, and NeedsUpdate weighs
 * them. Boot1Mount remembers whether it holds the mount, so an early return still unmounts.
 */
#include "factory_internal.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "qvel/boot.h"

namespace updt::factory {
LoaderLayout PlatformLayout(bool efi) {
    if (efi) return {"EFI/boot/", "QvelBootLoader.efi", 5566, false};
    return {"boot/grub/", kGrubLoader, 5599, false};
}

bool IsOldModel(std::string_view hw) {
    while (!hw.empty() && (hw.back() == '\n' || hw.back() == '\r')) hw.remove_suffix(1);
    return hw == "MY485+" || hw == "KT52740qe+";
}

LoaderLayout OldModelLayout(LoaderLayout platform) {
    platform.patchFile = kOldModelLoader;
    platform.threshold = 7173;
    platform.oldModel = true;
    return platform;
}

std::optional<long> ParseDecimal(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // Eighteen digits fit a 64-bit long, so strtol cannot overflow there.
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

int LoaderVersion(std::string_view text, int unknown) {
    auto v = ParseDecimal(text);
    if (!v || *v < 1 || *v > 99) return unknown;
    return static_cast<int>(*v);
}

// With threshold 5599, build 5500 updates whatever the loader versions are; build 6000 updates for
// installed 3 against patch 4, but not for 4 against 4.
bool NeedsUpdate(long build, int threshold, int installed, int patch) {
    return build < threshold || installed < patch;
}

Boot1Mount::~Boot1Mount() { Release(); }

bool Boot1Mount::Mount() {
    if (mounted_) return true;
    mounted_ = QVELBoot1Mount() == 0;
    return mounted_;
}

int Boot1Mount::Release() {
    if (!mounted_) return 0;
    // Cleared before the unmount, so the destructor does not repeat one that failed.
    mounted_ = false;
    return QVELBoot1Umount();
}

bool FileExists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}
}  // namespace updt::factory
