#include "archive/zip/arlUnZip.h"

#include <algorithm>
#include <functional>
#include <new>
#include <unordered_set>

#include "archive/arlDisks.h"
#include "archive/arlGbls.h"
#include "archive/arlHeaderCursor.h"
#include "archive/zip/arlExplode.h"
#include "archive/zip/arlUnReduce.h"
#include "archive/zip/arlUnShrink.h"
#include "archive/zip/arlZipBits.h"
#include "core/WinUtils.h"

namespace {

// The longest name kept; the rest of a longer stored name is skipped.
constexpr uint16_t kMaxNameBytes = 255;
// The CRC register starts at all ones; the final value is complemented.
constexpr uint32_t kCrcStart = 0xFFFFFFFF;

// A read-only view of Size bytes of Source from Start: what a compressed entry may be read from, so
// that a decoder never reads into the next header. Counts the bytes it delivered.
class TZipEntryStream : public TStream32 {
 public:
  TZipEntryStream(TStream32& Source, int64_t Start, int64_t Size)
      : Source_(Source), Start_(Start), Limit_(Size) {}

  int32_t Read(void* Buffer, int32_t Count) override {
    const int64_t Want = std::min<int64_t>(Count, Limit_ - Pos_);
    if (Want <= 0) return 0;
    if (Source_.Seek(Start_ + Pos_, soBeginning) != Start_ + Pos_) return 0;
    const int32_t Got = std::max(Source_.Read(Buffer, static_cast<int32_t>(Want)), 0);
    Pos_ += Got;
    Delivered += Got;
    return Got;
  }
  int32_t Write(const void*, int32_t) override { return -1; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? Pos_ : Limit_;
    Pos_ = std::clamp<int64_t>(Base + Offset, 0, Limit_);
    return Pos_;
  }

  int64_t Delivered = 0;

 protected:
  bool Has64BitSeek() const override { return true; }

 private:
  TStream32& Source_;
  int64_t Start_;
  int64_t Limit_;
  int64_t Pos_ = 0;
};

// The methods this reader decodes.
bool IsDecodedMethod(uint16_t Method) {
  return Method == zmStored || Method == zmDeflated || Method == zmShrunk ||
         (Method >= zmReduced1 && Method <= zmReduced4) || Method == zmImploded;
}

// The method ids the format defines (0-20 less the reserved ones, 93-99), decoded here or not: a local
// header found by its signature alone is believed only with one of them.
bool IsDefinedMethod(uint16_t Method) {
  if (Method <= 20) return Method != 11 && Method != 13 && Method != 15 && Method != 17;
  return Method >= 93 && Method <= 99;
}

// A CRC as 8 hexadecimal digits, as reports name it.
std::string CrcText(uint32_t Crc) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Text(8, '0');
  for (int I = 7; I >= 0; --I, Crc >>= 4) Text[static_cast<size_t>(I)] = kDigits[Crc & 15];
  return Text;
}

// Of two methods that an entry's local header and central record give, the one to decode by; 0xFFFF when
// the two cannot be told apart. One header's method is damaged: a method this reader does not decode is
// taken for the damaged one when the other is decoded, and stored data (unencrypted, as long as it holds,
// or 12 bytes longer behind its encryption header) is told from compressed data by its sizes.
uint16_t MethodOfTwo(uint16_t A, uint16_t B, const TZipFileFields& F) {
  constexpr uint16_t kUndecided = 0xFFFF;
  if (IsDecodedMethod(A) != IsDecodedMethod(B)) return IsDecodedMethod(A) ? A : B;
  if (!IsDecodedMethod(A) || (A != zmStored && B != zmStored)) return kUndecided;
  const uint64_t Header = (F.Flags & zgEncrypted) ? 12 : 0;
  const bool StoredSizes = F.CompressedSize == F.UncompressedSize + Header;
  if (StoredSizes) return zmStored;
  return A == zmStored ? B : A;
}

}  // namespace

TUnZip::TUnZip() = default;
TUnZip::~TUnZip() = default;

// --- Walks ------------------------------------------------------------------------------------------------

void TUnZip::ExtractArchive(TStream32* Stream) {
  In_ = Stream;
  Entries_.clear();
  SkipProtected_ = false;
  TotalPacked = TotalUnpacked = 0;
  NewestDate = 0;
  Spann_.reset();
  SpannCancel_ = false;
  CurrentDisk_ = 0;
  NoSignatureReported_ = false;
  SearchBlockPos_ = -1;
  SearchBlock_.clear();
  WindowPos_ = -1;
  Window_.clear();
  LocalNameOffset_ = -1;
  LocalName_.clear();
  for (TDescriptorIndex& Index : DescriptorIndex_) Index = TDescriptorIndex();
  Spans_.clear();
  Boundaries_.clear();
  LocalSizesOffset_ = -1;
  WalkedNames_.clear();
  NamelessCount_ = 0;
  if (!In_) return;

  // The detection's positions are those of the file opened; a split set's run moves them to its joined
  // volumes, and the next run starts from them again.
  struct TKeepDetection {
    TUnZip& Self;
    uint8_t Flags;
    int64_t Central, End, Start;
    ~TKeepDetection() {
      Self.ZipFlags = Flags;
      Self.ZipCentralOffset = Central;
      Self.ZipEndRecordPos = End;
      Self.StartOffset = Start;
      Self.Volumes_.reset();
    }
  } Keep{*this, ZipFlags, ZipCentralOffset, ZipEndRecordPos, StartOffset};
  JoinVolumes();
  if (GetCancel()) return;
  DenseScanLeft_ = kDenseScanPasses * std::max<int64_t>(In_->Size(), 0);

  if (Spanned()) {
    // The last disk holds the central directory.
    Spann_ = std::make_unique<TDiskSpannObj>(*this, SpannCancel_);
    if (!NextDisk()) return;
    CurrentDisk_ = 0;
  }
  if (ZipFlags & zfCentralHeader)
    WalkCentral();
  else
    WalkLocal();
  SettleNameless();
  WalkedNames_.clear();
  // Entries found by their local headers in a split set: one whose data runs into a missing volume (or
  // through a volume cut short) is lost with it.
  if (Volumes_ && !(ZipFlags & zfCentralHeader)) DropLostEntries();
  BytesToDo = TotalPacked;

  for (size_t I = 0; I < Entries_.size() && !GetCancel(); ++I) {
    // On a spanned set the first entry's disk is opened; later entries follow on the disk where the
    // previous one ended.
    if (Spanned() && I == 0 && !OpenDisk(Entries_[I].DiskStart + 1)) break;
    ExtractEntry(Entries_[I]);
  }
  Entries_.clear();
  Spann_.reset();
  SearchBlock_.clear();
  Window_.clear();
  for (TDescriptorIndex& Index : DescriptorIndex_) Index = TDescriptorIndex();
}

bool TUnZip::ReadWalkRecord(int64_t Pos, int32_t Size, TZipSignatureForm (*FormOf)(const uint8_t*),
                            uint8_t* H) {
  if (GetCancel()) return false;
  if (!ReadExactAt(*In_, Pos, H, Size)) {  // a record cut by the end of the file is a short read
    // The end of the file (a self-extractor's local headers may simply stop) and the records after the
    // entries (an end record is shorter than a header) end the walk normally; a part of a header at the
    // end of the file means the file was cut short.
    const std::vector<uint8_t> Tail = ReadAt(*In_, Pos, 4);
    if (Pos < In_->Size() && (Tail.size() < 4 || !IsZipRecordAfterEntries(Tail.data())))
      ReportTruncation(Pos);
    return false;
  }
  const TZipSignatureForm Form = FormOf(H);
  // The central directory, the end records and signatures are where a walk ends normally; any other
  // record is damage, and the enciphered forms cannot be read.
  if (Form == zsEnciphered)
    DoError(ArchiveFile, "enciphered header at offset " + std::to_string(Pos), errBadFileHeader);
  else if (Form == zsNone && !IsZipRecordAfterEntries(H))
    DoError(ArchiveFile, "no header signature at offset " + std::to_string(Pos), errBadFileHeader);
  return Form == zsPlain;
}

bool TUnZip::ReadName(int64_t Position, const TZipFileFields& F, bool FromOem, std::string& Name) {
  try {
    In_->Seek(Position, soBeginning);
  } catch (const EStreamError&) {
    return false;
  }
  const uint16_t Want = std::min(F.NameLength, kMaxNameBytes);
  const std::string Raw = ReadHeaderBytes(In_, Want);
  Name = ConvertItemName(Raw, FromOem);
  return Raw.size() == Want;
}

bool TUnZip::Selected(const TZipEntry& E) {
  if (E.Nameless) return true;
  WalkedNames_.push_back(std::hash<std::string>()(E.Name));
  return MatchFileSpec(E.Name, FileSpec, {}, true);
}

std::string TUnZip::NamelessBase() const {
  std::string Dir, Name;
  SplitFileName(ArchiveFile, Dir, Name);
  const size_t Dot = Name.rfind('.');
  // A name without extension would be the archive's own when the entry is extracted beside it.
  if (Dot == std::string::npos || Dot == 0) return Name + ".out";
  return Name.substr(0, Dot);
}

namespace {

// The name of the Index-th entry without a name (counted from 1).
std::string NamelessName(const std::string& Base, uint32_t Index) {
  return Index <= 1 ? Base : Base + " (" + std::to_string(Index) + ")";
}

}  // namespace

void TUnZip::NameNameless(TZipEntry& E) {
  E.Nameless = true;
  E.NamelessIndex = ++NamelessCount_;
  E.Name = NamelessName(NamelessBase(), E.NamelessIndex);
}

void TUnZip::SettleNameless() {
  if (NamelessCount_ == 0) return;
  // The names are settled from what the whole walk saw, so that one run names an entry as another run
  // selects it. A hash that two names share only passes over one more number.
  std::sort(WalkedNames_.begin(), WalkedNames_.end());
  auto Walked = [this](const std::string& Name) {
    return std::binary_search(WalkedNames_.begin(), WalkedNames_.end(), std::hash<std::string>()(Name));
  };
  const std::string Base = NamelessBase();
  uint32_t Last = 0;
  std::vector<TZipEntry> Kept;
  Kept.reserve(Entries_.size());
  for (TZipEntry& E : Entries_) {
    if (E.Nameless) {
      uint32_t Index = std::max(E.NamelessIndex, Last + 1);
      while (Walked(NamelessName(Base, Index))) ++Index;
      Last = Index;
      E.Name = NamelessName(Base, Index);
      if (!MatchFileSpec(E.Name, FileSpec, {}, true)) {
        TotalPacked -= static_cast<int64_t>(E.Fields.CompressedSize);
        TotalUnpacked -= static_cast<int64_t>(E.Fields.UncompressedSize);
        continue;
      }
    }
    Kept.push_back(std::move(E));
  }
  Entries_.swap(Kept);
}

bool TUnZip::AddEntry(const TZipEntry& E) {
  if (Entries_.size() >= kMaxZipEntries) {
    DoError(E.Name, "more than " + std::to_string(kMaxZipEntries) + " entries", errBadFileHeader);
    return false;
  }
  Entries_.push_back(E);
  TotalPacked += static_cast<int64_t>(E.Fields.CompressedSize);
  TotalUnpacked += static_cast<int64_t>(E.Fields.UncompressedSize);
  NewestDate = std::max(NewestDate, E.Fields.DosDateTime);
  return true;
}

void TUnZip::WalkCentral() {
  uint64_t Declared = 0;
  int64_t DirEnd = -1;
  DeclaredDirectory(Declared, DirEnd);
  uint64_t Read = 0;
  int64_t Pos = ZipCentralOffset;
  bool Unsigned = false;
  int64_t TriedUnsigned = -1;
  bool Damaged = false;
  // A walk that stops short of the declared records or of the directory's end lost records to damage;
  // the walk takes up again at the next central signature, until the end record.
  for (;;) {
    int64_t Last = -1;
    TCentralStop Why = csEnd;
    const int64_t Stop = WalkCentralRun(Pos, Unsigned, Read, Last, Why);
    // A full list, and an enciphered directory (which cannot be read past that point, and whose local
    // headers hide their fields), end the walk as it stands.
    if (GetCancel() || Entries_.size() >= kMaxZipEntries || Why == csEnciphered) {
      RefuseOverlaps();
      return;
    }
    if (Why == csEnd && Read >= Declared && (DirEnd < 0 || Stop >= DirEnd)) break;
    Damaged = true;
    const int64_t Next = FindCentralSignature(std::max(Last, Pos) + 4, ZipEndRecordPos);
    // A record whose signature alone is damaged (or replaced by another record's) still leads exactly
    // to the next signature, or to the directory's end: it is read as it stands.
    const int64_t Target = Next >= 0 ? Next : DirEnd >= 0 ? DirEnd : ZipEndRecordPos;
    if (Why != csDamagedRecord && Stop != TriedUnsigned && Stop < Target &&
        CentralRecordEnd(Stop) == Target) {
      Pos = TriedUnsigned = Stop;
      Unsigned = true;
      continue;
    }
    if (Why == csNoSignature && Stop < In_->Size() && !NoSignatureReported_) {
      NoSignatureReported_ = true;
      DoError(ArchiveFile, "no header signature at offset " + std::to_string(Stop), errBadFileHeader);
    }
    if (Next < 0) break;
    Pos = Next;
    Unsigned = false;
  }
  uint64_t Recovered = 0;
  if (Damaged && !Spanned() && !GetCancel()) Recovered = RecoverFromLocalHeaders();
  if (Read + Recovered < Declared && !GetCancel())
    DoError(ArchiveFile,
            std::to_string(Declared - Read - Recovered) + " of the " + std::to_string(Declared) +
                " entries of the central directory could not be read",
            errBadFileHeader);
  RefuseOverlaps();
}

