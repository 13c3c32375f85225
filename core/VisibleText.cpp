#include "core/VisibleText.h"

#include <cstdint>

namespace {

constexpr char32_t kDel = 0x7F;
constexpr char32_t kLastC1 = 0x9F;
constexpr char32_t kLineSeparator = 0x2028, kParagraphSeparator = 0x2029;

// Appends "<U+XXXX>", the shown form of C.
template <typename TString>
void AppendShown(TString& Out, char32_t C) {
  using TChar = typename TString::value_type;
  static const char kHex[] = "0123456789ABCDEF";
  for (char Ch : {'<', 'U', '+'}) Out += static_cast<TChar>(Ch);
  for (int Shift = 12; Shift >= 0; Shift -= 4) Out += static_cast<TChar>(kHex[(C >> Shift) & 0xF]);
  Out += static_cast<TChar>('>');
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
  if (B == 0xC2 && I + 1 < Text.size() && Byte(I + 1) >= 0x80 && Byte(I + 1) <= kLastC1) {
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
