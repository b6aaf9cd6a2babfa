// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace gearflip {
namespace {

// All keys of a byte string, decoding to the end as the console would once
// input has settled.
std::vector<Key> DecodeAll(const std::string& bytes, bool line_mode = false) {
  std::vector<Key> keys;
  // The view shrinks from the front as keys are taken; it points into bytes, which outlives the
  // loop.
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const Decoded d = DecodeKey(rest, true, line_mode);
    // EXPECT_GT records a failure but carries on, so the break below is what stops an endless loop
    // when the decoder consumes nothing.
    EXPECT_GT(d.used, 0u);
    if (d.used == 0) break;
    // Any other status still uses up its bytes but yields no key, which is how an unknown sequence
    // vanishes from the result.
    if (d.status == DecodeStatus::kKey) keys.push_back(d.key);
    rest.remove_prefix(d.used);
  }
  return keys;
}

// A key carries either a character or a scan code, with the other field zero. Ch and Ext build the
// two kinds, so a comparison also checks that the unused half is zero.
Key Ch(char32_t c) { return Key{c, 0}; }
Key Ext(std::uint8_t code) { return Key{0, code}; }

TEST(KeyDecoder, TerminalBytesBecomePcKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
  };
  // A literal is split after a hex escape when a hex digit follows, as in the Alt+A case, because
  // \x would swallow the A as well. The NUL case needs a counted string, since a plain literal
  // would end at the NUL and decode to nothing.
  const Case cases[] = {
      {"letters and digits", "fF2", {Ch('f'), Ch('F'), Ch('2')}},
      {"enter is CR", "\r", {Ch(kEnter)}},
      {"line feed is its own key", "\n", {Ch(kLineFeed)}},
      {"both backspaces", "\x7f\x08", {Ch(kBackspace), Ch(kBackspace)}},
      {"tab and ctrl letters", "\t\x01\x03", {Ch(kTab), Ch(1), Ch(kCtrlC)}},
      {"utf-8", "\xC3\xA9\xE2\x82\xAC", {Ch(U'\u00E9'), Ch(U'\u20AC')}},
      {"broken utf-8", "\xC3(", {Ch(U'\uFFFD'), Ch('(')}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {Ext(scan::kUp), Ext(scan::kDown), Ext(scan::kRight), Ext(scan::kLeft)}},
      {"application arrows", "\x1bOA\x1bOD", {Ext(scan::kUp), Ext(scan::kLeft)}},
      {"modified arrow", "\x1b[1;5A", {Ext(scan::kUp)}},
      {"home end ins del pgup pgdn", "\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {Ext(scan::kHome), Ext(scan::kEnd), Ext(scan::kInsert), Ext(scan::kDelete), Ext(scan::kPageUp), Ext(scan::kPageDown)}},
      {"vt home and end", "\x1b[1~\x1b[4~", {Ext(scan::kHome), Ext(scan::kEnd)}},
      {"F1-F4 ss3", "\x1bOP\x1bOS", {Ext(scan::kF1), Ext(0x3E)}},
      {"F5 F10 F11 F12", "\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {Ext(0x3F), Ext(scan::kF10), Ext(scan::kF11), Ext(scan::kF12)}},
      {"linux console F1", "\x1b[[A", {Ext(scan::kF1)}},
      {"alt with a letter", "\x1b" "q\x1b" "A", {Ext(0x10), Ext(0x1E)}},
      {"lone esc once settled", "\x1b", {Ch(kEscape)}},
      {"esc esc", "\x1b\x1b", {Ch(kEscape), Ch(kEscape)}},
      {"esc and a symbol", "\x1b" "!", {Ch(kEscape), Ch('!')}},
      {"unknown csi dropped whole", "\x1b[99zq", {Ch('q')}},
      {"focus report dropped", "\x1b[Iq", {Ch('q')}},
      {"keypad enter", "\x1bOM", {Ch(kEnter)}},
      {"NUL is ctrl+@", std::string(1, '\0'), {Ext(scan::kCtrlAt)}},
      {"alt+shift+o alone", "\x1bO", {Ext(scan::AltScanFor('O'))}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, UnfinishedSequencesAskForMoreUntilSettled) {
  // While input may still be arriving, a prefix must use zero bytes so that the caller can try
  // again with the same bytes and more. Once settled, the same prefix must use at least one, or
  // DecodeAll could not advance.
  for (const char* partial : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\xE2\x82", "\x1b[["}) {
    const Decoded d = DecodeKey(partial, false);
    EXPECT_EQ(d.status, DecodeStatus::kNeedMore) << partial;
    EXPECT_EQ(d.used, 0u);
    const Decoded settled = DecodeKey(partial, true);
    EXPECT_NE(settled.status, DecodeStatus::kNeedMore) << partial;
    EXPECT_GT(settled.used, 0u);
  }
}

TEST(KeyDecoder, ABrokenOffSequenceGivesBackTheByteThatBrokeIt) {
  // The carriage return cannot belong to the sequence, so the unfinished part is dropped and the
  // return decodes as Enter.
  EXPECT_EQ(DecodeAll("\x1b[1\r" "x"), (std::vector<Key>{Ch(kEnter), Ch('x')}));
  // ESC O is also what Alt+Shift+O sends, so here the broken prefix becomes a key of its own
  // instead of being dropped.
  EXPECT_EQ(DecodeAll("\x1bO\r"), (std::vector<Key>{Ext(scan::AltScanFor('O')), Ch(kEnter)}));
  EXPECT_EQ(DecodeAll("\x1b[[\r"), (std::vector<Key>{Ch(kEnter)}));
}

TEST(KeyDecoder, PipedLinesEndAtLfOrCrAndCrLfCountsOnce) {
  // In line mode the LF after v is one Enter, the CR LF pair after q is one more, and the lone CR
  // before x is a third.
  EXPECT_EQ(DecodeAll("v\nq\r\n\rx", true), (std::vector<Key>{Ch('v'), Ch(kEnter), Ch('q'), Ch(kEnter), Ch(kEnter), Ch('x')}));
  // A CR at the end of the input has to wait, because an LF may follow; taking it at once would
  // turn that pair into two Enters.
  EXPECT_EQ(DecodeKey("\r", false, true).status, DecodeStatus::kNeedMore);
  EXPECT_EQ(DecodeAll("\x1b[A", true), (std::vector<Key>{Ch(kEscape), Ch('['), Ch('A')}))
      << "no escape sequences in piped input";
}

}  // namespace
}  // namespace gearflip
