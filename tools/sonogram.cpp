// SPDX-License-Identifier: MIT
// Draws a sonogram (time against frequency) of captured sound as an SVG: 16-bit mono samples in
// (headerless, native byte order, as SDL's disk driver writes them), the
// picture out on stdout, its raster an embedded PNG, its axes and labels SVG
// text. tools/sonogram runs it on a capture of the closing show.
//
// Usage: sonogram CAPTURE.raw RATE_HZ "TITLE" > picture.svg
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Turns a file of 16-bit samples into an SVG with the raster embedded. main cuts the zero samples
// from both ends, then for each column windows the samples around that moment, runs Fft on them
// and keeps one decibel value per raster row. The whole decibel table must be finished before a
// pixel is coloured, because brightness is measured against the loudest value in it. Png and
// Base64 then pack the pixels into text, and the axes are drawn around the image on the same
// scale.
constexpr int kWindow = 512;        // samples in each analysis window
// Fft needs a power of two. Rows are 8000 / 400 = 20 Hz tall, and at 44100 Hz the bins lie 44100 /
// 4096 = 10.8 Hz apart, fine enough for every row to have a bin of its own.
constexpr int kFft = 4096;          // the window zero-padded, for smooth bins
constexpr double kHopSeconds = 0.001;  // one column per millisecond
constexpr double kTopHz = 8000;
constexpr int kHeight = 400;        // rows of the raster, kTopHz at the top
constexpr double kFloorDb = -80;    // darkest, below the loudest bin

// ---- a radix-2 FFT, in place ----
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Puts the input in bit-reversed order, which the passes below rely on. j counts with its bits
  // mirrored, so a carry runs downwards from the top bit: for n = 8, i = 1, 2, 3 gives j = 4, 2,
  // 6.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    // Each pair comes up twice, so swapping only when i < j keeps the second visit from undoing
    // the first.
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each pass joins neighbouring transforms of len / 2 points into one of len points. w steps
  // round the unit circle, and u and v are read before either slot is overwritten.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// ---- PNG, uncompressed: stored deflate blocks need no library ----
std::uint32_t Crc(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Inverting on entry and on return lets a finished CRC be passed back in as crc to continue over
  // more bytes.
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, as PNG fields and the Adler-32 trailer need: 400 becomes 00 00 01
// 90.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone while the CRC covers type and data, which is why those two are
// joined in body first. type must hold at least four characters.
void Chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  Put32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Put32(png, Crc(body.data(), body.size()));
}

// rgb must hold width * height * 3 bytes, top row first.
std::vector<std::uint8_t> Png(int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> raw;  // each row: filter 0, then its pixels
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
    raw.insert(raw.end(), row, row + width * 3);
  }
  // The zlib header: deflate with a 32K window. Read as one number the pair must divide by 31, and
  // 0x7801 = 30721 = 31 * 991.
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;  // Adler-32
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block has a 16-bit length, so the data is cut into pieces of at most 65535 bytes. The
  // at == 0 test lets empty input still produce one final block.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // The low bit marks the last block and the two type bits stay 0 for "stored". The length
    // follows, then its complement, both low byte first.
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (n == 0) break;
  }
  Put32(z, (b << 16) | a);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

std::string Base64(const std::vector<std::uint8_t>& in) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes make four digits, and a short last group is padded: the single byte 0x4D gives
  // "TQ==".
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (i + 1 < in.size() ? std::uint32_t{in[i + 1]} << 8 : 0) |
                            (i + 2 < in.size() ? in[i + 2] : 0);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? digits[v & 63] : '=';
  }
  return out;
}