int64_t TUnZip::CentralRecordEnd(int64_t Pos) {
  uint8_t H[kZipCentralSize];
  if (!ReadExactAt(*In_, Pos, H, kZipCentralSize)) return -1;
  const TZipCentralHeader C = ParseZipCentralHeader(H);
  return Pos + kZipCentralSize + int64_t{C.NameLength} + int64_t{C.ExtraLength} + int64_t{C.CommentLength};
}

void TUnZip::DeclaredDirectory(uint64_t& Entries, int64_t& DirEnd) {
  constexpr uint32_t kEndSignature = 0x06054B50;
  constexpr uint32_t kLocatorSignature = 0x07064B50;
  constexpr uint32_t kZip64EndSignature = 0x06064B50;
  constexpr int32_t kLocatorSize = 20;
  constexpr int32_t kZip64EndSize = 56;
  Entries = 0;
  DirEnd = -1;
  // The enciphered form of the end record cannot be read.
  if (!(ZipFlags & zfEndRecord) || GetLE32(ZipEndRecord.data()) != kEndSignature) return;
  uint64_t Count = ZipEndEntries();
  uint64_t Size = ZipEndCentralSize();
  if (Count == kZip64DiskMarker || Size == kZip64Marker) {
    // The ZIP64 end record, found through its locator right before the end record.
    uint8_t L[kLocatorSize];
    uint8_t R[kZip64EndSize];
    if (!ReadExactAt(*In_, ZipEndRecordPos - kLocatorSize, L, kLocatorSize) ||
        GetLE32(L) != kLocatorSignature)
      return;
    const uint64_t RecordPos = GetLE32(L + 8) | (uint64_t{GetLE32(L + 12)} << 32);
    if (RecordPos >= static_cast<uint64_t>(ZipEndRecordPos) ||
        !ReadExactAt(*In_, static_cast<int64_t>(RecordPos), R, kZip64EndSize) ||
        GetLE32(R) != kZip64EndSignature)
      return;
    Count = GetLE32(R + 32) | (uint64_t{GetLE32(R + 36)} << 32);
    Size = GetLE32(R + 40) | (uint64_t{GetLE32(R + 44)} << 32);
  }
  // Values the file cannot hold are damage of the end record, not of the directory.
  const auto Limit = static_cast<uint64_t>(ZipEndRecordPos);
  if (Count <= Limit / kZipCentralSize) Entries = Count;
  if (ZipCentralOffset >= 0 && Size <= Limit && static_cast<uint64_t>(ZipCentralOffset) + Size <= Limit)
    DirEnd = ZipCentralOffset + static_cast<int64_t>(Size);
}

int64_t TUnZip::FindCentralSignature(int64_t From, int64_t Limit) {
  constexpr int32_t kBlock = 4096;
  Limit = std::min(Limit, In_->Size());
  for (int64_t At = std::max<int64_t>(From, 0); At + 4 <= Limit && !GetCancel();) {
    // A search that resumes inside the block read last scans it on instead of reading it again.
    if (SearchBlockPos_ < 0 || At < SearchBlockPos_ ||
        At + 4 > SearchBlockPos_ + static_cast<int64_t>(SearchBlock_.size())) {
      SearchBlock_ = ReadAt(*In_, At, static_cast<int32_t>(std::min<int64_t>(kBlock, Limit - At)));
      SearchBlockPos_ = At;
      if (SearchBlock_.size() < 4) {
        SearchBlockPos_ = -1;
        break;
      }
    }
    const auto End = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(SearchBlock_.size()), Limit - SearchBlockPos_));
    for (auto I = static_cast<size_t>(At - SearchBlockPos_); I + 4 <= End; ++I)
      if (SearchBlock_[I] == 'P' && ZipCentralForm(&SearchBlock_[I]) == zsPlain)
        return SearchBlockPos_ + static_cast<int64_t>(I);
    At = SearchBlockPos_ + static_cast<int64_t>(End) - 3;
  }
  return -1;
}

bool TUnZip::LocalNameAgrees(int64_t Offset, int64_t NamePos, uint16_t NameLength) {
  uint8_t H[kZipLocalSize];
  if (!ReadExactAt(*In_, Offset, H, kZipLocalSize) || ZipLocalForm(H) != zsPlain) return false;
  const TZipLocalHeader L = ParseZipLocalHeader(H);
  if (L.NameLength != NameLength) return false;
  // Names may be 64 KB long and many records may point at one local header: its name is kept, and the
  // record's is looked at in the window, so that each is read about once.
  if (LocalNameOffset_ != Offset) {
    LocalName_ = ReadAt(*In_, Offset + kZipLocalSize, NameLength);
    LocalNameOffset_ = Offset;
  }
  const uint8_t* Central = WindowAt(NamePos, NameLength, In_->Size());
  return Central && LocalName_.size() == NameLength &&
         std::equal(LocalName_.begin(), LocalName_.end(), Central);
}

int64_t TUnZip::WalkCentralRun(int64_t Pos, bool Unsigned, uint64_t& Read, int64_t& Last, TCentralStop& Why) {
  uint8_t H[kZipCentralSize];
  for (;; Unsigned = false) {
    if (GetCancel()) return Pos;
    if (!ReadExactAt(*In_, Pos, H, kZipCentralSize)) {
      // The records after the directory are shorter than a central header.
      uint8_t Tail[4];
      Why = ReadExactAt(*In_, Pos, Tail, 4) && IsZipRecordAfterEntries(Tail) ? csEnd : csNoSignature;
      return Pos;
    }
    const TZipSignatureForm Form = ZipCentralForm(H);
    if (Form == zsEnciphered) {
      DoError(ArchiveFile, "enciphered header at offset " + std::to_string(Pos), errBadFileHeader);
      Why = csEnciphered;
      return Pos;
    }
    if (Form == zsNone && !Unsigned) {
      Why = IsZipRecordAfterEntries(H) ? csEnd : csNoSignature;
      return Pos;
    }
    Last = Pos;
    const TZipCentralHeader C = ParseZipCentralHeader(H);
    TZipEntry E;
    E.Fields = C;
    E.Attributes = C.ExternalAttributes;
    E.OemName = ZipNameIsOem(C);
    const int64_t NamePos = Pos + kZipCentralSize;
    const int64_t ExtraPos = NamePos + int64_t{C.NameLength};
    const int64_t Next = ExtraPos + int64_t{C.ExtraLength} + int64_t{C.CommentLength};
    Why = csDamagedRecord;
    // A record whose lengths lead to neither a header nor the records after the directory is damaged;
    // when its local header cannot be read or spells another name, its own lengths are the damage (the
    // name took in the bytes after it, or the record is no record) and the entry is left to be found by
    // its local header. This is settled before the name and extra field are read: bytes that only look
    // like a record cost no more than its fixed part.
    uint8_t Follow[4];
    const bool Leads = ReadExactAt(*In_, Next, Follow, 4) && IsZipRecordAfterEntries(Follow);
    // A split set's record counts the offset on its own volume.
    const int64_t LocalAt = Volumes_ ? Volumes_->Joined(C.DiskNumberStart, C.LocalHeaderOffset)
                                     : static_cast<int64_t>(C.LocalHeaderOffset);
    if (!Leads && !Spanned() && !LocalNameAgrees(LocalAt, NamePos, C.NameLength)) return Pos;
    // Lengths that run past the end of the file: the record is damaged.
    const std::vector<uint8_t> Extra = ReadAt(*In_, ExtraPos, C.ExtraLength);
    if (!ReadName(NamePos, C, E.OemName, E.Name) || Extra.size() < C.ExtraLength) return Pos;
    if (Unsigned)
      DoError(E.Name, "its central directory record at offset " + std::to_string(Pos) + " has no signature",
              errBadFileHeader);
    ++Read;
    TakeUnicodeName(NamePos, C.NameLength, Extra, E.Name);
    if (E.Name.empty()) {
      // A record without a name: its local header's name when it gives one, else one of the archive's.
      uint8_t LH[kZipLocalSize];
      if (!Spanned() && ReadExactAt(*In_, LocalAt, LH, kZipLocalSize) && ZipLocalForm(LH) == zsPlain) {
        const TZipLocalHeader L = ParseZipLocalHeader(LH);
        if (!ReadName(LocalAt + kZipLocalSize, L, E.OemName, E.Name)) E.Name.clear();
      }
      if (E.Name.empty()) NameNameless(E);
    }
    uint64_t Offset = C.LocalHeaderOffset;
    uint16_t Disk = C.DiskNumberStart;
    std::string Damage = ApplyZip64Extra(Extra.data(), Extra.size(), E.Fields, &Offset, &Disk);
    if (Damage.empty() && Offset != C.LocalHeaderOffset && !Spanned() &&
        Offset >= static_cast<uint64_t>(In_->Size()))
      Damage = "its ZIP64 extra field puts its local header at offset " + std::to_string(Offset) +
               ", past the end of the archive";
    if (Damage.empty() && E.Fields.CompressedSize != C.CompressedSize && !Spanned() &&
        E.Fields.CompressedSize > static_cast<uint64_t>(In_->Size()))
      Damage = "its ZIP64 extra field gives a compressed size of " + std::to_string(E.Fields.CompressedSize) +
               " bytes, more than the archive holds";
    E.LocalOffset = static_cast<int64_t>(std::min<uint64_t>(Offset, kZip64Limit));
    E.DiskStart = Disk;
    // In a split set the entry's offset counts on its own volume; an entry that begins in a missing
    // volume, runs into one, or lies in a volume cut short is named as lost and the walk goes on.
    std::string Lost;
    if (Volumes_ && Damage.empty() &&
        !Volumes_->Place(Disk, Offset, E.Fields.CompressedSize, E.LocalOffset, Lost)) {
      if (Selected(E)) DoError(E.Name, Lost, 0);
      Pos = Next;
      continue;
    }
    int32_t Listed = -1;
    int64_t End = -1;
    bool Measured = false;  // LocalSpan ran (a failure would fail again)
    if (Selected(E)) {
      if (!Damage.empty()) {
        DoError(E.Name, Damage, errBadFileHeader);
      } else {
        // On a single file the local header can be tested now; on a spanned set it lies on another disk.
        Measured = !Spanned();
        if (!Measured || LocalSpan(E, true, End)) {
          if (!AddEntry(E)) {
            Why = csEnd;
            return Pos;
          }
          Listed = static_cast<int32_t>(Entries_.size()) - 1;
        }
      }
    }
    // An entry refused as damaged is not read, so it takes up no part of the file: its fields (a ZIP64
    // marker read as a size) may say anything.
    if (!Spanned() && Damage.empty()) Boundaries_.push_back(E.LocalOffset);
    if (!Spanned() && Damage.empty() && (End >= 0 || (!Measured && LocalSpan(E, false, End)))) {
      TSpan S(E.LocalOffset, End, Listed);
      S.DataStart = End - static_cast<int64_t>(std::min<uint64_t>(E.Fields.CompressedSize, kZip64Limit));
      S.NamePos = NamePos;
      S.NameLength = C.NameLength;
      S.Flags = E.Fields.Flags;
      S.Crc = E.Fields.Crc32;
      S.Packed = E.Fields.CompressedSize;
      Spans_.push_back(std::move(S));
    }
    Pos = Next;
  }
}

