// The command line of updater as a pure function over argv.
#pragma once
#include <string>

namespace updt {
enum class ParseOutcome {
    kRun,        // every option read; dispatch the mode
    kHelp,       // -h: print the usage, exit 0
    kBadOption,  // unknown option or missing argument
    kBadHookArg, // -k other than "pre" or "post"
    kFactory,    // -f read: update the factory partition from patchDir
    kBios,       // -b read: flash the BIOS from patchDir
};

struct ParsedOptions {
    ParseOutcome outcome = ParseOutcome::kRun;
    int badChar = 0; // the character the parser returned for a bad option

    std::string volumePath = "/volume1"; // -v, -r, -d (first 31 characters); "/tmp" for -g on eMMC
    std::string language = "enu";        // -l (first 7 characters)
    std::string patchDir;                // -f, -b (first 255 characters)
    std::string rootMount;               // -a (first 31 characters)
    bool keepProgramPath = false;        // -p

    bool groupUpdate = false;  // -g
    bool decompress = false;   // -x
    bool silentFinish = false; // -s
    bool preCheck = false;     // -p
    bool recoverCopy = false;  // -i
    bool smallUpdate = false;  // -r
    bool diskCheck = false;    // -d
    bool verifyRecover = false; // -a
    bool hookPre = false;      // -k pre
    bool hookPost = false;     // -k post
};

inline constexpr const char *kOptionString = "hgxspv:ir:d:a:f:b:k:l:";

// Reads the options in order with getopt(3); -h, -f and -b and the errors end
// the parse at once, so later arguments are not looked at. argv may be
// permuted as getopt does.
ParsedOptions ParseOptions(int argc, char **argv, bool isEmmcBoot);

// The banner and the usage lines that -h prints.
std::string UsageText();
}  // namespace updt
