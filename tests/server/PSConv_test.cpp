// The PostScript back-end through Ghostscript's library, on PostScript written by the tests.
#include "server/PSConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/VStream.h"
#include "platform/qvnls/Qvnls.h"
#include "server/TextSink.h"
#include "tests/server/ServerTestSupport.h"

namespace {

constexpr const char* kTwoPages =
    "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
    "72 700 moveto (Hello World) show 72 670 moveto (second line) show showpage\n"
    "72 700 moveto (page two) show showpage\n";

class PSConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvnls::SetSystemCodePages(1252, 850);
    if (!LoadGhostscript()) GTEST_SKIP() << "Ghostscript's library is not installed";
    ASSERT_TRUE(SetTempFolderOverride(Dir_.Path));
  }
  void TearDown() override {
    PsTimeoutMs = kDefaultPsTimeoutMs;
    qvnls::ResetSystemCodePages();
  }
  // Converts PostScript text; Text receives the target's content.
  bool Convert(const std::string& Ps, std::string& Text) {
    WriteAll(Dir_ / "in.ps", Ps);
    const bool Ok = ConvertPostScript(Dir_ / "in.ps", Dir_ / "out.txt");
    Text = ReadFileBytes(Dir_ / "out.txt");
    return Ok;
  }
  TServerStateGuard Guard_;
  TTestDir Dir_;
};

bool HasBareLf(const std::string& S) {
  for (size_t I = 0; I < S.size(); ++I)
    if (S[I] == '\n' && (I == 0 || S[I - 1] != '\r')) return true;
  return false;
}

TEST_F(PSConvTest, TurnsPagesIntoCrLfText) {
  std::string Text;
  ASSERT_TRUE(Convert(kTwoPages, Text)) << GetLastErrorText();
  const size_t Hello = Text.find("Hello World\r\n");
  ASSERT_NE(Hello, std::string::npos) << Text;
  EXPECT_LT(Hello, Text.find("second line"));
  EXPECT_LT(Text.find("second line"), Text.find("page two"));
  EXPECT_FALSE(HasBareLf(Text));
  // The temporary text file is gone.
  EXPECT_EQ(FilesBelow(Dir_.Path), (std::vector<std::string>{"in.ps", "out.txt"}));
}

// PostScript that pdftops made from PDF files: one with fonts that name their characters converts; one
// whose fonts only number their glyphs gives control characters for every letter, and fails as unreadable.
TEST_F(PSConvTest, PostScriptMadeFromPdf) {
  const std::string Fixtures = std::string(SCRYLINE_TEST_DATA) + "/fixtures/";
  ASSERT_TRUE(ConvertPostScript(Fixtures + "text_from_pdf.ps", Dir_ / "out.txt")) << GetLastErrorText();
  const std::string Text = ReadFileBytes(Dir_ / "out.txt");
  EXPECT_NE(Text.find("Quarterly report: sales rose in the north.\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Second line of text.\r\n"), std::string::npos) << Text;

  EXPECT_FALSE(ConvertPostScript(Fixtures + "glyph_codes_from_pdf.ps", Dir_ / "out.txt"));
  EXPECT_EQ(GetLastErrorText(), kUnreadableText);
  EXPECT_FALSE(Exists(Dir_ / "out.txt"));
}

// Each page is judged alone: a page whose fonts number their glyphs is left out and named, the readable
// pages go through; with no readable page the conversion fails. A subset font whose codes are printable
// once its first line has used up the small numbers passed the old count of control characters.
TEST_F(PSConvTest, UnreadablePagesAreLeftOutAndNamed) {
  const std::string Fixtures = std::string(SCRYLINE_TEST_DATA) + "/fixtures/";
  // ps2write names the glyphs of the CID font after their numbers, which the interpreter shows as the
  // dingbat font's glyphs of those names, in order of first use.
  for (const char* File :
       {"subset_font_printable_codes.ps", "cid_font_from_pdf.ps", "cid_font_ps2write.ps"}) {
    EXPECT_FALSE(ConvertPostScript(Fixtures + File, Dir_ / "out.txt")) << File;
    EXPECT_EQ(GetLastErrorText(), kUnreadableText) << File;
    EXPECT_FALSE(Exists(Dir_ / "out.txt")) << File;
  }

  ASSERT_TRUE(ConvertPostScript(Fixtures + "readable_then_unreadable_page.ps", Dir_ / "out.txt"))
      << GetLastErrorText();
  const std::string Text = ReadFileBytes(Dir_ / "out.txt");
  EXPECT_NE(Text.find("Scryline PDF fixture\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("page two\r\n"), std::string::npos) << Text;
  EXPECT_EQ(Text.find('\x01'), std::string::npos) << Text;
  EXPECT_EQ(ConversionWarning, UnreadablePagesNote({3}));
  EXPECT_EQ(GetLastErrorText(), "");
  // No page file is left behind.
  EXPECT_EQ(FilesBelow(Dir_.Path), std::vector<std::string>{"out.txt"});
}

// A PostScript string of Text: printable ASCII as it is, the rest in octal.
std::string PsString(const std::string& Text) {
  std::string Out = "(";
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte >= 0x20 && Byte < 0x7F && C != '(' && C != ')' && C != '\\') {
      Out += C;
    } else {
      const char Octal[] = {'\\', static_cast<char>('0' + (Byte >> 6)),
                            static_cast<char>('0' + ((Byte >> 3) & 7)), static_cast<char>('0' + (Byte & 7)),
                            '\0'};
      Out += Octal;
    }
  }
  return Out + ")";
}