void TUnZip::TakeUnicodeName(int64_t NamePos, uint16_t NameLength, const std::vector<uint8_t>& Extra,
                             std::string& Name) {
  // The Unicode path block (tag 0x7075): version 1, the CRC-32 of the stored name it stands for, and the
  // name in UTF-8. It is used only while that CRC matches: a later tool may have renamed the entry
  // without updating the block.
  constexpr uint16_t kUnicodePathTag = 0x7075;
  uint16_t Length = 0;
  const uint8_t* Block = FindZipExtra(Extra.data(), Extra.size(), kUnicodePathTag, Length);
  if (!Block || Length <= 5 || Block[0] != 1) return;
  const std::vector<uint8_t> Stored = ReadAt(*In_, NamePos, NameLength);
  if (Stored.size() != NameLength) return;
  const uint32_t Crc = UpdateCrc32(kCrcStart, Stored.data(), NameLength) ^ kCrcStart;
  if (Crc != GetLE32(Block + 1)) return;
  const size_t Keep = std::min<size_t>(Length - 5u, kMaxNameBytes);
  Name = ConvertItemName(std::string(reinterpret_cast<const char*>(Block + 5), Keep), false);
}

bool TUnZip::LocalSpan(TZipEntry& E, bool Report, int64_t& End) {
  const std::string At = "offset " + std::to_string(E.LocalOffset);
  uint8_t H[kZipLocalSize];
  if (!ReadExactAt(*In_, E.LocalOffset, H, kZipLocalSize) || ZipLocalForm(H) != zsPlain) {
    if (Report) DoError(E.Name, "no local header at " + At, errBadFileHeader);
    return false;
  }
  // Names and sizes come from the central directory: a local header may spell the name another way
  // (ASCII beside a code-page name), leave its sizes 0 for a data descriptor or 0xFFFFFFFF for its ZIP64
  // block. Its method decides how the data is decoded: one unlike the central record's is damage.
  const TZipLocalHeader L = ParseZipLocalHeader(H);
  if (L.Method != E.Fields.Method) {
    // One of the two is damaged: the entry is read by the one its data can be, where that can be told.
    const uint16_t Method = MethodOfTwo(L.Method, E.Fields.Method, E.Fields);
    if (Report)
      DoError(E.Name,
              "local header at " + At + " gives method " + std::to_string(L.Method) +
                  ", the central directory " + std::to_string(E.Fields.Method) +
                  (Method == 0xFFFF ? std::string() : "; read as method " + std::to_string(Method)),
              errBadFileHeader);
    if (Method == 0xFFFF) return false;
    E.Fields.Method = Method;
  }
  const int64_t DataStart = E.LocalOffset + kZipLocalSize + int64_t{L.NameLength} + int64_t{L.ExtraLength};
  // Central sizes of 0 make an empty item. Where the local header gives sizes, or the CRC is not the
  // CRC of nothing (0) and a data descriptor follows, the entry has data that the central record lost: the
  // local header's sizes (or its data descriptor's) are taken when the data they give lies inside the file,
  // and the disagreement is reported either way.
  if (E.Fields.CompressedSize == 0 && E.Fields.UncompressedSize == 0 &&
      (L.CompressedSize != 0 || L.UncompressedSize != 0 ||
       (E.Fields.Crc32 != 0 && (L.Flags & zgDataDescriptor)))) {
    TZipFileFields Local = L;
    // The extra field (up to 64 KB) matters only for ZIP64 markers and for the size of a data descriptor
    // that is there: many records sharing one local header must not read it once each.
    bool NeedExtra = L.CompressedSize == kZip64Marker || L.UncompressedSize == kZip64Marker;
    if (!NeedExtra && (L.Flags & zgDataDescriptor) && L.CompressedSize == 0) {
      TZipFileFields Probe;
      NeedExtra = FindDataDescriptor(DataStart, ZipCentralOffset, false, Probe) ||
                  FindDataDescriptor(DataStart, ZipCentralOffset, true, Probe);
    }
    const std::vector<uint8_t> Extra =
        NeedExtra ? ReadAt(*In_, E.LocalOffset + kZipLocalSize + int64_t{L.NameLength}, L.ExtraLength)
                  : std::vector<uint8_t>();
    uint16_t Zip64Length = 0;
    const bool Zip64 = FindZipExtra(Extra.data(), Extra.size(), kZip64ExtraTag, Zip64Length) != nullptr;
    bool Sound = ApplyZip64Extra(Extra.data(), Extra.size(), Local, nullptr, nullptr).empty() &&
                 Local.CompressedSize != kZip64Marker && Local.UncompressedSize != kZip64Marker;
    // A local header of 0xFFFFFFFF markers whose ZIP64 block gives 0 agrees with the central record.
    const bool Empty =
        Sound && Local.CompressedSize == 0 && Local.UncompressedSize == 0 && E.Fields.Crc32 == 0;
    if (Sound && !Empty && Local.CompressedSize == 0 && (L.Flags & zgDataDescriptor))
      Sound = FindDataDescriptor(DataStart, ZipCentralOffset, Zip64, Local);
    if (Sound &&
        Local.CompressedSize > static_cast<uint64_t>(std::max<int64_t>(ZipCentralOffset - DataStart, 0)))
      Sound = false;
    const bool Agrees = Empty || (Sound && Local.CompressedSize == 0 && Local.UncompressedSize == 0);
    if (!Agrees && !Sound) {
      if (Report)
        DoError(E.Name, "its central directory record gives no data, its local header and CRC say otherwise",
                errBadFileHeader);
      return false;
    }
    if (!Agrees) {
      if (Report)
        DoError(E.Name,
                "its central directory record gives no data, its local header " +
                    std::to_string(Local.UncompressedSize) + " bytes (" +
                    std::to_string(Local.CompressedSize) + " compressed), read by the local header",
                errBadFileHeader);
      E.Fields.CompressedSize = Local.CompressedSize;
      E.Fields.UncompressedSize = Local.UncompressedSize;
      if (E.Fields.Crc32 == 0) E.Fields.Crc32 = Local.Crc32;
    }
  }
  End = DataStart + static_cast<int64_t>(std::min<uint64_t>(E.Fields.CompressedSize, kZip64Limit));
  return true;
}

bool TUnZip::EndsAtBoundary(int64_t End, uint16_t Flags) const {
  auto At = [this](int64_t Pos) { return std::binary_search(Boundaries_.begin(), Boundaries_.end(), Pos); };
  if (At(End)) return true;
  // A data descriptor: CRC and two sizes of 32 or 64 bits, with or without its signature.
  if (Flags & zgDataDescriptor)
    for (const int64_t Size : {12, 16, 20, 24})
      if (At(End + Size)) return true;
  return false;
}

bool TUnZip::LocalSizes(int64_t Offset, uint64_t& Packed, uint64_t& Unpacked) {
  // Many records may share one local header: the last answer is kept.
  if (LocalSizesOffset_ == Offset) {
    Packed = LocalSizes_.CompressedSize;
    Unpacked = LocalSizes_.UncompressedSize;
    return LocalSizesKnown_;
  }
  LocalSizesOffset_ = Offset;
  LocalSizesKnown_ = false;
  uint8_t H[kZipLocalSize];
  if (!ReadExactAt(*In_, Offset, H, kZipLocalSize) || ZipLocalForm(H) != zsPlain) return false;
  const TZipLocalHeader L = ParseZipLocalHeader(H);
  TZipFileFields& F = LocalSizes_;
  F = L;
  const int64_t ExtraPos = Offset + kZipLocalSize + int64_t{L.NameLength};
  const int64_t DataStart = ExtraPos + int64_t{L.ExtraLength};
  bool Zip64 = false;
  if (L.CompressedSize == kZip64Marker || L.UncompressedSize == kZip64Marker) {
    const std::vector<uint8_t> Extra = ReadAt(*In_, ExtraPos, L.ExtraLength);
    uint16_t Zip64Length = 0;
    Zip64 = FindZipExtra(Extra.data(), Extra.size(), kZip64ExtraTag, Zip64Length) != nullptr;
    if (!ApplyZip64Extra(Extra.data(), Extra.size(), F, nullptr, nullptr).empty() ||
        F.CompressedSize == kZip64Marker || F.UncompressedSize == kZip64Marker)
      return false;
  }
  // A compressed size 0 before a data descriptor is no size: the descriptor gives them.
  LocalSizesWhere_ = "its local header ";
  if ((L.Flags & zgDataDescriptor) && F.CompressedSize == 0) {
    if (!FindDataDescriptor(DataStart, ZipCentralOffset, Zip64, F) &&
        !FindDataDescriptor(DataStart, ZipCentralOffset, !Zip64, F))
      return false;
    LocalSizesWhere_ = "its data descriptor ";
  }
  Packed = F.CompressedSize;
  Unpacked = F.UncompressedSize;
  LocalSizesKnown_ = Packed < kZip64Limit && Unpacked < kZip64Limit;
  return LocalSizesKnown_;
}

std::string TUnZip::LocalDisagreement(const TSpan& S) {
  if (S.NamePos < 0) return {};
  const std::string At = "its local header at offset " + std::to_string(S.Start);
  const std::string Overlaps = "its data overlaps another entry's, and ";
  if (!LocalNameAgrees(S.Start, S.NamePos, S.NameLength)) return Overlaps + At + " names another entry";
  uint8_t H[kZipLocalSize];
  if (!ReadExactAt(*In_, S.Start, H, kZipLocalSize)) return {};
  const TZipLocalHeader L = ParseZipLocalHeader(H);
  // A local CRC of 0 before a data descriptor is no CRC.
  if (L.Crc32 != S.Crc && !(L.Crc32 == 0 && (L.Flags & zgDataDescriptor)))
    return Overlaps + At + " gives another CRC than its central directory record";
  return {};
}

void TUnZip::RefuseOverlaps() {
  // Entries whose data overlap (one body counted for many entries, which can make a small file inflate
  // to a huge one) are damage. Which of them is refused: a damaged length makes a span run on into the
  // entries after it, and those must not pay for it.
  const int64_t DirStart = std::min(ZipCentralOffset, In_->Size());
  for (const TSpan& S : Spans_) Boundaries_.push_back(S.Start);
  Boundaries_.push_back(DirStart);
  std::sort(Boundaries_.begin(), Boundaries_.end());
  Boundaries_.erase(std::unique(Boundaries_.begin(), Boundaries_.end()), Boundaries_.end());
  // A central record's data ends where the next entry, its data descriptor or the directory starts. One
  // that does not is measured by its local header; when that ends there, the central compressed size is
  // the damage.
  for (TSpan& S : Spans_) {
    if (S.NamePos < 0 || EndsAtBoundary(S.End, S.Flags)) continue;
    uint64_t Packed = 0;
    uint64_t Unpacked = 0;
    if (LocalSizes(S.Start, Packed, Unpacked) && Packed != S.Packed &&
        Packed <= static_cast<uint64_t>(std::max<int64_t>(DirStart - S.DataStart, 0)) &&
        EndsAtBoundary(S.DataStart + static_cast<int64_t>(Packed), S.Flags)) {
      S.End = S.DataStart + static_cast<int64_t>(Packed);
      if (S.Entry >= 0) {
        TZipEntry& E = Entries_[static_cast<size_t>(S.Entry)];
        DoError(E.Name,
                "its central directory record gives " + std::to_string(S.Packed) + " compressed bytes, " +
                    LocalSizesWhere_ + std::to_string(Packed) + ", read by the local header",
                errBadFileHeader);
        TotalPacked += static_cast<int64_t>(Packed) - static_cast<int64_t>(E.Fields.CompressedSize);
        E.Fields.CompressedSize = Packed;
      }
      continue;
    }
    S.Fault = "its data, " + std::to_string(S.Packed) + " bytes from offset " + std::to_string(S.DataStart) +
              ", runs into another entry or the central directory";
  }
  std::stable_sort(Spans_.begin(), Spans_.end(),
                   [](const TSpan& A, const TSpan& B) { return A.Start < B.Start; });
  // The spans that overlap another (or the directory) are looked at more closely: whose local header
  // disagrees with its central record.
  const size_t N = Spans_.size();
  std::vector<bool> Overlaps(N, false);
  {
    int64_t End = -1;
    size_t Holder = 0;
    for (size_t I = 0; I < N; ++I) {
      if (Spans_[I].Start < End) Overlaps[I] = Overlaps[Holder] = true;
      if (Spans_[I].End > DirStart && Spans_[I].Start < DirStart) Overlaps[I] = true;
      if (Spans_[I].End > End) {
        End = Spans_[I].End;
        Holder = I;
      }
    }
  }
  for (size_t I = 0; I < N; ++I)
    if (Overlaps[I] && Spans_[I].Fault.empty()) Spans_[I].Fault = LocalDisagreement(Spans_[I]);
  // A span with a fault that overlaps a sound span (or the directory) is refused first.
  std::vector<int64_t> SoundStarts;
  std::vector<int64_t> SoundMaxEnd;  // the furthest end of the sound spans up to each one
  for (size_t I = 0; I < N; ++I) {
    if (!Spans_[I].Fault.empty()) continue;
    SoundStarts.push_back(Spans_[I].Start);
    SoundMaxEnd.push_back(std::max(SoundMaxEnd.empty() ? int64_t{-1} : SoundMaxEnd.back(), Spans_[I].End));
  }
  std::vector<bool> Refused(Entries_.size(), false);
  std::vector<std::string> Why(Entries_.size());
  std::vector<bool> Dropped(N, false);
  for (size_t I = 0; I < N; ++I) {
    const TSpan& S = Spans_[I];
    if (S.Fault.empty() || !Overlaps[I]) continue;
    // A sound span that starts before S ends and ends after S starts.
    const auto K = static_cast<size_t>(std::lower_bound(SoundStarts.begin(), SoundStarts.end(), S.End) -
                                       SoundStarts.begin());
    const bool HitsSound = K > 0 && SoundMaxEnd[K - 1] > S.Start;
    if (!HitsSound && !(S.End > DirStart && S.Start < DirStart)) continue;
    Dropped[I] = true;
    if (S.Entry >= 0) {
      Refused[static_cast<size_t>(S.Entry)] = true;
      Why[static_cast<size_t>(S.Entry)] = S.Fault;
    }
  }
  // Of the spans left, each that starts inside an earlier one is refused.
  int64_t End = -1;
  for (size_t I = 0; I < N; ++I) {
    const TSpan& S = Spans_[I];
    if (Dropped[I]) continue;
    if (S.Start < End && S.Entry >= 0 && !Refused[static_cast<size_t>(S.Entry)]) {
      Refused[static_cast<size_t>(S.Entry)] = true;
      Why[static_cast<size_t>(S.Entry)] = S.Fault;
    }
    End = std::max(End, S.End);
  }
  Spans_.clear();
  Boundaries_.clear();
  std::vector<TZipEntry> Kept;
  for (size_t I = 0; I < Entries_.size(); ++I) {
    TZipEntry& E = Entries_[I];
    if (Refused[I]) {
      DoError(E.Name,
              Why[I].empty() ? "its data overlaps another entry's at offset " + std::to_string(E.LocalOffset)
                             : Why[I],
              errBadFileHeader);
      TotalPacked -= static_cast<int64_t>(E.Fields.CompressedSize);
      TotalUnpacked -= static_cast<int64_t>(E.Fields.UncompressedSize);
    } else {
      Kept.push_back(std::move(E));
    }
  }
  Entries_.swap(Kept);
}

