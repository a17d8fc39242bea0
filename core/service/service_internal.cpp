/*
 * Reads service configuration files, checks them and hands their contents out as json-c objects.
 * LoadLayer turns a name and a layer into a path, lets ParseFile read it and runs ValidateObject
 * on the default layer; upper layers need only have an object as root. ValidateFile does the same
 * parse and check for a bare path. Two constant tables drive the rest: one holds the rows that
 * CheckRow tests, the other ties a kind to its key, holder and layer.
 */
#include "service_internal.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

#include "qvel/support/raii.hpp"

namespace qvel::service {
namespace {

// For kNonEmptyArray, TypeMatches settles only that the value is an array; CheckRow tests the
// length afterwards.
enum class Want { kString, kObject, kNonEmptyArray };

struct ValidationRow {
    const char *key;
    const char *holder;  // null: the root
    Want type;
    // Excuses absence only: an optional key that is present with the wrong type, or as an empty
    // array, still fails the file.
    bool optional;
};

// Rows are checked in this order; the first failing one ends the check.
constexpr ValidationRow kValidation[] = {
    {"service_name", nullptr, Want::kString, true},
    {"user_controllable", nullptr, Want::kString, true},
    {"support_one_click_enable", nullptr, Want::kString, true},
    {"auto_start", nullptr, Want::kString, false},
    {"volume", "required_resource", Want::kNonEmptyArray, true},
    {"share", "required_resource", Want::kNonEmptyArray, true},
    {"custom", "required_resource", Want::kNonEmptyArray, true},
    {"init_job_map", nullptr, Want::kObject, false},
    {"upstart", "init_job_map", Want::kNonEmptyArray, false},
    {"sysv", "init_job_map", Want::kNonEmptyArray, true},
    {"required_qvelservice", nullptr, Want::kNonEmptyArray, true},
    {"conflict_qvelservice", nullptr, Want::kNonEmptyArray, true},
    {"firewall_section_map", nullptr, Want::kNonEmptyArray, true},
    {"status_hook", nullptr, Want::kString, true},
    {"start_hook", nullptr, Want::kString, true},
    {"stop_hook", nullptr, Want::kString, true},
    {"restart_hook", nullptr, Want::kString, true},
    {"reload_hook", nullptr, Want::kString, true},
    {"display_name", nullptr, Want::kString, true},
    {"skip_bootup_check", nullptr, Want::kString, true},
    {"request_service", nullptr, Want::kNonEmptyArray, true},
    {"set_start_on_bootup", nullptr, Want::kString, true},
    {"set_stop_on_bootup", nullptr, Want::kString, true},
};

// Each row gives the kind, its key, the member that holds it (null for the root) and the layer
// that QVELServiceCfgConfigInfoSet writes. The row with the null key must stay last, since
// FindKind stops there.
constexpr SERVICE_CFG_OBJECT kKinds[] = {
    {QVEL_SERVICE_CFG_VOLUME, "volume", "required_resource", QVEL_SERVICE_CFG_OVERRIDE},
    {QVEL_SERVICE_CFG_SHARE, "share", "required_resource", QVEL_SERVICE_CFG_OVERRIDE},
    {QVEL_SERVICE_CFG_CUSTOM, "custom", nullptr, QVEL_SERVICE_CFG_RUNTIME},
    {QVEL_SERVICE_CFG_UPSTART, "upstart", "init_job_map", QVEL_SERVICE_CFG_OVERRIDE},
    {QVEL_SERVICE_CFG_SYSV, "sysv", "init_job_map", QVEL_SERVICE_CFG_OVERRIDE},
    {QVEL_SERVICE_CFG_REQUIRED_SERVICE, "required_qvelservice", nullptr, QVEL_SERVICE_CFG_OVERRIDE},
    {QVEL_SERVICE_CFG_CONFLICT_SERVICE, "conflict_qvelservice", nullptr, QVEL_SERVICE_CFG_OVERRIDE},
    {QVEL_SERVICE_CFG_FIREWALL_SECTION, "firewall_section_map", nullptr, QVEL_SERVICE_CFG_OVERRIDE},
    {QVEL_SERVICE_CFG_REQUEST_SERVICE, "request_service", nullptr, QVEL_SERVICE_CFG_OVERRIDE},
    {0, nullptr, nullptr, 0},
};

// A JSON null reaches this as a null pointer, which json-c counts as json_type_null, so it matches
// none of the wanted types.
bool TypeMatches(json_object *value, Want want) {
    switch (want) {
    case Want::kString: return json_object_is_type(value, json_type_string);
    case Want::kObject: return json_object_is_type(value, json_type_object);
    case Want::kNonEmptyArray: return json_object_is_type(value, json_type_array);
    }
    return false;
}

// One row: true when it holds (or is an optional row that does not apply).
bool CheckRow(json_object *root, const ValidationRow &row) {
    json_object *holder = root;
    const char *holderName = row.holder != nullptr ? row.holder : "root";
    if (row.holder != nullptr && !json_object_object_get_ex(root, row.holder, &holder)) {
        // The lookup also fails when the root is not an object. Without this test an optional row
        // would pass on a root such as [].
        if (!json_object_is_type(root, json_type_object)) {
            QLOG_ERR("[%s] is not a json type object", "root");
            return false;
        }
        // With no "required_resource" at all, the row for "volume" has nothing to check and
        // passes.
        if (row.optional) return true;
        QLOG_ERR("required object [%s] is not exist", row.holder);
        return false;
    }
    if (!json_object_is_type(holder, json_type_object)) {
        QLOG_ERR("[%s] is not a json type object", holderName);
        return false;
    }
    json_object *value = nullptr;
    if (!json_object_object_get_ex(holder, row.key, &value)) {
        if (row.optional) return true;
        QLOG_ERR("required key [%s] not exist", row.key);
        return false;
    }
    if (!TypeMatches(value, row.type)) {
        QLOG_ERR("[%s] json type is not correct", row.key);
        return false;
    }
    // The length is asked for only after the type test, because json_object_array_length needs an
    // array.
    if (row.type == Want::kNonEmptyArray && json_object_array_length(value) == 0) {
        QLOG_ERR("[%s] json array is empty", row.key);
        return false;
    }
    return true;
}

// Reads the whole file; false with errno set on a read error.
bool ReadAll(int fd, std::string &data) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal arrived before any data was read, so nothing is lost by reading again.
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        data.append(buf, static_cast<size_t>(n));
    }
}
}  // namespace

