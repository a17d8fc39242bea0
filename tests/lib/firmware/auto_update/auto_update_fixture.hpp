// A firmware folder with one model's images and a chain of enclosures that
// need them, for the auto-update tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chain_doubles.hpp"
#include "qvel/enclosure_fw.h"
#include "support/sandbox.hpp"
#include "write_doubles.hpp"

namespace autoupd {
constexpr unsigned long long kA = 0x500a000000000001ULL, kB = 0x500b000000000002ULL;
inline const std::string kFwDir = "/run/fwdir";
inline const std::string kFail = QVEL_ENC_FW_UPDATE_FAIL_LIST;
inline const std::string kRecord = "/usr/qvel/etc/encFWUpdateRecord";
constexpr size_t kAddrAt = 64, kSerialAt = 200;

// A configuration image with the two placeholders: the SAS address (stored
// as two little-endian words, upper first) and the serial.
inline std::string ConfigImage() {
    std::string image(1100, '\0');
    const unsigned char addr[8] = {0x2f, 0x13, 0x01, 0x50, 0xff, 0x37, 0x10, 0x00};
    image.replace(kAddrAt, 8, reinterpret_cast<const char *>(addr), 8);
    image.replace(kSerialAt, 13, QVEL_ENC_CONFIG_SN_PLACEHOLDER);
    return image;
}
inline std::string CopyPath(unsigned long long unique) {
    char path[128];
    snprintf(path, sizeof(path), "/run/qvelsas/%llx_unit.bin", unique);
    return path;
}

class AutoUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        chain::W() = chain::World{};
        writes::W() = writes::World{};
        sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "sas_enclosure_max=\"4\"\n");
        sandbox::MakeDirs("/usr/qvel/etc");
        sandbox::MakeDirs(kFwDir + "/VB4854sas");
        sandbox::WriteFile(kFwDir + "/VB4854sas/sas3xfw.fw", "firmware image");
        sandbox::WriteFile(kFwDir + "/VB4854sas/unit.bin", ConfigImage());
    }
    void TearDown() override { EXPECT_EQ(chain::W().lists, 0) << "an enclosure list was not freed"; }
    static chain::Enc Unit(unsigned long long unique, int upToDate = 0) {
        return {unique, "Quarvell-VB4854sas", upToDate, true, QVEL_EXPANDER_ID_VB4854sas};
    }
    // The failure list as the library reads it, one "unique encID model
    // target state" per section, in file order.
    static std::vector<std::string> FailList() {
        ENC_FW_UPDATE_INFO *list = nullptr;
        EXPECT_EQ(QVELEnclosureFirmUpdateFailListFullGetFromCache(&list), 0);
        std::vector<std::string> rows;
        for (auto *p = list; p; p = p->pNext) {
            int state;
            std::memcpy(&state, &p->updatedStatus, sizeof(state));
            char row[160];
            snprintf(row, sizeof(row), "%llx %d %s %lx %d", p->unique, p->encID, p->szModelName, p->targetFwVersion,
                     state);
            rows.push_back(row);
        }
        QVELEnclosureFWUpdateInfoFree(list);
        return rows;
    }
    static std::string Failed(unsigned long long unique, int encId) {
        char row[160];
        snprintf(row, sizeof(row), "%llx %d VB4854sas 209 2", unique, encId);
        return row;
    }
};
}  // namespace autoupd
