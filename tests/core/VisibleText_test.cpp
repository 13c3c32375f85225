#include "core/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

#include "core/FileLayer.h"

namespace {

// One table for both forms: each row's Text and Shown are UTF-8; the UTF-16 functions are checked on the
// same rows through the conversion.
struct TShownCase {
  std::string Text;
  std::string Shown;       // VisibleText
  std::string LinesShown;  // VisibleLines
};

const TShownCase kCases[] = {
    {"", "", ""},
    {"plain.txt", "plain.txt", "plain.txt"},
    // Letters of other scripts, symbols and marks that are no controls stay.
    {"caf\u00e9 \u0416\u0443\u043a \u65e5\u672c \U0001F600 \u00a0\u00ff\u0100.txt",
     "caf\u00e9 \u0416\u0443\u043a \u65e5\u672c \U0001F600 \u00a0\u00ff\u0100.txt",
     "caf\u00e9 \u0416\u0443\u043a \u65e5\u672c \U0001F600 \u00a0\u00ff\u0100.txt"},
    // Separators of this system's paths are shown as they are, and no escape leans on them.
    {"a.zip|dir\\sub\\x.txt", "a.zip|dir\\sub\\x.txt", "a.zip|dir\\sub\\x.txt"},
    // C0: each its own picture; line breaks are shown too, except CR LF pairs when the lines are kept.
    {"a\nb", "a\u240Ab", "a\u240Ab"},
    {"a\n\r\nb\r", "a\u240A\u240D\u240Ab\u240D", "a\u240A\r\nb\u240D"},
    {"a\r\nb", "a\u240D\u240Ab", "a\r\nb"},
    {"a\rb", "a\u240Db", "a\u240Db"},
    {"\x1b[31mred\x07", "\u241B[31mred\u2407", "\u241B[31mred\u2407"},
    {std::string("n\0l\t\x1f", 5), "n\u2400l\u2409\u241F", "n\u2400l\u2409\u241F"},
    {"x\x7fy", "x\u2421y", "x\u2421y"},
    // C1, U+2028 and U+2029 have no picture: their code.
    {"a\u0085b\u009bc\u0080", "a<U+0085>b<U+009B>c<U+0080>", "a<U+0085>b<U+009B>c<U+0080>"},
    {"p\u2028q\u2029r", "p<U+2028>q<U+2029>r", "p<U+2028>q<U+2029>r"},
    // The characters next to the ranges stay.
    {" ~\u00a0\u2027\u202a", " ~\u00a0\u2027\u202a", " ~\u00a0\u2027\u202a"},
    // Shown text shows the same again.
    {"a\u240Ab<U+0085>", "a\u240Ab<U+0085>", "a\u240Ab<U+0085>"},
};

TEST(VisibleText, EveryControlIsShownAndEverythingElseStays) {
  for (const TShownCase& C : kCases) {
    SCOPED_TRACE(C.Shown);
    EXPECT_EQ(VisibleText(C.Text), C.Shown);
    EXPECT_EQ(VisibleLines(C.Text), C.LinesShown);
    EXPECT_EQ(VisibleText(Utf8ToUtf16(C.Text)), Utf8ToUtf16(C.Shown));
    EXPECT_EQ(VisibleLines(Utf8ToUtf16(C.Text)), Utf8ToUtf16(C.LinesShown));
    // The shown form never holds a character it would show otherwise.
    for (char16_t Ch : Utf8ToUtf16(C.Shown)) EXPECT_FALSE(IsHiddenControl(Ch)) << static_cast<int>(Ch);
  }
}

// Bytes that are no UTF-8 pass as they are; a control among them is still shown, and a broken sequence
// never swallows the byte after it.
TEST(VisibleText, InvalidUtf8BytesStay) {
  const struct {
    std::string Text, Shown;
  } Cases[] = {
      {"caf\xe9.txt", "caf\xe9.txt"},   {"\xc2", "\xc2"},
      {"\xc2\n", "\xc2\u240A"},         {"\xe2\x80", "\xe2\x80"},
      {"\xe2\x80\n", "\xe2\x80\u240A"}, {"\xff\x1b\x9b", "\xff\u241B\x9b"},
  };
  for (const auto& C : Cases) EXPECT_EQ(VisibleText(C.Text), C.Shown) << C.Shown;
}

}  // namespace
