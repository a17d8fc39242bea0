/*
 * Checks that a value with \n or \r at its start, middle or end is refused, as is null, while
 * empty text, quotes and tabs pass.
 */
#include <gtest/gtest.h>

#include "qvel/support/one_line.hpp"

namespace {
TEST(OneLineValue, LineBreaksAnywhereAreRefused) {
    struct {
        const char *value;
        bool ok;
    } table[] = {
        {"", true},          {"eth0,eth1", true}, {"a \"quoted\" = value\t", true},
        {"\n", false},       {"yes\nsn_ha=EVIL", false}, {"trail\r", false},
        {"\r\nx", false},
    };
    for (auto &row : table) EXPECT_EQ(qvel::IsOneLineValue(row.value), row.ok) << row.value;
    EXPECT_FALSE(qvel::IsOneLineValue(nullptr));
}
}  // namespace
