/*
 * Checks the byte translations between Mac Roman and Windows-1252 against fixed pairs and against
 * each other. ASCII must pass through both functions untouched, and characters found in both sets
 * must map each way. Characters with no counterpart are checked in one direction only, since a
 * substitute need not lead back. A final sweep over the high Mac bytes covers those the lists
 * leave out, by requiring each exact translation to be unique and reversible.
 */
#include <gtest/gtest.h>

#include <set>

#include "mac_roman.h"

TEST(MacRoman, AsciiPassesUnchanged) {
  for (int c = 0; c < 0x80; ++c) {
    EXPECT_EQ(MacRomanToWindows1252(static_cast<uint8_t>(c)), c);
    EXPECT_EQ(Windows1252ToMacRoman(static_cast<uint8_t>(c)), c);
  }
}

// The same byte can name different characters in the two sets, so the column order matters: 0xAA
// is the trade mark on the Mac side but the ordinal a in 1252.
TEST(MacRoman, SharedCharactersTranslateBothWays) {
  // Characters present in both sets, chosen from every row of the tables
  // and from the 1252 punctuation block 80h..9Fh that Latin-1 lacks.
  struct Case {
    uint8_t mac, win;
    const char *what;
  } cases[] = {
      {0x80, 0xC4, "A diaeresis"},   {0x8E, 0xE9, "e acute"},
      {0x9F, 0xFC, "u diaeresis"},   {0xA0, 0x86, "dagger"},
      {0xA5, 0x95, "bullet"},        {0xA7, 0xDF, "sharp s"},
      {0xAA, 0x99, "trade mark"},    {0xA9, 0xA9, "copyright"},
      {0xBB, 0xAA, "ordinal a"},     {0xC4, 0x83, "florin"},
      {0xC9, 0x85, "ellipsis"},      {0xCA, 0xA0, "no-break space"},
      {0xCE, 0x8C, "OE"},            {0xD0, 0x96, "en dash"},
      {0xD1, 0x97, "em dash"},       {0xD2, 0x93, "left double quote"},
      {0xD5, 0x92, "right single quote"}, {0xD9, 0x9F, "Y diaeresis"},
      {0xDB, 0x80, "euro"},          {0xE1, 0xB7, "middle dot"},
      {0xE4, 0x89, "per mille"},     {0xE5, 0xC2, "A circumflex"},
      {0xF6, 0x88, "circumflex accent"}, {0xF7, 0x98, "small tilde"},
      {0xFC, 0xB8, "cedilla"},       {0xD8, 0xFF, "y diaeresis"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(MacRomanToWindows1252(c.mac), c.win) << c.what;
    EXPECT_EQ(Windows1252ToMacRoman(c.win), c.mac) << c.what;
  }
}

// Two lists, because one byte needs a different substitute in each direction: 0xB2 becomes '<'
// coming from the Mac and '2' going to it.
TEST(MacRoman, CharactersWithoutCounterpartBecomeClosestFormOrQuestionMark) {
  struct Case {
    uint8_t from, to;
    const char *what;
  } mac_to_win[] = {
      {0xAD, '?', "not equal"},  {0xB0, '?', "infinity"},
      {0xB2, '<', "less or equal"}, {0xB3, '>', "greater or equal"},
      {0xB9, '?', "pi"},         {0xBD, '?', "Omega"},
      {0xC5, '~', "almost equal"}, {0xDA, '/', "fraction slash"},
      {0xDE, '?', "fi ligature"}, {0xF0, '?', "apple"},
      {0xF5, 'i', "dotless i"},  {0xFB, 0xB0, "ring above"},
      {0xFF, '?', "caron"},
  }, win_to_mac[] = {
      {0x81, '?', "unassigned"}, {0x8D, '?', "unassigned"},
      {0x8F, '?', "unassigned"}, {0x90, '?', "unassigned"},
      {0x9D, '?', "unassigned"}, {0x8A, 'S', "S caron"},
      {0x9E, 'z', "z caron"},    {0xA4, '?', "currency sign"},
      {0xA6, '|', "broken bar"}, {0xAD, '-', "soft hyphen"},
      {0xB2, '2', "superscript two"}, {0xBD, '?', "one half"},
      {0xD7, 'x', "multiplication"}, {0xDD, 'Y', "Y acute"},
      {0xFE, '?', "thorn"},
  };
  for (const Case &c : mac_to_win) EXPECT_EQ(MacRomanToWindows1252(c.from), c.to) << c.what;
  for (const Case &c : win_to_mac) EXPECT_EQ(Windows1252ToMacRoman(c.from), c.to) << c.what;
}

TEST(MacRoman, EveryExactTranslationReturnsToItsByte) {
  // The two closest forms that land on real 1252 characters rather than on
  // ASCII or '?' are the only high bytes that may not come back.
  const std::set<int> approximate_to_high = {0xFA /* dot above */, 0xFB /* ring above */};
  std::set<int> images;
  // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never end the loop.
  for (int c = 0x80; c <= 0xFF; ++c) {
    uint8_t win = MacRomanToWindows1252(static_cast<uint8_t>(c));
    // A result below 0x80 is a substitute such as '?' or '<', which as ASCII translates back to
    // itself and not to c.
    if (win < 0x80 || approximate_to_high.count(c)) continue;
    EXPECT_EQ(Windows1252ToMacRoman(win), c) << std::hex << c;
    // Two Mac bytes with one image would already fail the round trip for one of them; the set
    // names the collision as the cause.
    EXPECT_TRUE(images.insert(win).second) << "two Mac bytes give " << std::hex << int(win);
  }
}
