// Forming shell command lines from fixed formats and outside values.
// Every value is quoted, so a blank, a quote or a ';' in it stays part of the
// one word it was meant to be.
#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <initializer_list>
#include <utility>

namespace qvel {
// One shell word in single quotes: abc -> 'abc', it's -> 'it'\''s'.
std::string ShellQuote(std::string_view value);

// Replaces each "%s" of fmt with the next value, quoted; "%%" is a '%'.
// Values beyond the placeholders are ignored; missing ones become ''.
std::string ShellFormatList(std::string_view fmt, std::initializer_list<std::string_view> values);

template <typename T>
std::string ShellArg(const T &v) {
    if constexpr (std::is_arithmetic_v<T>) return std::to_string(v);
    else return std::string(std::string_view(v));
}

// ShellFormat("/bin/rm -rf %s", path): numbers are formatted in decimal.
template <typename... Args>
std::string ShellFormat(std::string_view fmt, const Args &...args) {
    std::string words[] = {ShellArg(args)..., std::string()};
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return ShellFormatList(fmt, {std::string_view(words[I])...});
    }(std::make_index_sequence<sizeof...(Args)>{});
}
}  // namespace qvel
