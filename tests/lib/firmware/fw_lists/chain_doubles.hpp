// Test doubles of the enclosure chain (enumeration, walk, free) and of the
// up-to-date check, answering from a table the test fills; the spec table,
// the update record and the list records are the library's own.
#pragma once
#include <string>
#include <vector>

#include "qvel/enclosure.h"

namespace chain {
struct Enc {
    unsigned long long unique = 0;
    std::string name;  // szEnclosureName
    int upToDate = 0;  // 1 up to date, 0 not, -1 the check fails
    bool expanders = true;
    QVEL_SAS_EXPANDER_MODEL_ID expanderId = QVEL_EXPANDER_ID_VB4854sas;
};
struct World {
    std::vector<Enc> encs;
    bool enumOk = true;
    int enums = 0;                            // enumerations so far
    int enumFailsFrom = 0;                    // this and later enumerations fail (0: none)
    std::vector<unsigned long long> goneAfterFirst;  // missing from the second enumeration on
    std::vector<unsigned long long> checked;  // uniques asked for up-to-dateness
    int lists = 0;                            // lists built and not freed
};
World &W();
}  // namespace chain