// Clears out first, so it is non-null after the call only with kOk. The outcomes are kept apart
// because callers treat them differently: a missing upper layer is normal, while unreadable and
// malformed files get different error codes.
ParseStatus ParseFile(const char *path, JsonPtr &out) {
    out.reset();
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    // errno still belongs to open here. ENOENT alone means missing; a refusal such as EACCES is a
    // read error.
    if (!fd) return errno == ENOENT ? ParseStatus::kMissing : ParseStatus::kReadError;
    std::string data;
    try {
        if (!ReadAll(fd.get(), data)) return ParseStatus::kReadError;
    } catch (const std::bad_alloc &) {
        // Callers print errno for kReadError, so running out of memory has to set it as a failed
        // read would.
        errno = ENOMEM;
        return ParseStatus::kReadError;
    }
    // json_tokener_parse_ex takes its length as an int; a larger size would not survive the cast
    // below.
    if (data.size() > static_cast<size_t>(INT_MAX)) return ParseStatus::kParseError;
    json_tokener *tok = json_tokener_new();
    if (tok == nullptr) {
        errno = ENOMEM;
        return ParseStatus::kReadError;
    }
    // As json-c reads a file: the first complete value counts.
    out.reset(json_tokener_parse_ex(tok, data.data(), static_cast<int>(data.size())));
    json_tokener_free(tok);
    // A null result covers more than bad syntax: an empty file never completes a value, and a file
    // holding just null parses to a null pointer. Both give kParseError.
    return out ? ParseStatus::kOk : ParseStatus::kParseError;
}

// Keys that the table does not name are not looked at, so a file with a "pause" member passes
// whatever that member's type is.
bool ValidateObject(json_object *root, const char *path) {
    for (const ValidationRow &row : kValidation) {
        if (!CheckRow(root, row)) {
            QLOG_ERR("[%s] CheckFromat failed", path);
            QLIBC_ERR(ERR_FORMAT_ERROR);
            return false;
        }
    }
    return true;
}

// Keeps kUnreadable apart from kInvalid because QVELServiceCfgEnum moves invalid files away and
// leaves unreadable ones in place. A file that is not JSON counts as invalid.
ValidateStatus ValidateFile(const char *path) {
    JsonPtr root;
    switch (ParseFile(path, root)) {
    case ParseStatus::kOk: break;
    case ParseStatus::kMissing:
        QLOG_ERR("[%s] does not exist", path);
        QLIBC_ERR(ERR_FILE_NOT_FOUND);
        return ValidateStatus::kUnreadable;
    case ParseStatus::kReadError:
        QLOG_ERR("Failed to read [%s] errno=%d/%m", path, errno);
        QLIBC_ERR(ERR_SYS_UNKNOWN);
        return ValidateStatus::kUnreadable;
    case ParseStatus::kParseError:
        QLOG_ERR("[%s] is not a json format file.", path);
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return ValidateStatus::kInvalid;
    }
    return ValidateObject(root.get(), path) ? ValidateStatus::kValid : ValidateStatus::kInvalid;
}

