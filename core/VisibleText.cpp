#include "core/VisibleText.h"

#include <cstdint>

namespace {

constexpr char32_t kDel = 0x7F;
constexpr char32_t kFirstC1 = 0x80, kLastC1 = 0x9F;
constexpr char32_t kLineSeparator = 0x2028, kParagraphSeparator = 0x2029;
// The control pictures: U+2400 + code for the C0 controls, U+2421 for DEL.
constexpr char32_t kFirstPicture = 0x2400;
constexpr char32_t kDelPicture = 0x2421;

// The picture of a C0 control or DEL; 0 for a character that has none.
char32_t PictureOf(char32_t C) {
  if (C < 0x20) return kFirstPicture + C;
  if (C == kDel) return kDelPicture;
  return 0;
}

// "<U+XXXX>" for a character without a picture.
template <typename TString>
void AppendCode(TString& Out, char32_t C) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char Ch : {'<', 'U', '+'}) Out += static_cast<typename TString::value_type>(Ch);
  for (int Shift = 12; Shift >= 0; Shift -= 4)
    Out += static_cast<typename TString::value_type>(kHex[(C >> Shift) & 0xF]);
  Out += static_cast<typename TString::value_type>('>');
}

void AppendShown(std::u16string& Out, char32_t C) {
  if (const char32_t Picture = PictureOf(C)) {
    Out += static_cast<char16_t>(Picture);
  } else {
    AppendCode(Out, C);
  }
}

void AppendShown(std::string& Out, char32_t C) {
  if (const char32_t Picture = PictureOf(C)) {
    // A picture lies in U+2400..U+2421: three bytes, E2 90 80..A1.
    Out += static_cast<char>(0xE2);
    Out += static_cast<char>(0x80 | ((Picture >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Picture & 0x3F));
  } else {
    AppendCode(Out, C);
  }
}

// The length of a kept line break at Text[I]: 2 for CR LF, else 0.
template <typename TView>
size_t KeptBreakLength(TView Text, size_t I) {
  return Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n' ? 2 : 0;
}

std::u16string Shown(std::u16string_view Text, bool KeepBreaks) {
  std::u16string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (!IsHiddenControl(C)) {
      Out += C;
      continue;
    }
    if (KeepBreaks) {
      if (const size_t Kept = KeptBreakLength(Text, I)) {
        Out.append(Text.substr(I, Kept));
        I += Kept - 1;
        continue;
      }
    }
    AppendShown(Out, C);
  }
  return Out;
}

// The character a hidden control takes in UTF-8 at Text[I], and its length; 0 when there is none. The
// C1 controls take C2 80..C2 9F, the separators E2 80 A8 and E2 80 A9.
size_t HiddenAt(std::string_view Text, size_t I, char32_t& C) {
  const auto Byte = [&Text](size_t At) { return static_cast<uint8_t>(Text[At]); };
  const uint8_t B = Byte(I);
  if (B < 0x20 || B == kDel) {
    C = B;
    return 1;
  }
  if (B == 0xC2 && I + 1 < Text.size() && Byte(I + 1) >= kFirstC1 && Byte(I + 1) <= kLastC1) {
    C = Byte(I + 1);
    return 2;
  }
  if (B == 0xE2 && I + 2 < Text.size() && Byte(I + 1) == 0x80 &&
      (Byte(I + 2) == 0xA8 || Byte(I + 2) == 0xA9)) {
    C = Byte(I + 2) == 0xA8 ? kLineSeparator : kParagraphSeparator;
    return 3;
  }
  return 0;
}

std::string Shown(std::string_view Text, bool KeepBreaks) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    char32_t C = 0;
    const size_t Length = HiddenAt(Text, I, C);
    if (Length == 0) {
      Out += Text[I];
      continue;
    }
    if (KeepBreaks) {
      if (const size_t Kept = KeptBreakLength(Text, I)) {
        Out.append(Text.substr(I, Kept));
        I += Kept - 1;
        continue;
      }
    }
    AppendShown(Out, C);
    I += Length - 1;
  }
  return Out;
}

}  // namespace

bool IsHiddenControl(char32_t C) {
  return C < 0x20 || (C >= kDel && C <= kLastC1) || C == kLineSeparator || C == kParagraphSeparator;
}

std::u16string VisibleText(std::u16string_view Text) { return Shown(Text, false); }

std::string VisibleText(std::string_view Text) { return Shown(Text, false); }

std::string VisibleLines(std::string_view Text) { return Shown(Text, true); }

std::u16string VisibleLines(std::u16string_view Text) { return Shown(Text, true); }
