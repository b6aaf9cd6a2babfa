// SPDX-License-Identifier: MIT
// What Windows is told of the built programs, read back from the files as
// Explorer and the loader read them: the version details, the icon, the
// manifest, and the header's system versions and time stamp.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

namespace gearflip {
namespace {

using test::BuildProgram;
using test::ReadBytes;

// Checks the two built programs in kPrograms by what their files hold, without starting them. Each
// test loops over that table, finds the path through BuildProgram and names the program with
// SCOPED_TRACE, so that a failure says which one it was. The first test reads the version block
// through VersionString, the second loads the file as data and looks its resources up by number,
// and the third takes the raw bytes apart with U16 and U32. A failed ASSERT ends the whole test,
// so a program later in the table is then not looked at.
struct Program {
  const wchar_t* file;
  const wchar_t* internal_name;
};
constexpr Program kPrograms[] = {{L"gearflip.exe", L"gearflip"}, {L"EDIT.COM", L"EDIT"}};

// Looks in the string table for US English (0409) in Unicode (04B0). A string that is missing or
// empty comes back as an empty one, so the caller's comparison fails with a readable message.
std::wstring VersionString(const std::vector<std::uint8_t>& info, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
  // For "5.0.0" the length is 6 and 5 characters are kept. The text is copied, because value
  // points into info.
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);  // the length counts the nul
}

TEST(WindowsResources, EachProgramDescribesItselfToExplorer) {
  for (const Program& p : kPrograms) {
    const std::wstring path = BuildProgram(p.file).wstring();
    SCOPED_TRACE(test::Narrowed(path));
    DWORD ignored = 0;
    // A size of 0 means there is no version block, and every lookup below needs one.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    EXPECT_EQ(VersionString(info, L"ProductName"), L"Gearflip");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), L"5.0.0");
    EXPECT_EQ(VersionString(info, L"FileVersion"), L"5.0.0");
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), p.file);
    EXPECT_EQ(VersionString(info, L"InternalName"), p.internal_name);
    EXPECT_GT(VersionString(info, L"FileDescription").size(), 10u);
    const std::wstring copyright = VersionString(info, L"LegalCopyright");
    EXPECT_NE(copyright.find(L"Gearflip developers"), std::wstring::npos) << test::Narrowed(copyright);
    EXPECT_NE(copyright.find(L"MIT License"), std::wstring::npos) << test::Narrowed(copyright);

    void* fixed = nullptr;
    UINT length = 0;
    // The root block holds the version as binary numbers, stored apart from the strings, so the
    // two could disagree and both are checked.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixed, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* v = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(v->dwSignature, 0xFEEF04BDu);
    // The high word is the major number and the low word the minor one: 5.0 is 5 << 16, or
    // 0x00050000. The LS half holds the last two numbers, both 0.
    EXPECT_EQ(v->dwFileVersionMS, (5u << 16) | 0u);
    EXPECT_EQ(v->dwFileVersionLS, 0u);
    EXPECT_EQ(v->dwProductVersionMS, 5u << 16);
    EXPECT_EQ(v->dwFileType, static_cast<DWORD>(VFT_APP));
  }
}