uint64_t TUnZip::RecoverFromLocalHeaders() {
  // The gaps between the parts of the file that listed entries take up, before the directory. A local
  // header found in a gap is taken when its data ends inside the gap; the search goes on behind that
  // data (never inside it: stored data may hold an archive of its own).
  std::vector<std::pair<int64_t, int64_t>> Taken;
  for (const TSpan& S : Spans_) Taken.emplace_back(S.Start, S.End);
  std::sort(Taken.begin(), Taken.end());
  const int64_t DirStart = std::min(ZipCentralOffset, In_->Size());
  std::vector<std::pair<int64_t, int64_t>> Gaps;
  int64_t Cursor = 0;
  for (const auto& [Start, End] : Taken) {
    if (Start > Cursor) Gaps.emplace_back(Cursor, std::min(Start, DirStart));
    Cursor = std::max(Cursor, End);
  }
  if (Cursor < DirStart) Gaps.emplace_back(Cursor, DirStart);
  uint64_t Found = 0;
  for (const auto& [GapStart, GapEnd] : Gaps) {
    constexpr int32_t kBlock = 4096;
    int64_t Pos = GapStart;
    while (Pos + kZipLocalSize <= GapEnd && !GetCancel()) {
      const std::vector<uint8_t> B =
          ReadAt(*In_, Pos, static_cast<int32_t>(std::min<int64_t>(kBlock, GapEnd - Pos)));
      if (B.size() < 4) break;
      // A signature whose header is refused is passed over within the block already read.
      size_t I = 0;
      int64_t At = -1;
      TZipEntry E;
      int64_t End = 0;
      for (; I + 4 <= B.size() && !GetCancel(); ++I) {
        if (B[I] != 'P' || ZipLocalForm(&B[I]) != zsPlain) continue;
        if (ReadLostLocal(Pos + static_cast<int64_t>(I), GapEnd, E, End)) {
          At = Pos + static_cast<int64_t>(I);
          break;
        }
      }
      if (At < 0) {
        Pos += static_cast<int64_t>(B.size()) - 3;
        continue;
      }
      ++Found;
      int32_t Listed = -1;
      if (Selected(E)) {
        DoError(E.Name,
                "not listed by the damaged central directory, read from its local header at offset " +
                    std::to_string(At),
                errBadFileHeader);
        if (!AddEntry(E)) return Found;
        Listed = static_cast<int32_t>(Entries_.size()) - 1;
      }
      Spans_.emplace_back(At, End, Listed);
      Pos = End;
    }
  }
  return Found;
}

bool TUnZip::ReadLostLocal(int64_t Pos, int64_t Limit, TZipEntry& E, int64_t& End) {
  // A header found by its signature alone is believed only when all of it makes sense: a version that
  // exists, a method the format defines (one this reader does not decode is reported by name when the
  // entry is extracted), a name of printable bytes, and data that ends in the gap. The cheap tests come
  // first, and the header is read from the recovery's window, so that headers found in each other's names
  // and extra fields cost no more than the bytes they take up.
  constexpr uint8_t kNewestVersion = 63;
  const uint8_t* H = WindowAt(Pos, kZipLocalSize, Limit);
  if (!H) return false;
  const TZipLocalHeader L = ParseZipLocalHeader(H);
  if (H[4] > kNewestVersion || !IsDefinedMethod(L.Method) || L.NameLength == 0) return false;
  const int64_t ExtraPos = Pos + kZipLocalSize + int64_t{L.NameLength};
  const int64_t DataStart = ExtraPos + int64_t{L.ExtraLength};
  if (DataStart > Limit) return false;
  const bool Markers = L.CompressedSize == kZip64Marker || L.UncompressedSize == kZip64Marker;
  const bool Streamed = (L.Flags & zgDataDescriptor) && L.CompressedSize == 0;
  if (!Markers && !Streamed && L.CompressedSize > static_cast<uint64_t>(Limit - DataStart)) return false;
  if (Streamed) {
    TZipFileFields Probe;
    if (!FindDataDescriptor(DataStart, Limit, false, Probe) &&
        !FindDataDescriptor(DataStart, Limit, true, Probe))
      return false;
  }
  const uint8_t* Head = WindowAt(Pos, DataStart - Pos, Limit);
  if (!Head) return false;
  const uint8_t* NameBytes = Head + kZipLocalSize;
  for (uint16_t I = 0; I < L.NameLength; ++I)
    if (NameBytes[I] < 0x20) return false;
  const uint8_t* Extra = NameBytes + L.NameLength;
  E = TZipEntry();
  E.Fields = L;
  E.LocalOffset = Pos;
  if (!ApplyZip64Extra(Extra, L.ExtraLength, E.Fields, nullptr, nullptr).empty()) return false;
  uint16_t Zip64Length = 0;
  const bool Zip64 = FindZipExtra(Extra, L.ExtraLength, kZip64ExtraTag, Zip64Length) != nullptr;
  const std::string Name(reinterpret_cast<const char*>(NameBytes), std::min(L.NameLength, kMaxNameBytes));
  End = DataStart;
  if ((L.Flags & zgDataDescriptor) && E.Fields.CompressedSize == 0) {
    // Written before its sizes were known: its data descriptor gives them.
    if (!FindDataDescriptor(DataStart, Limit, Zip64, E.Fields)) return false;
    End = DataStart + static_cast<int64_t>(E.Fields.CompressedSize) + (Zip64 ? 24 : 16);
  } else {
    if (E.Fields.CompressedSize == kZip64Marker || E.Fields.UncompressedSize == kZip64Marker ||
        E.Fields.CompressedSize > static_cast<uint64_t>(Limit - DataStart))
      return false;
    End = DataStart + static_cast<int64_t>(E.Fields.CompressedSize);
    if (L.Flags & zgDataDescriptor) End = std::min(SkipDataDescriptor(End, Zip64), Limit);
  }
  if (End > Limit) return false;
  E.Name = ConvertItemName(Name, false);
  return true;
}

const uint8_t* TUnZip::WindowAt(int64_t Pos, int64_t Size, int64_t Limit) {
  // Larger than the largest header (30 bytes, a name and an extra field of up to 64 KB each), so that
  // each byte of a gap is read about twice at most however the headers found in it overlap.
  constexpr int64_t kWindow = 256 * 1024;
  if (Pos < 0 || Size < 0 || Pos + Size > Limit) return nullptr;
  if (WindowPos_ < 0 || Pos < WindowPos_ || Pos + Size > WindowPos_ + static_cast<int64_t>(Window_.size())) {
    Window_ = ReadAt(*In_, Pos, static_cast<int32_t>(std::min(std::max(kWindow, Size), Limit - Pos)));
    WindowPos_ = Pos;
    if (static_cast<int64_t>(Window_.size()) < Size) return nullptr;
  }
  return Window_.data() + (Pos - WindowPos_);
}

bool TUnZip::FindDataDescriptor(int64_t DataStart, int64_t Limit, bool Zip64, TZipFileFields& F) {
  // The first descriptor after DataStart whose compressed size is its distance from DataStart: the
  // descriptor whose position less its size is DataStart, from an index that each query only extends,
  // or, in a range with too many descriptors to index, found by a scan from DataStart.
  TDescriptorIndex& Index = DescriptorIndex_[Zip64 ? 1 : 0];
  Limit = std::min(Limit, In_->Size());
  IndexDescriptors(Index, DataStart, Limit, Zip64);
  int64_t Pos = -1;
  if (Index.Dense) {
    Pos = ScanForDescriptor(DataStart, Limit, Zip64);
  } else {
    const auto Found = std::lower_bound(Index.ByDataStart.begin(), Index.ByDataStart.end(),
                                        std::make_pair(DataStart, INT64_MIN));
    if (Found != Index.ByDataStart.end() && Found->first == DataStart) Pos = Found->second;
  }
  const int32_t kDescriptorSize = Zip64 ? 24 : 16;
  uint8_t D[24];
  if (Pos < 0 || !ReadExactAt(*In_, Pos, D, kDescriptorSize)) return false;
  F.Crc32 = GetLE32(D + 4);
  F.CompressedSize = Zip64 ? GetLE32(D + 8) | (uint64_t{GetLE32(D + 12)} << 32) : GetLE32(D + 8);
  F.UncompressedSize = Zip64 ? GetLE32(D + 16) | (uint64_t{GetLE32(D + 20)} << 32) : GetLE32(D + 12);
  return F.UncompressedSize < kZip64Limit;
}

void TUnZip::IndexDescriptors(TDescriptorIndex& Index, int64_t From, int64_t Limit, bool Zip64) {
  if (Index.Limit != Limit) {
    Index = TDescriptorIndex();
    Index.Limit = Index.From = Limit;
  }
  From = std::max<int64_t>(From, 0);
  if (Index.Dense || From >= Index.From) return;
  const int32_t kDescriptorSize = Zip64 ? 24 : 16;
  constexpr int32_t kBlock = 65536;
  // The descriptors in [From, Index.From) lie before every indexed one: for a data start they share,
  // theirs is the first.
  const int64_t Until = Index.From;
  std::vector<std::pair<int64_t, int64_t>> Before;  // (data start, position), in the order of positions
  for (int64_t At = From; At < Until && At + kDescriptorSize <= Limit && !GetCancel(); At += kBlock) {
    const std::vector<uint8_t> B =
        ReadAt(*In_, At, static_cast<int32_t>(std::min<int64_t>(kBlock + kDescriptorSize, Limit - At)));
    for (size_t I = 0; I < kBlock && I + kDescriptorSize <= B.size(); ++I) {
      const int64_t Pos = At + static_cast<int64_t>(I);
      if (Pos >= Until) break;
      if (B[I] != 'P' || GetLE32(&B[I]) != kZipSpanningMarker) continue;
      const uint8_t* D = &B[I];
      const uint64_t Packed = Zip64 ? GetLE32(D + 8) | (uint64_t{GetLE32(D + 12)} << 32) : GetLE32(D + 8);
      if (Packed > static_cast<uint64_t>(Pos)) continue;
      if (Before.size() + Index.ByDataStart.size() >= kMaxIndexedDescriptors) {
        // More than a sound archive holds: the range is searched from each data start instead, and
        // what was gathered is given back.
        Index.Dense = true;
        Index.ByDataStart = {};
        return;
      }
      Before.emplace_back(Pos - static_cast<int64_t>(Packed), Pos);
    }
  }
  // Sorted by data start and then position, the first of each data start is the one kept: the new ones
  // lie before the indexed ones.
  Index.ByDataStart.insert(Index.ByDataStart.end(), Before.begin(), Before.end());
  Before = {};
  std::sort(Index.ByDataStart.begin(), Index.ByDataStart.end());
  Index.ByDataStart.erase(std::unique(Index.ByDataStart.begin(), Index.ByDataStart.end(),
                                      [](const auto& A, const auto& B) { return A.first == B.first; }),
                          Index.ByDataStart.end());
  Index.From = From;
}

