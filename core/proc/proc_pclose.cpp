/*
 * Closes a stream of the popen family, takes its entry off the list and waits for the program. The
 * result is the wait status and not the exit code: on Linux, exit code 3 comes back as 768.
 */
#include <cerrno>
#include <cstdio>

#include "proc_internal.hpp"
#include "qvel/error.h"

extern "C" int QLIBCProcPclose(FILE *fp) {
    if (fp == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    pid_t pid = -1;
    bool found = false;
    QLIBIPopenListLock();
    for (POPEN_ENTRY **link = &qvel::proc::PopenListHead(); *link != nullptr; link = &(*link)->next) {
        POPEN_ENTRY *entry = *link;
        if (entry->fp != fp) continue;
        // Closed before the wait, since a program reading from the pipe may end only at end of
        // file.
        std::fclose(fp);
        pid = entry->pid;
        *link = entry->next;
        delete entry;
        found = true;
        break;
    }
    // Unlocked before the wait, so a slow program does not block other threads that need the list.
    QLIBIPopenListUnlock();
    if (!found) {
        QLIBC_ERR(ERR_CLOSE_FAILED);
        return -1;
    }
    int status = 0;
    if (qvel::proc::WaitRetry(pid, &status) < 0) {
        if (errno == ECHILD) return 0;
        QLIBC_ERR(ERR_CLOSE_FAILED);
        return -1;
    }
    return status;
}
