// Caseless Unicode helpers shared by the string functions and the string
// list's caseless order.
#pragma once
#include <string>

#include <unicode/ucol.h>

#include "qvel/error.h"
#include "qvel/szlist.h"

namespace qvel::str {

enum class Fold {
    kOk,
    kInvalid,   // not UTF-8 (ERR_UNKNOWN recorded)
    kNoMemory,  // ERR_OUT_OF_MEMORY recorded
    kFailed,    // another ICU failure (ERR_UNKNOWN recorded)
};

// The upper-cased UTF-16 form of UTF-8 text (root locale, full mapping).
Fold UpperUtf16(const char *sz, std::u16string &out);

// UTF-16 text of a UTF-8 string; the same results as UpperUtf16.
Fold ToUtf16(const char *sz, size_t len, std::u16string &out);

// Upper-cases UTF-16 text of the given length into out.
Fold UpperOf(const char16_t *src, int len, std::u16string &out);

// -1, 0 or 1 from the root collator.
int Collate(UCollator *coll, const std::u16string &a, const std::u16string &b);

// Appends the zero-terminated collation sort key of the text to out; false
// (ERR_UNKNOWN or ERR_OUT_OF_MEMORY recorded) on failure.
bool AppendSortKey(UCollator *coll, const std::u16string &text, std::string &out);

// Holds the calling thread's last-error record so that it can be put back
// after steps whose recorded "failure" is an answer: text that is not UTF-8
// still has its place in the caseless order, and a success leaves the
// record as it was.
class LastErrorKeeper {
public:
    LastErrorKeeper() : code_(QLIBCErrGet()), file_(QLIBCErrorGetFile()), line_(QLIBCErrorGetLine()) {}
    void Restore() const { QLIBCErrSetEx(static_cast<QVELERR>(code_), file_, line_); }

private:
    int code_;
    const char *file_;
    int line_;
};

// The caseless order that sorting and sorted lists use: the order of
// QLIBCUnicodeUTF8StrCaseCmp, with text that is not UTF-8 placed before all
// other text and ordered by bytes among itself, so that the order stays
// strict and weak. -1, 0 or 1; -2 only when the comparison could not be made
// (no memory, no collator).
int CaseOrder(const char *a, const char *b);

// The shared steps of QLIBCStrTrimSpace and QLIBCStrTrim: trims the
// characters of szSet (never the terminating zero) from both ends, and with
// bQuotes one enclosing pair of double quotes; in place when szDst is null
// or szSrc, else into szDst of cbDst bytes.
int Trim(char *szSrc, char *szDst, int cbDst, const char *szSet, bool bQuotes);

// The shared steps of QLIBCStrSep (bKeepEmpty) and QLIBCStrTok.
int Split(const char *szString, const char *szSep, PQLIBSZLIST *ppList, bool bKeepEmpty);

}  // namespace qvel::str
