// Binding and unbinding progress in "/tmp/.ha.status".
#include <cstdio>
#include <cstdlib>

#include "ha_internal.hpp"
#include "qvel/error.h"
#include "qvel/file.h"

namespace {

constexpr char kStatusFile[] = "/tmp/.ha.status";

int GetProgress(const char *key, int *progress) {
    if (progress == nullptr) {
        HA_BAD_ARG();
        return -1;
    }
    *progress = 0;
    char value[1024] = {0};
    if (QLIBCFileGetKeyValue(kStatusFile, key, value, sizeof(value), 0) <= 0) return -1;
    *progress = std::atoi(value);
    return 0;
}

int SetProgress(const char *key, int progress) {
    char value[16];
    std::snprintf(value, sizeof(value), "%d", progress);
    return QLIBCFileSetKeyValue(kStatusFile, key, value, "%s=\"%s\"\n") == 1 ? 0 : -1;
}

}  // namespace

int HAGetBindingProgress(int *progress) {
    if (GetProgress("BINDING", progress) == 0) return 0;
    HA_ERR("Failed to get binding progress [0x%04X %s:%d]", QLIBCErrGet(), QLIBCErrorGetFile(),
           QLIBCErrorGetLine());
    return -1;
}

int HASetBindingProgress(int progress) {
    if (SetProgress("BINDING", progress) == 0) return 0;
    HA_ERR("Failed to set binding progress [0x%04X %s:%d]", QLIBCErrGet(), QLIBCErrorGetFile(),
           QLIBCErrorGetLine());
    return -1;
}

int HAGetUnbindingProgress(int *progress) {
    if (GetProgress("UNBINDING", progress) == 0) return 0;
    HA_ERR("Failed to get unbinding progress [0x%04X %s:%d]", QLIBCErrGet(), QLIBCErrorGetFile(),
           QLIBCErrorGetLine());
    return -1;
}

int HASetUnbindingProgress(int progress) {
    if (SetProgress("UNBINDING", progress) == 0) return 0;
    HA_ERR("Failed to set unbinding progress [0x%04X %s:%d]", QLIBCErrGet(), QLIBCErrorGetFile(),
           QLIBCErrorGetLine());
    return -1;
}