int64_t TUnZip::ScanForDescriptor(int64_t DataStart, int64_t Limit, bool Zip64) {
  const int32_t kDescriptorSize = Zip64 ? 24 : 16;
  constexpr int32_t kBlock = 65536;
  for (int64_t At = std::max<int64_t>(DataStart, 0); At + kDescriptorSize <= Limit && !GetCancel();
       At += kBlock) {
    if (DenseScanLeft_ <= 0) {
      // Searches that would read the file over and over (many entries without a descriptor among
      // lookalikes) are given up, once said.
      if (DenseScanLeft_ == 0)
        DoError(ArchiveFile,
                "data descriptors from offset " + std::to_string(At) +
                    " on not searched: the data holds too many lookalikes",
                errBadFileHeader);
      DenseScanLeft_ = -1;
      return -1;
    }
    const std::vector<uint8_t> B =
        ReadAt(*In_, At, static_cast<int32_t>(std::min<int64_t>(kBlock + kDescriptorSize, Limit - At)));
    DenseScanLeft_ = std::max<int64_t>(DenseScanLeft_ - static_cast<int64_t>(B.size()), 0);
    for (size_t I = 0; I < kBlock && I + kDescriptorSize <= B.size(); ++I) {
      if (B[I] != 'P' || GetLE32(&B[I]) != kZipSpanningMarker) continue;
      const uint8_t* D = &B[I];
      const uint64_t Packed = Zip64 ? GetLE32(D + 8) | (uint64_t{GetLE32(D + 12)} << 32) : GetLE32(D + 8);
      const int64_t Pos = At + static_cast<int64_t>(I);
      if (Packed == static_cast<uint64_t>(Pos - DataStart)) return Pos;
    }
  }
  return -1;
}

void TUnZip::WalkLocal() {
  int64_t Pos = std::max<int64_t>(StartOffset - 1, 0);
  uint8_t H[kZipLocalSize];
  if (ReadExactAt(*In_, Pos, H, 4) && GetLE32(H) == kZipSpanningMarker) Pos += 4;
  const int64_t First = Pos;
  bool Broken = false;  // the walk ended at damage it reported
  while (ReadWalkRecord(Pos, kZipLocalSize, ZipLocalForm, H)) {
    Broken = true;
    const TZipLocalHeader L = ParseZipLocalHeader(H);
    TZipEntry E;
    E.Fields = L;
    E.LocalOffset = Pos;
    const int64_t ExtraPos = Pos + kZipLocalSize + int64_t{L.NameLength};
    const std::vector<uint8_t> Extra = ReadAt(*In_, ExtraPos, L.ExtraLength);
    if (!ReadName(Pos + kZipLocalSize, L, false, E.Name) || Extra.size() < L.ExtraLength) {
      ReportTruncation(Pos);
      break;
    }
    // The local ZIP64 block gives both sizes; the data descriptor of such an entry holds 64-bit sizes.
    uint16_t Zip64Length = 0;
    const bool Zip64 = FindZipExtra(Extra.data(), Extra.size(), kZip64ExtraTag, Zip64Length) != nullptr;
    const std::string Damage = ApplyZip64Extra(Extra.data(), Extra.size(), E.Fields, nullptr, nullptr);
    if (!Damage.empty()) {  // where the next entry lies is not known
      DoError(E.Name.empty() ? "offset " + std::to_string(Pos) : E.Name, Damage, errBadFileHeader);
      break;
    }
    // An entry written before its sizes were known (compressed size 0, a data descriptor behind the
    // data) is measured by its data descriptor, signed or not. One followed at once by the next header
    // holds nothing (the descriptor left out). Without a descriptor before the end of the file the
    // entry was cut short, and so was the archive: the entries before it are all there is.
    const int64_t DataStart = ExtraPos + int64_t{L.ExtraLength};
    int64_t DescriptorEnd = -1;
    // The file may end inside the data descriptor behind the data (a writer stopped there): the entry's
    // data is all there, and only what would follow it is lost.
    TDescriptorTail Tail;
    bool CutInDescriptor = false;
    bool CutInData = false;  // deflated data that the end of the file cuts, its length unknown
    if ((L.Flags & zgDataDescriptor) && E.Fields.CompressedSize == 0) {
      uint8_t Next[4];
      const bool HeaderFollows = ReadExactAt(*In_, DataStart, Next, 4) &&
                                 (ZipLocalForm(Next) != zsNone || IsZipRecordAfterEntries(Next));
      const bool Stored = L.Method == zmStored && !(L.Flags & zgEncrypted);
      // Where the data holds more descriptor lookalikes than are indexed, one pass from the data start
      // finds the descriptor of either kind that comes first: each search ends where its entry does, and
      // the next one starts behind it, so that the walk reads the file about once however the entries'
      // descriptors are written.
      TDescriptorIndex& Index = DescriptorIndex_[Zip64 ? 1 : 0];
      IndexDescriptors(Index, DataStart, In_->Size(), Zip64);
      bool Measured = true;
      if (Index.Dense && !HeaderFollows) {
        Measured = FindUnsignedDescriptor(DataStart, Zip64, Stored, true, E.Fields, DescriptorEnd);
      } else if (FindDataDescriptor(DataStart, In_->Size(), Zip64, E.Fields)) {
        DescriptorEnd = DataStart + static_cast<int64_t>(E.Fields.CompressedSize) + (Zip64 ? 24 : 16);
      } else if (!HeaderFollows) {  // else measured as empty: the walk goes on at that header
        Measured = FindUnsignedDescriptor(DataStart, Zip64, Stored, false, E.Fields, DescriptorEnd);
      }
      if (!Measured) {
        int64_t MeasuredEnd = 0;
        if (GetCancel() || !MeasureCutEntry(DataStart, Zip64, E.Fields, MeasuredEnd, CutInData, Tail)) {
          if (!GetCancel()) ReportTruncation(Pos);
          break;
        }
        CutInDescriptor = !CutInData;
      }
    }
    // Sizes given before a data descriptor, the CRC left 0 (a writer that knew the sizes but not yet the
    // CRC): the signed descriptor behind the data gives it, or as much of it as the file still holds.
    uint32_t DescriptorCrc = 0;
    const int64_t DataEnd = DataStart + static_cast<int64_t>(E.Fields.CompressedSize);
    if ((L.Flags & zgDataDescriptor) && DescriptorEnd < 0 && !CutInDescriptor &&
        E.Fields.CompressedSize != 0) {
      const uint32_t* HeaderCrc = E.Fields.Crc32 != 0 ? &E.Fields.Crc32 : nullptr;
      if (DataEnd <= In_->Size() &&
          DescriptorAtEnd(DataEnd, Zip64, E.Fields.CompressedSize, E.Fields.UncompressedSize, HeaderCrc,
                          Tail) &&
          Tail.Cut) {
        CutInDescriptor = true;
        if (HeaderCrc)
          Tail.CrcBytes = 4;
        else
          E.Fields.Crc32 = Tail.Crc;
      } else if (!HeaderCrc && DescriptorCrcBehind(E, DataStart, DescriptorCrc)) {
        E.Fields.Crc32 = DescriptorCrc;
      }
    }
    if (E.Name.empty()) NameNameless(E);
    E.DescriptorCut = CutInDescriptor;
    if (CutInDescriptor) E.CrcBytes = static_cast<uint8_t>(Tail.CrcBytes);
    if (Selected(E) && !AddEntry(E)) break;
    Pos = DataEnd;
    if (Pos > In_->Size()) {  // the entry fails when it is extracted; what would follow it is lost
      ReportTruncation(CutInData ? In_->Size() : Pos);
      break;
    }
    if (CutInDescriptor) {
      // The entry is read; what followed it is lost.
      DoError(ArchiveFile,
              "entries from offset " + std::to_string(Pos) +
                  " on: the file ends inside the data descriptor of " + E.Name,
              errReadingFile);
      break;
    }
    if (DescriptorEnd >= 0)
      Pos = DescriptorEnd;
    else if (L.Flags & zgDataDescriptor)
      Pos = SkipDataDescriptor(Pos, Zip64);
    Broken = false;
  }
  // Entries that end exactly at the end of the file, with no central directory behind them: a writer
  // that streams its output was stopped between two entries, and what followed is lost.
  if (!Broken && Pos > First && Pos >= In_->Size() && !Spanned() && !GetCancel())
    DoError(ArchiveFile, "The archive has no central directory and may be cut short", 0);
  // Entries followed by a central directory that the file ends inside of, before its end record: the
  // entries are all there, but the archive was cut short.
  else if (!Broken && Pos > First && !Spanned() && !Volumes_ && !GetCancel() && CutInsideTrailingRecords(Pos))
    DoError(ArchiveFile, "The archive is cut short inside its central directory or end record", 0);
}

bool TUnZip::FindUnsignedDescriptor(int64_t DataStart, bool Zip64, bool Stored, bool Signed,
                                    TZipFileFields& F, int64_t& End) {
  // One pass over the bytes from DataStart, a block at a time; each block is read with the longest
  // descriptor and the signature after it beyond its end, so that every position can be judged from it.
  constexpr int64_t kBlock = 65536;
  constexpr int64_t kLookAhead = 28;  // a signed 64-bit descriptor (24 bytes) and 4 bytes of what follows
  const int64_t Size = In_->Size();
  // The CRC of the bytes [DataStart, CrcPos), brought up to a position only where a descriptor of stored
  // data is to be judged there (all else about it agreeing, which is rare in any data): bytes of earlier
  // blocks are then read again, each at most once.
  uint32_t Crc = kCrcStart;
  int64_t CrcPos = DataStart;
  auto Le64 = [](const uint8_t* P) { return GetLE32(P) | (uint64_t{GetLE32(P + 4)} << 32); };
  // What follows a descriptor ending at Next, in a file that ends at FileEnd: the next record, the part
  // of one that the end of the file left, or nothing at all.
  auto FollowedWell = [](const uint8_t* P, int64_t Next, int64_t FileEnd) {
    const int64_t Left = FileEnd - Next;
    if (Left <= 0) return Left == 0;
    if (Left < 4) return P[0] == 'P' && (Left < 2 || P[1] == 'K');
    return ZipLocalForm(P) == zsPlain || IsZipRecordAfterEntries(P);
  };
  auto Take = [&](uint32_t DescriptorCrc, uint64_t Packed, uint64_t Unpacked, int64_t DescriptorEnd) {
    F.Crc32 = DescriptorCrc;
    F.CompressedSize = Packed;
    F.UncompressedSize = Unpacked;
    End = DescriptorEnd;
    return true;
  };
  std::vector<uint8_t> B;
  for (int64_t At = DataStart; At + 12 <= Size && !GetCancel(); At += kBlock) {
    const int64_t Want = std::min(kBlock + kLookAhead, Size - At);
    B = ReadAt(*In_, At, static_cast<int32_t>(Want));
    const auto Got = static_cast<int64_t>(B.size());
    if (Got < 12) return false;
    // A read that came back short (the file shrank, or failed) ends the file where it stopped, so that
    // nothing past the bytes read is looked at.
    const int64_t FileEnd = Got < Want ? At + Got : Size;
    const int64_t Last = std::min(kBlock, Got - 11);
    auto CrcUpTo = [&](int64_t I) {
      while (CrcPos < At && !GetCancel()) {
        const std::vector<uint8_t> Before =
            ReadAt(*In_, CrcPos, static_cast<int32_t>(std::min<int64_t>(kBlock, At - CrcPos)));
        if (Before.empty()) break;
        Crc = UpdateCrc32(Crc, Before.data(), static_cast<int32_t>(Before.size()));
        CrcPos += static_cast<int64_t>(Before.size());
      }
      if (CrcPos >= At && At + I > CrcPos) {
        Crc = UpdateCrc32(Crc, B.data() + (CrcPos - At), static_cast<int32_t>(At + I - CrcPos));
        CrcPos = At + I;
      }
      return Crc ^ kCrcStart;
    };
    for (int64_t I = 0; I < Last; ++I) {
      const uint8_t* P = B.data() + I;
      const auto Distance = static_cast<uint64_t>(At + I - DataStart);
      if (Signed && P[0] == 'P' && GetLE32(P) == kZipSpanningMarker) {
        const int64_t Length = Zip64 ? 24 : 16;
        const uint64_t Packed = Zip64 ? Le64(P + 8) : GetLE32(P + 8);
        const uint64_t Unpacked = Zip64 ? Le64(P + 16) : GetLE32(P + 12);
        if (I + Length <= Got && Packed == Distance && Unpacked < kZip64Limit)
          return Take(GetLE32(P + 4), Packed, Unpacked, At + I + Length);
      }
      // Both widths give the compressed size's low half here: most positions are passed over by it
      // (read in place: this runs for every byte).
      const uint32_t Low = P[4] | (uint32_t{P[5]} << 8) | (uint32_t{P[6]} << 16) | (uint32_t{P[7]} << 24);
      if (Low != static_cast<uint32_t>(Distance)) continue;
      const uint32_t DescriptorCrc = GetLE32(P);
      for (const bool Wide : {Zip64, !Zip64}) {
        const int64_t Length = Wide ? 20 : 12;
        if (I + Length > Got) continue;
        const uint64_t Packed = Wide ? Le64(P + 4) : GetLE32(P + 4);
        const uint64_t Unpacked = Wide ? Le64(P + 12) : GetLE32(P + 8);
        if (Packed != Distance || Unpacked >= kZip64Limit) continue;
        if (Stored && Unpacked != Packed) continue;
        if (!FollowedWell(P + Length, At + I + Length, FileEnd)) continue;
        // 32-bit sizes that the file ends behind, where 64-bit ones are due, are the start of a 64-bit
        // descriptor that the end of the file cut (its CRC and its 64-bit compressed size).
        if (!Wide && Zip64 && At + I + Length == FileEnd) continue;
        if (Stored && DescriptorCrc != CrcUpTo(I)) continue;
        return Take(DescriptorCrc, Packed, Unpacked, At + I + Length);
      }
    }
  }
  return false;
}

