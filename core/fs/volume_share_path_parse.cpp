/*
 * Reduces a path to the mount point it lies under and the kind of volume. Match tries fixed
 * patterns in turn, restarting a Cursor at the beginning for each, and the first hit is written by
 * Store from the parsed parts. Text after the matched part is ignored, so "/volume1/photo/a" gives
 * "/volume1".
 */
#include <cstdio>
#include <cstring>
#include <string_view>

#include "qvel/error.h"
#include "qvel/fs.h"
#include "volume_internal.hpp"

namespace {
using qvel::volume::ReadNumber;

// A small cursor over the path for the patterns below.
struct Cursor {
    const char *s;
    size_t pos = 0;
    // A failed match leaves pos where it was. strncmp stops at the terminator, so a text longer
    // than the rest of the path simply fails.
    bool Lit(std::string_view text) {
        if (std::strncmp(s + pos, text.data(), text.size()) != 0) return false;
        pos += text.size();
        return true;
    }
    bool Num(int &v) { return ReadNumber(s, pos, v); }
    // The text up to the next "/" or the end.
    std::string_view Component() {
        size_t end = pos;
        while (s[end] != '\0' && s[end] != '/') ++end;
        std::string_view c(s + pos, end - pos);
        pos = end;
        return c;
    }
};

bool Store(PVOLUME_MOUNT_PATH pMount, int kind, const char *fmt, auto... args) {
    std::snprintf(pMount->szMountPath, sizeof(pMount->szMountPath), fmt, args...);
    pMount->pathKind = kind;
    return true;
}

bool Match(const char *szPath, PVOLUME_MOUNT_PATH m) {
    int n = 0, a = 0, b = 0;
    Cursor c{szPath};
    // The snapshot form must come before the plain volume, which would cut "/volume1.snap_2" down
    // to "/volume1".
    if (c.Lit("/volume") && c.Num(n) && c.Lit(".snap_") && c.Num(a))
        return Store(m, QVEL_VOLUME_PATH_INTERNAL, "%s%d.snap_%d", "/volume", n, a);
    c = Cursor{szPath};
    // The digit required right after "/volume" keeps "/volumeUSB1" and the other lettered families
    // from matching here.
    if (c.Lit("/volume") && c.Num(n)) return Store(m, QVEL_VOLUME_PATH_INTERNAL, "%s%d", "/volume", n);
    c = Cursor{szPath};
    if (c.Lit("/volumeGluster") && c.Num(n)) return Store(m, QVEL_VOLUME_PATH_GLUSTER, "%s%d", "/volumeGluster", n);
    c = Cursor{szPath};
    if (c.Lit("/volumeX") && c.Num(n)) return Store(m, QVEL_VOLUME_PATH_X, "%s%d", "/volumeX", n);
    c = Cursor{szPath};
    if (c.Lit("/volumeUSB") && c.Num(n) && c.Lit("/")) {
        // The numbered form is tried on a copy, so c still stands at the start of the component
        // when that fails.
        Cursor share = c;
        if (share.Lit("usbshare") && share.Num(a) && share.Lit("-") && share.Num(b))
            return Store(m, QVEL_VOLUME_PATH_USB, "%s%d/%s%d-%d", "/volumeUSB", n, "usbshare", a, b);
        std::string_view comp = c.Component();
        if (comp.starts_with("usbshare"))
            return Store(m, QVEL_VOLUME_PATH_USB, "%s%d/%.*s", "/volumeUSB", n, static_cast<int>(comp.size()),
                         comp.data());
    }
    c = Cursor{szPath};
    if (c.Lit("/volumeSATA") && c.Num(n) && c.Lit("/")) {
        Cursor share = c;
        if (share.Lit("satashare") && share.Num(a) && share.Lit("-") && share.Num(b))
            return Store(m, QVEL_VOLUME_PATH_SATA, "%s%d/%s%d-%d", "/volumeSATA", n, "satashare", a, b);
        // Unlike the USB case, the unnumbered share must be this exact word:
        // "/volumeSATA1/satashare5" matches no pattern.
        if (c.Component() == "satashare")
            return Store(m, QVEL_VOLUME_PATH_SATA, "%s%d/%s", "/volumeSATA", n, "satashare");
    }
    c = Cursor{szPath};
    if (c.Lit("/volumeSATA/satashare")) {
        Cursor share = c;
        if (share.Num(a) && share.Lit("-") && share.Num(b))
            return Store(m, QVEL_VOLUME_PATH_SATA, "%s/%s%d-%d", "/volumeSATA", "satashare", a, b);
        return Store(m, QVEL_VOLUME_PATH_SATA, "%s/%s", "/volumeSATA", "satashare");
    }
    return false;
}
}  // namespace

// Only null arguments set an error code here; a path that fits no pattern gives a bare -1.
extern "C" int QVELVolumeSharePathParse(const char *szPath, PVOLUME_MOUNT_PATH pMount) {
    if (szPath == nullptr || pMount == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return Match(szPath, pMount) ? 0 : -1;
}
