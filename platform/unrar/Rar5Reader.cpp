#include "platform/unrar/Rar5Reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/unrar/DecoderMemory.h"
#include "platform/unrar/RarBlocks.h"

namespace unrar {

namespace {

constexpr size_t kBlockSize = 65536;

// What libarchive may take for an item beyond its share of the decoding budget (DecoderMemory): the window
// at the dictionary size the header declares (64 MB at most) and a second buffer of that size for
// filtered data.
constexpr uint64_t kWindowAllowance = 2 * (uint64_t(64) << 20);

// The size an entry declares; 0 when it declares none.
uint64_t SizeOf(struct archive_entry* Entry) {
  return archive_entry_size_is_set(Entry) && archive_entry_size(Entry) > 0
             ? static_cast<uint64_t>(archive_entry_size(Entry))
             : 0;
}

// The budget of a call that decodes (or passes over) an item of Size bytes.
uint64_t BudgetFor(uint64_t Size) {
  return Size > UINT64_MAX - kWindowAllowance ? UINT64_MAX : Size + kWindowAllowance;
}

// A failure of libarchive as a result code: data that ends early is a read error, anything else (a
// checksum that does not match, data that does not decode) bad data.
int FailureOf(struct archive* Ar) {
  const char* Text = archive_error_string(Ar);
  if (Text && (std::strstr(Text, "runcated") || std::strstr(Text, "remature"))) return RAR_E_EREAD;
  return RAR_E_BAD_DATA;
}

}  // namespace

// The volumes one after the other, the first from its marker on, with their cuts put in: what libarchive
// reads.
struct TRar5Reader::TStream {
  struct TSegment {
    std::string Volume;  // bytes of a volume from Begin up to End (or its end), or, when empty,
    int64_t Begin = 0, End = INT64_MAX;
    std::vector<uint8_t> Bytes;  // these
  };
  std::vector<TSegment> Segments;
  size_t Index = 0;
  bool Entered = false;
  TVolume Current;
  int64_t Pos = 0;  // in the current segment: a volume position, or an offset into its bytes
  std::vector<uint8_t> Buf = std::vector<uint8_t>(kBlockSize);

