// Whether a page of converted text can be read: readable pages of many kinds and languages, whatever
// their words look like, and the garbage that fonts numbering their glyphs leave (control characters,
// printable codes in order of first use, dingbats spelling words, TrueType glyph numbers).
#include "server/Readability.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Verdicts by name in failure messages.
void PrintTo(TPageReadability Verdict, std::ostream* Out) {
  *Out << (Verdict == TPageReadability::Readable   ? "Readable"
           : Verdict == TPageReadability::Doubtful ? "Doubtful"
                                                   : "Unreadable");
}

namespace {

constexpr const char* kProse =
    "Sales rose in the north while the south held steady through the winter months. This report covers "
    "the second quarter and the outlook for the rest of the year. Every department met its targets, and "
    "the board thanks all of the staff for their work.";

// UTF-8 of one code point.
std::string Utf8(char32_t C) {
  std::string S;
  if (C < 0x80) {
    S += static_cast<char>(C);
  } else if (C < 0x800) {
    S += static_cast<char>(0xC0 | (C >> 6));
    S += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    S += static_cast<char>(0xE0 | (C >> 12));
    S += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    S += static_cast<char>(0x80 | (C & 0x3F));
  }
  return S;
}

// Text as a subset font shows it when its glyphs are numbered in order of first use from First on: each
// distinct character (blanks too, unless KeepBlanks) becomes the next code; line ends stay, as the
// converter writes its own.
std::string GlyphNumbers(const std::string& Text, char32_t First, bool KeepBlanks) {
  std::map<char, char32_t> Codes;
  std::string Out;
  for (char C : Text) {
    if ((KeepBlanks && C == ' ') || C == '\n') {
      Out += C;
      continue;
    }
    auto It = Codes.find(C);
    if (It == Codes.end()) It = Codes.emplace(C, First + static_cast<char32_t>(Codes.size())).first;
    Out += Utf8(It->second);
  }
  return Out;
}

// Text as the dingbat font shows it, where the interpreter names each of its glyphs by the character it
// stands for: small letters, capitals, commas and full stops each a dingbat of their own.
std::string InDingbatFont(const std::string& Text) {
  static const char32_t kSmall[26] = {0x2741, 0x2742, 0x2743, 0x2744, 0x2745, 0x2746, 0x2747, 0x2748, 0x2749,
                                      0x274A, 0x274B, 0x25CF, 0x274D, 0x25A0, 0x274F, 0x2750, 0x2751, 0x2752,
                                      0x25B2, 0x25BC, 0x25C6, 0x2756, 0x25D7, 0x2758, 0x2759, 0x275A};
  std::string Out;
  for (char C : Text) {
    if (C >= 'a' && C <= 'z') {
      Out += Utf8(kSmall[C - 'a']);
    } else if (C >= 'A' && C <= 'Z') {
      Out += Utf8(C == 'H' ? 0x2605 : 0x2721 + (C - 'A'));
    } else {
      Out += C == ',' ? Utf8(0x270C) : C == '.' ? Utf8(0x270E) : std::string(1, C);
    }
  }
  return Out;
}

// Text in a font whose codes are TrueType glyph numbers: each printable character 29 below its own code
// ("The" as "7KH"); blanks stay blanks when KeepBlanks (the converter's own), else become glyph 3.
std::string TrueTypeGlyphs(const std::string& Text, bool KeepBlanks) {
  std::string Out;
  for (char C : Text) Out += KeepBlanks && C == ' ' ? ' ' : static_cast<char>(C - 29);
  return Out;
}

// Count times the code point C.
std::string Repeated(char32_t C, int Count) {
  std::string Out;
  for (int I = 0; I < Count; ++I) Out += Utf8(C);
  return Out;
}

// A list of hotels with a rating in stars of the dingbat font ("✭✭✭✭✭"), empty ones ("✩") up to five when
// WithEmpty.
std::string HotelList(bool WithEmpty) {
  const struct {
    const char* Name;
    int Stars;
  } Hotels[] = {
      {"Hotel Adler        Bahnhofstrasse 3, Zurich", 5}, {"Park Inn           Alexanderplatz 7, Berlin", 4},
      {"Pension Maria      Dorfweg 12, Hallstatt", 3},    {"Grand Hotel Europa Marktplatz 1, Innsbruck", 5},
      {"City Hostel        Kanalstraat 9, Amsterdam", 2}, {"Motel One          Ludwigstr. 22, Munich", 3}};
  std::string Out = "Hotels of the region and their rating\n\n";
  for (const auto& Hotel : Hotels)
    Out += std::string(Hotel.Name) + "   " + Repeated(0x272D, Hotel.Stars) +
           (WithEmpty ? Repeated(0x2729, 5 - Hotel.Stars) : "") + "\n";
  return Out;
}

// Rows of Names, each with Marks after it: a run of code points ("\u2714\u2718") per column.
std::string MarkedRows(const std::vector<std::string>& Names, const std::vector<std::u32string>& Marks,
                       int Columns) {
  std::string Out;
  for (size_t Row = 0; Row < Names.size(); ++Row) {
    Out += Names[Row];
    for (int Column = 0; Column < Columns; ++Column) {
      Out += "   ";
      for (const char32_t C : Marks[(Row * Columns + Column) % Marks.size()]) Out += Utf8(C);
    }
    Out += "\n";
  }
  return Out;
}

// A list of Items, each after Bullet and a blank, and before After.
std::string BulletList(char32_t Bullet, const std::vector<std::string>& Items, const std::string& After) {
  std::string Out;
  for (const std::string& Item : Items) Out += Utf8(Bullet) + " " + Item + After + "\n";
  return Out;
}

const std::vector<std::string> kGroceries = {"Milk",   "Eggs", "Bread", "Butter", "Cheese", "Apples",
                                             "Coffee", "Tea",  "Rice",  "Pasta",  "Onions", "Tomatoes"};

// Code points as UTF-8.
std::string Utf8Of(const std::u32string& Chars) {
  std::string Out;
  for (const char32_t C : Chars) Out += Utf8(C);
  return Out;
}

// Roman numerals from From to To, a blank between them.
std::string RomanNumerals(int From, int To) {
  static const struct {
    int Value;
    const char* Numeral;
  } kDigits[] = {{90, "XC"}, {50, "L"}, {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}};
  std::string Out;
  for (int N = From; N <= To; ++N) {
    for (int Rest = N; const auto& Digit : kDigits)
      for (; Rest >= Digit.Value; Rest -= Digit.Value) Out += Digit.Numeral;
    Out += N == To ? "\n" : " ";
  }
  return Out;
}

// A table that lists a character set in code order, one character a line.
std::string CharacterTable() {
  std::string Table;
  for (char C = 'A'; C <= 'Z'; ++C)
    Table += "0x" + std::to_string(41 + (C - 'A')) + "  " + C + "  LATIN CAPITAL LETTER " + C + "\n";
  return Table;
}

// Lines that count: Prefix and the numbers From to To, in Width digits, one a line ("Line 001" ...).
std::string CountedLines(const std::string& Prefix, int From, int To, int Width) {
  std::string Out;
  char Number[16];
  for (int N = From; N <= To; ++N) {
    std::snprintf(Number, sizeof Number, "%0*d", Width, N);
    Out += Prefix + Number + "\n";
  }
  return Out;
}

// A grid of cells named by a column letter and a row number ("A10 B10 ... J10", then row 11, ...).
std::string CellGrid(char LastColumn, int FirstRow, int LastRow) {
  std::string Out;
  for (int Row = FirstRow; Row <= LastRow; ++Row) {
    for (char Column = 'A'; Column <= LastColumn; ++Column) Out += Column + std::to_string(Row) + " ";
    Out += "\n";
  }
  return Out;
}

// A table that names the letters of an alphabet in code order between quotes, as program code holds it.
std::string QuotedAlphabet() {
  std::string Out = "CharToOrder = {\n";
  for (char32_t C = 0x430; C <= 0x44F; ++C)
    Out += "    " + std::to_string(C) + ": " + std::to_string((C * 7) % 64) + ",  # '" + Utf8(C) + "'\n";
  return Out + "}\n";
}

// The printable characters of Latin-1 in code order, Between between them.
std::string Latin1Chart(const std::string& Between) {
  std::string Out;
  for (char32_t C = 0xA1; C <= 0xFF; ++C) Out += Utf8(C) + (C == 0xFF ? "\n" : Between);
  return Out;
}

// Text in capitals, as a notice or a legal text sets it.
constexpr const char* kCapitals =
    "THE COMMITTEE MET ON TUESDAY TO DISCUSS THE BUDGET FOR NEXT YEAR. MEMBERS AGREED THAT THE LIBRARY "
    "SHOULD STAY OPEN ON SATURDAYS, AND THE ROOF OF THE HALL WILL BE MENDED BEFORE THE WINTER.";

// A program in a language whose commands are the symbols "+-<>[].,", under Title when it is not empty.
std::string SymbolProgram(const std::string& Title) {
  std::string Out = Title.empty() ? "" : Title + "\n\n";
  return Out +
         "++++++++[>++++[>++>+++>+++>+<<<<-]>+>+>->>+[<]<-]>>.>---.+++++++..+++.>>.<-.<.+++.------.\n"
         ">++++++++[<+++++++++>-]<.>++++[<+++++++>-]<+.+++++++..+++.>>++++++[<+++++++>-]<++.-----.\n"
         "<.+++.------.--------.>>>++++[<++++++++>-]<+.[-]>++++++++[<++++>-]<.>+++++++++++[<+++>-]<-.\n"
         ",+[-->-[>>+>-----<<]<--<---]>-.>>>+.>>..+++[.>]<<<<.+++.------.<<-.>>>>+.\n";
}

// A picture riddle: numbered lines of dingbats, as the dingbat font shows them, under a title and above a
// footer when WithWords.
std::string PictureRiddle(bool WithWords) {
  std::string Out = WithWords ? "Picture riddles for the holidays\n" : "";
  const char32_t* const kRows[] = {U"\u2708\u2709\u261B \u261E\u270C\u270D",
                                   U"\u270E\u271D\u2719 \u2709\u2715\u271E \u272E\u2735",
                                   U"\u272F\u2736\u2732\u2738 \u2713\u2720",
                                   U"\u2605\u2752\u2704 \u273D\u273B\u2757 \u2751\u25BC",
                                   U"\u25A0\u25CF\u25C6 \u2719\u271D\u272D\u2718",
                                   U"\u2708\u2732\u273A \u271B\u25B2\u2720\u272F",
                                   U"\u2725\u2714\u2739 \u2747\u274B",
                                   U"\u275D\u275E\u2741\u2742 \u2743\u2744"};
  int Number = 1;
  for (const char32_t* Row : kRows) Out += std::to_string(Number++) + ".   " + Utf8Of(Row) + "\n";
  return Out + (WithWords ? "Send your answers to the club by the end of the month.\n" : "");
}

// A cipher in groups of symbols and digits, as a puzzle page prints it.
std::string Cipher() {
  return "#7!9 @2&4 %1^8 *3(6 )5_0 +=-~ <>?/ |{}[ ;:,. `'\"\\\n"
         "^8*3 (6)5 _0+= -~<> ?/|{ }[;: ,.`' \"\\#7 !9@2 &4%1\n"
         "%1#7 !9^8 *3@2 &4(6 )5-~ _0+= ?/<> }[|{ ,.;: \"\\`'\n";
}

// Text as the dingbat font's glyphs a1, a2, ... show, given in order of first use to a font whose glyphs
// a converter names after their numbers (blanks stay).
std::string InDingbatGlyphNames(const std::string& Text) {
  static const char32_t kGlyphs[] = {0x2701, 0x2702, 0x2704, 0x260E, 0x2706, 0x271D, 0x271E, 0x271F,
                                     0x2720, 0x2721, 0x261B, 0x261E, 0x270C, 0x270D, 0x270E, 0x270F,
                                     0x2711, 0x2712, 0x2713, 0x2714, 0x2715, 0x2716, 0x2717, 0x2718,
                                     0x2719, 0x271A, 0x271B, 0x271C, 0x2722, 0x2723, 0x2724, 0x2725};
  std::map<char, char32_t> Codes;
  std::string Out;
  for (char C : Text) {
    if (C == ' ' || C == '\n') {
      Out += C;
      continue;
    }
    auto It = Codes.find(C);
    if (It == Codes.end()) It = Codes.emplace(C, kGlyphs[Codes.size() % std::size(kGlyphs)]).first;
    Out += Utf8(It->second);
  }
  return Out;
}

// Readable text of many kinds is kept, whatever its words look like; garbage that fonts numbering their
// glyphs leave is not; text with some signs of garbage is kept and named.
TEST(Readability, PagesOfEveryKind) {
  using enum TPageReadability;
  const std::string Prose = kProse;
  const struct {
    const char* What;
    std::string Text;
    TPageReadability Verdict;
  } Cases[] = {
      {"blank", " \r\n\t\f  \r\n", Readable},
      {"empty", "", Readable},
      {"a page number", "     3\r\n", Readable},
      {"English prose", kProse, Readable},
      {"German prose",
       "Gr\xC3\xB6\xC3\x9F"
       "ere \xC3\x84nderungen f\xC3\xBCr M\xC3\xBCller: Die Stra\xC3\x9F"
       "e wird im n\xC3\xA4"
       "chsten Jahr erneuert, und die \xC3\x9C"
       "bersicht zeigt alle Arbeiten der Stadt.",
       Readable},
      {"Czech prose",
       "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 \xC3\xBA"
       "p\xC4\x9Bl \xC4\x8F\xC3\xA1"
       "belsk\xC3\xA9 \xC3\xB3"
       "dy. V\xC5\xA1"
       "echny d\xC4\x9Bti \xC5\xA1ly do \xC5\xA1koly a u\xC4\x8Dily se \xC4\x8D\xC3\xADst a psát.",
       Readable},
      {"Czech words without vowels, in a font without accents",
       "Strc prst skrz krk. Smrt zhltl vlk. Krtek zmrzl v brlohu. Prst zvlhl, drn trhl, vlk vrcl. Zmrzl, "
       "scvrkl, zvlhl, strc prst skrz krk.",
       Readable},
      {"Czech words without vowels",
       "Str\xC4\x8D prst skrz krk. Vlk zmrzl, smrt zhltla trs zrn, "
       "\xC4\x8Dtvr\xC5\xA5 hrst zrn skrz drn.",
       Readable},
      {"Welsh prose",
       "Mae hen wlad fy nhadau yn annwyl i mi, Gwlad beirdd a chantorion, enwogion o fri; Ei gwrol "
       "ryfelwyr, gwladgarwyr tra mad, Dros ryddid collasant eu gwaed. Cwm, crwth, cwrw, bwlch, llwybr, "
       "ffordd, mynydd, yng Nghymru.",
       Readable},
      {"Polish prose",
       "Chrz\xC4\x85szcz brzmi w trzcinie w Szczebrzeszynie, a Szczebrzeszyn z tego s\xC5\x82ynie. "
       "Pchn\xC4\x85\xC4\x87 w t\xC4\x99 \xC5\x82\xC3\xB3"
       "d\xC5\xBA je\xC5\xBC"
       "a lub o\xC5\x9Bm skrzy\xC5\x84 fig.",
       Readable},
      {"Vietnamese prose",
       "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t l\xC3\xA0 ng\xC3\xB4n ng\xE1\xBB\xAF ch\xC3\xADnh th\xE1\xBB\xA9"
       "c c\xE1\xBB\xA7"
       "a Vi\xE1\xBB\x87t Nam. Ch\xE1\xBB\xAF Qu\xE1\xBB\x91"
       "c ng\xE1\xBB\xAF d\xC3\xB9ng b\xE1\xBA\xA3ng ch\xE1\xBB\xAF c\xC3\xA1i Latinh v\xE1\xBB\x9Bi "
       "nhi\xE1\xBB\x81u d\xE1\xBA\xA5u thanh \xC4\x91i\xE1\xBB\x87u v\xC3\xA0 d\xE1\xBA\xA5u "
       "ph\xE1\xBB\xA5.",
       Readable},
      {"Greek prose",
       "\xCE\x97 \xCE\xB3\xCE\xBB\xCF\x8E\xCF\x83\xCF\x83\xCE\xB1 \xCE\xBC\xCE\xBF\xCF\x85 "
       "\xCE\xAD\xCE\xB4\xCF\x89\xCF\x83\xCE\xB1\xCE\xBD \xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9"
       "\xCE\xBA\xCE\xAE, \xCF\x84\xCE\xBF \xCF\x83\xCF\x80\xCE\xAF\xCF\x84\xCE\xB9 "
       "\xCF\x86\xCF\x84\xCF\x89\xCF\x87\xCE\xB9\xCE\xBA\xCF\x8C \xCF\x83\xCF\x84\xCE\xB9\xCF\x82 "
       "\xCE\xB1\xCE\xBC\xCE\xBC\xCE\xBF\xCF\x85\xCE\xB4\xCE\xB9\xCE\xAD\xCF\x82 \xCF\x84\xCE\xBF\xCF\x85 "
       "\xCE\x9F\xCE\xBC\xCE\xAE\xCF\x81\xCE\xBF\xCF\x85.",
       Readable},
      {"Russian prose",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! \xD0\xAD\xD1\x82\xD0\xBE "
       "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0 "
       "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82"
       "\xD0\xB0 \xD0\xBD\xD0\xB0 \xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xBE\xD0\xBC "
       "\xD1\x8F\xD0\xB7\xD1"
       "\x8B\xD0\xBA\xD0\xB5, \xD1\x81 \xD1\x80\xD0\xB0\xD0\xB7\xD0\xBD\xD1\x8B\xD0\xBC\xD0\xB8 "
       "\xD0\xB1\xD1\x83"
       "\xD0\xBA\xD0\xB2\xD0\xB0\xD0\xBC\xD0\xB8 \xD0\xB8 "
       "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xBC\xD0"
       "\xB8.",
       Readable},
      {"Chinese",
       std::string(40, ' ') + "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE7\x9A\x84"
                              "\xE4\xBE\x8B\xE5\xAD\x90\xEF\xBC\x8C\xE6\xB2\xA1\xE6\x9C\x89"
                              "\xE7\xA9\xBA\xE6\xA0\xBC\xE3\x80\x82\xE4\xB8\xAD\xE6\x96\x87"
                              "\xE6\x96\x87\xE6\x9C\xAC\xE7\x9A\x84\xE4\xBE\x8B\xE5\xAD\x90"
                              "\xEF\xBC\x8C\xE6\xB2\xA1\xE6\x9C\x89\xE7\xA9\xBA\xE6\xA0\xBC"
                              "\xE3\x80\x82\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC",
       Readable},
      {"Japanese",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99"
       "\xE3\x80\x82\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA\xE3\x80\x81\xE3\x82\xAB\xE3\x82\xBF"
       "\xE3\x82\xAB\xE3\x83\x8A\xE3\x80\x81\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8C\xE6\xB7\xB7\xE3\x81\x96"
       "\xE3\x81\xA3\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xEF\xBC\xA1\xEF\xBC\xA2"
       "\xEF\xBC\xA3\xE3\x81\xA8\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xE3\x82\x82\xE5\x85\xA8\xE8\xA7\x92"
       "\xE3\x81\xA7\xE6\x9B\xB8\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82",
       Readable},
      {"a program listing",
       "void TStreamScanner::SetPattern(const std::u16string& Pattern) {\n  if (Pattern.size() > "
       "static_cast<size_t>(kMaxScanPatternLength))\n    throw EStreamScanner(\"Search pattern is too "
       "long\");\n"
       "  if (Pattern == Pattern_) return;\n  Pattern_ = Pattern;\n  Changed_ = true;\n}\n"
       "int main(int argc, char **argv) { int c, nl = 0, nw = 0; while ((c = getchar()) != EOF) ++nl; }\n",
       Readable},
      {"a shell and Perl listing",
       "for f in *.ps; do gs -q -sDEVICE=txtwrite -o \"${f%.ps}.txt\" \"$f\" || echo \"$f\" >&2; done\n"
       "s/^\\s*([A-Za-z_]\\w*)\\s*=\\s*(.*?)\\s*$/$1 => $2/; $h{$1} //= []; push @{$h{$1}}, $2;\n"
       "[[ -n ${x:-} ]] && x=$((x+1)); printf '%s\\n' \"${a[@]}\" | sort -u | tr -d '\\r';\n",
       Readable},
      {"names in camel case",
       "ForwardX11Timeout\nGSSAPIAuthentication\nGSSAPIDelegateCredentials\nHostbasedAcceptedAlgorithms\n"
       "KbdInteractiveAuthentication\nNoHostAuthenticationForLocalhost\nPubkeyAcceptedAlgorithms\n",
       Readable},
      {"references of a manual page",
       "awk(1), cmp(1), diff(1), find(1), perl(1), sed(1), sort(1), xargs(1), read(2), pcre2(3), "
       "pcre2syntax(3), pcre2pattern(3), terminfo(5), glob(7), regex(7), --color[=WHEN], --block-size=SIZE",
       Readable},
      {"a table of numbers",
       "2024-01-01   1,234.56   12%\n2024-02-01   2,345.67   15%\n2024-03-01   3,456.78   18%\n"
       "Total        7,036.01   45%\n",
       Readable},
      {"a tick", "\xE2\x9C\x94 Done: the report was sent to the board on time and everyone agreed.",
       Readable},
      {"URLs",
       "https://www.example.org/docs/index.html\nhttp://ftp.debian.org/debian/pool/main/g/ghostscript/\n"
       "https://github.com/acme/widget/issues/1234?utm_source=feed&utm_medium=rss#comment-998877\n"
       "https://de.wikipedia.org/wiki/Stra%C3%9Fe\nmailto:info@example.com\n"
       "ftp://ftp.gnu.org/gnu/grep/grep-3.11.tar.xz\nhttps://maps.example.com/?q=52.5200,13.4050&z=14\n",
       Readable},
      {"a key in base64",
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n"
       "pU3KGCUwux1tEyze1iN7LtkeP3IfyxlxF0SU1kk8nVw0YL4xIB5p/tqg7ui5mX9c\n"
       "fCmZ/a/lkyU81lSvTfrXFCegrrP+6SMvivIhH57kkcWxC+y1Vjv8Hm+TQn7LyP4p\n"
       "VeXNjkbcjtS3wnZNKlpNdncG+F2GkAJK1r2jQBvpyMvMyTX2zR9hImrhUziuGjQA\n"
       "TTO6DSRqwEyBsbryPjv57vX3nytJNK+H9VILablLDZguhbtVtnKocmN6zXRm/LYO\n"
       "Do/xhGOw5LK6KXA0dPBkrGj3APWwKz3GZvRb3qosyu3NK1FXQQ5N7krys09DCgc0\n"
       "R95jbA6AbJV7poTWQx+16tdCTQnhXQJMWEjyPR+m9zYdf2GNFTLnDiDipmaN5/R+\n"
       "hGflRtU+yOKhJXvb\n=jNOE\n-----END PGP PUBLIC KEY BLOCK-----\n",
       Readable},
      {"a hex dump",
       "00000000: 7f45 4c46 0201 0100 0000 0000 0000 0000  .ELF............\n"
       "00000010: 0300 3e00 0100 0000 d061 0000 0000 0000  ..>......a......\n"
       "00000020: 4000 0000 0000 0000 7047 0200 0000 0000  @.......pG......\n"
       "00000030: 0000 0000 4000 3800 0d00 4000 1f00 1e00  ....@.8...@.....\n"
       "00000040: 0600 0000 0400 0000 4000 0000 0000 0000  ........@.......\n",
       Readable},
      {"part numbers",
       "Part no.         Description            Qty\nXKCD-9921-BZ     M3x12 DIN 912 A2       100\n"
       "TPS7A4701RGWR    LDO 1A VQFN-20         5\nSN74HC595N       8-bit shift reg.       20\n"
       "GRM188R71H104KA  100nF X7R 0603         250\nRC0603FR-0710KL  10k 1% 0603            250\n",
       Readable},
      {"an alphabet before the text",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ\nabcdefghijklmnopqrstuvwxyz\n0123456789 !\"#$%&'()*+,-./\n"
       "The quick brown fox jumps over the lazy dog.",
       Readable},
      {"a character set in code order", CharacterTable(), Readable},
      {"a chart of Latin-1 in code order", Latin1Chart(" "), Readable},
      {"a chart of Latin-1 in code order, the blanks lost", Latin1Chart(""), Readable},
      {"words in random case",
       "sAlEs RoSe iN tHe NoRtH wHiLe ThE sOuTh HeLd StEaDy ThRoUgH tHe WiNtEr MoNtHs. tHiS rEpOrT cOvErS "
       "tHe SeCoNd QuArTeR aNd ThE oUtLoOk FoR tHe ReSt Of ThE yEaR.",
       Readable},
      {"Braille",
       "\xE2\xA0\x93\xE2\xA0\x91\xE2\xA0\x87\xE2\xA0\x87\xE2\xA0\x95 \xE2\xA0\xBA\xE2\xA0\x95"
       "\xE2\xA0\x97\xE2\xA0\x87\xE2\xA0\x99 \xE2\xA0\x9E\xE2\xA0\x93\xE2\xA0\x91 \xE2\xA0\x84"
       "\xE2\xA0\x89\xE2\xA0\x95\xE2\xA0\x8D\xE2\xA0\x8F\xE2\xA0\xA5\xE2\xA0\x9E\xE2\xA0\x91"
       "\xE2\xA0\x97 \xE2\xA0\x81\xE2\xA0\x9D\xE2\xA0\x99 \xE2\xA0\x9E\xE2\xA0\x93\xE2\xA0\x91 "
       "\xE2\xA0\x8F\xE2\xA0\x81\xE2\xA0\x9B\xE2\xA0\x91 \xE2\xA0\x81\xE2\xA0\x97\xE2\xA0\x91 "
       "\xE2\xA0\x9E\xE2\xA0\x91\xE2\xA0\xAD\xE2\xA0\x9E",
       Readable},
      {"a drawing of boxes",
       "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\xAC\xE2\x94\x80\xE2\x94\x90\n\xE2\x94\x82 \xE2\x94\x82 "
       "\xE2\x94\x82\n\xE2\x94\x9C\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\xE2\x94\xA4\n\xE2\x94\x82 "
       "\xE2\x94\x82 \xE2\x94\x82\n\xE2\x94\x94\xE2\x94\x80\xE2\x94\xB4\xE2\x94\x80\xE2\x94\x98"
       "\n\xE2\x94\x8C\xE2\x94\xAC\xE2\x94\x90\xE2\x94\x94\xE2\x94\xB4\xE2\x94\x98\xE2\x94\x9C"
       "\xE2\x94\xBC\xE2\x94\xA4\xE2\x95\x94\xE2\x95\x97\xE2\x95\x9A\xE2\x95\x9D\xE2\x95\x90"
       "\xE2\x95\x91\xE2\x95\xA0\xE2\x95\xA3\xE2\x95\xA6\xE2\x95\xA9\xE2\x95\xAC",
       Readable},
      {"emoji",
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x83\xF0\x9F\x98\x84\xF0\x9F\x98\x81 \xF0\x9F\x8E\x89"
       "\xF0\x9F\x8E\x82\xF0\x9F\x8E\x81 \xF0\x9F\x8C\x9E\xF0\x9F\x8C\x88\xF0\x9F\x8C\x8A"
       "\xF0\x9F\x90\xB1\xF0\x9F\x90\xB6 \xF0\x9F\x8D\x8E\xF0\x9F\x8D\x8C\xF0\x9F\x8D\x87"
       "\xF0\x9F\x8D\x93\xF0\x9F\x8D\x92 \xF0\x9F\x9A\x97\xF0\x9F\x9A\x95\xF0\x9F\x9A\x99"
       "\xF0\x9F\x9A\x8C\xF0\x9F\x9A\x8E \xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x91\x8D\xF0\x9F\x91"
       "\x8F\xF0\x9F\x99\x8C",
       Readable},
      {"numbered lines", CountedLines("Line ", 1, 59, 3), Readable},
      {"bin numbers", CountedLines("Bin A", 1, 49, 3), Readable},
      {"a grid of cells", CellGrid('J', 10, 29), Readable},
      {"a short word", "xkcd", Readable},
      {"a short page of consonants", "Strc prst", Readable},
      {"a short URL", "https://x.io/a?b=c", Readable},
      {"a short number", "ISBN 978-3-16-148410-0", Readable},
      {"a list of hotels rated in dingbat stars", HotelList(false), Readable},
      {"ratings in full and empty dingbat stars", HotelList(true), Readable},
      {"ratings in full, half and empty dingbat stars",
       "Hotel Adler, Zurich " + Repeated(0x272D, 3) + Utf8(0x272C) + Utf8(0x2729) + "\nPark Inn, Berlin " +
           Repeated(0x272D, 2) + Utf8(0x272C) + Repeated(0x2729, 2) + "\nPension Maria, Hallstatt " +
           Repeated(0x272D, 4) + Utf8(0x272C) + "\nSeehof, Zell am See " + Utf8(0x272D) + Utf8(0x272C) +
           Repeated(0x2729, 3) + "\n",
       Readable},
      {"prose between ornamental rules of dingbats",
       Repeated(0x2766, 30) + "\n\n" + Prose + "\n\n" + Utf8(0x273F) + Utf8(0x2740) + Utf8(0x273F) +
           Utf8(0x2740) + Utf8(0x273F) + Utf8(0x2740) + Utf8(0x273F) + Utf8(0x2740) + Utf8(0x273F) +
           Utf8(0x2740) + "\n",
       Readable},
      {"marks of the dingbat font beside text",
       Utf8(0x260E) + " +49 30 1234567  " + Utf8(0x2709) + " info@example.com  " + Utf8(0x2708) +
           " Berlin\n" + Utf8(0x2460) + Utf8(0x2461) + Utf8(0x2462) + " steps, " + Repeated(0x2605, 3) +
           " rated, " + Repeated(0x25CF, 4) + Utf8(0x25A0) + " filled, " + Utf8(0x2192) + " next, " +
           Utf8(0x2660) + Utf8(0x2665) + Utf8(0x2666) + Utf8(0x2663) + " suits, " + Repeated(0x2714, 3) +
           " done\n" + Prose,
       Readable},
      {"signal bars that climb beside names",
       MarkedRows({"Berlin", "Munich", "Zurich", "Innsbruck", "Salzburg", "Hallstatt", "Graz"},
                  {U"\u2758\u2759\u275A", U"\u2758\u2759", U"\u2758\u2759\u275A", U"\u2758"}, 1),
       Readable},
      {"results in ticks, crosses and circles, a column",
       "Test results, Monday to Friday\n" +
           MarkedRows({"parser", "scanner", "archive reader", "converter", "viewer", "installer"},
                      {U"\u2714\u2718\u2714\u2714\u274D", U"\u2718\u274D\u2714\u2718\u2718",
                       U"\u274D\u2714\u2718\u274D\u2714"},
                      1),
       Readable},
      {"results in ticks, crosses and circles, three columns",
       "Build status: linux, macos, windows\n" +
           MarkedRows({"parser", "scanner", "archive reader", "converter", "viewer", "installer"},
                      {U"\u2714\u2718\u274D", U"\u2718\u274D\u2714\u2714", U"\u274D\u2714\u2718\u2718"}, 3),
       Readable},
      {"icons before a word, a row each",
       MarkedRows({"Phone", "Mail", "Travel", "Notes", "Cut out"},
                  {U"\u2706\u2709\u2708", U"\u270E\u2702\u2712", U"\u2744\u2733\u2734"}, 1) +
           Prose,
       Readable},
      {"centred ornaments between paragraphs",
       Utf8Of(U"\u2737\u272B\u273F\u272B\u2737") + "\n" + Prose + "\n" +
           Utf8Of(U"\u272A\u272D\u273E\u272D\u272A") + "\n" + Prose + "\n" +
           Utf8Of(U"\u2723\u2725\u2732\u2732\u2725\u2723") + "\n",
       Readable},
      {"a greeting card of ornaments, each on a line of its own",
       Utf8Of(U"\u2737\u272B\u273F\n\u2724\u2730\u2739\u2723\n\u2751\u2747\u2729\n") +
           "Happy Birthday, Anna!\nAll the best for the year to come.\n" +
           Utf8Of(U"\u2731\u2749\u273E\n\u2756\u2735\u2726\u2744\n"),
       Readable},
      {"a list with bullets of a symbol font in private use",
       "Shopping list\n" + BulletList(0xF0B7, kGroceries, ""), Readable},
      {"a list with two levels of private-use bullets",
       BulletList(0xF0B7, {"Kitchen", "Garden", "Garage"}, "") + BulletList(0xF0A7, kGroceries, ""),
       Readable},
      {"ticks and crosses of a symbol font in private use, in columns",
       "Item       Basic  Pro\n" +
           MarkedRows(kGroceries, {U"\uF0FC", U"\uF0FB", U"\uF0FC", U"\uF0FC", U"\uF0FB"}, 2),
       Readable},
      {"ratings in the stars of a symbol font in private use",
       MarkedRows(kGroceries, {U"\uF0AB\uF0AB\uF0AB", U"\uF0AB\uF0AB\uF0AB\uF0AB\uF0AB", U"\uF0AB"}, 1),
       Readable},
      {"a telephone keypad legend",
       "2 ABC  3 DEF  4 GHI  5 JKL  6 MNO  7 PQRS  8 TUV  9 WXYZ  0 OPER  * TONE  # ENTER", Readable},
      {"a German keypad legend, groups ending in umlauts",
       "1   2 abc\xC3\xA4  3 def  4 ghi  5 jkl  6 mno\xC3\xB6  7 pqrs\xC3\x9F  8 tuv\xC3\xBC  9 wxyz  0\n",
       Readable},
      {"a French keypad legend, groups ending in accented letters",
       "2 abc\xC3\xA0\xC3\xA2\xC3\xA7  3 def\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB  4 ghi\xC3\xAE\xC3\xAF  5 jkl  "
       "6 mno\xC3\xB4  7 pqrs  8 tuv\xC3\xB9\xC3\xBB\xC3\xBC  9 wxyz\n",
       Readable},
      {"a Russian keypad legend",
       "2 " +
           Utf8Of(U"\u0430\u0431\u0432\u0433  3 \u0434\u0435\u0451\u0436\u0437  4 \u0438\u0439\u043A\u043B  "
                  U"5 \u043C\u043D\u043E\u043F  6 \u0440\u0441\u0442\u0443  7 \u0444\u0445\u0446\u0447  "
                  U"8 \u0448\u0449\u044A\u044B  9 \u044C\u044D\u044E\u044F"),
       Readable},
      {"a keypad legend a line each",
       "2\nabc\n3\ndef\n4\nghi\n5\njkl\n6\nmno\n7\npqrs\n8\ntuv\n9\nwxyz\n0\nspace", Readable},
      {"a letter drill", "abc def ghi jkl mno pqr stu vwx yz\nABC DEF GHI JKL MNO PQR STU VWX YZ\n",
       Readable},
      {"a typing drill of letters in threes",
       "aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll\nddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo\n"
       "iii jjj kkk lll mmm nnn ooo ppp qqq rrr sss ttt\nnnn ooo ppp qqq rrr sss ttt uuu vvv www xxx yyy\n",
       Readable},
      {"a drill of neighbouring letters",
       "aba bcb cdc ded efe fgf ghg hih iji jkj klk lml mnm non opo pqp qrq rsr sts tut uvu vwv wxw xyx yzy\n"
       "abab bcbc cdcd dede efef fgfg ghgh hihi ijij jkjk klkl lmlm mnmn nono opop pqpq qrqr\n",
       Readable},
      {"a typing drill in capitals",
       "FFF JJJ FJF JFJ FFJ JJF DDD KKK DKD KDK DDK KKD\nSSS LLL SLS LSL SSL LLS FJDK KDJF DKFJ JFKD\n",
       Readable},
      {"Roman numerals", RomanNumerals(40, 89), Readable},
      {"letters in groups with stops", "a.b.c. d.e.f. g.h.i. j.k.l. m.n.o. p.q.r. s.t.u. v.w.x. y.z.",
       Readable},
      {"a list of abbreviations that counts up", "ABC ABD ABE ABF ABG ABH ABI ABJ ABK ABL ABM ABN ABO ABP",
       Readable},
      {"names of variables in alphabet groups",
       "abc = a + b + c; def = d + e + f; ghi = g + h + i; jkl = j + k + l; mno = m + n + o", Readable},
      {"an alphabet named between quotes", QuotedAlphabet(), Readable},
      {"a licence in capitals",
       "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT "
       "NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND "
       "NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS BE LIABLE FOR ANY CLAIM.",
       Readable},
      {"a telegram in capitals",
       "ARRIVE TUESDAY 1ST STOP MEET ME AT THE PIER (NORTH END) STOP 2ND TRAIN LEFT WITHOUT ME STOP WIRE "
       "MONEY TO THE POST OFFICE STOP 3RD TIME LUCKY STOP LOVE TO ALL STOP",
       Readable},
      {"prose in capitals",
       "THE COMMITTEE MET ON TUESDAY TO DISCUSS THE BUDGET FOR NEXT YEAR. MEMBERS "
       "AGREED THAT THE LIBRARY SHOULD STAY OPEN ON SATURDAYS.",
       Readable},
      {"German capitals",
       "STRASSENBAU IN M\xC3\x9C"
       "NCHEN: \xC3\x84NDERUNGEN F\xC3\x9CR DIE ANWOHNER AB M\xC3\x84RZ 2025. "
       "DIE STADT ERNEUERT DIE LEITUNGEN IN DER LUDWIGSTRASSE UND DER AMALIENSTRASSE.",
       Readable},
      {"Russian capitals",
       Utf8Of(U"\u0412\u041D\u0418\u041C\u0410\u041D\u0418\u0415! \u0421 1 \u041C\u0410\u0420\u0422\u0410 "
              U"\u0418\u0417\u041C\u0415\u041D\u042F\u0415\u0422\u0421\u042F "
              U"\u0420\u0410\u0421\u041F\u0418\u0421\u0410\u041D\u0418\u0415 "
              U"\u0414\u0412\u0418\u0416\u0415\u041D\u0418\u042F \u041F\u041E\u0415\u0417\u0414\u041E\u0412 "
              U"\u041D\u0410 \u0412\u0421\u0415\u0425 \u041D\u0410\u041F\u0420\u0410\u0412\u041B\u0415"
              U"\u041D\u0418\u042F\u0425."),
       Readable},
      {"acronyms",
       "NASA ESA JAXA CNES DLR ISRO CNSA UKSA CSA ASI KARI\nHTTP HTTPS FTP SMTP IMAP POP3 DNS DHCP TCP "
       "UDP IP ICMP ARP NTP SSH TLS\n",
       Readable},
      {"sums to work out",
       "12+7=19  15-8=7  6*7=42  81/9=9  3+4=7  14-6=8  5*8=40  72/8=9  9+6=15  13-7=6  4*9=36  56/7=8\n"
       "11+8=19  17-9=8  7*6=42  64/8=8  2+9=11  16-7=9  8*3=24  45/5=9  5+7=12  18-9=9  9*9=81  49/7=7\n",
       Readable},
      {"a table of prices and dates in frames",
       "+------------+---------+--------+\n| 01/02/2025 | $1,234  | 12.5%  "
       "|\n+------------+---------+--------+\n"
       "| 2025-03-04 | ($2,345) | -3.4% |\n+------------+---------+--------+\n| 12:30 | 1,000,000 | 0.25 |\n",
       Readable},

      {"control characters", "\x01\x02\x03\x04\x05, \x06\x02\x01!\n\x07\x08.", Unreadable},
      {"glyph numbers from 1", GlyphNumbers(Prose, 1, false), Unreadable},
      {"C1 controls (codes past 127)", GlyphNumbers(Prose, 0x80, true), Unreadable},
      {"printable codes, blanks numbered too", GlyphNumbers(Prose, 0x21, false), Unreadable},
      {"printable codes", GlyphNumbers(Prose, 0x21, true), Unreadable},
      {"capitals and lower letters", GlyphNumbers(Prose, 0x41, true), Unreadable},
      {"Latin-1 letters", GlyphNumbers(Prose, 0xC0, true), Unreadable},
      {"Latin-1 symbols and letters", GlyphNumbers(Prose, 0xA0, true), Unreadable},
      {"dingbats", GlyphNumbers(Prose, 0x2701, true), Unreadable},
      {"text set in the dingbat font, a word a line",
       [&Prose] {
         std::string Words = GlyphNumbers(Prose.substr(0, 60), 0x2701, true);
         for (size_t At = 0; (At = Words.find(' ', At)) != std::string::npos;) Words[At] = '\n';
         return Words;
       }(),
       Unreadable},
      {"small letters in code order", GlyphNumbers(Prose, 0x61, true), Unreadable},
      {"TrueType glyph numbers, the blanks glyph 3", TrueTypeGlyphs(Prose, false), Unreadable},
      {"private use", GlyphNumbers(Prose, 0xE000, true), Unreadable},
      {"a short page of controls", "\x01\x02\x03\xC3\xA4\xE2\x82\xAC", Unreadable},
      {"glyph numbers from 33 of a manual page's heading",
       GlyphNumbers("LS(1)                User Commands                LS(1)\nNAME\n       ls - list "
                    "directory contents",
                    0x21, true),
       Unreadable},
      {"glyph numbers from 33 of a manual page's heading, blanks numbered too",
       GlyphNumbers(
           "ALTER CONVERSION(7)          PostgreSQL 15.18 Documentation   ALTER CONVERSION(7)\nNAME\n"
           "ALTER_CONVERSION - change the definition of a conversion",
           0x21, false),
       Unreadable},
      {"a title in the dingbat font's glyphs a1, a2, ... in order of first use",
       InDingbatGlyphNames("Quarterly report of the north"), Unreadable},
      {"a title of nine glyphs a1, a2, ... of the dingbat font", InDingbatGlyphNames("Sales report"),
       Unreadable},
      {"prose in the dingbat font's glyphs a1, a2, ... in order of first use", InDingbatGlyphNames(Prose),
       Unreadable},
      {"a line of glyph numbers in small letters over more of them",
       GlyphNumbers("The cat sat on the mat with a hat.\n" + Prose, 0x61, true), Unreadable},

      {"text with some control characters", Prose + " \x01\x02 \x03\x01\x02 \x04\x05\x01", Doubtful},
      {"ratings in a dingbat font that lost its glyph names",
       "Hotels of the region\nHotel Adler, Bahnhofstrasse 3, Zurich  \x01\x01\x01\x01\x01\n"
       "Park Inn, Alexanderplatz 7, Berlin  \x01\x01\x01\x01\x02\nPension Maria, Dorfweg 12, Hallstatt  "
       "\x01\x01\x01\x02\x02\nGrand Hotel Europa, Marktplatz 1  \x03\x03\x03\x03\x03\n",
       Doubtful},
      {"ornamental rules in a font that lost its glyph names",
       std::string(28, '\x01') + "\n" + Prose + "\n\x02\x03\x02\x03\x02\x03\x02\x03\x02\x03\x02\x03\n",
       Doubtful},
      {"a short page with a control character", "Page \x01\x02 of 4", Doubtful},
      {"TrueType glyph numbers between blanks", TrueTypeGlyphs(Prose, true), Doubtful},
      {"TrueType glyph numbers of text without capitals",
       TrueTypeGlyphs(
           "the committee met on tuesday to discuss the budget for next year and the new roof of the "
           "library which the members agreed should be mended before the winter",
           true),
       Doubtful},
      {"TrueType glyph numbers of names with underscores",
       TrueTypeGlyphs("The pam_unix module checks the password of the user against the shadow file and the "
                      "pam_env module sets up the environment of the session before the shell starts",
                      true),
       Doubtful},
      {"TrueType glyph numbers without punctuation",
       TrueTypeGlyphs(
           "The committee met on Tuesday to discuss the budget for next year and the new roof of the "
           "library",
           true),
       Doubtful},
      // Lines of plain words keep their page, whatever else it holds: it is named.
      {"two paragraphs and one in private-use glyph numbers",
       Prose + "\n" + Prose + "\n" + GlyphNumbers(Prose, 0xE000, true), Doubtful},
      {"a paragraph set in the dingbat font between prose",
       Prose + "\n" + InDingbatFont(Prose) + "\n" + Prose, Doubtful},
      {"prose and private-use glyph numbers line by line, one-letter words among them",
       [&Prose] {
         const std::string Garbage =
             GlyphNumbers("I saw a cat and a dog, a bird and a fish in a tree.", 0xE000, true);
         std::string Page;
         for (int Line = 0; Line < 4; ++Line) Page += Prose.substr(0, 80) + "\n" + Garbage + "\n";
         return Page;
       }(),
       Doubtful},
      {"two paragraphs and one in C1 controls", Prose + "\n" + Prose + "\n" + GlyphNumbers(Prose, 0x80, true),
       Doubtful},
      {"a program in a language of symbols under a title", SymbolProgram("A small program that says hello"),
       Doubtful},
      {"a program in a language of symbols above a footer",
       SymbolProgram("") + "Send your answers to the club.\n", Doubtful},
      {"a picture riddle in dingbats under a title and above a footer", PictureRiddle(true), Doubtful},
      {"a program in a language of symbols under a one-word title", SymbolProgram("Brainfuck"), Doubtful},
      {"a program in a language of symbols under a title in capitals", SymbolProgram("HELLO WORLD"),
       Doubtful},
      {"a picture riddle under a one-word title", "Rebus\n" + PictureRiddle(false), Doubtful},
      // Symbols and dingbats hold no letters a search could miss: their pages are kept, named, with any
      // word beside them or none.
      {"a program in a language of symbols alone", SymbolProgram(""), Doubtful},
      {"a program in a language of symbols under one word in capitals", SymbolProgram("BRAINFUCK"), Doubtful},
      {"a program in a language of symbols under a title of glyph numbers", SymbolProgram("7+( &200,77(("),
       Doubtful},
      {"a cipher of symbols", Cipher(), Doubtful},
      {"a picture riddle in dingbats alone", PictureRiddle(false), Doubtful},
      {"rows of dingbats above a footer", PictureRiddle(false) + "\n                PAGE 3\n", Doubtful},
      {"a picture riddle whose first row holds a word", "1. Rebus " + PictureRiddle(false), Doubtful},
      {"text set in the dingbat font", InDingbatFont(Prose), Doubtful},
      {"a page of mathematics",
       Utf8Of(U"\u2200x\u2208\u211D: x\u00B2 \u2265 0 \u21D2 \u2211 x\u00B2 \u2265 0;  "
              U"\u222B e^(\u2212x\u00B2) dx = \u221A\u03C0/2;  \u2207\u00D7E = \u2212\u2202B/\u2202t\n"
              U"A \u222A B \u2286 C \u2229 D;  \u00AC(p \u2227 q) \u21D4 \u00ACp \u2228 \u00ACq;  "
              U"|x \u2212 a| < \u03B4 \u21D2 |f(x) \u2212 f(a)| < \u03B5\n"),
       Readable},
      {"a table of mathematical symbols",
       Utf8Of(U"\u00B1 \u00D7 \u00F7 \u2264 \u2265 \u2260 \u2248 \u2261 \u221E \u221D \u2202 \u2207 "
              U"\u2211 \u220F \u222B \u221A\n\u2208 \u2209 \u2282 \u2283 \u2286 \u2287 \u222A \u2229 "
              U"\u2227 \u2228 \u00AC \u21D2 \u21D4 \u2200 \u2203 \u2205\n\u2135 \u2118 \u2111 \u211C "
              U"\u2295 \u2297 \u2329 \u232A \u2234 \u22A5 \u22C5 \u2032 \u2033 \u00B0 \u2022 \u2026\n"),
       Readable},
      {"symbols of a symbol font side by side",
       "<=>+-*/%^&|~!?@#$ []{}() <>=+-*/ %^&|~!?@#$\n+-*/%^&|~!?@#$<=> (){}[] +-*/<=>%^&|~!?@#$\n", Doubtful},
      {"a title over private-use glyph numbers",
       "Quarterly report of the north\n" + GlyphNumbers(Prose, 0xE000, true), Doubtful},
      {"a picture riddle under a Russian title",
       Utf8Of(U"\u0417\u0430\u0433\u0430\u0434\u043A\u0438 \u0432 \u043A\u0430\u0440\u0442\u0438\u043D"
              U"\u043A\u0430\u0445\n") +
           PictureRiddle(false),
       Doubtful},
      {"a picture riddle under a Chinese title",
       Utf8Of(U"\u770B\u56FE \u731C\u8C1C\n") + PictureRiddle(false), Doubtful},
      {"a title over glyph numbers from 33", "Minutes of the meeting\n" + GlyphNumbers(Prose, 0x21, true),
       Doubtful},
      {"TrueType glyph numbers of text in capitals", TrueTypeGlyphs(kCapitals, true), Doubtful},
      {"TrueType glyph numbers of text in capitals, without punctuation",
       TrueTypeGlyphs("THE COMMITTEE MET ON TUESDAY TO DISCUSS THE BUDGET FOR NEXT YEAR MEMBERS AGREED THAT "
                      "THE LIBRARY SHOULD STAY OPEN ON SATURDAYS",
                      true),
       Doubtful},
      {"TrueType glyph numbers of a short line in capitals",
       TrueTypeGlyphs("JUST A FEW WORDS IN CAPITALS HERE AND THERE ON THIS PAGE OF TEXT", true), Doubtful},
  };
  for (const auto& C : Cases) EXPECT_EQ(JudgePage(C.Text), C.Verdict) << C.What << ": " << C.Text;
}

// A formula sheet as the interpreter gives it: the pieces of tall parentheses, brackets, braces, integrals
// and roots come from the symbol font as private-use characters (U+F8E5 to U+F8FE), beside one-word
// headings and letters of one or two characters.
std::string FormulaSheet() {
  return Utf8Of(
      U"Formulas\n1. Matrices\nA=\uF8EBa b\uF8F6\n\uF8ED c   d\uF8F8\n\uF8EE1 0 0\uF8F9\n"
      U"B = \uF8EF0     1   0\uF8FA\n\uF8EF0 0 1\uF8FA\n\uF8F0           \uF8FB\n2. Cases\n\uF8F1x\n"
      U"f (x) = \uF8F4\u2212x\n\uF8F2\n\uF8F40\n\uF8F3\n3. Integrals\n\u221E             \u03C0\n"
      U"\u222B e\u2212x2dx = \u221A\uF8E5 \uF8E5\n0             2\n2          b2\na +              e2\n"
      U"c2 + d2 +    2\n\u221A\uF8E5 \uF8E5     \uF8E5\uF8E5 f\n\uF8EB a \uF8F6 \uF8F4 x \uF8F4\n"
      U"\uF8EC b \uF8F7 \uF8F4 y \uF8F4\n\uF8EC c \uF8F7 \uF8F4 z \uF8F4\n"
      U"\uF8ED d \uF8F8 \uF8F4     \uF8F4\n");
}

// Matrices whose tall parentheses, brackets and braces stand right beside their entries, a row a line:
// each row brings in the next piece (upper hook, extension, lower hook).
std::string MatricesBesidePieces() {
  const char32_t Pieces[][2] = {{0xF8EB, 0xF8F6}, {0xF8EC, 0xF8F7}, {0xF8ED, 0xF8F8},
                                {0xF8EE, 0xF8F9}, {0xF8EF, 0xF8FA}, {0xF8F0, 0xF8FB},
                                {0xF8F1, 0xF8FC}, {0xF8F2, 0xF8FD}, {0xF8F3, 0xF8FE}};
  std::string Out = "Matrices\n";
  for (size_t Row = 0; Row < std::size(Pieces); ++Row)
    Out += Utf8(Pieces[Row][0]) + "x" + std::to_string(Row) + " y" + std::to_string(Row) +
           Utf8(Pieces[Row][1]) + "\n";
  return Out;
}

// The pieces of the symbol font that the interpreter gives in private use, in the font's code order.
std::u32string SymbolFontPieces() {
  std::u32string Pieces = U"\uF8E5\uF8E6\uF8E7\uF6DA\uF6D9\uF6DB\uF8E8\uF8E9\uF8EA";
  for (char32_t C = 0xF8EB; C <= 0xF8FE; ++C) Pieces += C;
  return Pieces;
}

// A page of mathematics is kept whatever pieces of the symbol font it is set with: they are symbols of a
// font that names its glyphs, not glyph numbers. Glyph numbers in private use are still left out.
TEST(Readability, PiecesOfTheSymbolFontAreSymbols) {
  using enum TPageReadability;
  const struct {
    const char* What;
    std::string Text;
    TPageReadability Verdict;
  } Cases[] = {
      {"a formula sheet under one-word headings", FormulaSheet(), Readable},
      {"matrices beside the pieces of their brackets", MatricesBesidePieces(), Readable},
      {"the pieces in code order under one word", "Symbol\n" + Utf8Of(SymbolFontPieces()) + "\n", Readable},
      {"the pieces in code order alone, between blanks",
       [] {
         std::string Out;
         for (const char32_t C : SymbolFontPieces()) Out += Utf8(C) + " ";
         return Out;
       }(),
       Readable},
      {"a formula on a page of prose", std::string(kProse) + "\n" + MatricesBesidePieces() + kProse,
       Readable},
      {"trademark, registered and copyright signs of the symbol font after names",
       Utf8Of(U"Acme\uF8EA Widgets and Frobnicator\uF8E8 tools\n\uF8E9 2024 Acme Corporation\n"
              U"Acme\uF6DB, Frobnicator\uF6DA \uF6D9 2025\n"),
       Readable},
      {"glyph numbers in private use from U+F021, as a symbolic font's codes",
       GlyphNumbers(kProse, 0xF021, true), Unreadable},
      {"a title over glyph numbers in the private use of the symbol font's pieces",
       "Formulas\n" + GlyphNumbers(kProse, 0xF8C0, true), Unreadable},
  };
  for (const auto& C : Cases) EXPECT_EQ(JudgePage(C.Text), C.Verdict) << C.What << ": " << C.Text;
}

// The glyphs of the dingbat font in its code order, as the interpreter gives them.
std::u32string DingbatFontInCodeOrder() {
  std::u32string Glyphs;
  const std::map<char32_t, char32_t> Elsewhere = {
      {0x2705, 0x260E}, {0x270A, 0x261B}, {0x270B, 0x261E}, {0x2728, 0x2605}, {0x274C, 0x25CF},
      {0x274E, 0x25A0}, {0x2753, 0x25B2}, {0x2754, 0x25BC}, {0x2755, 0x25C6}, {0x2757, 0x25D7}};
  for (char32_t C = 0x2701; C <= 0x275E; ++C) Glyphs += Elsewhere.count(C) > 0 ? Elsewhere.at(C) : C;
  for (char32_t C = 0x2768; C <= 0x2775; ++C) Glyphs += C;
  for (char32_t C = 0x2761; C <= 0x2767; ++C) Glyphs += C;
  Glyphs += U"\u2663\u2666\u2665\u2660";
  for (char32_t C = 0x2460; C <= 0x2469; ++C) Glyphs += C;
  for (char32_t C = 0x2776; C <= 0x2794; ++C) Glyphs += C;
  Glyphs += U"\u2192\u2194\u2195";
  for (char32_t C = 0x2798; C <= 0x27AF; ++C) Glyphs += C;
  for (char32_t C = 0x27B1; C <= 0x27BE; ++C) Glyphs += C;
  return Glyphs;
}

// The glyphs of the symbol font in its code order, as the interpreter gives them.
constexpr char32_t kSymbolFontInCodeOrder[] =
    U"!\u2200#\u2203%&\u220B()\u2217+,\u2212./0123456789:;<=>?\u2245\u0391\u0392\u03A7\u2206\u0395\u03A6"
    U"\u0393\u0397\u0399\u03D1\u039A\u039B\u039C\u039D\u039F\u03A0\u0398\u03A1\u03A3\u03A4\u03A5\u03C2\u2126"
    U"\u039E\u03A8\u0396[\u2234]\u22A5_\uF8E5\u03B1\u03B2\u03C7\u03B4\u03B5\u03C6\u03B3\u03B7\u03B9\u03D5"
    U"\u03BA\u03BB\u00B5\u03BD\u03BF\u03C0\u03B8\u03C1\u03C3\u03C4\u03C5\u03D6\u03C9\u03BE\u03C8\u03B6{|}"
    U"\u223C\u20AC\u03D2\u2032\u2264\u2044\u221E\u0192\u2663\u2666\u2665\u2660\u2194\u2190\u2191\u2192\u2193"
    U"\u00B0\u00B1\u2033\u2265\u00D7\u221D\u2202\u2022\u00F7\u2260\u2261\u2248\u2026\uF8E6\uF8E7\u21B5\u2135"
    U"\u2111\u211C\u2118\u2297\u2295\u2205\u2229\u222A\u2283\u2287\u2284\u2282\u2286\u2208\u2209\u2220\u2207"
    U"\uF6DA\uF6D9\uF6DB\u220F\u221A\u22C5\u00AC\u2227\u2228\u21D4\u21D0\u21D1\u21D2\u21D3\u25CA\u2329\uF8E8"
    U"\uF8E9\uF8EA\u2211\uF8EB\uF8EC\uF8ED\uF8EE\uF8EF\uF8F0\uF8F1\uF8F2\uF8F3\uF8F4\u232A\u222B\u2320\uF8F5"
    U"\u2321\uF8F6\uF8F7\uF8F8\uF8F9\uF8FA\uF8FB\uF8FC\uF8FD\uF8FE";

// Glyphs in rows of PerRow, Between between them.
std::string InRows(const std::u32string& Glyphs, size_t PerRow, const std::string& Between) {
  std::string Out;
  for (size_t I = 0; I < Glyphs.size(); ++I)
    Out += Utf8(Glyphs[I]) + (I + 1 == Glyphs.size() || (I + 1) % PerRow == 0 ? "\n" : Between);
  return Out;
}

// Glyphs of a font in code order from "!" on, with the codes from DEL to the no-break space that the font
// leaves without a glyph, as a converter gives those codes of a chart of every code.
std::u32string WithEmptySlots(const std::u32string& Glyphs) {
  std::u32string Slots;
  for (char32_t C = 0x7F; C <= 0xA0; ++C) Slots += C;
  return Glyphs.substr(0, 0x7F - 0x21) + Slots + Glyphs.substr(0x7F - 0x21);
}

// Each character of Text a word of its own.
std::string SpacedOut(std::string_view Text) {
  std::string Out;
  for (const char C : Text) Out += std::string(1, C) + (C == '\n' ? "" : " ");
  return Out;
}

// A specimen of a symbol or dingbat font (every glyph once, in the font's code order or the order of its
// glyph names, under a one-word title or none) is kept: its glyphs are named, whatever their order; so is
// a chart of every code, whose codes without a glyph come out as control characters. Text in a font whose
// glyphs are named after their numbers in order of first use comes back to the glyphs it has used, and is
// still left out, a short heading too, and so is text whose glyph numbers are control characters, however
// spaced out.
TEST(Readability, SpecimensOfSymbolAndDingbatFontsAreKept) {
  const std::u32string Dingbats = DingbatFontInCodeOrder();
  const std::u32string Symbols(kSymbolFontInCodeOrder);
  const struct {
    const char* What;
    std::string Text;
    bool Kept;
  } Cases[] = {
      {"the dingbat font side by side under one word", "Dingbats\n" + InRows(Dingbats, 16, ""), true},
      {"the dingbat font side by side, no title", InRows(Dingbats, 16, ""), true},
      {"the dingbat font in long rows", "Ornaments\n" + InRows(Dingbats, 40, ""), true},
      {"the dingbat font between blanks", "Dingbats\n" + InRows(Dingbats, 16, " "), true},
      {"the dingbat font at two sizes",
       "Dingbats\n" + InRows(Dingbats, 16, "") + "\n" + InRows(Dingbats, 16, ""), true},
      {"a row of the dingbat font", "Dingbats\n" + InRows(Dingbats.substr(0, 16), 16, ""), true},
      {"the dingbat font in the order of its glyph names",
       "Dingbats\n" + InDingbatGlyphNames("ABCDEFGHIJKLMNOP\nQRSTUVWXYZabcdef\n"), true},
      {"the dingbat font with the code of each glyph",
       [&Dingbats] {
         std::string Out = "Dingbats\n";
         for (size_t I = 0; I < Dingbats.size(); ++I)
           Out += std::to_string(33 + I) + Utf8(Dingbats[I]) + ((I + 1) % 8 == 0 ? "\n" : "  ");
         return Out;
       }(),
       true},
      {"the symbol font side by side under one word", "Symbol\n" + InRows(Symbols, 16, ""), true},
      {"the symbol font side by side, no title", InRows(Symbols, 16, ""), true},
      {"the symbol font between blanks", "Symbol\n" + InRows(Symbols, 16, " "), true},
      {"a chart of every code of the symbol font", "Symbol\n" + InRows(WithEmptySlots(Symbols), 16, " "),
       true},
      {"a chart of every code of the dingbat font", "Dingbats\n" + InRows(WithEmptySlots(Dingbats), 16, " "),
       true},

      {"a heading in glyphs a1, a2, ... that comes back to none", InDingbatGlyphNames("Monthly figures"),
       false},
      {"a heading in glyphs a1, a2, ... that comes back to one", InDingbatGlyphNames("Stock exchange"),
       false},
      {"a manual page's heading in glyphs a1, a2, ... that comes back to one often",
       InDingbatGlyphNames("XYZ_KDF-SS(7SSL) CipherSSL XYZ_KDF-SS(7SSL)"), false},
      {"a manual page's heading in glyphs a1, a2, ... that comes back to a few",
       InDingbatGlyphNames("LJ4_FONT(5) File Formats Manual LJ4_FONT(5)"), false},
      {"a heading of different glyphs a1, a2, ... over prose in them",
       InDingbatGlyphNames("Big Fox Jumps\n" + std::string(kProse)), false},
      {"prose in the dingbat font's glyphs numbered from U+2701", GlyphNumbers(kProse, 0x2701, false), false},
      {"prose in glyphs numbered from DEL, spaced out", GlyphNumbers(SpacedOut(kProse), 0x7F, true), false},
      {"an alphabet in glyphs numbered from DEL, spaced out, over prose in them",
       GlyphNumbers(SpacedOut("ABCDEFGHIJKLMNOPQRSTUVWXYZ\n") + kProse, 0x7F, true), false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsReadablePage(C.Text), C.Kept) << C.What << ": " << C.Text;
}

// Whether Bytes is UTF-8 without NUL characters (what the converters write).
bool IsUtf8Text(const std::string& Bytes) {
  for (size_t I = 0; I < Bytes.size();) {
    const auto Lead = static_cast<unsigned char>(Bytes[I]);
    const size_t Length = Lead < 0x80         ? 1
                          : (Lead >> 5) == 6  ? 2
                          : (Lead >> 4) == 14 ? 3
                          : (Lead >> 3) == 30 ? 4
                                              : 0;
    if (Lead == 0 || Length == 0 || I + Length > Bytes.size()) return false;
    for (size_t J = 1; J < Length; ++J)
      if ((static_cast<unsigned char>(Bytes[I + J]) & 0xC0) != 0x80) return false;
    I += Length;
  }
  return true;
}

// Ordinary text of many kinds, the documents, help pages and sources of this program's own tree in pages
// of 60 lines, is never left out.
TEST(Readability, TheTextOfThisSourceTreeIsKept) {
  const std::filesystem::path Root = std::filesystem::path(SCRYLINE_TEST_DATA) / ".." / "..";
  int32_t Pages = 0;
  for (const char* Folder : {"app", "core", "search", "server", "viewer", "tests/server", "bench"}) {
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root / Folder)) {
      const std::string Ext = Entry.path().extension().string();
      if (!Entry.is_regular_file() || (Ext != ".md" && Ext != ".html" && Ext != ".cpp" && Ext != ".h"))
        continue;
      std::ifstream In(Entry.path(), std::ios::binary);
      const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
      if (!IsUtf8Text(Bytes)) continue;
      std::istringstream Lines(Bytes);
      for (std::string Line, Page; !Lines.eof();) {
        int32_t Count = 0;
        for (Page.clear(); Count < 60 && std::getline(Lines, Line); ++Count) Page += Line + "\n";
        ++Pages;
        EXPECT_TRUE(IsReadablePage(Page)) << Entry.path() << ":\n" << Page;
      }
    }
  }
  EXPECT_GT(Pages, 100);
}