// Lines as a font that numbers its glyphs in order of first use from First shows them (blanks stay).
std::vector<std::string> GlyphCodes(const std::vector<std::string>& Lines, int First) {
  std::map<char, char> Codes;
  std::vector<std::string> Out;
  for (const std::string& Line : Lines) {
    std::string Coded;
    for (const char C : Line) {
      if (C != ' ' && Codes.count(C) == 0)
        Codes[C] = static_cast<char>(First + static_cast<int>(Codes.size()));
      Coded += C == ' ' ? ' ' : Codes[C];
    }
    Out.push_back(Coded);
  }
  return Out;
}

// Type 3 fonts whose glyphs are named g1, g2, ..., as some PDF writers make them: /GlyphsFrom33 has them
// at the codes from 33 ("!") on, /GlyphsFrom65 from 65 ("A") on. No name says which character a glyph
// shows, so the interpreter writes the codes. NumberedGlyphs names them after GlyphPrefix.
constexpr const char* kNumberedGlyphFonts = R"(
/GlyphPrefix (g) def
/NumberedGlyphs { /Base exch def 10 dict begin
  /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 500 700] def
  /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
  1 1 90 { /I exch def Encoding I Base add 1 sub GlyphPrefix I 3 string cvs
    2 copy length exch length add string dup 0 4 index putinterval dup 3 index length 4 -1 roll
    putinterval exch pop cvn put } for
  /BuildGlyph { pop pop 500 0 0 0 500 700 setcachedevice 0 0 moveto 500 0 lineto 250 700 lineto
    closepath fill } def
  /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind def
  currentdict end } def
/GlyphsFrom33 33 NumberedGlyphs definefont pop
/GlyphsFrom65 65 NumberedGlyphs definefont pop
)";

