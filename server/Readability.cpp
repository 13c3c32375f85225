#include "server/Readability.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <unordered_set>

namespace {

// Fewer non-blank characters than this are too few to judge but by their control characters and the
// order of their glyph numbers.
constexpr int32_t kMinJudgedChars = 40;

// Control and invalid characters: a share above the first bound makes a page unreadable, above the second
// doubtful; on a page too short to judge otherwise, the bounds are the second pair.
constexpr double kMaxBadShare = 0.1;
constexpr double kDoubtfulBadShare = 0.02;
constexpr double kMaxShortBadShare = 0.5;
constexpr double kDoubtfulShortBadShare = 0.2;
// A page whose letters make up at least this share of it is doubtful at most when its bad characters
// repeat one or a few side by side (RepeatedBadCharacters).
constexpr double kMinLetterShareForRepeats = 0.5;

// Characters in the order of a glyph numbering: of at least kMinOrderedChars new characters (not written
// out as a run), the share that follows the previous new character in a glyph numbering
// (FollowsInGlyphOrder). Text of any language gives a few percent; a font that numbers its glyphs in order
// of first use gives nearly all, on a short page as well as on a long one.
constexpr int32_t kMinOrderedChars = 12;
// On a page whose text is dingbats (fewer letters than different glyphs of the dingbat font), this many
// new glyphs of the dingbat font are enough when they come in in its glyph order (FollowsInGlyphOrder): a
// title of a few words in a font whose glyphs a converter named "a1", "a2", ... brings in fewer than
// kMinOrderedChars, and dingbats placed on purpose come in in no such order. Where letters stand beside
// them, the page is judged by all its new characters.
constexpr int32_t kMinOrderedDingbats = 8;
// Text comes back to the glyphs it has used while it brings in new ones: up to the last new dingbat whose
// order counts, a dingbat it has written before comes again at least kMinRecurringDingbats times for each
// different one, on a page whose dingbats are glyph numbers ("Sales report" in glyphs a1, a2, ... gives 2 for
// 9; a manual page's heading "XYZ_KDF-SS(7SSL) ..." comes back to one letter three times in 19). A specimen
// or chart of the dingbat font shows kMinShownDingbats or more of its glyphs (a row of a code chart) once
// each, in the font's code order, which is close to the order of its glyph numbers; a specimen that shows
// them again at another size starts over once all are in. A heading in glyph numbers that comes back to none
// of its glyphs holds fewer different ones: words that never repeat a letter are short.
constexpr int32_t kMinShownDingbats = 16;
constexpr double kMinRecurringDingbats = 0.1;
// On a page with hardly any letters (kSoupLetterShare) whose characters recur, kMinRecurrence times each
// on the average, runs of ASCII and Latin-1 symbols or of dingbats in code order witness a glyph
// numbering: the glyph numbers of a short text from "!" on land on symbols and digits, its first words
// bring in runs of them ("!\"#$%&"), and a run of such symbols is no alphabet written out. A chart of
// symbols or a specimen of the dingbat font writes each character once; symbols of other blocks (Braille,
// box drawing) are written in runs on purpose.
constexpr int32_t kMinRecurrence = 2;
constexpr double kMaxOrderedShare = 0.6;
constexpr double kDoubtfulOrderedShare = 0.4;
// A run of this many characters with consecutive codes, written side by side in the text ("ABCD",
// "0123", "wxyz"), is an alphabet or a count; its characters say nothing about the font, nor do those
// of words shorter than kMinOrderedWord (a table of a character set, one character a line).
constexpr int32_t kWrittenRunLength = 4;
constexpr size_t kMinOrderedWord = 3;
// The least share of letters in a group of an alphabet written out (IsAlphabetGroup).
constexpr double kMinGroupLetterShare = 1.0 / 3;

// Dingbats spell words when a run of them holds at least this many different ones, on a page whose runs
// that may spell words hold at least kMinSpellingDingbats different ones together (SpelledDingbats); an
// ornament repeats a pattern of at most kMaxOrnamentPeriod characters (IsOrnament).
constexpr size_t kMinSpelledDingbats = 3;
constexpr size_t kMinSpellingDingbats = 8;
constexpr size_t kMaxOrnamentPeriod = 4;

// Text in a font whose codes are TrueType glyph numbers: the glyph of a printable ASCII character is its
// code minus kGlyphOrderShift, so that "The committee" comes out as "7KH FRPPLWWHH". With the converter's
// own blanks between the words nothing in its characters is wrong, but read back as glyph numbers
// (ReadAsGlyphNumbers) its words become plain words (IsPlainWord): such a page is doubtful when of its
// kMinGlyphWords or more words hardly any (kMaxPlainShareAsIs) are plain as they stand and at least the
// share kMinGlyphPlainShare are when read back, some with a capital or, in text without capitals, at least
// the share kMinGlyphVariedShare of kMinVariedLetters different letters or more ("FRPPLW" read back as
// "commit"), kMinGlyphLetters different letters in all. A typing drill in capitals ("FFF JJJ FJF" reads
// back as "ccc ggg cgc") and Roman numerals ("XLVI" as "uifs") do not. The letters "A", "B" and "C" are the
// glyphs of "^", "_" and "`", which text holds in few words (identifiers as "pam_unix"): text in capitals,
// the one kind of text whose words also read back as small letters, holds them in many of its words
// (kMaxGlyphOddShare).
//
// Text in capitals in such a font reads back as words of capitals ("7+( &200,77((" for "THE COMMITTEE"):
// the capitals are the glyphs of "$" to "=", so that its words hold digits and symbols but no letter. Such
// a page is doubtful when at least the share kMinGlyphCapitalShare of its kMinGlyphWords or more words
// read back as words of capitals, at least kMinGlyphVariedShare of them with kMinVariedLetters different
// letters or more, kMinGlyphLetters different capitals in all. Numbers ("1,234.56", "2024-01-01", "12%")
// read back as capitals too and are left out (IsNumberWord); a rule of symbols ("+----+") or a program in
// symbols ("++[>+<-].") reads back as a few capitals repeated. Text really set in capitals holds letters,
// which read back as small letters or nothing.
constexpr UChar32 kGlyphOrderShift = 29;
constexpr int32_t kMinGlyphWords = 8;
constexpr double kMinGlyphPlainShare = 0.6;
constexpr double kMaxPlainShareAsIs = 0.1;
constexpr double kMaxGlyphOddShare = 0.1;
constexpr size_t kMinVariedLetters = 4;
constexpr double kMinGlyphVariedShare = 0.3;
constexpr int32_t kMinGlyphLetters = 12;
constexpr double kMinGlyphCapitalShare = 0.6;

// A line of plain words of a language, which keeps its page (HasLineOfWords): at least kMinLineWords
// plain words (IsPlainWord, IsUncasedWord) of at least kMinLineWordLetters letters each, twice as many as its
// other words with letters (names, addresses, words in capitals), and no control, private-use or dingbat
// character; of the letters that come in new on the page with it, at least kMinLineNewLetters, at most the
// share kMaxLineOrderedShare follows the previous new character's code by one. Words in capitals alone make
// no such line: text in a font whose codes are TrueType glyph numbers comes out so ("WKH FRPPLWWHH").
constexpr int32_t kMinLineWords = 2;
constexpr int32_t kMinLineWordLetters = 2;

constexpr int32_t kMinLineNewLetters = 3;
constexpr double kMaxLineOrderedShare = 0.34;

// Accented Latin letters (Latin-1 to Latin Extended-B): of at least kMinJudgedLetters Latin letters, the
// share beyond which no language writes them. Vietnamese and Czech, the most accented, stay under a half.
constexpr int32_t kMinJudgedLetters = 40;
constexpr double kMaxAccentedShare = 0.65;
constexpr double kDoubtfulAccentedShare = 0.5;

// Symbol soup, which makes a page doubtful: with fewer letters than this share of the characters, more
// than the share kSoupMixedSymbolShare of ASCII and Latin-1 symbols next to a different one, among at
// least kMinSoupSymbols distinct ones. Program code has letters; tables of numbers have digits; rules and
// frames repeat one or two symbols.
constexpr double kSoupLetterShare = 0.2;
constexpr int32_t kMinSoupSymbols = 8;
constexpr double kSoupMixedSymbolShare = 0.2;

// Blanks separate words; other Unicode spaces (no-break, ideographic, ...) are blanks too. Vertical tab
// and NEL are left to the control characters: no text lays out with them.
bool IsBlank(UChar32 C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || (C >= 0xA0 && u_isUWhiteSpace(C));
}

// Characters that no readable text holds: control characters other than blanks, C1 controls, the
// replacement character, private-use, unassigned and non-characters.
bool IsBad(UChar32 C) {
  if (C < 0x20 || (C >= 0x7F && C <= 0x9F) || C == 0xFFFD) return true;
  const int8_t Type = u_charType(C);
  return Type == U_PRIVATE_USE_CHAR || Type == U_UNASSIGNED || Type == U_SURROGATE;
}

bool IsDingbat(UChar32 C) { return C >= 0x2700 && C <= 0x27BF; }

// The characters that a PostScript interpreter gives the glyphs of the dingbat font, whose glyph names
// are "a1" to "a206": the glyph aN at N - 1, 0 for a number the font does not name. A converter that
// names the glyphs of a font without names by their numbers ("a1", "a2", ... in order of first use, as
// a PostScript writer does for a CID font) gives the text in these characters.
constexpr UChar32 kDingbatGlyphs[] = {
    0x2701, 0x2702, 0x2704, 0x260E, 0x2706, 0x271D, 0x271E, 0x271F, 0x2720, 0x2721, 0x261B, 0x261E, 0x270C,
    0x270D, 0x270E, 0x270F, 0x2711, 0x2712, 0x2713, 0x2714, 0x2715, 0x2716, 0x2717, 0x2718, 0x2719, 0x271A,
    0x271B, 0x271C, 0x2722, 0x2723, 0x2724, 0x2725, 0x2726, 0x2727, 0x2605, 0x2729, 0x272A, 0x272B, 0x272C,
    0x272D, 0x272E, 0x272F, 0x2730, 0x2731, 0x2732, 0x2733, 0x2734, 0x2735, 0x2736, 0x2737, 0x2738, 0x2739,
    0x273A, 0x273B, 0x273C, 0x273D, 0x273E, 0x273F, 0x2740, 0x2741, 0x2742, 0x2743, 0x2744, 0x2745, 0x2746,
    0x2747, 0x2748, 0x2749, 0x274A, 0x274B, 0x25CF, 0x274D, 0x25A0, 0x274F, 0x2751, 0x25B2, 0x25BC, 0x25C6,
    0x2756, 0,      0x25D7, 0x2758, 0x2759, 0x275A, 0x276F, 0x2771, 0x2772, 0x2773, 0x2768, 0x2769, 0x276C,
    0x276D, 0x276A, 0x276B, 0x2774, 0x2775, 0x275B, 0x275C, 0x275D, 0x275E, 0x2761, 0x2762, 0x2763, 0x2764,
    0x2710, 0x2765, 0x2766, 0x2767, 0x2660, 0x2665, 0x2666, 0x2663, 0,      0,      0,      0,      0x2709,
    0x2708, 0x2707, 0x2460, 0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466, 0x2467, 0x2468, 0x2469, 0x2776,
    0x2777, 0x2778, 0x2779, 0x277A, 0x277B, 0x277C, 0x277D, 0x277E, 0x277F, 0x2780, 0x2781, 0x2782, 0x2783,
    0x2784, 0x2785, 0x2786, 0x2787, 0x2788, 0x2789, 0x278A, 0x278B, 0x278C, 0x278D, 0x278E, 0x278F, 0x2790,
    0x2791, 0x2792, 0x2793, 0x2794, 0x2192, 0x27A3, 0x2194, 0x2195, 0x2799, 0x279B, 0x279C, 0x279D, 0x279E,
    0x279F, 0x27A0, 0x27A1, 0x27A2, 0x27A4, 0x27A5, 0x27A6, 0x27A7, 0x27A8, 0x27A9, 0x27AB, 0x27AD, 0x27AF,
    0x27B2, 0x27B3, 0x27B5, 0x27B8, 0x27BA, 0x27BB, 0x27BC, 0x27BD, 0x27BE, 0x279A, 0x27AA, 0x27B6, 0x27B9,
    0x2798, 0x27B4, 0x27B7, 0x27AC, 0x27AE, 0x27B1, 0x2703, 0x2750, 0x2752, 0x276E, 0x2770};

// The number N of the dingbat font's glyph aN that shows as C, or 0 when no glyph of it does.
int32_t DingbatGlyphNumber(UChar32 C) {
  const auto* const At = std::find(std::begin(kDingbatGlyphs), std::end(kDingbatGlyphs), C);
  return C != 0 && At != std::end(kDingbatGlyphs) ? static_cast<int32_t>(At - std::begin(kDingbatGlyphs)) + 1
                                                  : 0;
}

// Whether C comes after Previous in a glyph numbering: its code is the next one, or both are glyphs of the
// dingbat font and C's glyph number is the next one.
bool FollowsInGlyphOrder(UChar32 C, UChar32 Previous) {
  if (C == Previous + 1) return true;
  const int32_t Number = DingbatGlyphNumber(C);
  return Number > 1 && Number == DingbatGlyphNumber(Previous) + 1;
}

// Letters, and the marks that belong to them (vowel signs, combining accents).
bool IsLetter(UChar32 C) {
  if (u_hasBinaryProperty(C, UCHAR_ALPHABETIC)) return true;
  const int32_t Mask = U_GET_GC_MASK(C);
  return (Mask & U_GC_M_MASK) != 0;
}

// How many different characters the run of Chars from Begin to End holds.
size_t DistinctIn(const std::vector<UChar32>& Chars, size_t Begin, size_t End) {
  std::vector<UChar32> Members(Chars.begin() + static_cast<ptrdiff_t>(Begin),
                               Chars.begin() + static_cast<ptrdiff_t>(End));
  std::sort(Members.begin(), Members.end());
  return static_cast<size_t>(std::unique(Members.begin(), Members.end()) - Members.begin());
}

// Whether the run of Chars from Begin to End (side by side, no blank between them) is an ornament: a rule
// or a row of ticks repeats one character, or two at least twice each on the average, or a pattern of up
// to kMaxOrnamentPeriod ("*-+*-+"); a rating holds two or three kinds of stars each in one block ("full,
// half, empty"). Words seldom do so.
bool IsOrnament(const std::vector<UChar32>& Chars, size_t Begin, size_t End) {
  const size_t Length = End - Begin;
  if (Length < 2) return false;
  const size_t Distinct = DistinctIn(Chars, Begin, End);
  if (Distinct <= 2) return Length >= 2 * Distinct;
  size_t Blocks = 1;
  for (size_t I = Begin + 1; I < End; ++I) Blocks += Chars[I] != Chars[I - 1] ? 1 : 0;
  if (Distinct == 3 && Blocks == 3 && Length > 3) return true;
  for (size_t Period = 1; Period <= kMaxOrnamentPeriod && 2 * Period <= Length; ++Period) {
    size_t I = Begin + Period;
    while (I < End && Chars[I] == Chars[I - Period]) ++I;
    if (I == End) return true;
  }
  return false;
}

// Whether the run of Chars from Begin to End reads the same both ways, as a centred ornament does
// ("*+#+*").
bool IsCentred(const std::vector<UChar32>& Chars, size_t Begin, size_t End) {
  return End - Begin >= 3 &&
         std::equal(Chars.begin() + static_cast<ptrdiff_t>(Begin),
                    Chars.begin() + static_cast<ptrdiff_t>(Begin + (End - Begin) / 2),
                    std::make_reverse_iterator(Chars.begin() + static_cast<ptrdiff_t>(End)));
}

// Marks the characters of the runs of characters of a kind (Of), side by side with no blank between them,
// for which Marks(Begin, End) holds.
template <typename TKind, typename TMarks>
std::vector<bool> MarkRuns(const std::vector<UChar32>& Chars, TKind Of, TMarks Marks) {
  std::vector<bool> Marked(Chars.size(), false);
  for (size_t Begin = 0; Begin < Chars.size();) {
    if (!Of(Chars[Begin])) {
      ++Begin;
      continue;
    }
    size_t End = Begin + 1;
    while (End < Chars.size() && Of(Chars[End])) ++End;
    if (Marks(Begin, End))
      std::fill(Marked.begin() + static_cast<ptrdiff_t>(Begin), Marked.begin() + static_cast<ptrdiff_t>(End),
                true);
    Begin = End;
  }
  return Marked;
}

// The bounds of the blank-separated word of Chars that holds Chars[At].
std::pair<size_t, size_t> WordAround(const std::vector<UChar32>& Chars, size_t At) {
  size_t Begin = At, End = At;
  while (Begin > 0 && Chars[Begin - 1] != 0) --Begin;
  while (End < Chars.size() && Chars[End] != 0) ++End;
  return {Begin, End};
}

// Whether the run of dingbats that starts at Begin stands among words set in dingbats, as text set in a
// dingbat font does: its own word holds no letter, and the word before or after it on its line (LineEnds
// marks the blanks that end a line) holds a dingbat. Marks stand beside the text they mark (a name and its
// results, a word and its icons), and an ornament stands on a line of its own.
bool AmongDingbatWords(const std::vector<UChar32>& Chars, const std::vector<bool>& LineEnds, size_t Begin) {
  const auto [WordBegin, WordEnd] = WordAround(Chars, Begin);
  for (size_t I = WordBegin; I < WordEnd; ++I)
    if (IsLetter(Chars[I])) return false;
  auto HoldsDingbat = [&Chars](size_t At) {
    const auto [From, To] = WordAround(Chars, At);
    return std::any_of(Chars.begin() + static_cast<ptrdiff_t>(From),
                       Chars.begin() + static_cast<ptrdiff_t>(To), IsDingbat);
  };
  bool LineEnded = false;
  size_t Before = WordBegin;
  for (; Before > 0 && Chars[Before - 1] == 0; --Before) LineEnded = LineEnded || LineEnds[Before - 1];
  if (Before > 0 && !LineEnded && HoldsDingbat(Before - 1)) return true;
  LineEnded = false;
  size_t After = WordEnd;
  for (; After < Chars.size() && Chars[After] == 0; ++After) LineEnded = LineEnded || LineEnds[After];
  return After < Chars.size() && !LineEnded && HoldsDingbat(After);
}

// Marks the dingbats that spell words: runs in which at least kMinSpelledDingbats different ones make up
// more than half the members, that are no ornament (IsOrnament, IsCentred), that do not climb the codes one
// by one (a specimen of the font, a series such as bars of growing weight or circled numbers) and that stand
// among other words in dingbats (AmongDingbatWords). That is how a converter shows text in a font whose
// glyphs it named after a dingbat font's ("a1", "a2", ...), or text set in the dingbat font by mistake: each
// letter a dingbat of its own. What a page writes in dingbats on purpose repeats a few of them, or stands
// beside words of letters: a rating ("five stars"), an ornamental rule, a row of ticks, a row of results,
// icons before a word; a lone dingbat is a mark of its own (a tick, an arrow, a pointing hand). Text uses a
// dingbat for each of its letters: runs that hold fewer than kMinSpellingDingbats different ones on the
// whole page are marks in columns (ticks, crosses and circles for results) however they fall. On a page
// without letters the dingbats mark nothing, and a word a line spells as well as many.
std::vector<bool> SpelledDingbats(const std::vector<UChar32>& Chars, const std::vector<bool>& LineEnds) {
  const bool Letterless = std::none_of(Chars.begin(), Chars.end(), IsLetter);
  std::vector<bool> Spelled = MarkRuns(Chars, IsDingbat, [&](size_t Begin, size_t End) {
    const size_t Length = End - Begin, Distinct = DistinctIn(Chars, Begin, End);
    if (Distinct < kMinSpelledDingbats || Distinct * 2 <= Length || IsOrnament(Chars, Begin, End) ||
        IsCentred(Chars, Begin, End))
      return false;
    bool Climbs = true;
    for (size_t I = Begin + 1; I < End; ++I) Climbs = Climbs && Chars[I] == Chars[I - 1] + 1;
    return !Climbs && (Letterless || AmongDingbatWords(Chars, LineEnds, Begin));
  });
  std::unordered_set<UChar32> Kinds;
  for (size_t I = 0; I < Chars.size(); ++I)
    if (Spelled[I]) Kinds.insert(Chars[I]);
  if (Kinds.size() < kMinSpellingDingbats) std::fill(Spelled.begin(), Spelled.end(), false);
  return Spelled;
}

bool IsPrivateUse(UChar32 C) { return u_charType(C) == U_PRIVATE_USE_CHAR; }

// Marks the private-use characters that stand as marks beside text: a word of one of them, or of a few
// repeated as an ornament (IsOrnament), on a line that holds letters. Word processors set bullets, ticks and
// the stars of a rating in symbol fonts whose glyphs a converter can only give as private-use characters
// (U+F0B7 before "Milk", U+F0FC after "Pro"); a font that numbers its glyphs in private use gives all its
// words so, and lines of them without letters.
std::vector<bool> PrivateUseMarks(const std::vector<UChar32>& Chars, const std::vector<bool>& LineEnds) {
  std::vector<bool> LineHasLetters(Chars.size(), false);
  for (size_t Begin = 0; Begin < Chars.size();) {
    size_t End = Begin;
    while (End < Chars.size() && !(Chars[End] == 0 && LineEnds[End])) ++End;
    const bool Letters = std::any_of(Chars.begin() + static_cast<ptrdiff_t>(Begin),
                                     Chars.begin() + static_cast<ptrdiff_t>(End), IsLetter);
    std::fill(LineHasLetters.begin() + static_cast<ptrdiff_t>(Begin),
              LineHasLetters.begin() + static_cast<ptrdiff_t>(End), Letters);
    Begin = End + 1;
  }
  return MarkRuns(Chars, IsPrivateUse, [&](size_t Begin, size_t End) {
    const bool WholeWord = (Begin == 0 || Chars[Begin - 1] == 0) && (End == Chars.size() || Chars[End] == 0);
    return WholeWord && LineHasLetters[Begin] && (End - Begin == 1 || IsOrnament(Chars, Begin, End));
  });
}

// Marks the bad characters (IsBad) side by side that make an ornament (IsOrnament): the stars of a rating
// or an ornamental rule in a font that lost the names of its glyphs (a dingbat font in a PDF) come out so.
// Text in such a font spells its words in them.
std::vector<bool> RepeatedBadCharacters(const std::vector<UChar32>& Chars) {
  return MarkRuns(
      Chars, [](UChar32 C) { return C != 0 && IsBad(C); },
      [&Chars](size_t Begin, size_t End) { return IsOrnament(Chars, Begin, End); });
}

bool IsNumber(UChar32 C) { return (U_GET_GC_MASK(C) & U_GC_N_MASK) != 0; }

// The punctuation and symbols of ASCII and Latin-1, where glyph numbers from 33 or 160 land. Symbols of
// other blocks (box drawing, Braille, emoji, arrows) are written side by side on purpose.
bool IsSoupSymbol(UChar32 C) {
  if (IsLetter(C) || IsNumber(C)) return false;
  return (C > 0x20 && C < 0x7F) || (C >= 0xA1 && C <= 0xBF) || C == 0xD7 || C == 0xF7;
}

bool IsLatin(UChar32 C) {
  UErrorCode Status = U_ZERO_ERROR;
  return uscript_getScript(C, &Status) == USCRIPT_LATIN && U_SUCCESS(Status);
}

// A precomposed accented Latin letter of Latin-1 to Latin Extended-B. Fullwidth and IPA letters are not.
bool IsAccentedLatin(UChar32 C) { return C >= 0xC0 && C <= 0x24F; }

// The bounds of a word without the opening brackets or quotes before it and the punctuation after it.
std::pair<size_t, size_t> WordCore(const std::vector<UChar32>& Word) {
  auto Opening = [](UChar32 C) { return C == '(' || C == '"' || C == '\''; };
  auto Closing = [](UChar32 C) {
    return C == '.' || C == ',' || C == ';' || C == ':' || C == '!' || C == '?' || C == ')' || C == '"' ||
           C == '\'';
  };
  size_t Begin = 0, End = Word.size();
  while (Begin < End && Opening(Word[Begin])) ++Begin;
  while (End > Begin && Closing(Word[End - 1])) --End;
  return {Begin, End};
}

// Whether a word is a plain word of a script with capitals: letters, all of them small ones but perhaps
// the first, and at least one small one, between opening brackets or quotes and closing punctuation.
bool IsPlainWord(const std::vector<UChar32>& Word) {
  const auto [Begin, End] = WordCore(Word);
  if (Begin == End) return false;
  bool Small = false;
  for (size_t I = Begin; I < End; ++I) {
    if (u_islower(Word[I])) {
      Small = true;
    } else if (I > Begin || !u_isupper(Word[I])) {
      return false;
    }
  }
  return Small;
}

// A word read as TrueType glyph numbers: each character as the character whose glyph number it is in the
// glyph order that TrueType fonts share (0 .notdef, 1 .null, 2 CR, 3 space, 4 "!", ... 97 "~"), code 3
// and up read as the code plus kGlyphOrderShift; a character past that order gives -1. The curly quotes
// stand for the codes of "'" and "`", which the standard encoding of PostScript names "quoteright" and
// "quoteleft" (the glyphs of "D" and "C").
std::vector<UChar32> ReadAsGlyphNumbers(const std::vector<UChar32>& Word) {
  std::vector<UChar32> Read;
  Read.reserve(Word.size());
  for (UChar32 C : Word) {
    C = C == 0x2019 ? '\'' : C == 0x2018 ? '`' : C;
    Read.push_back(C >= 3 && C + kGlyphOrderShift <= 0x7E ? C + kGlyphOrderShift : -1);
  }
  return Read;
}

// Whether a word read as glyph numbers is a word of capitals: at least two ASCII capitals and nothing
// else, between opening brackets or quotes and closing punctuation.
bool IsCapitalWord(const std::vector<UChar32>& Read) {
  const auto [Begin, End] = WordCore(Read);
  if (End - Begin < 2) return false;
  for (size_t I = Begin; I < End; ++I)
    if (Read[I] < 'A' || Read[I] > 'Z') return false;
  return true;
}

// Whether a word is a number or a sum: groups of digits joined by one of ".,:/-+*=", perhaps after a sign,
// a currency sign or an opening bracket, and before a per cent sign or a closing bracket ("1,234.56",
// "2024-01-01", "($12)", "-3", "45%", "12+7=19").
bool IsNumberWord(const std::vector<UChar32>& Word) {
  size_t Begin = 0, End = Word.size();
  while (Begin < End &&
         (Word[Begin] == '(' || Word[Begin] == '-' || Word[Begin] == '+' || Word[Begin] == '$'))
    ++Begin;
  while (End > Begin &&
         (Word[End - 1] == ')' || Word[End - 1] == '%' || Word[End - 1] == '.' || Word[End - 1] == ','))
    --End;
  if (Begin == End) return false;
  bool Digit = false;
  for (size_t I = Begin; I < End; ++I) {
    const UChar32 C = Word[I];
    if (C >= '0' && C <= '9') {
      Digit = true;
    } else if ((C == '.' || C == ',' || C == ':' || C == '/' || C == '-' || C == '+' || C == '*' ||
                C == '=') &&
               Digit && I + 1 < End && Word[I + 1] >= '0' && Word[I + 1] <= '9') {
      Digit = false;
    } else {
      return false;
    }
  }
  return Digit;
}

// Whether a word holds kMinVariedLetters different letters or more, not each the code after the one
// before ("abcd" is a group of an alphabet).
bool IsVariedWord(const std::vector<UChar32>& Word) {
  std::vector<UChar32> Letters;
  bool Climbs = true;
  for (const UChar32 C : Word) {
    if (C < 0 || !u_isalpha(C)) continue;
    Climbs = Climbs && (Letters.empty() || C == Letters.back() + 1);
    Letters.push_back(C);
  }
  std::sort(Letters.begin(), Letters.end());
  return !Climbs && std::unique(Letters.begin(), Letters.end()) - Letters.begin() >=
                        static_cast<ptrdiff_t>(kMinVariedLetters);
}

struct TPageCounts {
  int32_t Chars = 0;                // non-blank
  int32_t Bad = 0;                  // IsBad but PrivateUseMarks
  int32_t RepeatedBad = 0;          // of the IsBad ones, RepeatedBadCharacters
  int32_t Letters = 0;              // IsLetter
  int32_t Latin = 0;                // Latin letters, but those NotOrderWitnesses marks
  int32_t Accented = 0;             // of those, IsAccentedLatin
  int32_t MixedSymbols = 0;         // ASCII and Latin-1 symbols next to a different one
  int32_t Symbols = 0;              // distinct ASCII and Latin-1 symbols
  int32_t Ordered = 0;              // new characters that follow the previous new one (FollowsInGlyphOrder)
  int32_t NewChars = 0;             // new characters not written as a run
  int32_t NewDingbats = 0;          // of those, glyphs of the dingbat font (DingbatGlyphNumber)
  int32_t OrderedDingbats = 0;      // of those, FollowsInGlyphOrder
  int32_t ShownDingbats = 0;        // different dingbats up to the last of those
  int32_t RecurringDingbats = 0;    // times one of those comes again by then
  int32_t Words = 0;                // blank-separated
  int32_t PlainWords = 0;           // IsPlainWord
  int32_t GlyphPlainWords = 0;      // IsPlainWord when read as glyph numbers
  int32_t GlyphCapitalWords = 0;    // of those, with a capital
  int32_t GlyphVariedWords = 0;     // of those, with kMinVariedLetters different letters, not in code order
  uint32_t GlyphSmallLetters = 0;   // the small ASCII letters of those, a bit each
  int32_t GlyphOddWords = 0;        // words that hold "^", "_" or "`" when read as glyph numbers
  int32_t GlyphCapitalsWords = 0;   // IsCapitalWord when read as glyph numbers, but numbers
  int32_t GlyphVariedCapitals = 0;  // of those, with kMinVariedLetters different letters, not in code order
  uint32_t GlyphCapitals = 0;       // the capitals of those, a bit each
  int32_t SpelledDingbats = 0;      // SpelledDingbats
  bool LineOfWords = false;         // HasLineOfWords
};

// The characters that Unicode has for the glyphs of the symbol font that a PostScript interpreter and a PDF
// converter give as private-use characters (their glyph names map there): the pieces of the big brackets,
// braces, integrals and roots of mathematics (parenlefttp U+F8EB is U+239B), the extenders of arrows and
// roots, and the sans-serif and serif forms of the copyright, registered and trademark signs. These fonts
// name their glyphs, so a page set with them holds symbols, not glyph numbers.
constexpr struct {
  UChar32 Private, Unicode;
} kSymbolFontPieces[] = {
    {0xF6D9, 0x00A9}, {0xF6DA, 0x00AE}, {0xF6DB, 0x2122},  // copyrightserif, registerserif, trademarkserif
    {0xF8E5, 0x203E},                                      // radicalex: the bar over a root's operand
    {0xF8E6, 0x23D0}, {0xF8E7, 0x23AF},                    // arrowvertex, arrowhorizex
    {0xF8E8, 0x00AE}, {0xF8E9, 0x00A9}, {0xF8EA, 0x2122},  // registersans, copyrightsans, trademarksans
    {0xF8EB, 0x239B}, {0xF8EC, 0x239C}, {0xF8ED, 0x239D},  // parenleft tp, ex, bt
    {0xF8EE, 0x23A1}, {0xF8EF, 0x23A2}, {0xF8F0, 0x23A3},  // bracketleft tp, ex, bt
    {0xF8F1, 0x23A7}, {0xF8F2, 0x23A8}, {0xF8F3, 0x23A9},  // braceleft tp, mid, bt
    {0xF8F4, 0x23AA}, {0xF8F5, 0x23AE},                    // braceex, integralex
    {0xF8F6, 0x239E}, {0xF8F7, 0x239F}, {0xF8F8, 0x23A0},  // parenright tp, ex, bt
    {0xF8F9, 0x23A4}, {0xF8FA, 0x23A5}, {0xF8FB, 0x23A6},  // bracketright tp, ex, bt
    {0xF8FC, 0x23AB}, {0xF8FD, 0x23AC}, {0xF8FE, 0x23AD},  // braceright tp, mid, bt
};

// C, or the character that Unicode has for it when it is a glyph of the symbol font in private use
// (kSymbolFontPieces).
UChar32 SymbolFontPiece(UChar32 C) {
  if (C < kSymbolFontPieces[0].Private || C > std::end(kSymbolFontPieces)[-1].Private) return C;
  for (const auto& Piece : kSymbolFontPieces)
    if (Piece.Private == C) return Piece.Unicode;
  return C;
}

// A chart of a font that shows every code in order, those the font gives no glyph too, comes out with
// those codes as they are: DEL and the C1 controls, each a word of its own, one after the other in code
// order. This many or more such words side by side are the chart's empty slots, which show nothing: they
// are blanks, not glyph numbers.
constexpr size_t kMinChartSlots = 8;

// Blanks the empty slots of a code chart (kMinChartSlots) in Chars (blanks as 0).
void BlankChartSlots(std::vector<UChar32>& Chars) {
  const auto Slot = [&Chars](size_t I) {
    return Chars[I] >= 0x7F && Chars[I] <= 0x9F && (I == 0 || Chars[I - 1] == 0) &&
           (I + 1 == Chars.size() || Chars[I + 1] == 0);
  };
  for (size_t I = 0; I < Chars.size();) {
    if (!Slot(I)) {
      ++I;
      continue;
    }
    // The run of slots that follow each other in code order with only blanks between them.
    std::vector<size_t> Run = {I};
    size_t Next = I + 1;
    for (;;) {
      while (Next < Chars.size() && Chars[Next] == 0) ++Next;
      if (Next == Chars.size() || !Slot(Next) || Chars[Next] != Chars[Run.back()] + 1) break;
      Run.push_back(Next++);
    }
    if (Run.size() >= kMinChartSlots)
      for (const size_t At : Run) Chars[At] = 0;
    I = Run.back() + 1;
  }
}

// The page's characters, blanks as 0 (so that runs and neighbours stop at them), the symbol font's pieces
// as Unicode has them (SymbolFontPiece), the empty slots of a code chart blanked (BlankChartSlots);
// LineEnds marks the blanks that end a line.
std::vector<UChar32> Decode(std::string_view Utf8, std::vector<bool>& LineEnds) {
  std::vector<UChar32> Chars;
  Chars.reserve(Utf8.size());
  LineEnds.clear();
  const auto* S = reinterpret_cast<const uint8_t*>(Utf8.data());
  const auto Length = static_cast<int32_t>(Utf8.size());
  for (int32_t I = 0; I < Length;) {
    UChar32 C;
    U8_NEXT(S, I, Length, C);
    // An invalid sequence is a replacement character; so is a NUL, which would stand for a blank here.
    if (C <= 0) C = 0xFFFD;
    C = SymbolFontPiece(C);
    Chars.push_back(IsBlank(C) ? 0 : C);
    LineEnds.push_back(C == '\n' || C == '\r' || C == '\f' || C == 0x2028 || C == 0x2029);
  }
  BlankChartSlots(Chars);
  return Chars;
}

// The letter that an accented letter is built on ("a" for "ä", "е" for "ё"), or the letter itself.
UChar32 BaseLetter(UChar32 C) {
  UErrorCode Status = U_ZERO_ERROR;
  const UNormalizer2* Nfd = unorm2_getNFDInstance(&Status);
  UChar Decomposed[U16_MAX_LENGTH * 8];
  const int32_t Length =
      U_SUCCESS(Status) ? unorm2_getDecomposition(Nfd, C, Decomposed, std::size(Decomposed), &Status) : -1;
  if (U_FAILURE(Status) || Length <= 0) return C;
  UChar32 Base;
  int32_t At = 0;
  U16_NEXT(Decomposed, At, Length, Base);
  return Base;
}

// Whether the word of Chars from Begin to End is a group of an alphabet written out: at least two letters,
// each the code after the one before, whatever digits and punctuation stand between them ("abc", "PQRS",
// "2abc", "a.b.c."), or a word of letters alone that repeats one letter or two neighbouring ones ("aaa",
// "aba", "bcbc"). Letter drills, keypad legends and lists of codes write the alphabet in such groups, each
// continuing where the one before stopped; a keypad's groups may end in accented forms of their own letters
// ("abcä", "deféè", "деёжз"). A font that numbers its glyphs gives such a word only while all
// its letters are new (the page's first words); after that its words mix earlier glyphs in. The letters
// make up at least the share kMinGroupLetterShare of the word ("(a)(b)(c)"): a font that numbers its
// blanks too writes a line as one word, of a few letters among many symbols.
bool IsAlphabetGroup(const std::vector<UChar32>& Chars, size_t Begin, size_t End) {
  UChar32 Last = -1, Low = -1, High = -1;
  int32_t Letters = 0;
  bool Climbs = true, LettersOnly = true;
  for (size_t I = Begin; I < End; ++I) {
    const UChar32 C = Chars[I];
    if (!IsLetter(C)) {
      LettersOnly = false;
      if (!Climbs) return false;
      continue;
    }
    if (Climbs && Letters >= 2 && C != Last + 1) {
      const UChar32 Base = BaseLetter(C);
      if (Base != C && Base >= Low && Base <= High) continue;
    }
    Climbs = Climbs && (Letters == 0 || C == Last + 1);
    Low = Letters == 0 ? C : std::min(Low, C);
    High = Letters == 0 ? C : std::max(High, C);
    Last = C;
    ++Letters;
    if (!Climbs && (!LettersOnly || High - Low > 1)) return false;
  }
  return Letters >= 2 &&
         static_cast<double>(Letters) >= kMinGroupLetterShare * static_cast<double>(End - Begin) &&
         (Climbs || (LettersOnly && High - Low <= 1));
}

// Where the character is that the word of Chars from Begin to End names, if it names one: its one letter
// when it has exactly one ("(b)", "U+0430"), or the one character between quotes or brackets ("'['",
// "\"~\""). A table of a character set names its characters in code order; that says nothing about a font.
std::optional<size_t> NamedCharacter(const std::vector<UChar32>& Chars, size_t Begin, size_t End) {
  if (End - Begin == 3) {
    const UChar32 Open = Chars[Begin], Close = Chars[Begin + 2];
    if ((Open == Close && (Open == '\'' || Open == '"' || Open == '`')) || (Open == '(' && Close == ')') ||
        (Open == '[' && Close == ']') || (Open == '<' && Close == '>') || (Open == '{' && Close == '}'))
      return Begin + 1;
  }
  std::optional<size_t> Letter;
  for (size_t I = Begin; I < End; ++I) {
    if (!IsLetter(Chars[I])) continue;
    if (Letter) return std::nullopt;
    Letter = I;
  }
  return Letter;
}

// Whether the word of Chars from Begin to End follows the word from PrevBegin to PrevEnd in a list that
// counts up: both as long, and the same but for one character, the code after the other's ("ABC ABD ABE",
// "x01 x02"). A sorted list of codes brings its letters in in code order so.
bool IsNextInList(const std::vector<UChar32>& Chars, size_t PrevBegin, size_t PrevEnd, size_t Begin,
                  size_t End) {
  if (End - Begin != PrevEnd - PrevBegin) return false;
  int32_t Changed = 0;
  for (size_t I = 0; I < End - Begin; ++I) {
    const UChar32 Before = Chars[PrevBegin + I], Now = Chars[Begin + I];
    if (Now == Before) continue;
    if (Now != Before + 1 || ++Changed > 1) return false;
  }
  return Changed == 1;
}

// Whether a symbol of a run in code order witnesses a glyph numbering on a page of symbols
// (kMinRecurrence): an ASCII or Latin-1 symbol, or a dingbat but a circled number.
bool IsRunWitness(UChar32 C) { return IsSoupSymbol(C) || (IsDingbat(C) && !IsNumber(C)); }

// Whether runs of symbols in code order witness a glyph numbering (kMinRecurrence, IsRunWitness): on a
// page with hardly any letters whose characters recur.
bool SymbolRunsWitness(const std::vector<UChar32>& Chars) {
  std::unordered_set<UChar32> Distinct;
  int32_t NonBlank = 0, Letters = 0;
  for (const UChar32 C : Chars) {
    if (C == 0) continue;
    ++NonBlank;
    if (IsLetter(C)) ++Letters;
    Distinct.insert(C);
  }
  return Letters < kSoupLetterShare * NonBlank &&
         NonBlank >= kMinRecurrence * static_cast<int32_t>(Distinct.size());
}

// Marks the characters whose order of first appearance says nothing about a font: those in words
// shorter than kMinOrderedWord (the character column of a table that lists a character set in code
// order: "0x41 A"), in groups of an alphabet written out (IsAlphabetGroup) or in a list that counts up
// (IsNextInList), the character a word names (NamedCharacter), and those in runs of kWrittenRunLength or
// more consecutive codes written side by side or evenly apart ("ABCD", "0123", "a, b, c, d", "/A/B/C/D"),
// but the symbols of such runs that IsRunWitness names when SymbolRuns (SymbolRunsWitness).
std::vector<bool> NotOrderWitnesses(const std::vector<UChar32>& Chars, bool SymbolRuns) {
  const size_t Count = Chars.size();
  std::vector<bool> Skip(Count, false);
  for (size_t Word = 0, PrevWord = 0, PrevEnd = 0, I = 0; I <= Count; ++I) {
    if (I < Count && Chars[I] != 0) continue;
    if (I == Word) {  // between two blanks
      Word = I + 1;
      continue;
    }
    if (I - Word < kMinOrderedWord || IsAlphabetGroup(Chars, Word, I) ||
        IsNextInList(Chars, PrevWord, PrevEnd, Word, I)) {
      std::fill(Skip.begin() + static_cast<ptrdiff_t>(Word), Skip.begin() + static_cast<ptrdiff_t>(I), true);
    } else if (const auto Named = NamedCharacter(Chars, Word, I)) {
      Skip[*Named] = true;
    }
    PrevWord = Word;
    PrevEnd = I;
    Word = I + 1;
  }
  constexpr UChar32 kNoGap = -1, kAnyGap = -2;
  for (size_t I = 0; I < Count;) {
    // The members of the run from I: each the code after the one before, next to it (kNoGap) or one
    // character that is no letter or digit away from it, the same gap all through.
    size_t Last = I, Members = 1;
    UChar32 Gap = kAnyGap;
    for (;;) {
      const UChar32 Next = Chars[Last] + 1;
      if ((Gap == kAnyGap || Gap == kNoGap) && Last + 1 < Count && Chars[Last + 1] == Next) {
        Gap = kNoGap;
        Last += 1;
      } else if (Last + 2 < Count && Chars[Last + 2] == Next && !IsLetter(Chars[Last + 1]) &&
                 !IsNumber(Chars[Last + 1]) && (Gap == kAnyGap || Gap == Chars[Last + 1])) {
        Gap = Chars[Last + 1];
        Last += 2;
      } else {
        break;
      }
      ++Members;
    }
    if (Chars[I] != 0 && Members >= kWrittenRunLength) {
      for (size_t J = I; J <= Last; J += Gap == kNoGap ? 1 : 2)
        Skip[J] = Skip[J] || !SymbolRuns || !IsRunWitness(Chars[J]);
    }
    // The last member may start a run with another gap.
    I = Members > 1 ? Last : I + 1;
  }
  return Skip;
}

// Counts the word that ends at Chars[Last] (see TPageCounts).
void CountWord(const std::vector<UChar32>& Chars, size_t Last, TPageCounts& Counts) {
  size_t First = Last;
  while (First > 0 && Chars[First - 1] != 0) --First;
  const std::vector<UChar32> Word(Chars.begin() + static_cast<ptrdiff_t>(First),
                                  Chars.begin() + static_cast<ptrdiff_t>(Last + 1));
  ++Counts.Words;
  if (IsPlainWord(Word)) ++Counts.PlainWords;
  const std::vector<UChar32> Read = ReadAsGlyphNumbers(Word);
  if (std::any_of(Read.begin(), Read.end(), [](UChar32 C) { return C >= '^' && C <= '`'; }))
    ++Counts.GlyphOddWords;
  if (IsCapitalWord(Read) && !IsNumberWord(Word)) {
    ++Counts.GlyphCapitalsWords;
    std::vector<UChar32> Small(Read);
    for (UChar32& C : Small) C = u_tolower(C);
    if (IsVariedWord(Small)) ++Counts.GlyphVariedCapitals;
    for (const UChar32 C : Read)
      if (C >= 'A' && C <= 'Z') Counts.GlyphCapitals |= 1U << (C - 'A');
  }
  if (IsPlainWord(Read)) {
    ++Counts.GlyphPlainWords;
    if (std::any_of(Read.begin(), Read.end(), [](UChar32 C) { return u_isupper(C); }))
      ++Counts.GlyphCapitalWords;
    if (IsVariedWord(Read)) ++Counts.GlyphVariedWords;
    for (const UChar32 C : Read)
      if (C >= 'a' && C <= 'z') Counts.GlyphSmallLetters |= 1U << (C - 'a');
  }
}

double Share(int32_t Part, int32_t Whole) { return Whole > 0 ? static_cast<double>(Part) / Whole : 0.0; }

// Whether a word is a word of a script without capitals (Chinese, Japanese, Arabic, Hebrew, Hindi):
// letters and their marks, none of them a capital or a small letter, between opening brackets or quotes and
// closing punctuation.
bool IsUncasedWord(const std::vector<UChar32>& Word) {
  const auto [Begin, End] = WordCore(Word);
  if (Begin == End) return false;
  return std::all_of(
      Word.begin() + static_cast<ptrdiff_t>(Begin), Word.begin() + static_cast<ptrdiff_t>(End),
      [](UChar32 C) { return IsLetter(C) && !u_isupper(C) && !u_islower(C) && !u_istitle(C); });
}

// Whether the page holds a line of plain words of a language (see kMinLineWords): New marks the
// characters that appear on the page for the first time, Ordered those of them whose code follows the
// previous new character's by one. Text in a font that numbers its glyphs brings its letters in in code
// order, and a line that brings in none cannot be told from such text on a later line.
bool HasLineOfWords(const std::vector<UChar32>& Chars, const std::vector<bool>& LineEnds,
                    const std::vector<bool>& New, const std::vector<bool>& Ordered) {
  int32_t Words = 0, Others = 0, NewLetters = 0, OrderedLetters = 0;
  bool Fits = true;
  for (size_t I = 0, Word = 0; I <= Chars.size(); ++I) {
    const bool LineEnd = I == Chars.size() || (Chars[I] == 0 && LineEnds[I]);
    if (I < Chars.size() && Chars[I] != 0) {
      if (IsLetter(Chars[I]) && New[I]) {
        ++NewLetters;
        if (Ordered[I]) ++OrderedLetters;
      }
    } else if (I > Word) {
      // The word from Word to I: a plain word, or one without letters that is no garbage.
      const std::vector<UChar32> Text(Chars.begin() + static_cast<ptrdiff_t>(Word),
                                      Chars.begin() + static_cast<ptrdiff_t>(I));
      const auto Letters = std::count_if(Text.begin(), Text.end(), IsLetter);
      if (std::any_of(Text.begin(), Text.end(), [](UChar32 C) { return IsBad(C) || IsDingbat(C); })) {
        Fits = false;
      } else if ((IsPlainWord(Text) || IsUncasedWord(Text)) && Letters >= kMinLineWordLetters) {
        ++Words;
      } else if (Letters > 0) {
        ++Others;
      }
    }
    if (I == Chars.size() || Chars[I] == 0) Word = I + 1;
    if (!LineEnd) continue;
    if (Fits && Words >= kMinLineWords && Words >= 2 * Others && NewLetters >= kMinLineNewLetters &&
        Share(OrderedLetters, NewLetters) <= kMaxLineOrderedShare)
      return true;
    Words = Others = NewLetters = OrderedLetters = 0;
    Fits = true;
  }
  return false;
}

// Counts the different dingbats (DingbatGlyphNumber) up to Chars[Last], and how often one of them comes
// again by then.
void CountRecurringDingbats(const std::vector<UChar32>& Chars, size_t Last, TPageCounts& Counts) {
  std::unordered_set<UChar32> Seen;
  for (size_t I = 0; I <= Last && I < Chars.size(); ++I) {
    if (DingbatGlyphNumber(Chars[I]) == 0) continue;
    if (!Seen.insert(Chars[I]).second) ++Counts.RecurringDingbats;
  }
  Counts.ShownDingbats = static_cast<int32_t>(Seen.size());
}

TPageCounts CountPage(std::string_view Utf8) {
  TPageCounts Counts;
  std::vector<bool> LineEnds;
  const std::vector<UChar32> Chars = Decode(Utf8, LineEnds);
  const std::vector<bool> Skip = NotOrderWitnesses(Chars, SymbolRunsWitness(Chars));
  const std::vector<bool> Spelled = SpelledDingbats(Chars, LineEnds);
  const std::vector<bool> Repeated = RepeatedBadCharacters(Chars);
  const std::vector<bool> Marks = PrivateUseMarks(Chars, LineEnds);
  std::unordered_set<UChar32> Seen, SeenSymbols;
  std::vector<bool> New(Chars.size(), false), InOrder(Chars.size(), false);
  UChar32 LastNew = -1;
  // Where the last of the dingbats whose order counts comes in.
  size_t LastDingbatWitness = 0;
  for (size_t I = 0; I < Chars.size(); ++I) {
    const UChar32 C = Chars[I];
    if (C == 0) continue;
    ++Counts.Chars;
    if (Seen.insert(C).second) {
      New[I] = true;
      InOrder[I] = FollowsInGlyphOrder(C, LastNew);
      // Digits are no witnesses: numbers that count up (line, bin and cell numbers) bring them in in code
      // order on any page.
      if (!Skip[I] && !u_isdigit(C)) {
        ++Counts.NewChars;
        if (InOrder[I]) ++Counts.Ordered;
        if (DingbatGlyphNumber(C) > 0) {
          ++Counts.NewDingbats;
          if (InOrder[I]) ++Counts.OrderedDingbats;
          LastDingbatWitness = I;
        }
      }
      LastNew = C;
    }
    if (Spelled[I]) ++Counts.SpelledDingbats;
    if (I + 1 == Chars.size() || Chars[I + 1] == 0) CountWord(Chars, I, Counts);
    if (Marks[I]) continue;
    if (IsBad(C)) {
      ++Counts.Bad;
      if (Repeated[I]) ++Counts.RepeatedBad;
    } else if (IsLetter(C)) {
      ++Counts.Letters;
      // The letters of a character set written out (a chart of Latin-1 in code order, "À Á Â" or
      // "ÀÁÂÃ") are no language's words: only letters that witness a font's order count.
      if (IsLatin(C) && !Skip[I]) {
        ++Counts.Latin;
        if (IsAccentedLatin(C)) ++Counts.Accented;
      }
    } else if (IsSoupSymbol(C)) {
      if (SeenSymbols.insert(C).second) ++Counts.Symbols;
      const UChar32 Before = I > 0 ? Chars[I - 1] : 0;
      if (Before != C && IsSoupSymbol(Before)) ++Counts.MixedSymbols;
    }
  }
  CountRecurringDingbats(Chars, LastDingbatWitness, Counts);
  Counts.LineOfWords = Counts.Letters > 0 && HasLineOfWords(Chars, LineEnds, New, InOrder);
  return Counts;
}

// The worse of two verdicts.
TPageReadability Worse(TPageReadability A, TPageReadability B) { return std::max(A, B); }

// The verdict of one sign: Value beyond Unreadable makes the page unreadable, beyond Doubtful doubtful.
TPageReadability Above(double Value, double Unreadable, double Doubtful) {
  return Value > Unreadable ? TPageReadability::Unreadable
         : Value > Doubtful ? TPageReadability::Doubtful
                            : TPageReadability::Readable;
}

}  // namespace