// The default layer must exist, parse and pass validation, whatever the mode. An upper layer is
// optional: a missing file reads as an empty object in both modes, and mode decides only what
// happens when the file is there but cannot be read or parsed. The caller owns the result.
JsonPtr LoadLayer(const char *serv, int layer, LayerMode mode) {
    char path[kMaxPath + 1];
    if (QVELServiceCfgConfigPathGet(layer, serv, path, sizeof path) != 0) {
        QLOG_ERR("Fail to get config for service [%s]", serv != nullptr ? serv : "(null)");
        return nullptr;
    }
    const bool isDefault = layer == QVEL_SERVICE_CFG_DEFAULT;
    JsonPtr obj;
    ParseStatus st = ParseFile(path, obj);
    if (st == ParseStatus::kMissing) {
        if (isDefault) {
            QLOG_ERR("service config for service [%s] is not exist", serv);
            QLIBC_ERR(ERR_FILE_NOT_FOUND);
            return nullptr;
        }
        // An empty object rather than null lets a caller add members to a layer that has no file
        // yet, or merge it without effect.
        obj.reset(json_object_new_object());
    } else if (st != ParseStatus::kOk) {
        if (isDefault) {
            // An unusable default file fails as its validation would.
            if (st == ParseStatus::kReadError) {
                QLOG_ERR("Failed to read [%s] errno=%d/%m", path, errno);
                QLIBC_ERR(ERR_SYS_UNKNOWN);
            } else {
                QLOG_ERR("[%s] is not a json format file.", path);
                QLIBC_ERR(ERR_FORMAT_ERROR);
            }
            QLOG_ERR("Failed to validate service file [%s]", path);
            return nullptr;
        }
        if (mode == LayerMode::kStrict) {
            // Writing over it would lose whatever the file holds.
            if (st == ParseStatus::kReadError) {
                QLOG_ERR("Failed to read [%s] errno=%d/%m, keep it", path, errno);
                QLIBC_ERR(ERR_READ_FAILED);
            } else {
                QLOG_ERR("[%s] is not a json format file, keep it", path);
                QLIBC_ERR(ERR_FORMAT_ERROR);
            }
            return nullptr;
        }
        // For reading, a broken upper layer is treated like an absent one, so the default settings
        // stay usable.
        obj.reset(json_object_new_object());
    }
    // Reached with null only when json_object_new_object failed above, since kOk comes with an
    // object.
    if (!obj) {
        QLOG_ERR("Failed to create json object for service [%s]", serv);
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    if (isDefault) {
        if (!json_object_is_type(obj.get(), json_type_object)) {
            QLOG_ERR("Incorrect object format on service [%s]", serv);
            QLIBC_ERR(ERR_FORMAT_ERROR);
            return nullptr;
        }
        if (!ValidateObject(obj.get(), path)) {
            QLOG_ERR("Failed to validate service file [%s]", path);
            return nullptr;
        }
        return obj;
    }
    // Valid JSON with another root, such as [], parses with kOk and ends up here, in both modes.
    // The members of an upper layer are not checked against the table.
    if (!json_object_is_type(obj.get(), json_type_object)) {
        QLOG_ERR("Incorrect object format on service [%s] type [%d] config, remove file [%s]", serv, layer, path);
        ::unlink(path);
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return nullptr;
    }
    return obj;
}

// Compares for equality, so two kinds joined with | find no row. Kind 0 finds none either: the
// loop ends on the null key before the last row's 0 is compared.
const SERVICE_CFG_OBJECT *FindKind(unsigned int kind) {
    for (const SERVICE_CFG_OBJECT *row = kKinds; row->szKey != nullptr; ++row)
        if (row->kind == kind) return row;
    return nullptr;
}

// The table is constant and lives as long as the program; callers walk it up to the null key and
// must not free it.
const SERVICE_CFG_OBJECT *KindTable() { return kKinds; }

// Leaves buf untouched when it returns 0 or -1, so callers set a default first. A member whose
// value is JSON null is present but not a string, and gives -1.
int StringMember(json_object *root, const char *key, char *buf, int cbBuf) {
    json_object *value = nullptr;
    if (!json_object_object_get_ex(root, key, &value)) return 0;
    if (!json_object_is_type(value, json_type_string)) {
        QLOG_ERR("Value of [%s] is not a string", key);
        QLIBC_ERR(ERR_FORMAT_ERROR);
        return -1;
    }
    // A longer value is cut without notice and still returns 1: with cbBuf 6, "enabled" is stored
    // as "enabl".
    std::snprintf(buf, static_cast<size_t>(cbBuf), "%s", json_object_get_string(value));
    return 1;
}

}  // namespace qvel::service
