// Whether converted text can be read. An outside converter that meets a font whose character codes are
// glyph numbers (a subset font of a PDF turned into PostScript, a CID font, a Type 3 font with made-up
// glyph names) writes those numbers as characters: control characters where the numbers are small, and
// printable garbage ("#$%&' ()*+", capitals, accented letters) where they are larger.
//
// A page that loses its text loses search hits, while garbage left in costs little, so a page is judged
// unreadable only on evidence in its characters that they are not text, never on how its words look
// (vowels, case, length: URLs, keys in base64, hex dumps, part numbers, program code and words such as
// "Strc prst skrz krk" or Welsh "cwm" break every such rule):
// - control characters, C1 controls, replacement, private-use and unassigned characters, and dingbats that
//   spell words (many different ones side by side, among other words of them: glyphs a converter named
//   after a dingbat font's glyph names, or text set in the dingbat font) make up a tenth of the page;
//   dingbats that a page writes on purpose (a rating in stars, an ornamental rule, a tick, a row of
//   results, icons) repeat a few, stand alone or stand beside words of letters; so do the bullets, ticks and
//   stars of symbol fonts that a converter gives as private-use characters, each a word of its own on a
//   line of letters;
// - its distinct characters, in the order they first appear, climb the code points one by one, which is
//   how a subset font numbers its glyphs (the alphabet written out in the text itself is no such sign:
//   runs such as "ABCD" or "0123", groups such as "abc def ghi", "2 abc 3 def" or the drill "aaa bbb ccc",
//   lists that count up such as "ABC ABD ABE", and the characters a table names one by one);
// - its letters are almost all accented Latin ones, which no language writes;
// - it has hardly any letters, and its ASCII and Latin-1 symbols are many different ones side by side.
// A weaker degree of the same evidence makes a page doubtful: its text is kept and the page named. So does
// text whose words are plain words, or words of capitals, only when read as TrueType glyph numbers ("7KH
// FRPPLWWHH" for "The committee", "7+( &200,77((" for "THE COMMITTEE"): with the converter's own blanks
// between its words, its characters hold no other sign. Bad
// characters that make ornaments (one or two repeated side by side, as the stars of a rating or a rule in a
// dingbat font that lost its glyph names come out) make a page of letters doubtful at most.
// Pages with too little text to judge are judged by their control characters alone; a blank page is
// readable (it has nothing to lose). A page that holds a line of plain words of a language (a title, a
// footer: words of letters whose letters do not come in in code order) is never left out, whatever else it
// holds: a program in a language of symbols, a picture riddle in dingbats, or a paragraph in a font that
// numbers its glyphs make it doubtful at most.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

enum class TPageReadability : uint8_t {
  Readable,
  Doubtful,    // some signs of garbage, too few to leave the text out
  Unreadable,  // its characters are not text
};

// What made a page unreadable: a font's glyph numbers (characters that no text holds, as control and
// private-use characters, or codes and letters in the order of a glyph numbering), runs of dingbats that
// spell words, or symbols side by side; the last two without a line of words.
enum class TUnreadableSign : uint8_t {
  None,
  GlyphNumbers,
  Dingbats,
  Symbols,
};

// The verdict on the UTF-8 text of one page (see above); Sign, when given, gets what made the page
// unreadable (None for a page that is not).
TPageReadability JudgePage(std::string_view Utf8, TUnreadableSign* Sign = nullptr);

// Whether the UTF-8 text of one page is kept: readable or doubtful.
inline bool IsReadablePage(std::string_view Utf8) { return JudgePage(Utf8) != TPageReadability::Unreadable; }

// Whether UTF-8 text holds nothing but blanks.
bool IsBlankText(std::string_view Utf8);

// The verdict on the pages of UTF-8 text split at form feeds (the page breaks of a converter's output),
// numbered from 1: the pages that cannot be read, the pages kept though they may not be readable,
// whether some kept page holds text, and what made the first unreadable page so.
struct TPageVerdict {
  std::vector<int32_t> Unreadable;
  std::vector<int32_t> Doubtful;
  bool AnyReadableText = false;
  TUnreadableSign Sign = TUnreadableSign::None;
};
TPageVerdict JudgePages(std::string_view Utf8);