// A document of one page per row, each set in its font: a page whose characters are text is kept, whatever
// its words look like; a page whose font numbers its glyphs is left out; the warning names those, and a
// one-shot run leaves it in the error file with a success.
TEST_F(PSConvTest, EachPageIsKeptOrLeftOutByItsCharacters) {
  const std::vector<std::string> Prose = {
      "Sales rose in the north while the south held steady through the winter",
      "months. This report covers the second quarter and the outlook for the rest",
      "of the year. Every department met its targets, and the board thanks all."};
  const struct {
    const char* What;
    const char* Font;
    std::vector<std::string> Lines;
    bool Kept;
  } Pages[] = {
      {"URLs",
       "Helvetica",
       {"https://www.example.org/docs/index.html", "http://ftp.debian.org/debian/pool/main/g/ghostscript/",
        "https://github.com/acme/widget/issues/1234?utm_source=feed&utm_medium=rss#comment-998877",
        "mailto:info@example.com  ftp://ftp.gnu.org/gnu/grep/grep-3.11.tar.xz"},
       true},
      {"a key in base64",
       "Courier",
       {"-----BEGIN PGP PUBLIC KEY BLOCK-----",
        "pU3KGCUwux1tEyze1iN7LtkeP3IfyxlxF0SU1kk8nVw0YL4xIB5p/tqg7ui5mX9c",
        "fCmZ/a/lkyU81lSvTfrXFCegrrP+6SMvivIhH57kkcWxC+y1Vjv8Hm+TQn7LyP4p",
        "VeXNjkbcjtS3wnZNKlpNdncG+F2GkAJK1r2jQBvpyMvMyTX2zR9hImrhUziuGjQA", "=jNOE",
        "-----END PGP PUBLIC KEY BLOCK-----"},
       true},
      {"Czech words without vowels",
       "Helvetica",
       {"Strc prst skrz krk. Smrt zhltl vlk. Krtek zmrzl v brlohu.",
        "Prst zvlhl, drn trhl, vlk vrcl. Zmrzl, scvrkl, zvlhl, strc prst skrz krk."},
       true},
      {"Welsh prose",
       "Helvetica",
       {"Mae hen wlad fy nhadau yn annwyl i mi, Gwlad beirdd a chantorion, enwogion o fri;",
        "Ei gwrol ryfelwyr, gwladgarwyr tra mad, Dros ryddid collasant eu gwaed.",
        "Cwm, crwth, cwrw, bwlch, llwybr, ffordd, mynydd, yng Nghymru."},
       true},
      {"a hex dump",
       "Courier",
       {"00000000: 7f45 4c46 0201 0100 0000 0000 0000 0000  .ELF............",
        "00000010: 0300 3e00 0100 0000 d061 0000 0000 0000  ..>......a......",
        "00000020: 4000 0000 0000 0000 7047 0200 0000 0000  @.......pG......"},
       true},
      {"part numbers",
       "Helvetica",
       {"XKCD-9921-BZ  M3x12 DIN 912 A2  100", "TPS7A4701RGWR  LDO 1A VQFN-20  5",
        "GRM188R71H104KA  100nF X7R 0603  250", "RC0603FR-0710KL  10k 1% 0603  250"},
       true},
      {"a short page", "Helvetica", {"Fig. 7"}, true},
      {"Greek letters of the symbol font", "Symbol", {"a + b = g, p r 2, S x i"}, true},
      {"glyphs numbered from 33", "GlyphsFrom33", GlyphCodes(Prose, 33), false},
      {"glyphs numbered from 65", "GlyphsFrom65", GlyphCodes(Prose, 65), false},
      {"a program listing",
       "Courier",
       {"int main(int argc, char **argv) {", "  for (int i = 1; i < argc; ++i) puts(argv[i]);",
        "  return argc > 1 ? 0 : 1;", "}"},
       true},
  };
  std::string Ps = std::string("%!PS\n") + kNumberedGlyphFonts;
  std::vector<int32_t> LeftOut;
  for (size_t I = 0; I < std::size(Pages); ++I) {
    Ps += "/" + std::string(Pages[I].Font) + " findfont 11 scalefont setfont\n";
    for (size_t L = 0; L < Pages[I].Lines.size(); ++L)
      Ps += "40 " + std::to_string(740 - 16 * L) + " moveto " + PsString(Pages[I].Lines[L]) + " show\n";
    Ps += "showpage\n";
    if (!Pages[I].Kept) LeftOut.push_back(static_cast<int32_t>(I + 1));
  }
  std::string Text;
  ASSERT_TRUE(Convert(Ps, Text)) << GetLastErrorText();
  for (const auto& Page : Pages) {
    if (!Page.Kept) continue;
    // The symbol font shows Greek letters, which the ANSI code page cannot hold.
    const std::vector<std::string> Lines =
        std::string(Page.Font) == "Symbol" ? std::vector<std::string>{"? + ? = ?, ? ? 2, ? ? ?"} : Page.Lines;
    for (const std::string& Line : Lines)
      EXPECT_NE(Text.find(Line), std::string::npos) << Page.What << ": " << Line << "\n" << Text;
  }
  EXPECT_EQ(Text.find("!\"#$%"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("ABCDE FGED"), std::string::npos) << Text;
  EXPECT_EQ(ConversionWarning, UnreadablePagesNote(LeftOut));

  const std::string Err = Dir_ / "err.txt";
  WriteAll(Err, "old failure");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunServer({"-srv:ps", Dir_ / "in.ps", Dir_ / "one-shot.txt", "-err:" + Err}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(UnreadablePagesNote(LeftOut)), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Dir_ / "one-shot.txt"), Text);
  EXPECT_EQ(ReadFileBytes(Err), UnreadablePagesNote(LeftOut));
}

