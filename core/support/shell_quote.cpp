/*
 * Builds shell command text in which inserted values stay single words, by putting each in single
 * quotes. The format's own text is copied unquoted.
 */
#include "qvel/support/shell.hpp"

namespace qvel {
std::string ShellQuote(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added, and the quoting opened again.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

std::string ShellFormatList(std::string_view fmt, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size()) {
            if (fmt[i + 1] == 's') {
                // With no value left, %s becomes a quoted empty word; surplus values are ignored.
                out += ShellQuote(next != values.end() ? *next++ : std::string_view());
                ++i;
                continue;
            }
            if (fmt[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += fmt[i];
    }
    return out;
}
}  // namespace qvel
