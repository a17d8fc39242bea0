/*
 * Turns a SCSI host name into an adapter model id by combining two readings: the server model from
 * the hardware version file and the board name of the host. The pair is looked up in one table,
 * and each failure or miss ends in QVEL_SAS_HOST_ID_UNKNOWN, so callers have a single value to
 * test.
 */
#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

namespace {

constexpr const char kHwVersion[] = "/proc/sys/kernel/qvel_hw_version";

struct BoardRule {
    const char *server;  // whole server model
    const char *board;   // board-name prefix
    QVEL_SAS_HBA_MODEL_ID id;
};

// The server is part of the key because the same board sits in several servers: QVEL7480-20i2e_1
// gives a different id on LN5638 than on LN7292.
const BoardRule kRules[] = {
    {"LN7938", "HBX4716-2k_1", QVEL_LN7938_SAS3008_1},
    {"LN7938", "HBX4716-2k_2", QVEL_LN7938_SAS3008_2},
    {"LN7938", "HBX4716-2k_3", QVEL_LN7938_SAS3008_3},
    {"LN7938", "HBX4716-2w_0", QVEL_LN7938_SAS3008E},
    {"LN5638", "QVEL7480-20i2e_1", QVEL_LN5638_SAS3216_1},
    {"LN5638", "QVEL7480-20i2e_2", QVEL_LN5638_SAS3216_2},
    {"LN7292", "QVEL7480-20i2e_1", QVEL_LN7292_SAS3216_1},
    {"LN7292", "QVEL7480-20i2e_2", QVEL_LN7292_SAS3216_2},
    {"KT63928qe+", "QVEL7480-20i2e", QVEL_KT63928qep_SAS3216},
};

bool StartsWith(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool KnownServer(const char *model) {
    for (const BoardRule &r : kRules)
        if (std::strcmp(model, r.server) == 0) return true;
    return false;
}

}  // namespace

extern "C" QVEL_SAS_HBA_MODEL_ID QVELEnclosureHostControllerModelIdGet(const char *szHostName) {
    char model[128] = {};
    if (QVELEnclosureFileContentGet(kHwVersion, model, sizeof model) != 0) {
        QLOG_ERR("Fail to get model name from %s.", kHwVersion);
        return QVEL_SAS_HOST_ID_UNKNOWN;
    }
    // The table holds bare server models and is compared in full, so a suffix starting at "-j"
    // must go first or no row would match.
    if (char *cut = std::strstr(model, "-j")) *cut = '\0';
    char board[491] = {};
    if (QVELEnclosureHostControllerModelGet(szHostName, board, sizeof board) != 0) {
        QLOG_ERR("QVELEnclosureHostControllerModelGet() failed. host name:%s ", szHostName ? szHostName : "(null)");
        return QVEL_SAS_HOST_ID_UNKNOWN;
    }
    for (const BoardRule &r : kRules)
        if (std::strcmp(model, r.server) == 0 && StartsWith(board, r.board)) return r.id;
    // These boards on a server outside the table give the unknown id without a log line; on a
    // listed server they are logged like other misses.
    if (!KnownServer(model) && (StartsWith(board, "Eval Board") || StartsWith(board, "HBX4615-2w")))
        return QVEL_SAS_HOST_ID_UNKNOWN;
    QLOG_ERR("Unknown SAS controller at %s, board name: %s, model:%s", szHostName, board, model);
    return QVEL_SAS_HOST_ID_UNKNOWN;
}
