#include "archive/arlDisks.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "archive/arlBase.h"
#include "core/VFileSys.h"

namespace {

std::string FolderOfPath(const std::string& Path) {
  const size_t P = Path.rfind(kItemSeparator);
  if (P == std::string::npos) {
    char Buf[4096];
    return ::getcwd(Buf, sizeof Buf) ? std::string(Buf) : std::string(".");
  }
  return P == 0 ? std::string("/") : Path.substr(0, P);
}

}  // namespace

// --- TDiskManager ---------------------------------------------------------------------------------------

bool TDiskManager::CheckArchiveDrive(const std::string& Path) {
  Drive = FolderOfPath(Path);
  struct stat St {};
  if (::stat(Drive.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || ::access(Drive.c_str(), R_OK | X_OK) != 0) {
    Owner_.DoError(Path, Drive, errNotAccessible);
    return false;
  }
  struct statvfs Vfs {};
  if (::statvfs(Drive.c_str(), &Vfs) == 0) {
    FreeBytes = static_cast<int64_t>(Vfs.f_bavail) * static_cast<int64_t>(Vfs.f_frsize);
    TotalBytes = static_cast<int64_t>(Vfs.f_blocks) * static_cast<int64_t>(Vfs.f_frsize);
  }
  DiskNumber = 0;
  return true;
}

// --- TDiskSpannObj --------------------------------------------------------------------------------------

TDiskSpannObj::TDiskSpannObj(TZipCommon& Owner, bool& SharedCancel)
    : TDiskCommon(Owner), SharedCancel_(SharedCancel) {
  Owner.ShareCancelFlag(&SharedCancel);
}

TDiskSpannObj::~TDiskSpannObj() { Owner_.ShareCancelFlag(nullptr); }

bool TDiskSpannObj::StartsWithZipSignature() {
  int32_t Error = 0;
  TFileStream32 S(Owner_.ArchiveFile, fmOpenRead | fmShareDenyNone, Error);
  uint8_t B[4];
  if (Error != 0 || S.Read(B, 4) != 4 || B[0] != 'P' || B[1] != 'K') return false;
  return (B[2] == 3 && B[3] == 4) || (B[2] == 1 && B[3] == 2) || (B[2] == 7 && B[3] == 8);
}

bool TDiskSpannObj::OpenNextDisk(std::unique_ptr<TFileStream32>& Stream) {
  Stream.reset();
  const char* EventName = DiskStep == 0   ? "OnGetZipLastDisk"
                          : DiskStep == 1 ? "OnGetZipFirstDisk"
                                          : "OnGetZipNextDisk";
  const bool Assigned = DiskStep == 0   ? static_cast<bool>(Owner_.OnGetZipLastDisk)
                        : DiskStep == 1 ? static_cast<bool>(Owner_.OnGetZipFirstDisk)
                                        : static_cast<bool>(Owner_.OnGetZipNextDisk);
  if (!Assigned) {
    Owner_.DoError(Owner_.ArchiveFile, EventName, errEventNotAssigned);
    SharedCancel_ = true;
    return false;
  }
  bool Found = false;
  for (int32_t Tries = 0; Tries < kMaxDiskTries && !Found; ++Tries) {
    if (DiskStep == 0) {
      Owner_.Redetect();
      Found = (Owner_.ZipFlags & zfEndRecord) != 0;
    } else {
      Found = StartsWithZipSignature();
    }
    if (Found) break;
    bool Cancel = true;
    if (DiskStep == 0)
      Owner_.OnGetZipLastDisk(&Owner_, Cancel);
    else if (DiskStep == 1)
      Owner_.OnGetZipFirstDisk(&Owner_, Cancel);
    else
      Owner_.OnGetZipNextDisk(&Owner_, std::to_string(DiskStep), Cancel);
    if (Cancel) break;
  }
  if (!Found) {
    SharedCancel_ = true;
    return false;
  }
  ++DiskStep;
  int32_t Error = 0;
  Stream = std::make_unique<TFileStream32>(Owner_.ArchiveFile, fmOpenRead | fmShareDenyNone, Error);
  if (Error != 0) {
    Stream.reset();
    Owner_.DoError(Owner_.ArchiveFile, "", errOpeningFile);
    SharedCancel_ = true;
    return false;
  }
  ArchiveSize = Stream->Size();
  return true;
}

// --- TZipVolumeSet --------------------------------------------------------------------------------------

namespace {

// The part of a volume name before its extension's dot (with its folder), and the extension.
void SplitExtension(const std::string& FileName, std::string& Stem, std::string& Ext) {
  const size_t Slash = FileName.rfind(kItemSeparator);
  const size_t Dot = FileName.rfind('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) {
    Stem = FileName;
    Ext.clear();
    return;
  }
  Stem = FileName.substr(0, Dot);
  Ext = FileName.substr(Dot + 1);
}

std::string NameOnly(const std::string& FileName) {
  const size_t Slash = FileName.rfind(kItemSeparator);
  return Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
}

// Volume Disk's name, or the same with the other case of its letter when only that one exists.
std::string ExistingVolume(const std::string& Last, uint32_t Disk) {
  const std::string Name = TZipVolumeSet::VolumeName(Last, Disk);
  if (FileExists(Name)) return Name;
  std::string Other = Name;
  char& Letter = Other[Other.rfind('.') + 1];
  Letter = Letter == 'z' ? 'Z' : 'z';
  return FileExists(Other) ? Other : Name;
}

}  // namespace

uint32_t TZipVolumeSet::NumberOfVolume(const std::string& FileName) {
  std::string Stem, Ext;
  SplitExtension(FileName, Stem, Ext);
  if (Ext.size() < 3 || Ext.size() > 4 || (Ext[0] != 'z' && Ext[0] != 'Z')) return 0;
  uint32_t N = 0;
  for (size_t I = 1; I < Ext.size(); ++I) {
    if (Ext[I] < '0' || Ext[I] > '9') return 0;
    N = N * 10 + static_cast<uint32_t>(Ext[I] - '0');
  }
  return N;
}

std::string TZipVolumeSet::VolumeName(const std::string& Last, uint32_t Disk) {
  std::string Stem, Ext;
  SplitExtension(Last, Stem, Ext);
  // The letter takes the case of the last volume's extension (.ZIP goes with .Z01).
  const bool Upper = !Ext.empty() && Ext[0] >= 'A' && Ext[0] <= 'Z';
  const uint32_t Number = Disk + 1;
  return Stem + "." + (Upper ? "Z" : "z") + (Number < 10 ? "0" : "") + std::to_string(Number);
}

bool TZipVolumeSet::VolumeExists(const std::string& Last, uint32_t Disk) {
  return FileExists(ExistingVolume(Last, Disk));
}

bool TZipVolumeSet::HasNumberedVolumes(const std::string& Last, uint32_t Disks) {
  for (uint32_t Disk = 0; Disk + 1 < Disks && Disk < TZipCommon::kMaxVolumes; ++Disk)
    if (FileExists(ExistingVolume(Last, Disk))) return true;
  return false;
}

void TZipVolumeSet::Add(const std::string& Name, bool Present) {
  TVolume V;
  V.Name = NameOnly(Name);
  V.Start = Size_;
  if (Present) {
    int32_t Error = 0;
    V.File = std::make_unique<TFileStream32>(Name, fmOpenRead | fmShareDenyNone, Error);
    if (Error != 0) {
      Owner_.DoError(Name, "", errOpeningFile);
      V.File.reset();
    } else {
      V.Size = V.File->Size();
    }
  }
  Size_ += V.Size;
  Volumes_.push_back(std::move(V));
}

bool TZipVolumeSet::OpenFromLast(const std::string& LastFile, uint32_t LastDisk) {
  Volumes_.clear();
  Size_ = Pos_ = 0;
  // A set has at most kMaxVolumes volumes: a larger number (a damaged one) is reported once, and the
  // volumes past the limit are not asked for.
  if (LastDisk > static_cast<uint32_t>(TZipCommon::kMaxVolumes))
    Owner_.DoError(LastFile, std::to_string(uint64_t{LastDisk} + 1), errMaxVolumes);
  LastDisk = std::min(LastDisk, static_cast<uint32_t>(TZipCommon::kMaxVolumes));
  for (uint32_t Disk = 0; Disk < LastDisk && !Owner_.GetCancel(); ++Disk) {
    std::string Name = ExistingVolume(LastFile, Disk);
    // The owner's handler finds the volume, or names it as missing.
    const bool Present = Owner_.RequestNextVolume(Name, static_cast<int32_t>(Disk + 1));
    Add(Present ? Name : VolumeName(LastFile, Disk), Present);
  }
  Add(LastFile, true);
  LastWhole_ = true;
  CutShortNoted_.assign(Volumes_.size(), false);
  return Volumes_.back().File != nullptr;
}

bool TZipVolumeSet::OpenFromNumbered(const std::string& FirstFile) {
  Volumes_.clear();
  Size_ = Pos_ = 0;
  const uint32_t First = NumberOfVolume(FirstFile);
  if (First == 0) return false;
  // The volumes before it are not there (it is read because none of them is): they take up no bytes.
  std::string Stem, Ext;
  SplitExtension(FirstFile, Stem, Ext);
  const std::string Last = Stem + "." + (Ext[0] == 'Z' ? "ZIP" : "zip");
  for (uint32_t Disk = 0; Disk + 1 < First; ++Disk) Add(VolumeName(Last, Disk), false);
  Add(FirstFile, true);
  for (uint32_t Disk = First; Disk < TZipCommon::kMaxVolumes; ++Disk) {
    const std::string Name = ExistingVolume(Last, Disk);
    if (!FileExists(Name)) break;
    Add(Name, true);
  }
  // The volume that holds the directory is asked for, so that its absence is named, and an entry that
  // runs into it is lost with it.
  std::string LastName = Last;
  if (!FileExists(LastName)) {
    std::string Other = Stem + "." + (Ext[0] == 'Z' ? "zip" : "ZIP");
    if (FileExists(Other)) LastName = Other;
  }
  const bool Present = Owner_.RequestNextVolume(LastName, static_cast<int32_t>(Volumes_.size() + 1));
  Add(Present ? LastName : Last, Present);
  LastWhole_ = false;
  CutShortNoted_.assign(Volumes_.size(), false);
  return Volumes_[First - 1].File != nullptr;
}

int64_t TZipVolumeSet::Joined(uint32_t Disk, int64_t Offset) const {
  if (Disk >= Volumes_.size()) return Size_ + Offset;
  return Volumes_[Disk].Start + Offset;
}

bool TZipVolumeSet::RecordAt(int64_t Position) {
  if (Position == Size_) return true;
  uint8_t B[4];
  Seek(Position, soBeginning);
  if (Read(B, 4) != 4) return false;
  // Local header, data descriptor, central header, digital signature, end records and the ZIP64 locator.
  // A signature with one damaged byte still marks where the data ends: bytes that a volume cut short
  // moved there match one in three places only by rare chance.
  static const uint8_t kKinds[][2] = {{3, 4}, {7, 8}, {1, 2}, {5, 5}, {5, 6}, {6, 6}, {6, 7}};
  for (const auto& K : kKinds) {
    const int Differ = (B[0] != 'P') + (B[1] != 'K') + (B[2] != K[0]) + (B[3] != K[1]);
    if (Differ <= 1) return true;
  }
  return false;
}

void TZipVolumeSet::NoteCutShort(uint32_t Disk) {
  if (CutShortNoted_[Disk]) return;
  CutShortNoted_[Disk] = true;
  Owner_.DoError(Owner_.ArchiveFile, "volume \"" + Volumes_[Disk].Name + "\" is cut short", errReadingFile);
}

bool TZipVolumeSet::Place(uint32_t Disk, uint64_t Offset, uint64_t Compressed, int64_t& Position,
                          std::string& Lost) {
  constexpr int32_t kLocalSize = 30;
  if (Disk >= Volumes_.size()) {
    Lost = "its local header is on volume " + std::to_string(Disk + 1) + ", and the set has " +
           std::to_string(Volumes_.size());
    return false;
  }
  const TVolume& V = Volumes_[Disk];
  if (!V.File) {
    Lost = "lost with the missing volume \"" + V.Name + "\"";
    return false;
  }
  const bool LastVolume = Disk + 1 == Volumes_.size();
  if (Offset >= static_cast<uint64_t>(V.Size)) {
    if (LastVolume) {  // left to the reader, which finds no local header there
      Position = Size_ + static_cast<int64_t>(std::min<uint64_t>(Offset, uint64_t{1} << 40));
      return true;
    }
    NoteCutShort(Disk);
    Lost = "lost with the volume \"" + V.Name + "\", which is cut short";
    return false;
  }
  Position = V.Start + static_cast<int64_t>(Offset);
  uint8_t H[kLocalSize];
  Seek(Position, soBeginning);
  if (Read(H, kLocalSize) != kLocalSize || H[0] != 'P' || H[2] != 3 || H[3] != 4) return true;
  const int64_t DataStart = Position + kLocalSize + (H[26] | H[27] << 8) + (H[28] | H[29] << 8);
  const int64_t End = DataStart + static_cast<int64_t>(std::min<uint64_t>(Compressed, uint64_t{1} << 40));
  if (End <= V.Start + V.Size) return true;
  // A central size other than the local header's, where the local header's leads to a record and every
  // volume is there, is the damage: left to the reader, which measures the entry by its local header.
  uint32_t LocalPacked = 0;
  for (int I = 21; I >= 18; --I) LocalPacked = LocalPacked << 8 | H[I];
  const bool AllThere =
      std::all_of(Volumes_.begin(), Volumes_.end(), [](const TVolume& W) { return W.File != nullptr; });
  if (LocalPacked != 0 && LocalPacked != 0xFFFFFFFFu && LocalPacked != Compressed && AllThere &&
      DataStart + int64_t{LocalPacked} <= Size_ && RecordAt(DataStart + int64_t{LocalPacked}))
    return true;
  // The entry runs on into the following volumes: each one it needs must be there, and its data must end
  // where a record follows (a volume cut short moves every byte after it). Of the volumes whose end the
  // data runs past, the smallest is named as the one cut short (not the last volume, which holds the
  // records the set was read by).
  uint32_t Short = Disk;
  auto CutShort = [&] {
    NoteCutShort(Short);
    Lost = "lost with the volume \"" + Volumes_[Short].Name + "\", which is cut short";
    return false;
  };
  // Numbered volumes of one set all have the split size: when every volume the data runs past has it, none
  // of them was cut short, and a damaged record after the data is left to the reader.
  auto SpannedWhole = [&](uint32_t Past) {
    int64_t SplitSize = 0;
    uint32_t Numbered = 0;
    for (uint32_t I = 0; I + 1 < Volumes_.size(); ++I)
      if (Volumes_[I].File) {
        SplitSize = std::max(SplitSize, Volumes_[I].Size);
        ++Numbered;
      }
    if (Numbered < 2) return false;
    for (uint32_t I = Disk; I < Past; ++I)
      if (Volumes_[I].Size != SplitSize) return false;
    return true;
  };
  int64_t Left = End - (V.Start + V.Size);
  uint32_t Ends = Disk;  // the volume where the data ends
  for (uint32_t Next = Disk + 1; Left > 0; ++Next) {
    // Past the end of the set: a volume cut short, or (when the last volume ends in its records and every
    // other one has the split size) a damaged size, which the reader measures against the local header.
    if (Next >= Volumes_.size()) {
      if (LastWhole_) return SpannedWhole(Next - 1) || CutShort();
      // The last volume lost its end records (the set is read from a numbered one): it is the one the
      // data ran out in, unless a volume before it falls short of the split size.
      const auto Numbered = std::count_if(Volumes_.begin(), Volumes_.end() - 1,
                                          [](const TVolume& W) { return W.File != nullptr; });
      if (Numbered < 2 || SpannedWhole(Next - 1)) Short = Next - 1;
      return CutShort();
    }
    if (!Volumes_[Next].File) {
      Lost = "lost with the missing volume \"" + Volumes_[Next].Name + "\"";
      return false;
    }
    Left -= Volumes_[Next].Size;
    if (Left > 0 && Next + 1 < Volumes_.size() && Volumes_[Next].Size < Volumes_[Short].Size) Short = Next;
    Ends = Next;
  }
  return RecordAt(End) || SpannedWhole(Ends) || CutShort();
}

bool TZipVolumeSet::PlaceJoined(int64_t Position, uint64_t Compressed, std::string& Lost) {
  for (uint32_t Disk = 0; Disk < Volumes_.size(); ++Disk) {
    const TVolume& V = Volumes_[Disk];
    if (V.File && Position >= V.Start && Position < V.Start + V.Size) {
      int64_t Placed = 0;
      return Place(Disk, static_cast<uint64_t>(Position - V.Start), Compressed, Placed, Lost);
    }
  }
  return true;  // outside the volumes: the reader finds no header there
}

int32_t TZipVolumeSet::Read(void* Buffer, int32_t Count) {
  auto* Out = static_cast<uint8_t*>(Buffer);
  int32_t Done = 0;
  while (Done < Count && Pos_ < Size_) {
    // The volume that holds Pos_: the last one that starts at or before it and holds bytes.
    auto It = std::upper_bound(Volumes_.begin(), Volumes_.end(), Pos_,
                               [](int64_t P, const TVolume& V) { return P < V.Start; });
    if (It == Volumes_.begin()) break;
    --It;
    while (It != Volumes_.end() && Pos_ >= It->Start + It->Size) ++It;
    if (It == Volumes_.end() || !It->File) break;
    const int64_t Within = Pos_ - It->Start;
    const auto Want = static_cast<int32_t>(std::min<int64_t>(Count - Done, It->Size - Within));
    if (It->File->Seek(Within, soBeginning) != Within) break;
    const int32_t Got = It->File->Read(Out + Done, Want);
    if (Got <= 0) break;
    Done += Got;
    Pos_ += Got;
    if (Got < Want) break;
  }
  return Done;
}

int32_t TZipVolumeSet::Write(const void*, int32_t) { return 0; }

int64_t TZipVolumeSet::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? Pos_ : Size_;
  Pos_ = std::max<int64_t>(Base + Offset, 0);
  return Pos_;
}