  void Add(const TRar5Volume& V) {
    int64_t From = V.Start;
    for (const TRar5Cut& Cut : V.Cuts) {
      if (Cut.Begin > From) Segments.push_back({V.Name, From, Cut.Begin, {}});
      if (!Cut.Bytes.empty()) Segments.push_back({std::string(), 0, 0, Cut.Bytes});
      From = std::max(From, Cut.End);
    }
    Segments.push_back({V.Name, From, INT64_MAX, {}});
  }
  // Makes the segment at Index ready to read; false after the last one or when its volume cannot be
  // opened.
  bool Enter() {
    if (Entered) return true;
    if (Index >= Segments.size()) return false;
    const TSegment& S = Segments[Index];
    if (!S.Volume.empty() && (!Current.IsOpen() || Current.Name != S.Volume)) {
      Current.Close();
      if (!Current.Open(S.Volume)) return false;
    }
    Pos = S.Volume.empty() ? 0 : S.Begin;
    Entered = true;
    return true;
  }
  void Leave() {
    Entered = false;
    ++Index;
  }
  // What is left of the current segment.
  int64_t Left() const {
    const TSegment& S = Segments[Index];
    if (S.Volume.empty()) return static_cast<int64_t>(S.Bytes.size()) - Pos;
    return std::min(S.End, Current.Size) - Pos;
  }
  static la_ssize_t Read(struct archive*, void* Data, const void** Out) {
    auto* S = static_cast<TStream*>(Data);
    while (S->Enter()) {
      const int64_t Left = S->Left();
      const TSegment& Seg = S->Segments[S->Index];
      if (Left > 0 && Seg.Volume.empty()) {
        *Out = Seg.Bytes.data() + S->Pos;
        S->Pos += Left;
        return static_cast<la_ssize_t>(Left);
      }
      const int64_t N =
          Left > 0 ? S->Current.ReadSome(S->Pos, S->Buf.data(), std::min<int64_t>(Left, S->Buf.size())) : 0;
      if (N > 0) {
        S->Pos += N;
        *Out = S->Buf.data();
        return static_cast<la_ssize_t>(N);
      }
      S->Leave();
    }
    if (S->Index < S->Segments.size()) return -1;  // a volume that cannot be opened
    return 0;
  }
  static la_int64_t Skip(struct archive*, void* Data, la_int64_t Request) {
    auto* S = static_cast<TStream*>(Data);
    la_int64_t Done = 0;
    while (Done < Request && S->Enter()) {
      const int64_t Left = S->Left();
      if (Left <= 0) {
        S->Leave();
        continue;
      }
      const int64_t Step = std::min<int64_t>(Left, Request - Done);
      S->Pos += Step;
      Done += Step;
    }
    return Done;
  }
};

uint32_t DosTimeOf(int64_t Time) {
  const time_t T = static_cast<time_t>(Time);
  struct tm L {};
  if (!localtime_r(&T, &L) || L.tm_year < 80 || L.tm_year > 80 + 127) return 0;
  return (static_cast<uint32_t>(L.tm_year - 80) << 25) | (static_cast<uint32_t>(L.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(L.tm_mday) << 16) | (static_cast<uint32_t>(L.tm_hour) << 11) |
         (static_cast<uint32_t>(L.tm_min) << 5) | static_cast<uint32_t>(L.tm_sec / 2);
}

TRar5Reader::TRar5Reader(std::vector<TRar5Volume> Volumes, std::set<std::string> EncryptedNames,
                         bool Complete, std::vector<TRar5Check> Checks, bool HeaderCut)
    : Volumes_(std::move(Volumes)),
      EncryptedNames_(std::move(EncryptedNames)),
      Complete_(Complete),
      HeaderCut_(HeaderCut),
      Checks_(std::move(Checks)) {}

TRar5Reader::~TRar5Reader() { Close(); }

void TRar5Reader::Close() {
  if (Ar_) archive_read_free(Ar_);
  Ar_ = nullptr;
  Stream_.reset();
}

bool TRar5Reader::ExpectedCrc(const TRar5Item& Item, uint32_t& Crc) const {
  // The item's place: libarchive hands over one entry for each item, in the order of their headers.
  if (Index_ == 0 || Index_ > Checks_.size()) return false;
  const TRar5Check& C = Checks_[Index_ - 1];
  if (!C.HasCrc || C.Name != Item.Name) return false;
  Crc = C.Crc;
  return true;
}

bool TRar5Reader::Reopen() {
  Close();
  Ar_ = archive_read_new();
  if (!Ar_) return false;
  archive_read_support_format_rar5(Ar_);
  Stream_ = std::make_unique<TStream>();
  for (const TRar5Volume& V : Volumes_) Stream_->Add(V);
  archive_read_set_read_callback(Ar_, TStream::Read);
  archive_read_set_skip_callback(Ar_, TStream::Skip);
  archive_read_set_callback_data(Ar_, Stream_.get());
  {
    const TDecoderMemoryLimit Limit(BudgetFor(0));
    if (archive_read_open1(Ar_) != ARCHIVE_OK) return false;
  }
  // The items read before are passed over again (in a solid archive, decoded).
  for (uint64_t I = 0; I < ItemsRead_; ++I) {
    struct archive_entry* Entry = nullptr;
    {
      const TDecoderMemoryLimit Limit(BudgetFor(0));
      if (archive_read_next_header(Ar_, &Entry) < ARCHIVE_WARN) return false;
    }
    const TDecoderMemoryLimit Limit(BudgetFor(SizeOf(Entry)));
    if (archive_read_data_skip(Ar_) < ARCHIVE_WARN) return false;
  }
  Broken_ = false;
  return true;
}

int TRar5Reader::NextUnreachable(TRar5Item& Item, int Failure) {
  Unreachable_ = Failure;
  if (Index_ >= Checks_.size()) return Complete_ ? RAR_END_ARCHIVE : Failure;
  const TRar5Check& C = Checks_[Index_++];
  Item = TRar5Item();
  Item.Name = C.Name;
  Item.Folder = C.Folder;
  Item.Size = C.Folder ? 0 : C.Size;
  Item.HeaderBroken = C.HeaderBroken && !C.TooLarge;
  Item.TooDemanding = C.TooLarge;
  Item.Unreachable = !C.HeaderBroken;
  Item.Encrypted = EncryptedNames_.count(C.Name) != 0;  // the reason it could not be had anyway
  CurrentBroken_ = true;
  return RAR_SUCCESS;
}

int TRar5Reader::Next(TRar5Item& Item) {
  CurrentBroken_ = false;
  if (Unreachable_) return NextUnreachable(Item, Unreachable_);
  if (Index_ < Checks_.size() && Checks_[Index_].HeaderBroken && !Checks_[Index_].Decoded) {
    // An item whose header was cut out of what libarchive reads: named in its place (for the damage to
    // its header, or for a dictionary larger than libarchive takes).
    const TRar5Check& C = Checks_[Index_++];
    Item = TRar5Item();
    Item.Name = C.Name;
    CurrentBroken_ = true;
    SolidStateLost_ = true;
    if (C.TooLarge) {
      Item.Size = C.Size;
      Item.TooDemanding = true;
    } else {
      Item.HeaderBroken = true;
    }
    return RAR_SUCCESS;
  }
  // Data that ends early (a cut archive) is told as that, not as a broken header: where libarchive says
  // so, or where the item it failed on is the last one, whose data the archive was cut inside (a solid
  // item's decoding reads past the cut and fails with a reason of its own).
  // The same where the last volume ends inside a header after the items the header walk read.
  const bool CutAtLast = Index_ == Checks_.size() && (HeaderCut_ || (Index_ > 0 && Checks_.back().DataCut));
  if (Broken_ && !Reopen()) {
    const int Failure = CutAtLast ? RAR_E_EREAD : Ar_ ? FailureOf(Ar_) : RAR_E_BAD_DATA;
    Close();
    return NextUnreachable(Item, Failure);
  }
  struct archive_entry* Entry = nullptr;
  int R = ARCHIVE_OK;
  {
    const TDecoderMemoryLimit Limit(BudgetFor(0));
    R = archive_read_next_header(Ar_, &Entry);
  }
  if (R == ARCHIVE_EOF) return Complete_ ? RAR_END_ARCHIVE : RAR_E_EREAD;
  if (R < ARCHIVE_WARN) {
    Broken_ = true;
    // A dictionary larger than libarchive decodes with (one the header walk could not make smaller):
    // the item is named for that, the items after it as unreachable.
    const char* Text = archive_error_string(Ar_);
    const bool Dictionary = Text && std::strstr(Text, "dictionary size");
    const int Result = NextUnreachable(Item, CutAtLast ? RAR_E_EREAD : FailureOf(Ar_));
    if (Result == RAR_SUCCESS && Dictionary && !Item.HeaderBroken) Item.TooDemanding = true;
    return Result;
  }
  ++ItemsRead_;
  const bool Decoded = Index_ < Checks_.size() && Checks_[Index_].Decoded;
  ++Index_;
  Item = TRar5Item();
  CurrentSize_ = SizeOf(Entry);
  if (Decoded) {
    // A damaged header of a solid archive: libarchive decodes its data when it passes over it, and the
    // item is named by the name the header walk read.
    Item.Name = Checks_[Index_ - 1].Name;
    Item.HeaderBroken = true;
    return RAR_SUCCESS;
  }
  const char* Name = archive_entry_pathname_utf8(Entry);
  if (!Name) Name = archive_entry_pathname(Entry);
  Item.Name = Name ? Name : "";
  Item.Folder = archive_entry_filetype(Entry) == AE_IFDIR;
  Item.Encrypted = archive_entry_is_data_encrypted(Entry) != 0 || EncryptedNames_.count(Item.Name);
  Item.Size = CurrentSize_;
  if (archive_entry_filetype(Entry) == AE_IFLNK) {
    const char* Target = archive_entry_symlink_utf8(Entry);
    if (!Target) Target = archive_entry_symlink(Entry);
    Item.Link = true;
    Item.LinkTarget = Target ? Target : "";
    Item.Size = 0;
  }
  const char* Hard = archive_entry_hardlink_utf8(Entry);
  if (!Hard) Hard = archive_entry_hardlink(Entry);
  if (Hard && !Item.Folder && !Item.Link) {
    // A hard link takes its target's data. A target not read before it (its header damaged, and cut
    // out) leaves the link the size its own header declares, and reading it fails: it is no empty file.
    const auto Target = Sizes_.find(Hard);
    Item.HardLinkTarget = Hard;
    if (Target != Sizes_.end())
      Item.Size = Target->second;
    else if (Index_ > 0 && Index_ <= Checks_.size())
      Item.Size = Checks_[Index_ - 1].Size;
  } else if (!Item.Folder && !Item.Link) {
    Sizes_[Item.Name] = Item.Size;
  }
  Item.DosTime = archive_entry_mtime_is_set(Entry) ? DosTimeOf(archive_entry_mtime(Entry)) : 0;
  return RAR_SUCCESS;
}

void TRar5Reader::Skip() {
  if (Broken_ || CurrentBroken_) return;
  const TDecoderMemoryLimit Limit(BudgetFor(CurrentSize_));
  if (archive_read_data_skip(Ar_) < ARCHIVE_WARN) Broken_ = true;
}

int TRar5Reader::ReadHardLink(const TRar5Item& Item, TSink& Sink) {
  TRar5Reader Second(Volumes_, EncryptedNames_, Complete_, Checks_, HeaderCut_);
  TRar5Item Target;
  for (;;) {
    const int R = Second.Next(Target);
    // A target that is not there to read: the header that named it is what is broken.
    if (R != RAR_SUCCESS) return R == RAR_END_ARCHIVE ? RAR_E_BAD_HEADER : R;
    if (Target.Name == Item.HardLinkTarget && Target.HardLinkTarget.empty() && !Target.Folder &&
        !Target.HeaderBroken)
      break;
    Second.Skip();
  }
  if (Target.Size != Item.Size) return RAR_E_BAD_DATA;
  return Second.Read(Target, Sink);
}

int TRar5Reader::Read(const TRar5Item& Item, TSink& Sink) {
  const int Result = ReadData(Item, Sink);
  // Data that runs past the end of the last volume (a file cut short inside it) fails its check, or its
  // decoding, for want of its bytes: it is named as cut, as the data of an older archive is.
  const bool DataCut =
      !CurrentBroken_ && Index_ > 0 && Index_ <= Checks_.size() && Checks_[Index_ - 1].DataCut;
  return Result == RAR_E_BAD_DATA && DataCut ? RAR_E_EREAD : Result;
}

int TRar5Reader::ReadData(const TRar5Item& Item, TSink& Sink) {
  if (Item.HeaderBroken) return RAR_E_BAD_HEADER;
  if (Item.TooDemanding) return RAR_E_TOO_DEMANDING;
  if (Item.Unreachable) return Item.Encrypted ? RAR_E_ENCRYPTED : RAR_E_UNREACHABLE;
  if (Item.Encrypted) return RAR_E_ENCRYPTED;
  if (!Item.HardLinkTarget.empty()) return ReadHardLink(Item, Sink);
  if (Broken_) return RAR_E_BAD_DATA;
  if (Item.Link) return RAR_SUCCESS;  // no content of its own
  const void* Block = nullptr;
  size_t Size = 0;
  la_int64_t Offset = 0;
  // libarchive's allocations are held to what decoding the item can need: a size read from damaged data
  // (2^64 - 4 bytes, say) fails the item, for that reason.
  const TDecoderMemoryLimit Limit(BudgetFor(Item.Size));
  // A solid item decoded without the data of an item cut out before it fails for want of that data.
  const bool Starved = SolidStateLost_ && Index_ > 0 && Index_ <= Checks_.size() && Checks_[Index_ - 1].Solid;
  for (;;) {
    const int R = archive_read_data_block(Ar_, &Block, &Size, &Offset);
    if (R == ARCHIVE_EOF) break;
    if (R < ARCHIVE_WARN) {
      Broken_ = true;
      if (Limit.Refused()) return RAR_E_TOO_DEMANDING;
      const int Failure = FailureOf(Ar_);
      return Starved && Failure == RAR_E_BAD_DATA ? RAR_E_UNREACHABLE : Failure;
    }
    if (Offset < 0 || static_cast<uint64_t>(Offset) < Sink.Written) {
      Broken_ = true;
      return RAR_E_BAD_DATA;
    }
    // A gap (sparse data) is filled with zeros up to the block.
    static const uint8_t Zeros[4096] = {};
    while (Sink.Written < static_cast<uint64_t>(Offset)) {
      const size_t N = static_cast<size_t>(std::min<uint64_t>(sizeof Zeros, Offset - Sink.Written));
      if (const int E = Sink.Put(Zeros, N)) return E;
    }
    if (const int E = Sink.Put(Block, Size)) return E;
  }
  // A refused request can end the data early without an error.
  if (Limit.Refused()) {
    Broken_ = true;
    return RAR_E_TOO_DEMANDING;
  }
  // Data that ends before the declared size is cut short (libarchive ends it without an error).
  if (Sink.Written < Sink.Limit) return RAR_E_EREAD;
  if (Sink.Written != Sink.Limit) return Starved ? RAR_E_UNREACHABLE : RAR_E_BAD_DATA;
  uint32_t Crc = 0;
  if (ExpectedCrc(Item, Crc) && Sink.Crc != Crc) return Starved ? RAR_E_UNREACHABLE : RAR_E_BAD_DATA;
  return RAR_SUCCESS;
}

}  // namespace unrar
