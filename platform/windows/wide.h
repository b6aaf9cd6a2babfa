// SPDX-License-Identifier: MIT
// Windows speaks UTF-16; the portable code speaks UTF-8. And the path forms
// the system's calls need beyond MAX_PATH.
#pragma once

#include <string>
#include <string_view>

namespace gearflip {

// Malformed input becomes U+FFFD in both directions.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// An environment variable's value; empty when it is unset or empty.
std::wstring EnvironmentValue(const wchar_t* name);

// The folder of the running program, however deep it lies; empty when the
// system will not say.
std::wstring ModuleFolder();

// `path` as the file functions take it at any length: a full path that
// reaches MAX_PATH (less the room a folder needs for a file name in it)
// in the \\?\ form, which those functions pass on without the length
// limit; any other path as it is, so that short names, device names and
// relative names keep their usual meaning.
std::wstring LongPathForm(std::wstring_view path);

// The 8.3 name of an existing file or folder in the form LongPathForm
// gives, for calls that take no long name at all; empty when the volume
// keeps no short names.
std::wstring ShortPathForm(std::wstring_view path);

}  // namespace gearflip
