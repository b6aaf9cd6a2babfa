// SPDX-License-Identifier: MIT
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/site_facts.h"
#include "tools/demo_game.h"

namespace gearflip::test {

// Makes a scratch directory that lives as long as its TempDir object, and reads, writes and
// compares whole files or single bytes for tests. Helpers that take a site id look up its position
// with Fact and subtract one, because positions count from 1 and file offsets from 0. A test can
// thus make a game file, change it with PokeSites, and pass two images to DifferingOffsets, whose
// results IsSiteOffset can judge since both use 0-based offsets.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/gearflip-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so templ holds the real directory name only
  // after this call.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Errors land in ec and are dropped, because an exception leaving a destructor would terminate
  // the test program.
  std::error_code ec;
  // Tests make files read-only or strip permissions; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the iterator advances: the increment is what opens a subdirectory, and it needs
    // the owner's permissions by then.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[1 << 16];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  close(fd);
  // n still holds the last read's result, 0 at the end of the file and negative on an error, so
  // the descriptor is closed on both paths.
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string here, while ReadFileBytes throws.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileText(const std::string& path, const std::string& text, int mode) {
  {
    // The inner scope closes and flushes the stream before the mode changes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

void MakeGameFile(const std::string& path) {
  if (!WriteDemoGame(path)) throw std::runtime_error("cannot make " + path);
}

void PokeSites(const std::string& path, const std::vector<std::pair<std::string, std::uint8_t>>& sites) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  for (const auto& [id, byte] : sites) {
    const std::int32_t position = Fact(id).position;
    // Writes one byte in place, with position 1 going to offset 0; the file is opened without
    // truncation, so its other bytes stay.
    if (pwrite(fd, &byte, 1, position - 1) != 1) throw std::runtime_error("pwrite failed");
  }
  close(fd);
}

std::vector<std::int64_t> DifferingOffsets(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<std::int64_t> out;
  const std::size_t n = std::min(a.size(), b.size());
  // Whole blocks compared with memcmp first: the sanitizer build is slow at
  // byte loops over a megabyte, and almost every block is equal.
  constexpr std::size_t kBlock = 4096;
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t len = std::min(kBlock, n - start);
    if (std::memcmp(a.data() + start, b.data() + start, len) == 0) continue;
    for (std::size_t i = start; i < start + len; ++i) {
      if (a[i] != b[i]) out.push_back(static_cast<std::int64_t>(i));
    }
  }
  // Sizes 3 and 5 with a difference at byte 1 give {1, 3}.
  if (a.size() != b.size()) out.push_back(static_cast<std::int64_t>(n));
  return out;
}

bool IsSiteOffset(std::int64_t offset) {
  for (const SiteFact& f : kSiteFacts) {
    if (f.position - 1 == offset) return true;
  }
  return false;
}

std::uint8_t SiteByte(const std::vector<std::uint8_t>& image, const std::string& id) {
  const auto offset = static_cast<std::size_t>(Fact(id).position - 1);
  // Checked before indexing, so a truncated image raises an error that names the site.
  if (offset >= image.size()) throw std::runtime_error("the image ends before site " + id);
  return image[offset];
}

std::uint8_t SiteByte(const std::string& path, const std::string& id) {
  const auto offset = static_cast<off_t>(Fact(id).position - 1);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  std::uint8_t byte = 0;
  const ssize_t n = pread(fd, &byte, 1, offset);
  close(fd);
  // pread returns 0 past the end of the file, so a file that is too short fails here too.
  if (n != 1) throw std::runtime_error("no byte at site " + id + " of " + path);
  return byte;
}

}  // namespace gearflip::test
