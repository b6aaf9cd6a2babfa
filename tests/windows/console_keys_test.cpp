// SPDX-License-Identifier: MIT
// Console key records, as Windows consoles (and Wine's) deliver them, into
// the PC keyboard buffer's keys.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/windows/console_keys.h"

namespace gearflip {
namespace {

// Checks, by a table of cases, the decoder that turns Windows key records into PC keys. Down and
// Up build single records by hand, Ch and Ext build the keys expected of them, and Decode feeds
// one case's records in order through a fresh decoder and collects what comes out. Whole lists are
// compared, so a key too many fails a case just as a missing or misplaced one does.
KEY_EVENT_RECORD Down(WORD vk, wchar_t ch, DWORD state = 0, WORD repeat = 1) {
  KEY_EVENT_RECORD r{};
  r.bKeyDown = TRUE;
  r.wRepeatCount = repeat;
  r.wVirtualKeyCode = vk;
  r.uChar.UnicodeChar = ch;
  r.dwControlKeyState = state;
  return r;
}

// Built on Down, so the repeat count stays 1 and only bKeyDown differs. The character matters even
// on a release: Alt's own release is the record that carries the composed character.
KEY_EVENT_RECORD Up(WORD vk, wchar_t ch, DWORD state = 0) {
  KEY_EVENT_RECORD r = Down(vk, ch, state);
  r.bKeyDown = FALSE;
  return r;
}

Key Ch(char32_t c) { return Key{c, 0}; }
Key Ext(std::uint8_t code) { return Key{0, code}; }

// One decoder takes the whole list because some keys span records: 0xD83D and then 0xDE00 make the
// single key U+1F600. Being local, it carries no waiting half over into the next case.
std::vector<Key> Decode(const std::vector<KEY_EVENT_RECORD>& records) {
  KeyRecordDecoder decoder;
  std::deque<Key> keys;
  for (const KEY_EVENT_RECORD& r : records) decoder.Feed(r, keys);
  return std::vector<Key>(keys.begin(), keys.end());
}

TEST(ConsoleKeys, RecordsBecomePcKeys) {
  struct Case {
    const char* name;
    std::vector<KEY_EVENT_RECORD> records;
    std::vector<Key> keys;
  };
  // The expected key does not simply follow the record's character. Alt+X carries x yet gives
  // Ext(0x2D), Delete carries 0x7F yet gives Ext(0x53), while Right Alt together with Left Ctrl
  // counts as AltGr and keeps its @. An empty key list means the records must yield nothing.
  const Case cases[] = {
      {"a letter, pressed and released", {Down('V', L'v'), Up('V', L'v')}, {Ch('v')}},
      {"shift gives the capital; shift alone gives nothing",
       {Down(VK_SHIFT, 0, SHIFT_PRESSED), Down('Q', L'Q', SHIFT_PRESSED), Up(VK_SHIFT, 0)}, {Ch('Q')}},
      {"enter, backspace, tab", {Down(VK_RETURN, L'\r'), Down(VK_BACK, L'\b'), Down(VK_TAB, L'\t')},
       {Ch(kEnter), Ch(kBackspace), Ch(kTab)}},
      {"esc with its character", {Down(VK_ESCAPE, 0x1B)}, {Ch(kEscape)}},
      {"esc without one, as Wine sends it", {Down(VK_ESCAPE, 0)}, {Ch(kEscape)}},
      {"enter without a character", {Down(VK_RETURN, 0)}, {Ch(kEnter)}},
      {"ctrl+c as a key", {Down('C', 0x03, LEFT_CTRL_PRESSED)}, {Ch(kCtrlC)}},
      {"ctrl+enter is a line feed", {Down(VK_RETURN, L'\n', LEFT_CTRL_PRESSED)}, {Ch(kLineFeed)}},
      {"ctrl+@ is the PC's NUL key", {Down('2', 0, LEFT_CTRL_PRESSED | SHIFT_PRESSED)}, {Ext(0x03)}},
      {"arrows", {Down(VK_UP, 0, ENHANCED_KEY), Down(VK_DOWN, 0, ENHANCED_KEY), Down(VK_LEFT, 0, ENHANCED_KEY),
                  Down(VK_RIGHT, 0, ENHANCED_KEY)},
       {Ext(0x48), Ext(0x50), Ext(0x4B), Ext(0x4D)}},
      {"the keypad's arrows with num lock off", {Down(VK_UP, 0), Down(VK_HOME, 0)}, {Ext(0x48), Ext(0x47)}},
      {"the keypad's digits with num lock on", {Down(VK_NUMPAD8, L'8', NUMLOCK_ON)}, {Ch('8')}},
      {"home end page up page down insert delete",
       {Down(VK_HOME, 0), Down(VK_END, 0), Down(VK_PRIOR, 0), Down(VK_NEXT, 0), Down(VK_INSERT, 0),
        Down(VK_DELETE, 0x7F)},
       {Ext(0x47), Ext(0x4F), Ext(0x49), Ext(0x51), Ext(0x52), Ext(0x53)}},
      {"F1 F10 F11 F12", {Down(VK_F1, 0), Down(VK_F10, 0), Down(VK_F11, 0), Down(VK_F12, 0)},
       {Ext(0x3B), Ext(0x44), Ext(0x85), Ext(0x86)}},
      {"alt with letters and digits, by the PC's key positions",
       {Down('X', L'x', LEFT_ALT_PRESSED), Down('Q', 0, RIGHT_ALT_PRESSED), Down('1', L'1', LEFT_ALT_PRESSED),
        Down('0', 0, LEFT_ALT_PRESSED)},
       {Ext(0x2D), Ext(0x10), Ext(0x78), Ext(0x81)}},
      {"AltGr types its character", {Down('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED)}, {Ch('@')}},
      {"alt and a keypad number: the character comes with alt's release",
       {Down(VK_MENU, 0, LEFT_ALT_PRESSED), Down(VK_NUMPAD1, 0, LEFT_ALT_PRESSED), Up(VK_NUMPAD1, 0, LEFT_ALT_PRESSED),
        Up(VK_MENU, L'\u00E9')},
       {Ch(U'\u00E9')}},
      {"a held key repeats", {Down('A', L'a', 0, 3)}, {Ch('a'), Ch('a'), Ch('a')}},
      {"beyond the basic plane, in two halves", {Down(0, 0xD83D), Down(0, 0xDE00)}, {Ch(U'\U0001F600')}},
      {"a lone second half", {Down(0, 0xDE00), Down('A', L'a')}, {Ch(U'\uFFFD'), Ch('a')}},
      {"a first half left alone", {Down(0, 0xD83D), Down('A', L'a')}, {Ch(U'\uFFFD'), Ch('a')}},
      {"a key with neither character nor meaning", {Down(VK_APPS, 0), Down(VK_LWIN, 0)}, {}},
      {"ctrl+break leaves the keys to the control handler", {Down(VK_CANCEL, 0x03, LEFT_CTRL_PRESSED)}, {}},
  };
  for (const Case& c : cases) {
    // The name is printed on failure, since the cases share this one line.
    EXPECT_EQ(Decode(c.records), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace gearflip
