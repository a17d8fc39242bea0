/*
 * Checks the last-error record and the log writer behind the QLIBC error calls. One group of tests
 * sets the record through QLIBCErrSetEx and reads it back through the getters, which shows that it
 * belongs to one thread and that a later success does not clear it. The other group calls
 * QLIBCErrorLogSet and then reads the code that a failed call leaves behind, so each code must be
 * read before the next call that fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "qvel/error.h"
#include "support/temp_dir.hpp"

namespace {
TEST(LastError, FreshThreadHasEmptyRecordAndFailureSurvivesSuccess) {
    // The checks run in a new thread because the test thread may already hold a record left by an
    // earlier test.
    std::thread([] {
        EXPECT_EQ(QLIBCErrGet(), 0);
        EXPECT_EQ(QLIBCErrorGetFile(), nullptr);
        EXPECT_EQ(QLIBCErrorGetLine(), 0);
        QLIBCErrSetEx(ERR_OPEN_FAILED, "file_get_key_value", 42);
        // A later success leaves the record as it was.
        char tmpl[] = "/tmp/errtestXXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(QLIBCErrorLogSet(tmpl, "x"), 0);
        unlink(tmpl);
        EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
        EXPECT_STREQ(QLIBCErrorGetFile(), "file_get_key_value");
        EXPECT_EQ(QLIBCErrorGetLine(), 42);
    }).join();
}

TEST(LastError, ThreadsKeepTheirOwnRecord) {
    int seen[2] = {0, 0};
    // The pause gives the other thread time to store its code before this one reads. With one
    // shared record, both reads would then tend to return the same code and one check would fail.
    std::thread a([&] { QLIBCErrSetEx(ERR_READ_FAILED, "a", 1); usleep(2000); seen[0] = QLIBCErrGet(); });
    std::thread b([&] { QLIBCErrSetEx(ERR_WRITE_FAILED, "b", 2); usleep(2000); seen[1] = QLIBCErrGet(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], ERR_READ_FAILED);
    EXPECT_EQ(seen[1], ERR_WRITE_FAILED);
}

TEST(LastError, CodesHaveTheirTableValues) {
    struct { int code; int value; } table[] = {
        {ERR_SUCCESS, 0x0000},        {ERR_NOT_ENOUGH_MEMORY, 0x0100}, {ERR_OUT_OF_MEMORY, 0x0200},
        {ERR_BAD_PARAMETERS, 0x0D00}, {ERR_KEY_NOT_FOUND, 0x2000},     {ERR_MMAP_FAILED, 0x3D00},
        {ERR_FORMAT_ERROR, 0x4000},   {ERR_IMPORT_APPLICATION, 0x5600}, {ERR_NOT_ENOUGH_SHARE_QUOTA, 0x6F00},
        {ERR_MANUTIL_PERM, 0x7B00},   {ERR_VOLUME_READ_ONLY, 0x8400},  {ERR_INVALID_PATHNAME, 0x9A00},
        {ERR_ENCKEY_LOST, 0xA900},    {ERR_NAME_TOO_LONG, 0xC300},     {ERR_CLOSE_FAILED, 0xE300},
        {ERR_INVALID_VOLUME_TABLE_ENTRY, 0xF100}, {ERR_CHOWN_FAILED, 0xFA00},
    };
    for (auto &row : table) EXPECT_EQ(row.code, row.value);
    char buf[16];
    // Codes are stored as plain integers, so four hex digits with leading zeros print 0x0D00 in
    // full.
    std::snprintf(buf, sizeof buf, "0x%04X", ERR_BAD_PARAMETERS);
    EXPECT_STREQ(buf, "0x0D00");
}

TEST(ErrorLogSet, CreatesAppendsAndRejectsNull) {
    qvel::test::TempDir dir("errlog");
    std::string path = dir.File("log");
    EXPECT_EQ(QLIBCErrorLogSet(path.c_str(), "first"), 0);
    EXPECT_EQ(QLIBCErrorLogSet(path.c_str(), "second"), 0);
    EXPECT_EQ(qvel::test::ReadFile(path), "first\nsecond\n");
    EXPECT_EQ(QLIBCErrorLogSet(path.c_str(), nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    // The parent directories do not exist, so the open itself fails; the log call creates a
    // missing file but no directories.
    EXPECT_EQ(QLIBCErrorLogSet(dir.File("no/such/dir").c_str(), "x"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

TEST(ErrorLogSet, FailedWriteIsReported) {
    // /dev/full accepts the open but every flush fails with ENOSPC.
    EXPECT_EQ(QLIBCErrorLogSet("/dev/full", "text"), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_WRITE_FAILED);
}
}  // namespace