// Dingbats beside text and glyph numbers between blanks, in a document of five pages: a list of hotels
// rated in stars of the dingbat font and prose between two ornamental rules of it are kept as they are;
// a page in a font whose codes are TrueType glyph numbers ("The" as "7KH") is kept but named when the
// converter puts its own blanks between the words, and left out when the blanks are glyph 3 too; the
// list with its stars as glyph numbers is kept but named.
TEST_F(PSConvTest, DingbatsBesideTextAndGlyphNumbersBetweenBlanks) {
  const std::vector<std::string> Sentence = {"The committee met on Tuesday to discuss the budget for next",
                                             "year. The members agreed that the library should stay open on",
                                             "Saturdays and that the roof must be finished before winter."};
  std::string Ps =
      std::string("%!PS\n") + kNumberedGlyphFonts +
      "/GlyphsFrom3 3 NumberedGlyphs definefont pop\n"
      "/Text /Helvetica findfont 11 scalefont def /Dingbats /ZapfDingbats findfont 11 scalefont def\n"
      "/Glyphs /GlyphsFrom3 findfont 11 scalefont def\n";
  const struct {
    const char* Name;
    int Stars;
  } Hotels[] = {{"Hotel Adler, Bahnhofstrasse 3, Zurich", 5},
                {"Park Inn, Alexanderplatz 7, Berlin", 4},
                {"Pension Maria, Dorfweg 12, Hallstatt", 3},
                {"Grand Hotel Europa, Marktplatz 1, Innsbruck", 5}};
  for (size_t I = 0; I < std::size(Hotels); ++I) {
    const std::string Y = std::to_string(740 - 16 * I);
    Ps += "Text setfont 40 " + Y + " moveto " + PsString(Hotels[I].Name) + " show Dingbats setfont 320 " + Y +
          " moveto " + PsString(std::string(static_cast<size_t>(Hotels[I].Stars), 'M')) + " show\n";
  }
  Ps += "showpage\n";
  // An ornamental rule of fleurons ("\246" in the dingbat font), the prose, and a rule of two ornaments.
  Ps += "Dingbats setfont 40 740 moveto " + PsString(std::string(30, '\246')) + " show Text setfont\n";
  for (size_t L = 0; L < Sentence.size(); ++L)
    Ps += "40 " + std::to_string(716 - 16 * L) + " moveto " + PsString(Sentence[L]) + " show\n";
  Ps += "Dingbats setfont 40 650 moveto " + PsString("\246\247\246\247\246\247\246\247\246\247\246\247") +
        " show showpage\n";
  // The same prose in glyph numbers: its words placed apart, then with glyph 3 for the blanks.
  for (const bool OwnBlanks : {true, false}) {
    Ps += "Glyphs setfont\n";
    for (size_t L = 0; L < Sentence.size(); ++L) {
      Ps += "40 " + std::to_string(740 - 16 * L) + " moveto";
      std::string Line;
      for (const char C : Sentence[L] + " ") {
        if (C == ' ' && OwnBlanks) {
          Ps += " " + PsString(Line) + " show 6 0 rmoveto";
          Line.clear();
        } else if (C != ' ' || !OwnBlanks) {
          Line += static_cast<char>(C - 29);
        }
      }
      Ps += OwnBlanks ? "\n" : " " + PsString(Line) + " show\n";
    }
    Ps += "showpage\n";
  }
  // The list again with its stars in a font that lost the names of its glyphs, as a dingbat font in a PDF
  // does: the interpreter writes their numbers, control characters, and the page is kept but named.
  Ps += "/GlyphsFrom1 1 NumberedGlyphs definefont pop /Numbered /GlyphsFrom1 findfont 11 scalefont def\n";
  for (size_t I = 0; I < std::size(Hotels); ++I) {
    const std::string Y = std::to_string(740 - 16 * I);
    Ps += "Text setfont 40 " + Y + " moveto " + PsString(Hotels[I].Name) + " show Numbered setfont 320 " + Y +
          " moveto " + PsString(std::string(static_cast<size_t>(Hotels[I].Stars), '\1') + "\2") + " show\n";
  }
  Ps += "showpage\n";
  std::string Text;
  ASSERT_TRUE(Convert(Ps, Text)) << GetLastErrorText();
  for (const auto& Hotel : Hotels)  // on the first page and the last
    EXPECT_NE(Text.find(Hotel.Name), Text.rfind(Hotel.Name)) << Hotel.Name << "\n" << Text;
  for (const std::string& Line : Sentence)
    EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\n" << Text;
  EXPECT_NE(Text.find("7KH FRPPLWWHH PHW RQ 7XHVGD\\"), std::string::npos) << Text;
  EXPECT_EQ(ConversionWarning, PagesNote({4}, {3, 5}));
}

// Marks of the dingbat font and letters in code order, a page each, are kept without a word: results in
// ticks, crosses and circles in three columns, signal bars that climb, ornaments on lines of their own
// around a greeting, and a typing drill. The same page of lower-case prose in TrueType glyph numbers,
// blanks the converter's own, is kept but named.
TEST_F(PSConvTest, MarksOfTheDingbatFontAndLetterDrillsAreKept) {
  const std::vector<std::string> Names = {"parser", "scanner", "archive reader", "converter", "viewer"};
  const std::vector<std::string> Results = {"48m", "8m44", "m488", "448", "m8m4"};  // ticks, crosses, circles
  std::string Ps =
      std::string("%!PS\n") + kNumberedGlyphFonts +
      "/GlyphsFrom3 3 NumberedGlyphs definefont pop\n"
      "/Text /Helvetica findfont 11 scalefont def /Dingbats /ZapfDingbats findfont 11 scalefont def\n"
      "/Glyphs /GlyphsFrom3 findfont 11 scalefont def\n";
  Ps += "Text setfont 40 756 moveto (Build status: linux, macos, windows) show\n";
  for (size_t I = 0; I < Names.size(); ++I) {
    const std::string Y = std::to_string(740 - 16 * I);
    Ps += "Text setfont 40 " + Y + " moveto " + PsString(Names[I]) + " show Dingbats setfont";
    for (size_t Column = 0; Column < 3; ++Column)
      Ps += " " + std::to_string(200 + 80 * Column) + " " + Y + " moveto " +
            PsString(Results[(I + Column) % Results.size()]) + " show";
    Ps += "\n";
  }
  Ps += "showpage\n";
  // Bars of growing weight ("xyz" in the dingbat font) after each town.
  const std::vector<std::string> Towns = {"Berlin", "Munich", "Zurich", "Innsbruck", "Salzburg", "Hallstatt"};
  for (size_t I = 0; I < Towns.size(); ++I) {
    const std::string Y = std::to_string(740 - 16 * I);
    Ps += "Text setfont 40 " + Y + " moveto " + PsString(Towns[I]) + " show Dingbats setfont 200 " + Y +
          " moveto " + PsString(std::string("xyz").substr(0, 1 + I % 3)) + " show\n";
  }
  Ps += "showpage\n";
  const std::vector<std::string> Ornaments = {"WK_", "DPYC", "qGI", "Qi^", "vUFd"};
  for (size_t I = 0; I < Ornaments.size(); ++I)
    Ps += "Dingbats setfont 200 " + std::to_string(740 - 24 * I - (I > 2 ? 48 : 0)) + " moveto " +
          PsString(Ornaments[I]) + " show\n";
  Ps +=
      "Text setfont 160 668 moveto (Happy Birthday, Anna!) show "
      "140 652 moveto (All the best for the year to come.) show showpage\n";
  const std::vector<std::string> Drill = {"aaa bbb ccc ddd eee fff ggg hhh iii jjj",
                                          "ddd eee fff ggg hhh iii jjj kkk lll mmm",
                                          "aba bcb cdc ded efe fgf ghg hih iji jkj"};
  Ps += "Text setfont\n";
  for (size_t L = 0; L < Drill.size(); ++L)
    Ps += "40 " + std::to_string(740 - 16 * L) + " moveto " + PsString(Drill[L]) + " show\n";
  Ps += "showpage\n";
  const std::vector<std::string> Lower = {"the committee met on tuesday to discuss the budget for next",
                                          "year and the members agreed that the library should stay open",
                                          "on saturdays and that the roof must be finished before winter"};
  Ps += "Glyphs setfont\n";
  for (size_t L = 0; L < Lower.size(); ++L) {
    Ps += "40 " + std::to_string(740 - 16 * L) + " moveto";
    std::string Word;
    for (const char C : Lower[L] + " ") {
      if (C != ' ') {
        Word += static_cast<char>(C - 29);
        continue;
      }
      Ps += " " + PsString(Word) + " show 6 0 rmoveto";
      Word.clear();
    }
    Ps += "\n";
  }
  Ps += "showpage\n";
  std::string Text;
  ASSERT_TRUE(Convert(Ps, Text)) << GetLastErrorText();
  for (const std::vector<std::string>* Lines : {&Names, &Towns, &Drill})
    for (const std::string& Line : *Lines)
      EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\n" << Text;
  EXPECT_NE(Text.find("Happy Birthday, Anna!"), std::string::npos) << Text;
  EXPECT_NE(Text.find("WKH FRPPLWWHH PHW"), std::string::npos) << Text;
  EXPECT_EQ(ConversionWarning, PagesNote({}, {5}));
}

