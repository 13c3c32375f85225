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
    // C0: each its code; line breaks are shown too, except CR LF pairs when the lines are kept.
    {"a\nb", "a<U+000A>b", "a<U+000A>b"},
    {"a\n\r\nb\r", "a<U+000A><U+000D><U+000A>b<U+000D>", "a<U+000A>\r\nb<U+000D>"},
    {"a\r\nb", "a<U+000D><U+000A>b", "a\r\nb"},
    {"a\rb", "a<U+000D>b", "a<U+000D>b"},
    {"\x1b[31mred\x07", "<U+001B>[31mred<U+0007>", "<U+001B>[31mred<U+0007>"},
    {std::string("n\0l\t\x1f", 5), "n<U+0000>l<U+0009><U+001F>", "n<U+0000>l<U+0009><U+001F>"},
    {"x\x7fy", "x<U+007F>y", "x<U+007F>y"},
    // C1, U+2028 and U+2029 alike.
    {"a\u0085b\u009bc\u0080", "a<U+0085>b<U+009B>c<U+0080>", "a<U+0085>b<U+009B>c<U+0080>"},
    {"p\u2028q\u2029r", "p<U+2028>q<U+2029>r", "p<U+2028>q<U+2029>r"},
    // The characters next to the ranges stay, and so do the control pictures, which are no controls.
    {" ~\u00a0\u2027\u202a\u241B", " ~\u00a0\u2027\u202a\u241B", " ~\u00a0\u2027\u202a\u241B"},
    // Shown text shows the same again.
    {"a<U+000A>b<U+0085>", "a<U+000A>b<U+0085>", "a<U+000A>b<U+0085>"},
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
      {"caf\xe9.txt", "caf\xe9.txt"},     {"\xc2", "\xc2"},
      {"\xc2\n", "\xc2<U+000A>"},         {"\xe2\x80", "\xe2\x80"},
      {"\xe2\x80\n", "\xe2\x80<U+000A>"}, {"\xff\x1b\x9b", "\xff<U+001B>\x9b"},
  };
  for (const auto& C : Cases) EXPECT_EQ(VisibleText(C.Text), C.Shown) << C.Shown;
}

}  // namespace