TEST(Readability, PagesAreJudgedOneByOne) {
  // Codes past 127: small ones would hold form feeds.
  const std::string Garbage = GlyphNumbers(kProse, 0x80, false);
  TPageVerdict Verdict = JudgePages(std::string(kProse) + "\f" + Garbage + "\f\f" + kProse);
  EXPECT_EQ(Verdict.Unreadable, std::vector<int32_t>{2});
  EXPECT_TRUE(Verdict.AnyReadableText);
  EXPECT_TRUE(Verdict.Doubtful.empty());
  Verdict = JudgePages(Garbage + "\f \r\n\f" + Garbage);
  EXPECT_EQ(Verdict.Unreadable, (std::vector<int32_t>{1, 3}));
  EXPECT_FALSE(Verdict.AnyReadableText);
  // A doubtful page is kept: it counts as text, and is named.
  Verdict = JudgePages(Garbage + "\f" + kProse + " \x01\x02 \x03\x01\x02 \x04\x05\x01");
  EXPECT_EQ(Verdict.Unreadable, std::vector<int32_t>{1});
  EXPECT_EQ(Verdict.Doubtful, std::vector<int32_t>{2});
  EXPECT_TRUE(Verdict.AnyReadableText);
  // A page of symbols is kept, named; a page of glyph numbers beside it is not.
  Verdict = JudgePages(SymbolProgram("") + "\f" + GlyphNumbers(kProse, 0x41, true));
  EXPECT_EQ(Verdict.Unreadable, std::vector<int32_t>{2});
  EXPECT_EQ(Verdict.Doubtful, std::vector<int32_t>{1});
  EXPECT_TRUE(Verdict.AnyReadableText);
  Verdict = JudgePages("");
  EXPECT_TRUE(Verdict.Unreadable.empty());
  EXPECT_FALSE(Verdict.AnyReadableText);
}

}  // namespace