// Ordinary PostScript never fails as unreadable, nor loses a page: a program listing (enscript), a manual
// page, a formula sheet under one-word headings and a page of formulas between pages of prose (groff, eqn),
// whose tall brackets, braces, integrals and roots the symbol font draws from its pieces, and specimens of
// the symbol and dingbat fonts, every glyph in code order under a one-word title (groff).
TEST_F(PSConvTest, OrdinaryPostScriptIsReadable) {
  const std::string Fixtures = std::string(SCRYLINE_TEST_DATA) + "/fixtures/";
  const struct {
    const char* File;
    std::vector<std::string> Words;
  } Cases[] = {
      {"enscript_listing.ps", {"#include <stdio.h>", "int main(int argc, char **argv) {", "printf("}},
      {"groff_page.ps", {"DEMO(1)", "The quick brown fox jumps", "ls(1)"}},
      {"groff_formula_sheet.ps", {"Formulas\r\n", "1. Matrices\r\n", "2. Cases\r\n", "3. Integrals\r\n"}},
      {"groff_formulas_between_prose.ps",
       {"Notes on linear algebra", "the determinant of a square matrix", "Formulas\r\n",
        "det A = ", "2. Exercises\r\n"}},
      {"groff_font_charts.ps", {"Symbol\r\n", "Dingbats\r\n"}},
  };
  for (const auto& C : Cases) {
    ClearLastErrorText();
    ASSERT_TRUE(ConvertPostScript(Fixtures + C.File, Dir_ / "out.txt"))
        << C.File << ": " << GetLastErrorText();
    EXPECT_EQ(GetLastErrorText(), "") << C.File;
    EXPECT_EQ(ConversionWarning, "") << C.File;
    const std::string Text = ReadFileBytes(Dir_ / "out.txt");
    for (const std::string& Word : C.Words)
      EXPECT_NE(Text.find(Word), std::string::npos) << C.File << ": " << Word;
  }
}

TEST_F(PSConvTest, TextIsWrittenInTheAnsiCodePage) {
  std::string Text;
  // "\351" is é in the standard Latin encoding of the font.
  ASSERT_TRUE(
      Convert("%!PS\n/Helvetica findfont dup length dict copy dup /Encoding ISOLatin1Encoding put\n"
              "/H1 exch definefont 20 scalefont setfont 72 700 moveto (caf\\351) show showpage\n",
              Text))
      << GetLastErrorText();
  EXPECT_NE(Text.find("caf\xE9"), std::string::npos) << Text;
}

TEST_F(PSConvTest, TheInterpretersComplaintIsTheErrorText) {
  std::string Text;
  EXPECT_FALSE(Convert("%!PS\n72 700 moveto no_such_operator showpage\n", Text));
  EXPECT_EQ(GetLastErrorText(), "Error: /undefined in no_such_operator");
  EXPECT_FALSE(Exists(Dir_ / "out.txt"));
}

