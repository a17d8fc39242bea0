// JSON helpers of the service-configuration tests: files are compared as
// parsed JSON, never as bytes.
#pragma once
#include <json-c/json.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvel/szlist.h"

namespace svctest {

struct JsonPut {
    void operator()(json_object *o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonPut>;

inline Json Parse(const std::string &text) {
    json_object *o = json_tokener_parse(text.c_str());
    if (o == nullptr) throw std::runtime_error("test JSON does not parse: " + text);
    return Json(o);
}

// The file parsed, or nothing when it is missing or not JSON.
inline std::optional<Json> ParseFileIfAny(const std::string &path) {
    json_object *o = json_object_from_file(path.c_str());
    if (o == nullptr) return std::nullopt;
    return Json(o);
}

inline std::string Text(json_object *o) {
    return o == nullptr ? "(null)" : json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
}

// gtest predicate: the object equals the JSON text (member order aside).
inline bool SameJson(json_object *o, const std::string &expected) {
    Json want = Parse(expected);
    return o != nullptr && json_object_equal(o, want.get());
}

struct ListFree {
    void operator()(PQLIBSZLIST l) const { QLIBCSzListFree(l); }
};
using List = std::unique_ptr<QLIBSZLIST, ListFree>;

inline std::vector<std::string> Items(PQLIBSZLIST l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->nItem; ++i) out.emplace_back(QLIBCSzListGet(l, i));
    return out;
}

// Calls fn with the address of a fresh list and returns the list.
template <typename Fn>
List Filled(Fn &&fn, int *result = nullptr) {
    PQLIBSZLIST l = QLIBCSzListAlloc(1024);
    if (l == nullptr) throw std::runtime_error("QLIBCSzListAlloc failed");
    int r = fn(&l);
    if (result != nullptr) *result = r;
    return List(l);
}

inline List ListOf(const std::vector<std::string> &items) {
    PQLIBSZLIST l = QLIBCSzListAlloc(1024);
    if (l == nullptr) throw std::runtime_error("QLIBCSzListAlloc failed");
    for (const auto &s : items)
        if (QLIBCSzListPush(&l, s.c_str()) < 0) throw std::runtime_error("QLIBCSzListPush failed");
    return List(l);
}

}  // namespace svctest