bool TUnZip::DescriptorAtEnd(int64_t Pos, bool Zip64, uint64_t Packed, uint64_t Unpacked, const uint32_t* Crc,
                             TDescriptorTail& Tail) {
  constexpr int64_t kLongest = 24;  // signed, with 64-bit sizes
  const int64_t Left = In_->Size() - Pos;
  if (Pos < 0 || Left < 0 || Left > kLongest) return false;
  const std::vector<uint8_t> Bytes = ReadAt(*In_, Pos, static_cast<int32_t>(Left));
  if (static_cast<int64_t>(Bytes.size()) != Left) return false;
  auto Put = [](std::vector<uint8_t>& To, uint64_t Value, int Count) {
    for (int I = 0; I < Count; ++I) To.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  };
  for (const bool Signature : {true, false}) {
    for (const bool Wide : {Zip64, !Zip64}) {
      if (!Wide && (Packed > UINT32_MAX || Unpacked > UINT32_MAX)) continue;
      std::vector<uint8_t> Expected;
      if (Signature) Put(Expected, kZipSpanningMarker, 4);
      const size_t CrcAt = Expected.size();
      Put(Expected, Crc ? *Crc : 0, 4);
      Put(Expected, Packed, Wide ? 8 : 4);
      Put(Expected, Unpacked, Wide ? 8 : 4);
      if (Bytes.size() > Expected.size()) continue;
      bool Agrees = true;
      for (size_t I = 0; I < Bytes.size() && Agrees; ++I)
        Agrees = Bytes[I] == Expected[I] || (!Crc && I >= CrcAt && I < CrcAt + 4);
      if (!Agrees) continue;
      Tail = TDescriptorTail();
      Tail.Cut = Bytes.size() < Expected.size();
      Tail.CrcBytes = static_cast<int>(std::clamp<size_t>(Bytes.size(), CrcAt, CrcAt + 4) - CrcAt);
      for (int I = 0; I < Tail.CrcBytes; ++I)
        Tail.Crc |= uint32_t{Bytes[CrcAt + static_cast<size_t>(I)]} << (8 * I);
      return true;
    }
  }
  return false;
}

bool TUnZip::MeasureCutEntry(int64_t DataStart, bool Zip64, TZipFileFields& F, int64_t& DataEnd,
                             bool& DataCut, TDescriptorTail& Tail) {
  const int64_t Size = In_->Size();
  DataCut = false;
  if (F.Flags & zgEncrypted) return false;
  // A CRC the local header gives stands; else the descriptor's bytes that are there give it.
  const uint32_t HeaderCrc = F.Crc32;
  auto TakeCrc = [&] {
    F.Crc32 = HeaderCrc != 0 ? HeaderCrc : Tail.Crc;
    if (HeaderCrc != 0) Tail.CrcBytes = 4;
  };
  if (F.Method == zmDeflated) {
    // The deflated data ends by itself; what follows it must be (the start of) its descriptor.
    TZipEntryStream View(*In_, DataStart, Size - DataStart);
    TDecompressStream Inflate(View, TDecompressStream::TDecipher());
    std::vector<uint8_t> Buffer(kOutputChunk);
    int64_t Produced = 0;
    while (!GetCancel() && Produced <= INT32_MAX) {
      const int32_t Got = Inflate.Read(Buffer.data(), kOutputChunk);
      if (Got <= 0 || Inflate.Failed()) break;
      Produced += Got;
    }
    if (Inflate.Failed() || Produced > INT32_MAX) return false;
    if (!Inflate.AtStreamEnd()) {
      if (!Inflate.InputExhausted()) return false;
      // The file ends inside the deflated data: the entry holds what inflates from what is there, and
      // its data runs on past the end of the file (by a byte at least), so that its extraction names it
      // as cut and the walk ends behind it.
      F.CompressedSize = static_cast<uint64_t>(Size - DataStart) + 1;
      F.UncompressedSize = static_cast<uint64_t>(Produced);
      DataEnd = Size + 1;
      DataCut = true;
      return true;
    }
    const int64_t Packed = Inflate.Consumed();
    DataEnd = DataStart + Packed;
    if (!DescriptorAtEnd(DataEnd, Zip64, static_cast<uint64_t>(Packed), static_cast<uint64_t>(Produced),
                         HeaderCrc != 0 ? &HeaderCrc : nullptr, Tail) ||
        !Tail.Cut)
      return false;
    F.CompressedSize = static_cast<uint64_t>(Packed);
    F.UncompressedSize = static_cast<uint64_t>(Produced);
    TakeCrc();
    return true;
  }
  if (F.Method != zmStored) return false;
  // Stored data ends where the bytes left are the start of a descriptor that gives the sizes and the
  // CRC of the data before it; the longest such start is taken. At least one byte of it must be there:
  // a file that ends in stored data tells nothing of where the data ended.
  constexpr int64_t kLongest = 24;
  const int64_t First = std::max(DataStart, Size - kLongest);
  if (First >= Size) return false;
  if (First - DataStart > INT32_MAX) return false;
  uint32_t Crc = kCrcStart;
  for (int64_t At = DataStart; At < First && !GetCancel();) {
    const std::vector<uint8_t> Block =
        ReadAt(*In_, At, static_cast<int32_t>(std::min<int64_t>(First - At, 65536)));
    if (Block.empty()) return false;
    Crc = UpdateCrc32(Crc, Block.data(), static_cast<int32_t>(Block.size()));
    At += static_cast<int64_t>(Block.size());
  }
  const std::vector<uint8_t> Rest = ReadAt(*In_, First, static_cast<int32_t>(Size - First));
  for (int64_t End = First; End < Size && !GetCancel(); ++End) {
    const uint32_t DataCrc = Crc ^ kCrcStart;
    const auto Length = static_cast<uint64_t>(End - DataStart);
    if (DescriptorAtEnd(End, Zip64, Length, Length, &DataCrc, Tail) && Tail.Cut) {
      DataEnd = End;
      F.CompressedSize = F.UncompressedSize = Length;
      TakeCrc();
      return true;
    }
    if (End - First >= static_cast<int64_t>(Rest.size())) break;
    Crc = Crc32Byte(Rest[static_cast<size_t>(End - First)], Crc);
  }
  return false;
}

bool TUnZip::CutInsideTrailingRecords(int64_t Pos) {
  constexpr uint32_t kEndSignature = 0x06054B50;
  constexpr uint32_t kZip64EndSignature = 0x06064B50;
  constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
  constexpr int32_t kEndSize = 22;
  constexpr int32_t kZip64EndFixed = 12;  // signature and the size of the rest
  constexpr uint64_t kZip64EndRest = 44;
  constexpr uint64_t kMaxZip64EndRest = 65536;
  constexpr int32_t kLocatorSize = 20;
  const int64_t Size = In_->Size();
  // The walk stopped at one of these records (not at a part of a header, said already).
  uint8_t First[4];
  if (!ReadExactAt(*In_, Pos, First, 4) || !IsZipRecordAfterEntries(First)) return false;
  // Each record is followed by its lengths; every step moves on by at least a fixed part.
  while (Pos < Size && !GetCancel()) {
    uint8_t H[kZipCentralSize];
    const std::vector<uint8_t> Sig = ReadAt(*In_, Pos, 4);
    if (Sig.size() < 4) return true;
    const uint32_t S = GetLE32(Sig.data());
    if (ZipCentralForm(Sig.data()) == zsPlain) {
      const int64_t End = CentralRecordEnd(Pos);
      if (End < 0 || End > Size) return true;
      Pos = End;
    } else if (S == kZip64EndSignature) {
      if (!ReadExactAt(*In_, Pos, H, kZip64EndFixed)) return true;
      // Its fixed fields take 44 bytes; a size far beyond that is damage (a locator whose signature
      // reads as this record's), not a cut.
      const uint64_t Rest = GetLE32(H + 4) | (uint64_t{GetLE32(H + 8)} << 32);
      if (Rest < kZip64EndRest || Rest > kMaxZip64EndRest) return false;
      if (Rest > static_cast<uint64_t>(Size - Pos - kZip64EndFixed)) return true;
      Pos += kZip64EndFixed + static_cast<int64_t>(Rest);
    } else if (S == kZip64LocatorSignature) {
      if (Pos + kLocatorSize > Size) return true;
      Pos += kLocatorSize;
    } else {
      // An end record whose fixed part is there ends the records; anything else is no cut.
      return S == kEndSignature && Pos + kEndSize > Size;
    }
  }
  // The records end exactly with the file: the end record is missing.
  return Pos >= Size;
}

int64_t TUnZip::SkipDataDescriptor(int64_t Pos, bool Zip64) {
  // A data descriptor follows the data: CRC and both sizes (12 bytes, 20 with the 64-bit sizes of a ZIP64
  // entry), usually behind its own signature.
  const int32_t kDescriptorSize = Zip64 ? 20 : 12;
  uint8_t B[4];
  if (!ReadExactAt(*In_, Pos, B, 4)) return Pos;
  if (GetLE32(B) == kZipSpanningMarker) return Pos + 4 + kDescriptorSize;
  if (ZipLocalForm(B) == zsNone && ReadExactAt(*In_, Pos + kDescriptorSize, B, 4) &&
      (ZipLocalForm(B) != zsNone || ZipCentralForm(B) != zsNone))
    return Pos + kDescriptorSize;
  return Pos;
}

// --- Extraction -------------------------------------------------------------------------------------------

bool TUnZip::IsFolder(const TZipEntry& E) const {
  const bool TrailingSeparator = !E.Name.empty() && E.Name.back() == kItemSeparator;
  if (ArcType == atJar || ArcType == atJarSfx) return TrailingSeparator;
  // A folder has no data: an entry whose attributes say folder but which holds data is a file.
  return TrailingSeparator || ((E.Attributes & faDirectory) && E.Fields.UncompressedSize == 0);
}