TEST_F(PSConvTest, HostileInputFailsCleanly) {
  const std::string Inputs[] = {
      "%!PS\n(unterminated string",   "%!PS\n{{{{{{{{{{", std::string("\x00\xFF\x1B%binary\x80\x81", 11),
      "%!PS\n/a 1 def 1 0 div",
      "%!PS\n(/etc/passwd) (r) file",  // outside files are off limits
  };
  for (const std::string& Ps : Inputs) {
    std::string Text;
    EXPECT_FALSE(Convert(Ps, Text)) << Ps;
    EXPECT_FALSE(GetLastErrorText().empty()) << Ps;
  }
  std::string Text;
  EXPECT_TRUE(Convert("", Text)) << GetLastErrorText();
  EXPECT_EQ(Text, "");
}

TEST_F(PSConvTest, AProgramThatNeverEndsIsStopped) {
  PsTimeoutMs = 300;
  std::string Text;
  EXPECT_FALSE(Convert("%!PS\n{ 1 pop } loop\n", Text));
  EXPECT_EQ(GetLastErrorText(), "Ghostscript did not finish in 0 s and was ended");
  PsTimeoutMs = kDefaultPsTimeoutMs;
  EXPECT_TRUE(Convert(kTwoPages, Text)) << GetLastErrorText();
}

int32_t CancelAtOnce(int32_t, int32_t, int32_t, void*) { return 0; }

TEST_F(PSConvTest, ACancelStopsTheRunAndTheNextOneWorks) {
  PluginCallback = CancelAtOnce;
  std::string Text;
  EXPECT_FALSE(Convert(kTwoPages, Text));
  EXPECT_EQ(GetLastErrorText(), "User canceled");
  PluginCallback = nullptr;
  EXPECT_TRUE(Convert(kTwoPages, Text)) << GetLastErrorText();
  EXPECT_NE(Text.find("Hello World"), std::string::npos);
}

// A progress callback that starts a second conversion while the first runs.
int32_t NestedCall(int32_t, int32_t, int32_t, void* Data) {
  auto* Answers = static_cast<std::vector<std::string>*>(Data);
  if (Answers->empty()) {
    TVMemStream In, Out;
    const bool Ok = RunPs2Ascii(In, Out);
    Answers->push_back(Ok ? "ok" : std::string(GetLastErrorText()));
  }
  return 1;
}

TEST_F(PSConvTest, ANestedConversionIsBusy) {
  std::vector<std::string> Answers;
  PluginCallback = NestedCall;
  PluginCallbackData = &Answers;
  std::string Text;
  EXPECT_TRUE(Convert(kTwoPages, Text)) << GetLastErrorText();
  ASSERT_EQ(Answers.size(), 1u);
  EXPECT_EQ(Answers[0], "Busy");
  EXPECT_NE(Text.find("Hello World"), std::string::npos);
}

TEST_F(PSConvTest, AMissingLibraryIsReported) {
  FreeGhostscript();
  GhostscriptLibrary = Dir_ / "libgs-missing.so";
  std::string Text;
  EXPECT_FALSE(Convert(kTwoPages, Text));
  EXPECT_EQ(GetLastErrorText(), "Can't load libgs.so");
  GhostscriptLibrary.clear();
  EXPECT_TRUE(Convert(kTwoPages, Text)) << GetLastErrorText();
}