TPageReadability JudgePage(std::string_view Utf8) {
  const TPageCounts Counts = CountPage(Utf8);
  TPageReadability Verdict = TPageReadability::Readable;
  // Each sign makes the page as bad as it says.
  auto Weigh = [&Verdict](TPageReadability Judged) { Verdict = Worse(Verdict, Judged); };
  // Characters that no text holds are a font's glyph numbers; dingbats that spell words may be text set in
  // a dingbat font, whose page holds no letter a search could find, and make a page doubtful at most.
  const double Bad = Share(Counts.Bad, Counts.Chars);
  const double Odd = Share(Counts.Bad + Counts.SpelledDingbats, Counts.Chars);
  if (Counts.Chars == 0) {
    // A blank page is readable.
  } else if (Counts.Chars < kMinJudgedChars) {
    Weigh(Above(Bad, kMaxShortBadShare, kDoubtfulShortBadShare));
    Weigh(std::min(Above(Odd, kMaxShortBadShare, kDoubtfulShortBadShare), TPageReadability::Doubtful));
  } else {
    // On a page of letters, bad characters that repeat one or a few make it doubtful at most.
    const double Spelled = Share(Counts.Letters, Counts.Chars) >= kMinLetterShareForRepeats
                               ? Share(Counts.Bad - Counts.RepeatedBad, Counts.Chars)
                               : Bad;
    Weigh(Above(Spelled, kMaxBadShare, kDoubtfulBadShare));
    Weigh(std::min(Above(Odd, kMaxBadShare, kDoubtfulBadShare), TPageReadability::Doubtful));
    if (Counts.Latin >= kMinJudgedLetters) {
      const double Accented = Share(Counts.Accented, Counts.Latin);
      Weigh(Above(Accented, kMaxAccentedShare, kDoubtfulAccentedShare));
    }
    if (Counts.Words >= kMinGlyphWords && Share(Counts.PlainWords, Counts.Words) <= kMaxPlainShareAsIs) {
      if (Share(Counts.GlyphPlainWords, Counts.Words) >= kMinGlyphPlainShare &&
          (Counts.GlyphCapitalWords > 0 ||
           (Share(Counts.GlyphVariedWords, Counts.Words) >= kMinGlyphVariedShare &&
            std::popcount(Counts.GlyphSmallLetters) >= kMinGlyphLetters)) &&
          Share(Counts.GlyphOddWords, Counts.Words) <= kMaxGlyphOddShare)
        Weigh(TPageReadability::Doubtful);
      if (Share(Counts.GlyphCapitalsWords, Counts.Words) >= kMinGlyphCapitalShare &&
          Share(Counts.GlyphVariedCapitals, Counts.Words) >= kMinGlyphVariedShare &&
          std::popcount(Counts.GlyphCapitals) >= kMinGlyphLetters)
        Weigh(TPageReadability::Doubtful);
    }
    // A page of symbols side by side (a program in a language of symbols, a cipher) holds hardly any letter
    // that a search could find, and leaving it out would lose the words it does hold.
    if (Counts.Symbols >= kMinSoupSymbols && Share(Counts.Letters, Counts.Chars) < kSoupLetterShare &&
        Share(Counts.MixedSymbols, Counts.Chars) > kSoupMixedSymbolShare)
      Weigh(TPageReadability::Doubtful);
  }
  // Dingbats that do not come again show the font's glyphs one by one, as a specimen or a chart of the font
  // does: their order is the font's, not a numbering by first use.
  const bool DingbatsShown = Counts.ShownDingbats >= kMinShownDingbats &&
                             Share(Counts.RecurringDingbats, Counts.ShownDingbats) < kMinRecurringDingbats;
  const int32_t NewChars = Counts.NewChars - (DingbatsShown ? Counts.NewDingbats : 0);
  const int32_t Ordered = Counts.Ordered - (DingbatsShown ? Counts.OrderedDingbats : 0);
  if (NewChars >= kMinOrderedChars)
    Weigh(Above(Share(Ordered, NewChars), kMaxOrderedShare, kDoubtfulOrderedShare));
  if (!DingbatsShown && Counts.NewDingbats >= kMinOrderedDingbats && Counts.Letters < Counts.NewDingbats)
    Weigh(Above(Share(Counts.OrderedDingbats, Counts.NewDingbats), kMaxOrderedShare, kDoubtfulOrderedShare));
  // A line of plain words keeps the page, named.
  if (Verdict == TPageReadability::Unreadable && Counts.LineOfWords) Verdict = TPageReadability::Doubtful;
  return Verdict;
}

bool IsBlankText(std::string_view Utf8) {
  return std::all_of(Utf8.begin(), Utf8.end(),
                     [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f'; });
}

TPageVerdict JudgePages(std::string_view Utf8) {
  TPageVerdict Verdict;
  int32_t Number = 1;
  for (std::size_t Start = 0;; ++Number) {
    const std::size_t End = std::min(Utf8.find('\f', Start), Utf8.size());
    const std::string_view Page = Utf8.substr(Start, End - Start);
    const TPageReadability Judged = JudgePage(Page);
    if (Judged == TPageReadability::Unreadable) {
      Verdict.Unreadable.push_back(Number);
    } else {
      if (Judged == TPageReadability::Doubtful) Verdict.Doubtful.push_back(Number);
      if (!IsBlankText(Page)) Verdict.AnyReadableText = true;
    }
    if (End >= Utf8.size()) break;
    Start = End + 1;
  }
  return Verdict;
}
