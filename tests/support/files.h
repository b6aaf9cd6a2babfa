// SPDX-License-Identifier: MIT
// Real files in real temporary directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gearflip::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text, int mode = 0644);
// `text` as one word of a POSIX shell's command line, whatever it holds.
std::string ShellWord(const std::string& text);
// A shipped-state demo GAME.NEW at `path`.
void MakeGameFile(const std::string& path);
// Puts the bytes of `sites` (site id, byte) into the file at `path`.
void PokeSites(const std::string& path, const std::vector<std::pair<std::string, std::uint8_t>>& sites);
// Positions (0-based offsets) where `a` and `b` differ; a length change
// counts as a difference at the shorter length.
std::vector<std::int64_t> DifferingOffsets(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
bool IsSiteOffset(std::int64_t offset);
// The byte at a patch site, by site id, of an image or of the file at `path`.
std::uint8_t SiteByte(const std::vector<std::uint8_t>& image, const std::string& id);
std::uint8_t SiteByte(const std::string& path, const std::string& id);

}  // namespace gearflip::test
