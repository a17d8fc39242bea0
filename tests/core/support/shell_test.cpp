/*
 * Checks that ShellQuote turns a value into one single-quoted shell word and that ShellFormat puts
 * such words in place of %s, first by comparing text and then by running a command.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qvel/support/shell.hpp"

namespace {
TEST(ShellQuote, ValuesStayOneWord) {
    // Nothing can be escaped inside single quotes, so a quote in the value closes the word, adds
    // \' and opens it again.
    struct { const char *in; const char *out; } table[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"; touch /tmp/x", "'; touch /tmp/x'"},
        {"$(id) `id`", "'$(id) `id`'"},
    };
    for (auto &row : table) EXPECT_EQ(qvel::ShellQuote(row.in), row.out) << row.in;
}

TEST(ShellFormat, FillsPlaceholdersInOrder) {
    EXPECT_EQ(qvel::ShellFormat("/bin/cp -f %s %s > /dev/null 2>&1", "/a b", "/c"),
              "/bin/cp -f '/a b' '/c' > /dev/null 2>&1");
    EXPECT_EQ(qvel::ShellFormat("/bin/rm -rf %s/%s", std::string("/volume1"), "qvelb@ckup"),
              "/bin/rm -rf '/volume1'/'qvelb@ckup'");
    EXPECT_EQ(qvel::ShellFormat("x %s 100%%", 7), "x '7' 100%");
}

TEST(ShellFormat, HostileValueReachesTheShellAsData) {
    // Run through a real shell: the printed word must be the value itself.
    std::string value = "a'b\"c; echo INJECTED";
    // %%s reaches printf as %s. The command exits with 0 only when the printed text equals the
    // value, so broken quoting would give another status.
    std::string line = qvel::ShellFormat("test \"$(printf %%s %s)\" = %s", value, value);
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
}
}  // namespace
