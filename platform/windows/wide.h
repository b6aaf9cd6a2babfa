// SPDX-License-Identifier: MIT
// Windows speaks UTF-16; the portable code speaks UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace gearflip {

// Malformed input becomes U+FFFD in both directions.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// An environment variable's value; empty when it is unset or empty.
std::wstring EnvironmentValue(const wchar_t* name);

}  // namespace gearflip
