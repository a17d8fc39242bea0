// Pieces of the pre-check (-p): the texts file of the user's language, the
// templates, the result file, the blocking checks and the warnings.
#pragma once
#include <cstddef>
#include <string>

namespace updt::precheck {
constexpr const char *kResultFile = "/tmp/customized_reason";
constexpr const char *kDefaultLanguage = "enu";
constexpr int kExitTell = 62;

// Longest texts kept, in bytes.
constexpr size_t kShortText = 511;
constexpr size_t kLongText = 1023;
constexpr size_t kReasonMax = 8191;

// Cuts the text to at most max bytes, never inside a UTF-8 sequence.
void Cut(std::string &text, size_t max);

// The template with its first "%s" replaced by value; every other character,
// '%' included, stays as it is. Cut to max.
std::string FillTemplate(const std::string &tmpl, const std::string &value, size_t max);

// The language as a path component: letters, digits, '_' and '-' only, else
// the default language.
std::string SafeLanguage(const char *language);

// The directory part of the program path ("." when it has none).
std::string ProgramDir(const char *programPath);

// The texts file of the user's language.
class Texts {
public:
    explicit Texts(std::string path) : path_(std::move(path)) {}
    const std::string &path() const { return path_; }
    // The text of the key cut to max; empty (logged) when the key is missing.
    std::string Get(const char *key, size_t max) const;

private:
    std::string path_;
};

// One result of the pre-check. Blocking: "can_continue" "no" and "reason".
// Otherwise: "leading_note", "can_continue" "yes" and "reason".
struct Result {
    bool blocking = false;
    std::string reason;
    std::string leadingNote;
};
// Writes the result file as a new file (never through what is at its path);
// a failure is logged and the pre-check goes on.
void WriteResult(const Result &result);

// Outcome of the blocking checks.
enum class Verdict {
    kPass,     // no check fired
    kBlocked,  // a check fired and wrote its reason
    kFailed,   // a check could not run
};
Verdict RunBlockingChecks(const Texts &texts);

// The warnings' reason, joined in their order; -1 when they could not run.
int CollectWarnings(const Texts &texts, const std::string &programDir, std::string &reason);

// The enclosure firmware part ("" when nothing to tell).
std::string EnclosureFirmwareWarning(const Texts &texts);

// The outside world that tests cannot arrange byte for byte.
struct Probe {
    unsigned long long (*availBytes)(const char *path);
};
Probe &Probes();
}  // namespace updt::precheck
