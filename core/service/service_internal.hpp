// Shared pieces of the service-configuration family.
#pragma once
#include <json-c/json.h>

#include <memory>

#include "qvel/error.h"
#include "qvel/service.h"
#include "qvel/support/log.hpp"

// Argument check with the family's log line; `text` is the condition as
// written in the message.
#define QVEL_SVC_CHECK_ARG(cond, text, failValue)                   \
    do {                                                            \
        if (!(cond)) {                                              \
            QLOG_ERR("Invaild Argument (%s)=[%d]\n", (text), 0);    \
            QLIBC_ERR(ERR_BAD_PARAMETERS);                          \
            return failValue;                                       \
        }                                                           \
    } while (0)

namespace qvel::service {

struct JsonPut {
    void operator()(json_object *o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

struct SzListFree {
    void operator()(PQLIBSZLIST l) const { QLIBCSzListFree(l); }
};
using SzListPtr = std::unique_ptr<QLIBSZLIST, SzListFree>;

constexpr int kMaxPath = 4095;

// Outcome of reading and parsing one file.
enum class ParseStatus {
    kOk,          // parsed; the object may be of any JSON type
    kMissing,     // the file does not exist
    kReadError,   // it exists but could not be read
    kParseError,  // its content is not JSON
};
// Reads the whole file and parses it the way json-c parses files; errno of
// a read error is kept.
ParseStatus ParseFile(const char *path, JsonPtr &out);

// Outcome of validating a default file.
enum class ValidateStatus { kValid, kInvalid, kUnreadable };
// Checks a parsed default object against the validation table; logs the
// failing row and "[path] CheckFromat failed", records ERR_FORMAT_ERROR.
bool ValidateObject(json_object *root, const char *path);
// Parses and validates the file at path, recording the failure's code.
ValidateStatus ValidateFile(const char *path);

// How a layer whose file exists but cannot be used is read.
enum class LayerMode {
    kLenient,  // an unreadable or unparsable upper layer reads as {}
    kStrict,   // such a layer is a failure (it must not be written over)
};
// The layer's root object, as QVELServiceCfgRootObjectGet; null on failure.
JsonPtr LoadLayer(const char *serv, int layer, LayerMode mode);

// The kind table (ends with a row without key) and its row of exactly this
// bit, or null.
const SERVICE_CFG_OBJECT *KindTable();
const SERVICE_CFG_OBJECT *FindKind(unsigned int kind);

// A top-level string of an object into the buffer: 1, 0 when absent, -1 with
// ERR_FORMAT_ERROR when it is not a string.
int StringMember(json_object *root, const char *key, char *buf, int cbBuf);

}  // namespace qvel::service