// Pages of symbols or dingbats in the standard fonts hold no letters that a search could miss, and are
// kept and named whatever words stand beside them: a program in a language of symbols under a title, under
// one word in capitals or alone, a cipher, rows of dingbats above a footer "PAGE 3", prose set in the
// dingbat font, text in capitals in TrueType glyph numbers. Pages whose glyph numbers show, in control
// characters or in the dingbat font's glyphs a1, a2, ... in order of first use, are left out.
TEST_F(PSConvTest, PagesOfSymbolsOrDingbatsAreKept) {
  const std::vector<std::string> Program = {
      "++++++++[>++++[>++>+++>+++>+<<<<-]>+>+>->>+[<]<-]>>.>---.+++++++..+++.>>.<-.<.+++.------.",
      ">++++++++[<+++++++++>-]<.>++++[<+++++++>-]<+.+++++++..+++.>>++++++[<+++++++>-]<++.-----.",
      "<.+++.------.--------.>>>++++[<++++++++>-]<+.[-]>++++++++[<++++>-]<.>+++++++++++[<+++>-]<-.",
      ",+[-->-[>>+>-----<<]<--<---]>-.>>>+.>>..+++[.>]<<<<.+++.------.<<-.>>>>+."};
  // A line: its font and its text.
  using TLines = std::vector<std::pair<std::string, std::string>>;
  auto Page = [](const TLines& Lines) {
    std::string Ps;
    for (size_t L = 0; L < Lines.size(); ++L)
      Ps += "/" + Lines[L].first + " findfont 11 scalefont setfont 40 " + std::to_string(740 - 16 * L) +
            " moveto " + PsString(Lines[L].second) + " show\n";
    return Ps + "showpage\n";
  };
  auto Under = [&Program](const TLines& Title) {
    TLines Lines = Title;
    for (const std::string& Line : Program) Lines.emplace_back("Courier", Line);
    return Lines;
  };
  TLines Riddle = {{"Helvetica", "Picture riddles for the holidays"}};
  TLines Rows;
  const char* const kRows[] = {"1. ()* +,-",  "2. .=9 )5> NU", "3. OVRX 3@", "4. Hr$ ][w qt",
                               "5. nlu 9=M8", "6. (RZ ;s@O",   "7. E4Y gk",  "8. }~ab cd"};
  for (const char* Row : kRows) {
    Riddle.emplace_back("ZapfDingbats", Row);
    Rows.emplace_back("ZapfDingbats", Row);
  }
  Riddle.emplace_back("Helvetica", "Send your answers to the club by the end of the month.");
  Rows.emplace_back("Helvetica", "PAGE 3");
  const TLines Cipher = {{"Courier", "#7!9 @2&4 %1^8 *3(6 )5_0 +=-~ <>?/ |{}[ ;:,. `'\"\\"},
                         {"Courier", "^8*3 (6)5 _0+= -~<> ?/|{ }[;: ,.`' \"\\#7 !9@2 &4%1"},
                         {"Courier", "%1#7 !9^8 *3@2 &4(6 )5-~ _0+= ?/<> }[|{ ,.;: \"\\`'"}};
  // Prose set in the dingbat font, and text in capitals in a font whose codes are TrueType glyph numbers
  // (each character 29 below its own).
  const std::vector<std::string> Prose = {
      "Sales rose in the north while the south held steady through the winter",
      "months. This report covers the second quarter and the outlook for the rest"};
  TLines InDingbats;
  for (const std::string& Line : Prose) InDingbats.emplace_back("ZapfDingbats", Line);
  TLines Capitals;
  for (std::string Line : {"THE COMMITTEE MET ON TUESDAY TO DISCUSS THE BUDGET FOR NEXT YEAR",
                           "MEMBERS AGREED THAT THE LIBRARY SHOULD STAY OPEN ON SATURDAYS",
                           "THE ROOF OF THE HALL WILL BE MENDED BEFORE THE WINTER BEGINS"}) {
    for (char& C : Line) C = C == ' ' ? C : static_cast<char>(C - 29);
    Capitals.emplace_back("Courier", Line);
  }
  // Glyph numbers: a short title and the prose in fonts whose glyphs are named a1, a2, ... and g1, g2, ...
  // in order of first use.
  TLines NamedAfterDingbats = {{"GlyphsNamedA", GlyphCodes({"Quarterly report of the north"}, 33)[0]}};
  TLines Numbered;
  for (const std::string& Line : GlyphCodes(Prose, 33)) Numbered.emplace_back("GlyphsFrom33", Line);

  std::string Text;
  ASSERT_TRUE(Convert("%!PS\n" + std::string(kNumberedGlyphFonts) +
                          "/GlyphPrefix (a) def /GlyphsNamedA 33 NumberedGlyphs definefont pop\n" +
                          Page(Under({{"Helvetica", "A small program that says hello"}})) +
                          Page(Under({{"Helvetica", "HELLO"}})) + Page(Under({})) + Page(Cipher) +
                          Page(Riddle) + Page(Rows) + Page(InDingbats) + Page(Capitals) +
                          Page(NamedAfterDingbats) + Page(Numbered),
                      Text))
      << GetLastErrorText();
  for (const char* Kept :
       {"A small program that says hello", "HELLO\r\n", "[<+++++++++>-]", "%1^8 *3(6",
        "Picture riddles for the holidays", "Send your answers to the club", "PAGE 3\r\n", "7+( &200,77(("})
    EXPECT_NE(Text.find(Kept), std::string::npos) << Kept << "\n" << Text;
  EXPECT_EQ(ConversionWarning, PagesNote({9, 10}, {1, 2, 3, 4, 5, 6, 7, 8}));

  // A document of one such page converts, named.
  ASSERT_TRUE(Convert("%!PS\n" + Page(Under({{"Helvetica", "HELLO"}})), Text)) << GetLastErrorText();
  EXPECT_NE(Text.find("HELLO\r\n"), std::string::npos) << Text;
  EXPECT_EQ(ConversionWarning, PagesNote({}, {1}));
  ASSERT_TRUE(Convert("%!PS\n" + Page(Rows), Text)) << GetLastErrorText();
  EXPECT_NE(Text.find("PAGE 3\r\n"), std::string::npos) << Text;
  EXPECT_EQ(ConversionWarning, PagesNote({}, {1}));
}

