#include "app/LogForm.h"

#include <string_view>

#include "core/VisibleText.h"

namespace {

// Text with its line breaks (LF, or CR LF) kept and every other control character shown.
std::u16string ShownLines(const std::u16string& Text) {
  std::u16string Shown;
  Shown.reserve(Text.size());
  for (size_t Start = 0;;) {
    const size_t End = Text.find(u'\n', Start);
    std::u16string_view Line(Text.data() + Start, (End == std::u16string::npos ? Text.size() : End) - Start);
    const bool CrLf = End != std::u16string::npos && !Line.empty() && Line.back() == u'\r';
    if (CrLf) Line.remove_suffix(1);
    Shown += VisibleText(Line);
    if (End == std::u16string::npos) break;
    Shown += CrLf ? u"\r\n" : u"\n";
    Start = End + 1;
  }
  return Shown;
}

}  // namespace

int32_t TLogText::AddLine(const std::u16string& Text) {
  std::u16string Shown = ShownLines(Text);
  Length_ += static_cast<int64_t>(Shown.size()) + 2;
  Items_.push_back(std::move(Shown));
  int32_t Dropped = 0;
  // The newest line stays even when it alone passes the limit: a reader sees what was logged last.
  while (Length_ > Limit_ && Items_.size() > 1) {
    Length_ -= static_cast<int64_t>(Items_.front().size()) + 2;
    Items_.pop_front();
    ++Dropped;
  }
  return Dropped;
}

void TLogText::Clear() {
  Items_.clear();
  Length_ = 0;
}

std::u16string TLogText::Text() const {
  std::u16string Result;
  for (const auto& Line : Items_) {
    if (!Result.empty()) Result += u'\n';
    Result += Line;
  }
  return Result;
}
