// SPDX-License-Identifier: MIT
// Console key records, as Windows consoles (and Wine's) deliver them, into
// the PC keyboard buffer's keys.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "console/console_keys.h"

namespace gearflip {
namespace {

// The console's numbers, as its documentation gives them (and as
// tests/windows checks them against the system's header).
constexpr std::uint16_t vk_CANCEL = 0x03, vk_BACK = 0x08, vk_TAB = 0x09, vk_RETURN = 0x0D, vk_SHIFT = 0x10,
                        vk_MENU = 0x12, vk_ESCAPE = 0x1B, vk_PRIOR = 0x21, vk_NEXT = 0x22, vk_END = 0x23,
                        vk_HOME = 0x24, vk_LEFT = 0x25, vk_UP = 0x26, vk_RIGHT = 0x27, vk_DOWN = 0x28,
                        vk_INSERT = 0x2D, vk_DELETE = 0x2E, vk_LWIN = 0x5B, vk_APPS = 0x5D, vk_NUMPAD1 = 0x61,
                        vk_NUMPAD8 = 0x68, vk_F1 = 0x70, vk_F10 = 0x79, vk_F11 = 0x7A, vk_F12 = 0x7B;
// Bits of one state word, combined with | when several keys are held. Letters and digits need no
// constant above, as their key codes equal the capital letter or digit itself, which is why the
// cases write 'V' or '2'.
constexpr std::uint32_t s_RIGHT_ALT_PRESSED = 0x01, s_LEFT_ALT_PRESSED = 0x02, s_LEFT_CTRL_PRESSED = 0x08,
                        s_SHIFT_PRESSED = 0x10, s_NUMLOCK_ON = 0x20, s_ENHANCED_KEY = 0x100;

// One key event in the order that Feed takes its arguments. unit is a single UTF-16 unit, so a
// character beyond the basic plane needs two records, and 0 means that the event carries no
// character.
struct Record {
  bool down;
  std::uint16_t repeat;
  std::uint16_t vk;
  char16_t unit;
  std::uint32_t state;
};

// The repeat count comes last because nearly every case leaves it at 1.
Record Down(std::uint16_t vk, char16_t ch, std::uint32_t state = 0, std::uint16_t repeat = 1) {
  return Record{true, repeat, vk, ch, state};
}

Record Up(std::uint16_t vk, char16_t ch, std::uint32_t state = 0) { return Record{false, 1, vk, ch, state}; }

// A key is either a character with code 0 or, from Ext, an extended code with character 0. Ctrl+@
// is therefore Ext(0x03) and cannot be confused with Ctrl+C, which is the character 3.
Key Ch(char32_t c) { return Key{c, 0}; }
Key Ext(std::uint8_t code) { return Key{0, code}; }

std::vector<Key> Decode(const std::vector<Record>& records) {
  // One decoder serves the whole list, because it has to remember things between records, such as
  // the first half of a surrogate pair. A new one for each call keeps a half left over in one case
  // out of the next.
  KeyRecordDecoder decoder;
  std::deque<Key> keys;
  for (const Record& r : records) decoder.Feed(r.down, r.repeat, r.vk, r.unit, r.state, keys);
  return std::vector<Key>(keys.begin(), keys.end());
}

TEST(ConsoleKeys, RecordsBecomePcKeys) {
  struct Case {
    const char* name;
    // Fed in this order. Releases are included where they matter: an ordinary one must add
    // nothing, while Alt's may bring a character.
    std::vector<Record> records;
    // The complete result in order, so an extra key fails a case just as a missing one does.
    std::vector<Key> keys;
  };
  // Where character and key code disagree, the rows show which one counts. Delete carries 0x7F but
  // gives Ext(0x53), and Alt+1 carries '1' but gives Ext(0x78). Right Alt alone gives an extended
  // code, while together with left Ctrl it types the character. The halves 0xD83D and 0xDE00 join
  // as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A half without its partner becomes U+FFFD, and
  // the key after it is kept.
  const Case cases[] = {
      {"a letter, pressed and released", {Down('V', u'v'), Up('V', u'v')}, {Ch('v')}},
      {"shift gives the capital; shift alone gives nothing",
       {Down(vk_SHIFT, 0, s_SHIFT_PRESSED), Down('Q', u'Q', s_SHIFT_PRESSED), Up(vk_SHIFT, 0)}, {Ch('Q')}},
      {"enter, backspace, tab", {Down(vk_RETURN, u'\r'), Down(vk_BACK, u'\b'), Down(vk_TAB, u'\t')},
       {Ch(kEnter), Ch(kBackspace), Ch(kTab)}},
      {"esc with its character", {Down(vk_ESCAPE, 0x1B)}, {Ch(kEscape)}},
      {"esc without one, as Wine sends it", {Down(vk_ESCAPE, 0)}, {Ch(kEscape)}},
      {"enter without a character", {Down(vk_RETURN, 0)}, {Ch(kEnter)}},
      {"ctrl+c as a key", {Down('C', 0x03, s_LEFT_CTRL_PRESSED)}, {Ch(kCtrlC)}},
      {"ctrl+enter is a line feed", {Down(vk_RETURN, u'\n', s_LEFT_CTRL_PRESSED)}, {Ch(kLineFeed)}},
      {"ctrl+@ is the PC's NUL key", {Down('2', 0, s_LEFT_CTRL_PRESSED | s_SHIFT_PRESSED)}, {Ext(0x03)}},
      {"arrows", {Down(vk_UP, 0, s_ENHANCED_KEY), Down(vk_DOWN, 0, s_ENHANCED_KEY), Down(vk_LEFT, 0, s_ENHANCED_KEY),
                  Down(vk_RIGHT, 0, s_ENHANCED_KEY)},
       {Ext(0x48), Ext(0x50), Ext(0x4B), Ext(0x4D)}},
      {"the keypad's arrows with num lock off", {Down(vk_UP, 0), Down(vk_HOME, 0)}, {Ext(0x48), Ext(0x47)}},
      {"the keypad's digits with num lock on", {Down(vk_NUMPAD8, u'8', s_NUMLOCK_ON)}, {Ch('8')}},
      {"home end page up page down insert delete",
       {Down(vk_HOME, 0), Down(vk_END, 0), Down(vk_PRIOR, 0), Down(vk_NEXT, 0), Down(vk_INSERT, 0),
        Down(vk_DELETE, 0x7F)},
       {Ext(0x47), Ext(0x4F), Ext(0x49), Ext(0x51), Ext(0x52), Ext(0x53)}},
      {"F1 F10 F11 F12", {Down(vk_F1, 0), Down(vk_F10, 0), Down(vk_F11, 0), Down(vk_F12, 0)},
       {Ext(0x3B), Ext(0x44), Ext(0x85), Ext(0x86)}},
      {"alt with letters and digits, by the PC's key positions",
       {Down('X', u'x', s_LEFT_ALT_PRESSED), Down('Q', 0, s_RIGHT_ALT_PRESSED), Down('1', u'1', s_LEFT_ALT_PRESSED),
        Down('0', 0, s_LEFT_ALT_PRESSED)},
       {Ext(0x2D), Ext(0x10), Ext(0x78), Ext(0x81)}},
      {"AltGr types its character", {Down('Q', u'@', s_RIGHT_ALT_PRESSED | s_LEFT_CTRL_PRESSED)}, {Ch('@')}},
      {"alt and a keypad number: the character comes with alt's release",
       {Down(vk_MENU, 0, s_LEFT_ALT_PRESSED), Down(vk_NUMPAD1, 0, s_LEFT_ALT_PRESSED), Up(vk_NUMPAD1, 0, s_LEFT_ALT_PRESSED),
        Up(vk_MENU, u'\u00E9')},
       {Ch(U'\u00E9')}},
      {"a held key repeats", {Down('A', u'a', 0, 3)}, {Ch('a'), Ch('a'), Ch('a')}},
      {"beyond the basic plane, in two halves", {Down(0, 0xD83D), Down(0, 0xDE00)}, {Ch(U'\U0001F600')}},
      {"a lone second half", {Down(0, 0xDE00), Down('A', u'a')}, {Ch(U'\uFFFD'), Ch('a')}},
      {"a first half left alone", {Down(0, 0xD83D), Down('A', u'a')}, {Ch(U'\uFFFD'), Ch('a')}},
      {"a key with neither character nor meaning", {Down(vk_APPS, 0), Down(vk_LWIN, 0)}, {}},
      {"ctrl+break leaves the keys to the control handler", {Down(vk_CANCEL, 0x03, s_LEFT_CTRL_PRESSED)}, {}},
  };
  for (const Case& c : cases) {
    // Not fatal, so one wrong case does not hide the others; the name tells which one it was.
    EXPECT_EQ(Decode(c.records), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace gearflip