// Dark blue through purple and orange to pale yellow, for 0 (quiet) to 1 (loud).
std::array<std::uint8_t, 3> Colour(double x) {
  struct Stop {
    double at, r, g, b;
  };
  static const Stop stops[] = {{0.00, 0, 0, 4},      {0.25, 59, 15, 112},  {0.50, 140, 41, 129},
                               {0.70, 222, 73, 104}, {0.85, 254, 159, 109}, {1.00, 252, 253, 191}};
  x = std::clamp(x, 0.0, 1.0);
  // Starting at 1 and stopping at the last entry keeps both lo and hi inside the table. For x =
  // 0.6 they are the stops at 0.50 and 0.70, so t is 0.5 and red is 140 + 82 / 2 = 181.
  std::size_t i = 1;
  while (i + 1 < std::size(stops) && stops[i].at < x) ++i;
  const Stop& lo = stops[i - 1];
  const Stop& hi = stops[i];
  const double t = (x - lo.at) / (hi.at - lo.at);
  auto mix = [t](double p, double q) { return static_cast<std::uint8_t>(std::lround(p + (q - p) * t)); };
  return {mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b)};
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CAPTURE.raw RATE_HZ TITLE > picture.svg\n", argv[0]);
    return 2;
  }
  const int rate = std::atoi(argv[2]);
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An odd byte at the end is dropped by the division.
  std::vector<double> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::int16_t v;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(2 * i), bytes.begin() + static_cast<std::ptrdiff_t>(2 * i + 2),
              reinterpret_cast<char*>(&v));
    s[i] = v / 32768.0;
  }
  const auto loud = [](double v) { return v != 0.0; };
  const auto first = std::find_if(s.begin(), s.end(), loud);
  // atoi returns 0 for text that is not a number, and an unreadable file leaves s empty, so both
  // cases end here as well.
  if (rate <= 0 || first == s.end()) {
    std::fprintf(stderr, "sonogram: %s holds no sound\n", argv[1]);
    return 1;
  }
  // base() of the reverse iterator points one past the last non-zero sample, so that sample stays
  // in the range.
  const auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
  // From the first sound to a little after the last, on a time axis from 0.
  const std::vector<double> sound(first, std::min(s.end(), last + rate / 50));

  // Rounded to whole samples: 44100 Hz gives 44, slightly under a millisecond. The time axis
  // therefore works from hop, not from kHopSeconds.
  const int hop = static_cast<int>(std::lround(kHopSeconds * rate));
  // Column c is centred on sample c * hop, and the extra one is for centre 0: 1000 samples at hop
  // 44 give 23 columns, the last centred on 968.
  const int columns = static_cast<int>(sound.size()) / hop + 1;
  // Stored row by row from the top, the order Png expects.
  std::vector<double> db(static_cast<std::size_t>(columns) * kHeight, -1e9);
  std::vector<std::complex<double>> a(kFft);
  double loudest = -1e9;
  for (int c = 0; c < columns; ++c) {
    // Fft left its result in a, so the padding beyond the window has to be cleared again too.
    std::fill(a.begin(), a.end(), 0.0);
    const int centre = c * hop;
    for (int k = 0; k < kWindow; ++k) {
      const int j = centre - kWindow / 2 + k;
      // Window positions outside the sound stay zero, as in the first column, where half the
      // window lies before the start.
      if (j < 0 || j >= static_cast<int>(sound.size())) continue;
      // The Hann curve fades the window to zero at both ends, so its cut edges do not smear energy
      // across the spectrum.
      const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / (kWindow - 1));
      a[static_cast<std::size_t>(k)] = sound[static_cast<std::size_t>(j)] * hann;
    }
    Fft(a);
    for (int y = 0; y < kHeight; ++y) {
      // Row y spans a band of frequencies; its brightest bin stands for it.
      const double lo = kTopHz * (kHeight - 1 - y) / kHeight;
      const double hi = kTopHz * (kHeight - y) / kHeight;
      const auto b0 = static_cast<std::size_t>(lo * kFft / rate);
      // At least one bin is taken even where bins are wider than rows. At 44100 Hz the top row,
      // 7980 to 8000 Hz, takes bins 741 and 742.
      const auto b1 = std::max(b0 + 1, static_cast<std::size_t>(hi * kFft / rate));
      double power = 0;
      // Bins from the middle up mirror the lower half for real input, so a row above half the
      // sample rate finds none and keeps power 0.
      for (std::size_t b = b0; b < b1 && b < a.size() / 2; ++b) power = std::max(power, std::norm(a[b]));
      // The small term keeps log10 away from zero; silence comes out as -200 dB.
      const double v = 10 * std::log10(power + 1e-20);
      db[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)] = v;
      loudest = std::max(loudest, v);
    }
  }
  std::vector<std::uint8_t> rgb;
  rgb.reserve(db.size() * 3);
  for (double v : db) {
    // The loudest bin maps to 1, one 40 dB below it to 0.5, and anything 80 dB or more below is
    // clamped to 0 by Colour.
    const std::array<std::uint8_t, 3> px = Colour((v - loudest - kFloorDb) / -kFloorDb);
    rgb.insert(rgb.end(), px.begin(), px.end());
  }

  // The picture: the raster in a frame, seconds along, kilohertz up.
  const int left = 64, top = 44, bottom = 46, right = 24;
  const int width = left + columns + right;
  const int height = top + kHeight + bottom;
  std::printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
              "font-family=\"DejaVu Sans\" font-size=\"13\">\n",
              width, height, width, height);
  std::printf("<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
  std::printf("<text x=\"%d\" y=\"26\" font-size=\"15\" font-weight=\"bold\">%s</text>\n", left, Escape(argv[3]).c_str());
  std::printf("<image x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" preserveAspectRatio=\"none\" "
              "href=\"data:image/png;base64,%s\"/>\n",
              left, top, columns, kHeight, Base64(Png(columns, kHeight, rgb)).c_str());
  std::printf("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#000\"/>\n", left, top,
              columns, kHeight);
  const double seconds = static_cast<double>(sound.size()) / rate;
  for (int tenth = 0; tenth <= static_cast<int>(seconds * 10); ++tenth) {
    // Converts time to columns through the rounded hop: at 44100 Hz a tenth of a second is 4410 /
    // 44 = 100.2 columns.
    const double x = left + tenth * 0.1 * rate / hop;
    std::printf("<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#000\"/>\n", x, top + kHeight, x,
                top + kHeight + 5);
    std::printf("<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%.1f</text>\n", x, top + kHeight + 19, tenth / 10.0);
  }
  std::printf("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">time since the first tone (s)</text>\n",
              left + columns / 2, height - 8);
  for (int khz = 0; khz <= static_cast<int>(kTopHz / 1000); ++khz) {
    // Measured up from the bottom edge, 50 rows per kilohertz, so 1 kHz lies at y = 444 - 50 =
    // 394.
    const double y = top + kHeight - khz * 1000.0 / kTopHz * kHeight;
    std::printf("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#000\"/>\n", left - 5, y, left, y);
    std::printf("<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n", left - 8, y + 4, khz);
  }
  std::printf("<text transform=\"translate(18 %d) rotate(-90)\" text-anchor=\"middle\">kHz</text>\n",
              top + kHeight / 2);
  std::printf("</svg>\n");
  return 0;
}
