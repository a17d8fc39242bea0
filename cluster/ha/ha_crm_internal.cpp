/*
 * Turns word lists into argument vectors and runs the cluster tools with them, for an exit code,
 * for output lines or under HACrmRetryCheck. The vector is a local of each helper, so its strings
 * outlive the call that uses them. Running out of memory becomes the helper's own failure value
 * and does not leave as an exception.
 */
#include "ha_crm_internal.hpp"

#include <unistd.h>

#include <new>

#include "qvel/support/raii.hpp"

namespace qvel_ha {

ArgVector::ArgVector(Argv args) {
    words_.reserve(args.size());
    for (const char *a : args) words_.emplace_back(a != nullptr ? a : "");
    // Pointers are taken only once all words are in place, because a growing vector would move the
    // strings and leave earlier pointers dangling.
    for (std::string &w : words_) ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
}

int RunTool(Argv args) {
    try {
        ArgVector v(args);
        return QLIBCProcExecv(v.get()[0], v.get(), TRUE);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

bool ReadToolLines(Argv args, std::vector<std::string> &lines, int &status) {
    status = -1;
    try {
        ArgVector v(args);
        FILE *fp = QLIBIProcPopenArgv(v.get()[0], "r", v.get());
        if (fp == nullptr) return false;
        bool ok = true;
        // The inner try lets a failed allocation still reach the pclose below, without which the
        // child would stay unreaped.
        try {
            std::string line;
            int c;
            while ((c = std::fgetc(fp)) != EOF) {
                if (c == '\n') {
                    lines.push_back(line);
                    line.clear();
                } else {
                    line.push_back(static_cast<char>(c));
                }
            }
            // Keeps a last line that has no newline.
            if (!line.empty()) lines.push_back(line);
            if (std::ferror(fp)) ok = false;
        } catch (const std::bad_alloc &) {
            ok = false;
        }
        // Always reaped, also after a failed read.
        status = QLIBCProcPclose(fp);
        return ok && status != -1;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

int RetryCheck(const char *name, int (*check)(const char *), bool expected, Argv args) {
    try {
        ArgVector v(args);
        return HACrmRetryCheck(name, check, expected ? 1 : 0, v.get());
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

bool NodeHost(HA_NODE_TYPE node, char (&host)[64]) {
    host[0] = '\0';
    return HAGetNodeHostname(node, host, sizeof(host)) == 1;
}

void WaitSeconds(unsigned seconds) { ::sleep(seconds); }

}  // namespace qvel_ha