// Specimens of the symbol and dingbat fonts, a page each: every glyph its encoding names, in code order
// or in the order of the glyph names a1, a2, ..., side by side or apart, under a one-word title or none,
// at one size or two, or every code, those without a glyph too, are kept whatever the order of their
// glyphs; pages whose glyphs are named a1, a2, ... in order of first use (a heading, prose) are left out.
// A specimen written by hand converts too.
TEST_F(PSConvTest, SpecimensOfSymbolAndDingbatFontsAreKept) {
  // /Specimen (font size step title): the font's name as the title (none when empty), then each glyph of
  // its encoding in code order, 16 a line, Step points apart; /EveryCode: the same with every code from
  // 33 to 255, those the encoding gives no glyph too; /ByNames: the dingbat font's glyphs a1 to a206 that
  // it has, in the order of their names.
  const std::string Procs = R"(
/Title { dup length 0 gt { /Helvetica-Bold findfont 18 scalefont setfont 40 760 moveto show } { pop } ifelse
  } def
/Place { /x 40 def /n 0 def } def
/Next { /x x Step add def /n n 1 add def n 16 eq { Place /y y 20 sub def } if } def
/Specimen { Title /Step exch def findfont exch scalefont setfont Place
  33 1 255 { /c exch def currentfont /Encoding get c get /.notdef ne {
    x y moveto ( ) dup 0 c put show Next } if } for /y y 30 sub def } def
/EveryCode { Title /Step exch def findfont exch scalefont setfont Place
  33 1 255 { /c exch def x y moveto ( ) dup 0 c put show Next } for /y y 30 sub def } def
/ByNames { Title /Step 16 def /ZapfDingbats findfont 14 scalefont setfont Place
  1 1 206 { 3 string cvs /s exch def /t s length 1 add string def t 0 (a) putinterval t 1 s putinterval
    currentfont /CharStrings get t cvn known { x y moveto t cvn glyphshow Next } if } for } def
)";
  const struct {
    const char* What;
    std::string Page;
    const char* Title;  // the words the text keeps, when the page is kept
    bool Kept;
  } Pages[] = {
      {"the symbol font side by side", "14 /Symbol 16 (Symbol) Specimen", "Symbol", true},
      {"the symbol font apart, no title", "14 /Symbol 28 () Specimen", "", true},
      {"the dingbat font side by side", "14 /ZapfDingbats 16 (Dingbats) Specimen", "Dingbats", true},
      {"the dingbat font apart", "14 /ZapfDingbats 28 (Ornaments) Specimen", "Ornaments", true},
      {"the dingbat font, no title", "14 /ZapfDingbats 16 () Specimen", "", true},
      {"the dingbat font at two sizes",
       "10 /ZapfDingbats 12 (Dingbats) Specimen 14 /ZapfDingbats 16 () Specimen", "Dingbats", true},
      {"the dingbat font in the order of its glyph names", "(Pictures) ByNames", "Pictures", true},
      {"every code of the symbol font", "14 /Symbol 16 (Chart) EveryCode", "Chart", true},
      {"every code of the dingbat font", "14 /ZapfDingbats 16 (Codes) EveryCode", "Codes", true},
      {"a heading in glyphs named a1, a2, ... in order of first use",
       "/GlyphsNamedA findfont 18 scalefont setfont 40 760 moveto " +
           PsString(GlyphCodes({"Monthly figures"}, 33)[0]) + " show",
       "", false},
      {"prose in glyphs named a1, a2, ... in order of first use",
       "/GlyphsNamedA findfont 11 scalefont setfont 40 760 moveto " +
           PsString(GlyphCodes({"Sales rose in the north while the south held steady through the winter"},
                               33)[0]) +
           " show",
       "", false},
  };
  std::string Ps = "%!PS\n" + std::string(kNumberedGlyphFonts) +
                   "/GlyphPrefix (a) def /GlyphsNamedA 33 NumberedGlyphs definefont pop\n" + Procs;
  std::vector<int32_t> LeftOut;
  for (size_t I = 0; I < std::size(Pages); ++I) {
    Ps += "/y 730 def " + Pages[I].Page + " showpage\n";
    if (!Pages[I].Kept) LeftOut.push_back(static_cast<int32_t>(I + 1));
  }
  std::string Text;
  ASSERT_TRUE(Convert(Ps, Text)) << GetLastErrorText();
  // Pages of symbols may be named as kept though they may be unreadable; none of them is left out.
  EXPECT_EQ(ConversionWarning.rfind(UnreadablePagesNote(LeftOut), 0), 0U) << ConversionWarning;
  EXPECT_EQ(ConversionWarning.find("left out", 1), ConversionWarning.find("left out")) << ConversionWarning;
  size_t At = 0;
  for (const auto& Page : Pages) {
    if (*Page.Title == '\0') continue;
    At = Text.find(std::string(Page.Title) + "\r\n", At);
    EXPECT_NE(At, std::string::npos) << Page.What << "\n" << Text;
  }

  // The specimens written by hand, and the same made a PDF (see PDFConv's tests).
  const std::string Fixtures = std::string(SCRYLINE_TEST_DATA) + "/fixtures/";
  ASSERT_TRUE(ConvertPostScript(Fixtures + "font_charts_by_hand.ps", Dir_ / "out.txt")) << GetLastErrorText();
  Text = ReadFileBytes(Dir_ / "out.txt");
  EXPECT_NE(Text.find("Symbol\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Dingbats\r\n"), std::string::npos) << Text;
  EXPECT_EQ(ConversionWarning.find("left out"), std::string::npos) << ConversionWarning;
}

}  // namespace
