// SPDX-License-Identifier: MIT
#include "tools/demo_game.h"

#include <fcntl.h>
#include <unistd.h>

// The sites come from the independent record of the game build that the
// tests hold the program against, so a slip in the program's own table
// cannot make its demo agree with it.
#include "tests/support/site_facts.h"

namespace gearflip {

std::uint8_t DemoPatternByte(std::int64_t offset) {
  // A mix of the offset's bytes: no run of equal bytes and no short period,
  // so a write at the wrong position cannot land on its own value by chance
  // more often than one time in 256.
  auto x = static_cast<std::uint64_t>(offset) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<std::uint8_t>(x >> 24);
}

std::vector<std::uint8_t> MakeDemoGame() {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(test::kGameFileBytes));
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = DemoPatternByte(static_cast<std::int64_t>(i));
  for (const test::SiteFact& site : test::kSiteFacts) image[static_cast<std::size_t>(site.position - 1)] = site.off;
  return image;
}

bool WriteDemoGame(const std::string& path) {
  const std::vector<std::uint8_t> image = MakeDemoGame();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return close(fd) == 0;
}

}  // namespace gearflip
