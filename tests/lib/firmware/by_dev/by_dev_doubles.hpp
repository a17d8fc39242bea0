// The enclosures the doubles of by_dev_doubles.cpp answer with.
#pragma once
#include <string>
#include <vector>

namespace bydev {
struct FakeEnc {
    unsigned long long unique = 0;
    std::string model;
    int internal = 0;
    std::vector<int> disks;
    int id = 0;
    int idFailures = 0;  // calls of the id getters that fail first (a large number: all)
};

struct World {
    std::vector<FakeEnc> live, snapshot;
    bool enumOk = true, snapshotOk = true, modelFails = false;
    int idCalls = 0;
    std::vector<std::string> calls;
    std::vector<int> diskIds;
};
World &W();
}  // namespace bydev