void TUnZip::ExtractEntry(const TZipEntry& E) {
  Item = TArlItem();
  Item.Name = E.Name;
  Item.Flags = E.Fields.Flags;
  Item.Method = E.Fields.Method;
  Item.PackedSize = static_cast<int64_t>(E.Fields.CompressedSize);
  Item.UnpackedSize = static_cast<int64_t>(E.Fields.UncompressedSize);
  Item.DosDateTime = E.Fields.DosDateTime;
  Item.Crc = E.Fields.Crc32;
  Item.Attributes = E.Attributes;
  Item.HeaderOffset = E.LocalOffset;
  Item.DiskStart = E.DiskStart;

  uint8_t H[kZipLocalSize];
  if (!ReadExactAt(*In_, E.LocalOffset, H, kZipLocalSize) || ZipLocalForm(H) != zsPlain) {
    DoError(E.Name, "no local header at offset " + std::to_string(E.LocalOffset), errBadFileHeader);
    ProgressDone(Item);
    return;
  }
  const TZipLocalHeader L = ParseZipLocalHeader(H);
  // The CRC and the password check come from the local header; the central CRC stands in when the local
  // one was left 0 (written later in a data descriptor).
  if (L.Crc32 != 0 || E.Fields.CompressedSize == 0) Item.Crc = L.Crc32;
  // Where the two CRCs differ, one of them is damaged: data that gives either one is sound (and the
  // disagreement is reported).
  AltCrc_ = E.Fields.Crc32;
  AltCrcWhere_.clear();
  if ((ZipFlags & zfCentralHeader) && L.Crc32 != 0 && L.Crc32 != E.Fields.Crc32 &&
      E.Fields.CompressedSize != 0)
    AltCrcWhere_ = "its local header ";
  AltUnpacked_ = Item.UnpackedSize;
  // Encryption is believed only when the central record and the local header both say so: a damaged
  // flag must not ask for a password that an entry does not have (and an encrypted entry whose flag is
  // damaged fails its CRC check).
  if ((L.Flags ^ E.Fields.Flags) & zgEncrypted) {
    DoError(E.Name,
            std::string("its central directory record says it is ") +
                ((E.Fields.Flags & zgEncrypted) ? "encrypted, its local header that it is not"
                                                : "not encrypted, its local header that it is") +
                "; read as not encrypted",
            errBadFileHeader);
    Item.Flags &= ~static_cast<uint32_t>(zgEncrypted);
  }
  CheckFlags_ = L.Flags;
  CheckDosDateTime_ = L.DosDateTime;
  const int64_t DataStart = E.LocalOffset + kZipLocalSize + int64_t{L.NameLength} + int64_t{L.ExtraLength};
  // A local header that left its CRC to a data descriptor: the descriptor right behind the data gives
  // the second CRC.
  uint32_t DescriptorCrc = 0;
  if ((ZipFlags & zfCentralHeader) && !Spanned() && L.Crc32 == 0 && (L.Flags & zgDataDescriptor) &&
      E.Fields.CompressedSize != 0 && DescriptorCrcBehind(E, DataStart, DescriptorCrc) &&
      DescriptorCrc != E.Fields.Crc32) {
    Item.Crc = E.Fields.Crc32;
    AltCrc_ = DescriptorCrc;
    AltCrcWhere_ = "its data descriptor ";
  }

  CurrentOutputName = IsFileOutput() ? BuildOutputName(Item.Name) : Item.Name;
  if (IsFolder(E)) {
    ExtractFolder();
    return;
  }
  const bool Encrypted = (Item.Flags & zgEncrypted) != 0;
  if (Encrypted && (Item.Method == zmAesEncrypted || (Item.Flags & zgStrongEncryption))) {
    DoError(Item.Name,
            std::string("it is encrypted with a method that is not read (") +
                (Item.Method == zmAesEncrypted ? "AES" : "strong encryption") + ")",
            0);
    ProgressDone(Item);
    return;
  }
  if (Encrypted) {
    if (Item.PackedSize < kEncryptionHeaderSize) {
      DoError(Item.Name, "encrypted data shorter than its 12-byte header", errBadFileHeader);
      ProgressDone(Item);
      return;
    }
    Item.PackedSize -= kEncryptionHeaderSize;
  }
  if (!IsDecodedMethod(static_cast<uint16_t>(Item.Method))) {
    DoError(Item.Name, "", errUnsupportedMethod);
    ProgressDone(Item);
    return;
  }
  if (ZipFlags & zfCentralHeader) TakeLocalUnpackedSize(E, L, DataStart);
  // Stored data is as long as it is: a size of 2 GB or more that the headers give to less (a 64-bit size
  // off by 4 GB) is damage, and the data is read by its length.
  if (Item.Method == zmStored && !Encrypted && Item.UnpackedSize > INT32_MAX &&
      Item.PackedSize <= INT32_MAX) {
    DoError(Item.Name,
            "its headers give " + std::to_string(Item.UnpackedSize) + " bytes to stored data of " +
                std::to_string(Item.PackedSize),
            errBadFileHeader);
    Item.UnpackedSize = AltUnpacked_ = Item.PackedSize;
  }
  if (!BeginItem(false)) {
    ProgressDone(Item);
    return;
  }
  if (Encrypted) {
    // Once a password failed in this run, further encrypted entries are skipped without asking.
    if (SkipProtected_ || !VerifyPassword(*In_, DataStart)) {
      if (SkipProtected_) DoError(Item.Name, "", errInvalidPassword);
      SkipProtected_ = true;
      --FileIndex;
      ProgressDone(Item);
      return;
    }
  }
  if (!OpenOutput(Item.Name, CurrentOutputName)) {
    ProgressDone(Item);
    return;
  }
  Crc32Reg = kCrcStart;
  ItemCut_ = false;
  DecodeItem(Encrypted ? DataStart + kEncryptionHeaderSize : DataStart);
  Crc32Reg ^= kCrcStart;
  if (!AltCrcWhere_.empty() && !GetCancel() && (Crc32Reg == AltCrc_ || Crc32Reg == Item.Crc)) {
    const uint32_t Local = AltCrc_ == E.Fields.Crc32 ? Item.Crc : AltCrc_;
    DoError(Item.Name,
            "its central directory record gives CRC " + CrcText(E.Fields.Crc32) + ", " + AltCrcWhere_ +
                CrcText(Local),
            errBadFileHeader);
  }
  if (ItemCut_) {
    // Named as cut: the failed check adds nothing.
    if (OnEnd) OnEnd(this, CurrentOutputName.empty() ? Item.Name : CurrentOutputName, false);
  } else if (E.DescriptorCut && E.CrcBytes < 4) {
    // The end of the file left only part of the CRC (the walk named the cut): the bytes that are there
    // are checked.
    const uint32_t Known = E.CrcBytes == 0 ? 0 : 0xFFFFFFFFu >> (8 * (4 - E.CrcBytes));
    CheckCrc(ckCrc32, (Crc32Reg & Known) == (Item.Crc & Known) ? Crc32Reg : Item.Crc);
  } else {
    CheckCrc(ckCrc32, Crc32Reg == AltCrc_ ? AltCrc_ : Item.Crc);
  }
  CloseOutput(Item.Attributes, Item.DosDateTime, CurrentOutputName);
}

void TUnZip::TakeLocalUnpackedSize(const TZipEntry& E, const TZipLocalHeader& L, int64_t DataStart) {
  // The local header's size is looked up where it is at hand (in the header or its ZIP64 block, or in
  // the data descriptor right behind the data the central record measures), or where the central one
  // cannot be delivered: a data descriptor anywhere else costs a search.
  const uint64_t Central = E.Fields.UncompressedSize;
  const bool Undeliverable = Central > static_cast<uint64_t>(INT32_MAX);
  const bool AtHand = !((L.Flags & zgDataDescriptor) && L.CompressedSize == 0 && L.UncompressedSize == 0);
  uint64_t Packed = 0;
  uint64_t Local = 0;
  if (Spanned()) return;
  const char* Where = "its data descriptor ";
  if (!AtHand && !Undeliverable) {
    if (!DescriptorBehind(E, DataStart, Local)) return;
  } else {
    if (!Undeliverable && L.UncompressedSize == Central) return;
    if (!LocalSizes(E.LocalOffset, Packed, Local)) return;
    Where = LocalSizesWhere_;
  }
  if (Local == Central) return;
  // One of the two copies is damaged. Stored data is as long as it is, and deflated data is measured
  // (the item's size must be the one its data gives: a single item extracted is checked against it);
  // otherwise the one that can be delivered, or the larger (decoding ends where the data does, and the
  // CRC check tells).
  constexpr auto kDeliverable = static_cast<uint64_t>(INT32_MAX);
  uint64_t Chosen = std::max(Central, Local);
  if (Item.Method == zmStored) {
    Chosen = Local == static_cast<uint64_t>(Item.PackedSize) ? Local : Central;
  } else {
    const uint64_t Smaller = std::min(Central, Local);
    if (Chosen > kDeliverable) Chosen = Smaller;
    // Measuring one byte past the smaller size tells the two apart, and costs no more than that size.
    if (Item.Method == zmDeflated && !(Item.Flags & zgEncrypted) && Smaller < kDeliverable) {
      const auto Measured = static_cast<uint64_t>(InflatedSize(DataStart, static_cast<int64_t>(Smaller) + 1));
      if (Measured == Smaller)
        Chosen = Smaller;
      else if (Measured > Smaller && std::max(Central, Local) <= kDeliverable)
        Chosen = std::max(Central, Local);
    }
  }
  DoError(E.Name,
          "its central directory record gives " + std::to_string(Central) + " bytes, " + Where +
              std::to_string(Local),
          errBadFileHeader);
  Item.UnpackedSize = static_cast<int64_t>(Chosen);
  AltUnpacked_ = static_cast<int64_t>(Chosen == Central ? Local : Central);
}

bool TUnZip::DescriptorBehind(const TZipEntry& E, int64_t DataStart, uint64_t& Unpacked) {
  // Signed or not, with sizes of 32 or 64 bits: the one whose compressed size and CRC are the central
  // record's.
  uint8_t D[24];
  const std::vector<uint8_t> B = ReadAt(*In_, DataStart + static_cast<int64_t>(E.Fields.CompressedSize), 24);
  std::copy(B.begin(), B.end(), D);
  const size_t Got = B.size();
  auto Le64 = [&D](size_t At) { return GetLE32(D + At) | (uint64_t{GetLE32(D + At + 4)} << 32); };
  const bool Signed = Got >= 4 && GetLE32(D) == kZipSpanningMarker;
  const size_t At = Signed ? 4 : 0;
  if (Got < At + 12 || GetLE32(D + At) != E.Fields.Crc32) return false;
  if (GetLE32(D + At + 4) == E.Fields.CompressedSize) {
    Unpacked = GetLE32(D + At + 8);
    return true;
  }
  if (Got >= At + 20 && Le64(At + 4) == E.Fields.CompressedSize) {
    Unpacked = Le64(At + 12);
    return Unpacked < kZip64Limit;
  }
  return false;
}

bool TUnZip::DescriptorCrcBehind(const TZipEntry& E, int64_t DataStart, uint32_t& Crc) {
  // Signed, with sizes of 32 or 64 bits: the one whose compressed size is the entry's. One without its
  // signature must repeat both sizes and be followed by the next header (or the end of the file).
  const int64_t End = DataStart + static_cast<int64_t>(E.Fields.CompressedSize);
  const std::vector<uint8_t> D = ReadAt(*In_, End, 28);
  const uint64_t Packed = E.Fields.CompressedSize;
  auto Le64 = [&D](size_t At) {
    return GetLE32(D.data() + At) | (uint64_t{GetLE32(D.data() + At + 4)} << 32);
  };
  if (D.size() >= 16 && GetLE32(D.data()) == kZipSpanningMarker) {
    const bool Narrow = GetLE32(D.data() + 8) == Packed;
    const bool Wide = D.size() >= 24 && Le64(8) == Packed;
    if (!Narrow && !Wide) return false;
    Crc = GetLE32(D.data() + 4);
    return true;
  }
  for (const size_t Length : {size_t{12}, size_t{20}}) {
    if (D.size() < Length) continue;
    const bool Sizes =
        Length == 12 ? GetLE32(D.data() + 4) == Packed && GetLE32(D.data() + 8) == E.Fields.UncompressedSize
                     : Le64(4) == Packed && Le64(12) == E.Fields.UncompressedSize;
    const bool Followed =
        D.size() == Length || (D.size() >= Length + 4 && (ZipLocalForm(D.data() + Length) != zsNone ||
                                                          IsZipRecordAfterEntries(D.data() + Length)));
    if (Sizes && Followed) {
      Crc = GetLE32(D.data());
      return true;
    }
  }
  return false;
}