TEST(WindowsResources, EachProgramHasTheIconAndTheManifestTheLoaderReads) {
  for (const Program& p : kPrograms) {
    const std::wstring path = BuildProgram(p.file).wstring();
    SCOPED_TRACE(test::Narrowed(path));
    // Loaded as data, the file runs no code and needs none of its DLLs. The resource pointers
    // taken below stay good until FreeLibrary at the end of the loop.
    const HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr) << GetLastError();

    const HRSRC icon = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(icon, nullptr) << "no icon group";
    // The group lists its images: a 6-byte head, then 14 bytes per image.
    const auto* group = static_cast<const std::uint8_t*>(LockResource(LoadResource(image, icon)));
    ASSERT_NE(group, nullptr);
    // The count is a little-endian word at offset 4 of the head: the bytes 03 00 give 3.
    const unsigned images = group[4] | (group[5] << 8);
    EXPECT_GE(images, 2u) << "a small and a large image at least";
    std::vector<unsigned> widths;
    // An entry starts with its width in one byte, which cannot hold 256, so the format writes 0
    // for it. For k = 2 the width is at 6 + 28 = 34.
    for (unsigned k = 0; k < images; ++k) widths.push_back(group[6 + 14 * k] == 0 ? 256 : group[6 + 14 * k]);
    EXPECT_NE(std::find(widths.begin(), widths.end(), 16u), widths.end());
    EXPECT_NE(std::find(widths.begin(), widths.end(), 32u), widths.end());
    EXPECT_NE(std::find(widths.begin(), widths.end(), 256u), widths.end()) << "Explorer's large views";

    // The 256-pixel image as Explorer picks and decodes it: a PNG, which the
    // system turns into an icon of that size.
    const int id = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group), TRUE, 256, 256, LR_DEFAULTCOLOR);
    // The group holds only the list; each image is a resource of its own, found by the number the
    // lookup gave.
    const HRSRC large = FindResourceW(image, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_NE(large, nullptr) << "no image for 256 pixels";
    auto* large_bytes = static_cast<BYTE*>(LockResource(LoadResource(image, large)));
    const DWORD large_size = SizeofResource(image, large);
    // The comparison below reads 8 bytes, the length of a PNG signature, so a shorter resource has
    // to stop the test here.
    ASSERT_GE(large_size, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(large_bytes), 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const HICON decoded = CreateIconFromResourceEx(large_bytes, large_size, TRUE, 0x00030000, 256, 256, LR_DEFAULTCOLOR);
    ASSERT_NE(decoded, nullptr) << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(decoded, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 256);
    EXPECT_EQ(bitmap.bmHeight, 256);
    // GetIconInfo hands out new bitmaps that belong to the caller, so they are deleted apart from
    // the icon.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    DestroyIcon(decoded);

    // The manifest a program is started with: resource 1 of type 24.
    const HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr) << "no manifest";
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
    // Resource data need not end in a nul, so the length comes from the resource itself.
    const std::string text(bytes, SizeofResource(image, manifest));
    for (const char* wanted : {
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
             ">true</longPathAware>",
             ">UTF-8</activeCodePage>",
             "level=\"asInvoker\"",
         }) {
      EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
    }
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder left in";
    FreeLibrary(image);
  }
}

// Reads a little-endian word. The at() calls throw when the offset lies past the end, so a file
// cut short fails the test.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The cast comes before the shift because a 16-bit value would be promoted to int, where a high
  // word of 0x8000 or more does not fit. The bytes 50 45 00 00 give 0x00004550.
  return static_cast<std::uint32_t>(U16(b, at) | (static_cast<std::uint32_t>(U16(b, at + 2)) << 16));
}

// The PE header, by the offsets of the format: the signature at the offset
// the DOS header gives, the file header after it, then the optional one.
TEST(WindowsResources, TheHeaderNamesWindows7AndAFixedTimeStamp) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // An unset and an empty variable both mean 0; text that does not begin with a number makes stoul
  // throw.
  const std::uint32_t stamp = epoch != nullptr && *epoch != '\0' ? static_cast<std::uint32_t>(std::stoul(epoch)) : 0;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(test::Narrowed(p.file));
    const std::vector<std::uint8_t> b = ReadBytes(BuildProgram(p.file));
    const std::size_t pe = U32(b, 0x3C);
    ASSERT_EQ(U32(b, pe), 0x00004550u) << "PE\\0\\0";
    EXPECT_EQ(U32(b, pe + 8), stamp) << "SOURCE_DATE_EPOCH, or 0 without it";
    // The signature takes 4 bytes and the file header 20, so the optional header starts 24 bytes
    // on.
    const std::size_t opt = pe + 24;
    ASSERT_EQ(U16(b, opt), 0x20Bu) << "PE32+";
    EXPECT_EQ(U16(b, opt + 40), 6) << "major OS version";
    EXPECT_EQ(U16(b, opt + 42), 1) << "minor OS version";
    // Windows refuses to start a program whose subsystem version is above its own, so a higher
    // number here would shut out 6.1, which is Windows 7.
    EXPECT_EQ(U16(b, opt + 48), 6) << "major subsystem version";
    EXPECT_EQ(U16(b, opt + 50), 1) << "minor subsystem version";
    EXPECT_EQ(U16(b, opt + 68), 3) << "the console subsystem";
  }
}

}  // namespace
}  // namespace gearflip
