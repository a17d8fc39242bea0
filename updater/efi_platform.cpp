// UPDTIsEfiPlatform: the maker's EFI board, told by its DMI product name.
#include <cstdio>
#include <cstring>

#include "qvel/str.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "updater/updater.h"

namespace {
constexpr const char *kProductNamePath = "/sys/class/dmi/id/product_name";
constexpr const char *kEfiProductName = "Zoduziv";
}  // namespace

extern "C" BOOL UPDTIsEfiPlatform(void) {
    qvel::UniqueFile fp(std::fopen(kProductNamePath, "r"));
    if (!fp) {
        QLOG_ERR("File not exist: %s", kProductNamePath);
        return FALSE;
    }
    // fgets stores at most 14 characters here, enough for the seven of kEfiProductName and the
    // line end.
    char name[15] = "";
    if (std::fgets(name, sizeof name, fp.get()) == nullptr) return FALSE;
    // The kernel ends the entry with a newline, which strcmp would count as a difference, so it is
    // trimmed first.
    if (QLIBCStrTrimSpace(name, nullptr, 0) < 0) return FALSE;
    return std::strcmp(name, kEfiProductName) == 0 ? TRUE : FALSE;
}