int64_t TUnZip::InflatedSize(int64_t DataStart, int64_t Limit) {
  TZipEntryStream View(*In_, DataStart, Item.PackedSize);
  TDecompressStream Inflate(View, TDecompressStream::TDecipher());
  std::vector<uint8_t> Buffer(kOutputChunk);
  int64_t Produced = 0;
  while (Produced < Limit && !GetCancel()) {
    const int32_t Got =
        Inflate.Read(Buffer.data(), static_cast<int32_t>(std::min<int64_t>(kOutputChunk, Limit - Produced)));
    if (Got <= 0 || Inflate.Failed()) break;
    Produced += Got;
  }
  return Produced;
}

void TUnZip::ExtractFolder() {
  if (IsFileOutput() && CreateStoredDirs) {
    if (CurrentOutputName.empty())
      DoError(Item.Name, "", errInvalidFileName);
    else if (!ForceDirectories(CurrentOutputName))
      DoError(CurrentOutputName, "", errOpeningFile);
  }
  // A folder has no data: its check passes.
  Crc32Reg = Item.Crc;
  CheckCrc(ckCrc32, Item.Crc);
  ProgressDone(Item);
}

void TUnZip::DecodeItem(int64_t DataStart) {
  const bool Decrypt = (Item.Flags & zgEncrypted) != 0;
  int32_t Error = 0;
  bool Reported = false;
  try {
    int64_t Produced;
    if (Item.Method == zmStored)
      Produced = DecodeStored(DataStart, Decrypt);
    else if (Item.Method == zmDeflated)
      Produced = DecodeDeflated(DataStart, Decrypt);
    else
      Produced = DecodeOldMethod(DataStart, Decrypt);
    // Data that ends before the declared size is damaged even when what there is passes the CRC check;
    // when it fails that check, the check's report is the one.
    const uint32_t Crc = Crc32Reg ^ kCrcStart;
    if (Produced < Item.UnpackedSize && Produced != AltUnpacked_ && !GetCancel() &&
        (Crc == Item.Crc || Crc == ~Item.Crc || Crc == AltCrc_)) {
      // A local size deferred to a data descriptor is looked up only now: when it is what the data gave,
      // the central record's size is the damage.
      uint64_t Packed = 0;
      uint64_t Local = 0;
      if ((ZipFlags & zfCentralHeader) && !Spanned() && LocalSizes(Item.HeaderOffset, Packed, Local) &&
          Local == static_cast<uint64_t>(Produced))
        DoError(Item.Name,
                "its central directory record gives " + std::to_string(Item.UnpackedSize) + " bytes, " +
                    LocalSizesWhere_ + std::to_string(Local),
                errBadFileHeader);
      else
        Error = errReadingFile;
    }
  } catch (const E_RAISE& E) {
    Error = E.ErrorCode;
    Reported = E.Reported;
  } catch (const EOutOfMemory&) {
    Error = errOutOfMemory;
  } catch (const std::bad_alloc&) {
    Error = errOutOfMemory;
  } catch (const Exception&) {
    Error = errReadingFile;
  }
  // Data that the end of the file cuts (a file cut short inside it) fails its check, or its decoding,
  // for want of its bytes: it is named as cut, not as damaged. Data that is all there keeps the report of
  // what failed.
  const uint32_t Crc = Crc32Reg ^ kCrcStart;
  const bool Passes = Crc == Item.Crc || Crc == ~Item.Crc || Crc == AltCrc_;
  ItemCut_ = !Reported && !Passes && !GetCancel() && !Spanned() && DataStart + Item.PackedSize > In_->Size();
  if (ItemCut_) Error = errReadingFile;
  if (Error != 0 && !Reported) DoError(Item.Name, "", Error);
}

void TUnZip::Advance(int64_t Consumed, int64_t Done) {
  BytesToDo = std::max<int64_t>(BytesToDo - Consumed, 0);
  UpdateProgress(Done, TotalPacked, Item.PackedSize);
}

void TUnZip::ReportDataBeyondSize() {
  // A local size deferred to a data descriptor is looked up only now: when it is larger, the central
  // record's size is the damage (the output stays cut at it: the item was offered with that size).
  uint64_t Packed = 0;
  uint64_t Local = 0;
  if ((ZipFlags & zfCentralHeader) && !Spanned() && LocalSizes(Item.HeaderOffset, Packed, Local) &&
      Local > static_cast<uint64_t>(Item.UnpackedSize) && static_cast<int64_t>(Local) != AltUnpacked_)
    DoError(Item.Name,
            "its central directory record gives " + std::to_string(Item.UnpackedSize) + " bytes, " +
                LocalSizesWhere_ + std::to_string(Local),
            errBadFileHeader);
  else
    DoError(Item.Name, "", errBadBlock);
}

int64_t TUnZip::DecodeStored(int64_t DataStart, bool Decrypt) {
  // The output holds the declared size; stored data beyond it is not copied.
  const int64_t Size = std::min(Item.PackedSize, Item.UnpackedSize);
  int64_t Remaining = Size;
  In_->Seek(DataStart, soBeginning);
  for (;;) {
    Remaining = CopyStored(In_, Remaining, ckCrc32, Decrypt);
    if (Remaining <= 0 || GetCancel() || !Spanned() || !NextDisk()) break;
  }
  if (Remaining <= 0 && Item.PackedSize > Item.UnpackedSize) ReportDataBeyondSize();
  return Size - Remaining;
}

int64_t TUnZip::DecodeDeflated(int64_t DataStart, bool Decrypt) {
  auto View = std::make_unique<TZipEntryStream>(*In_, DataStart, Item.PackedSize);
  int64_t Before = 0;  // compressed bytes delivered by earlier disks' views
  TDecompressStream::TDecipher Decipher;
  if (Decrypt)
    Decipher = [this](uint8_t* Buffer, int32_t Count) {
      Keys_.DecryptBuffer(Buffer, static_cast<size_t>(Count));
    };
  TDecompressStream Inflate(*View, Decipher);
  std::vector<uint8_t> Buffer(kOutputChunk);
  int64_t Produced = 0;
  int64_t Reported = 0;
  while (Produced < Item.UnpackedSize && !GetCancel()) {
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(kOutputChunk, Item.UnpackedSize - Produced));
    const int32_t Got = Inflate.Read(Buffer.data(), Want);
    if (Got < 0 || Inflate.Failed()) break;
    if (Got > 0) {
      WriteBlock(Buffer.data(), Got, true, ckCrc32);
      Produced += Got;
    }
    const int64_t Consumed = Before + View->Delivered;
    Advance(Consumed - Reported, Consumed);
    Reported = Consumed;
    if (Got == Want) continue;
    // Short: the deflated data ended, or its input did. A spanned member goes on on the next disk.
    if (Inflate.AtStreamEnd() || !Inflate.InputExhausted() || !Spanned()) break;
    Before += View->Delivered;
    if (Before >= Item.PackedSize || !NextDisk()) break;
    auto Next = std::make_unique<TZipEntryStream>(*In_, 0, Item.PackedSize - Before);
    Inflate.ContinueFrom(*Next);
    View = std::move(Next);
  }
  if (Produced == Item.UnpackedSize && !Inflate.AtStreamEnd() && !Inflate.Failed()) {
    // More data than declared: reported, and the output stays at the declared size.
    uint8_t Probe;
    if (Inflate.Read(&Probe, 1) > 0) ReportDataBeyondSize();
  }
  return Produced;
}

int64_t TUnZip::DecodeOldMethod(int64_t DataStart, bool Decrypt) {
  In_->Seek(DataStart, soBeginning);
  int64_t Consumed = 0;
  TZipBitReader Reader(
      [&](uint8_t* Buffer, int32_t Count) {
        const int32_t Got = ReadBlock(In_, Buffer, Count, ckNone, Decrypt);
        Consumed += Got;
        Advance(Got, Consumed);
        return Got;
      },
      Item.PackedSize);
  int32_t Window = 0;
  if (Item.Method == zmImploded)
    Window = ExplodeWindowSize(static_cast<uint16_t>(Item.Flags));
  else if (Item.Method != zmShrunk)
    Window = kReduceWindowSize;
  TZipOutput Out([this](const uint8_t* Buffer, int32_t Count) { WriteBlock(Buffer, Count, true, ckCrc32); },
                 Item.UnpackedSize, Window);
  try {
    if (Item.Method == zmShrunk)
      UnShrink(Reader, Out);
    else if (Item.Method == zmImploded)
      Explode(static_cast<uint16_t>(Item.Flags), Reader, Out);
    else
      UnReduce(Item.Method - zmReduced1 + 1, Reader, Out);
  } catch (const E_RAISE&) {
    // What was decoded before the fault is written; the CRC check then reports the entry.
    Out.Flush();
    throw;
  }
  Out.Flush();
  return Out.Produced();
}

// --- Passwords ----------------------------------------------------------------------------------------

bool TUnZip::CheckPassword(const uint8_t* Header) {
  return CheckZipCryptHeader(Password, Header, ZipCryptCheckByte(CheckFlags_, CheckDosDateTime_, Item.Crc),
                             &Keys_);
}

void TUnZip::DecryptBlock(bool Decrypt, uint8_t* Buffer, int32_t Count) {
  if (Decrypt && Count > 0) Keys_.DecryptBuffer(Buffer, static_cast<size_t>(Count));
}

// --- Spanned archives ---------------------------------------------------------------------------------

void TUnZip::DropLostEntries() {
  std::vector<TZipEntry> Kept;
  for (TZipEntry& E : Entries_) {
    std::string Lost;
    if (Volumes_->PlaceJoined(E.LocalOffset, E.Fields.CompressedSize, Lost)) {
      Kept.push_back(std::move(E));
      continue;
    }
    DoError(E.Name, Lost, 0);
    TotalPacked -= static_cast<int64_t>(E.Fields.CompressedSize);
    TotalUnpacked -= static_cast<int64_t>(E.Fields.UncompressedSize);
  }
  Entries_.swap(Kept);
}

bool TUnZip::JoinVolumes() {
  constexpr uint32_t kEndSignature = 0x06054B50;
  const bool EndRecord = (ZipFlags & zfEndRecord) && GetLE32(ZipEndRecord.data()) == kEndSignature;
  if (ArcType != atZipMVol && ArcType != atZip) return false;
  auto Set = std::make_unique<TZipVolumeSet>(*this);
  uint32_t LastDisk = 0, CentralDisk = 0;
  if (EndRecord && ZipEndDisks(ArchiveFile, LastDisk, CentralDisk))
    DoError(ArchiveFile,
            "the end record gives volume " + std::to_string(ZipEndDiskNumber() + 1) + " for itself and " +
                std::to_string(ZipEndCentralDisk() + 1) +
                " for the central directory before it; read as volume " + std::to_string(LastDisk + 1),
            errBadFileHeader);
  if (EndRecord && LastDisk > 0 && TZipVolumeSet::HasNumberedVolumes(ArchiveFile, LastDisk + 1)) {
    // Read from its last volume, which holds the directory: the whole set.
    if (!Set->OpenFromLast(ArchiveFile, LastDisk)) return false;
    ZipEndRecordPos = Set->Joined(LastDisk, ZipEndRecordPos);
    ZipCentralOffset = Set->Joined(CentralDisk, ZipCentralOffset);
  } else if (EndRecord && LastDisk == 0 && ArcType == atZipMVol) {
    // A split set that fits one volume: the spanning mark before its first entry, all of it on disk 0.
    if (!Set->OpenFromLast(ArchiveFile, 0)) return false;
  } else if (!EndRecord && TZipVolumeSet::NumberOfVolume(ArchiveFile) > 0) {
    // Read from a numbered volume because the last one is missing: its entries by their local headers.
    if (!Set->OpenFromNumbered(ArchiveFile)) return false;
  } else {
    return false;
  }
  // Where the directory is in the joined volumes; without it the entries are found by their local
  // headers from the start of the first volume.
  ZipFlags &= static_cast<uint8_t>(~zfCentralHeader);
  uint8_t H[kZipCentralSize];
  if (EndRecord && CentralDisk < Set->Disks() && ReadExactAt(*Set, ZipCentralOffset, H, kZipCentralSize) &&
      ZipCentralForm(H) == zsPlain)
    ZipFlags |= zfCentralHeader;
  StartOffset = 1;
  Volumes_ = std::move(Set);
  In_ = Volumes_.get();
  return true;
}

bool TUnZip::NextDisk() {
  if (!Spann_ || !Spann_->OpenNextDisk(ArcStream_)) return false;
  In_ = ArcStream_.get();
  ++CurrentDisk_;
  return In_ != nullptr;
}

bool TUnZip::OpenDisk(uint32_t Disk) {
  while (CurrentDisk_ < Disk)
    if (!NextDisk()) return false;
  return true;
}
