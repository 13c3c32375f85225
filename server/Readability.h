// Whether converted text can be read. An outside converter that meets a font whose character codes are
// glyph numbers (a subset font of a PDF turned into PostScript, a CID font, a Type 3 font with made-up
// glyph names) writes those numbers as characters: control characters where the numbers are small, and
// printable garbage ("#$%&' ()*+", capitals, accented letters) where they are larger.
//
// A page that loses its text loses search hits, while garbage left in costs little, so a page is judged
// unreadable only on evidence in its characters that they are a font's glyph numbers, never on how its
// words look (vowels, case, length: URLs, keys in base64, hex dumps, part numbers, program code and words
// such as "Strc prst skrz krk" or Welsh "cwm" break every such rule):
// - control characters, C1 controls, replacement, private-use and unassigned characters make up a tenth of
//   the page; the bullets, ticks and stars of symbol fonts that a converter gives as private-use characters,
//   each a word of its own on a line of letters, do not count, and the glyphs of the symbol font that
//   converters give as private-use characters (the pieces of the tall brackets, braces, integrals and roots
//   of mathematics) are the symbols that Unicode has for them;
// - its distinct characters, in the order they first appear, climb the code points one by one, or the
//   glyph numbers of the dingbat font ("a1", "a2", ...): a subset font numbers its glyphs in order of first
//   use, and a converter may name glyphs without names after their numbers (the alphabet written out in
//   the text itself is no such sign: runs such as "ABCD" or "0123", groups such as "abc def ghi", "2 abc 3
//   def" or the drill "aaa bbb ccc", lists that count up such as "ABC ABD ABE", and the characters a table
//   names one by one; on a page of symbols whose characters recur, a run of ASCII symbols such as "!\"#$%"
//   is no alphabet and counts; nor are dingbats that do not come again while new ones come in, as a
//   specimen or chart of the dingbat font shows its glyphs, in whatever order);
// - its letters are almost all accented Latin ones, which no language writes.
// A weaker degree of the same evidence makes a page doubtful: its text is kept and the page named. So does
// a page whose text holds hardly any letters, which costs nothing to keep (no searched word can hit its
// symbols) while leaving it out would lose the words it does hold: many different ASCII and Latin-1
// symbols side by side (a program in a language of symbols, a cipher), or dingbats that spell words (many
// different ones side by side, among other words of them, as text set in a dingbat font comes out;
// dingbats that a page writes on purpose, as a rating in stars, an ornamental rule, a tick, a row of
// results or icons, repeat a few, stand alone or stand beside words of letters). So does text whose words
// are plain words, or words of capitals, only when read as TrueType glyph numbers ("7KH FRPPLWWHH" for "The
// committee", "7+( &200,77((" for "THE COMMITTEE"): with the converter's own blanks between its words, its
// characters hold no other sign. Bad characters that make ornaments (one or two repeated side by side, as
// the stars of a rating or a rule in a dingbat font that lost its glyph names come out) make a page of
// letters doubtful at most.
// Pages with too little text to judge are judged by their control characters and the order of their
// glyph numbers alone; a blank page is readable (it has nothing to lose). A page that holds a line of plain
// words of a language (a title, a footer: words of letters whose letters do not come in in code order) is
// never left out, whatever else it holds: a paragraph in a font that numbers its glyphs makes it doubtful
// at most.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

enum class TPageReadability : uint8_t {
  Readable,
  Doubtful,    // some signs of garbage, too few to leave the text out, or hardly any letters
  Unreadable,  // its characters are not text
};

// The verdict on the UTF-8 text of one page (see above).
TPageReadability JudgePage(std::string_view Utf8);

// Whether the UTF-8 text of one page is kept: readable or doubtful.
inline bool IsReadablePage(std::string_view Utf8) { return JudgePage(Utf8) != TPageReadability::Unreadable; }

// Whether UTF-8 text holds nothing but blanks.
bool IsBlankText(std::string_view Utf8);

// The verdict on the pages of UTF-8 text split at form feeds (the page breaks of a converter's output),
// numbered from 1: the pages that cannot be read, the pages kept though they may not be readable, and
// whether some kept page holds text.
struct TPageVerdict {
  std::vector<int32_t> Unreadable;
  std::vector<int32_t> Doubtful;
  bool AnyReadableText = false;
};
TPageVerdict JudgePages(std::string_view Utf8);
