#include "platform/unrar/RarBlocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace unrar {

namespace {

const uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
const uint8_t kMarker5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// The names service headers are written with: a comment, a recovery record, an authenticity record,
// file system data (streams, access lists, extended attributes, owners).
bool IsServiceName(const std::string& Name) {
  for (const char* Known : {"CMT", "RR", "AV", "STM", "ACL", "EA2", "UOW", "QO"})
    if (Name == Known) return true;
  return false;
}

uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Le32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
         (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}

void AppendUtf8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& W) {
  std::string Out;
  for (size_t I = 0; I < W.size(); ++I) {
    uint32_t C = W[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < W.size() && W[I + 1] >= 0xDC00 && W[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (W[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C < 0xE000) {
      C = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(Out, C);
  }
  return Out;
}

// The Unicode form of a name stored after its 8-bit form and a NUL: a high byte, then groups of four
// two-bit codes (0: a byte with high byte 0, 1: a byte with the stored high byte, 2: a 16-bit unit,
// 3: a run copied from the 8-bit form, optionally with a correction added to each byte).
std::vector<uint16_t> DecodeUnicodeName(const uint8_t* Ansi, size_t AnsiLen, const uint8_t* Enc,
                                        size_t EncLen) {
  std::vector<uint16_t> W;
  if (EncLen == 0) return W;
  const size_t MaxLen = 0x10000;  // a name field is 16 bits long: its Unicode form cannot be longer
  size_t Pos = 0;
  const uint8_t High = Enc[Pos++];
  unsigned Flags = 0, FlagBits = 0;
  while (Pos < EncLen && W.size() < MaxLen) {
    if (FlagBits == 0) {
      Flags = Enc[Pos++];
      FlagBits = 8;
      if (Pos > EncLen) break;
    }
    FlagBits -= 2;
    switch ((Flags >> FlagBits) & 3) {
      case 0:
        if (Pos >= EncLen) return W;
        W.push_back(Enc[Pos++]);
        break;
      case 1:
        if (Pos >= EncLen) return W;
        W.push_back(static_cast<uint16_t>(Enc[Pos++] | (High << 8)));
        break;
      case 2:
        if (Pos + 1 >= EncLen) return W;
        W.push_back(static_cast<uint16_t>(Enc[Pos] | (Enc[Pos + 1] << 8)));
        Pos += 2;
        break;
      default: {
        if (Pos >= EncLen) return W;
        unsigned Length = Enc[Pos++];
        if (Length & 0x80) {
          if (Pos >= EncLen) return W;
          const uint8_t Correction = Enc[Pos++];
          for (Length = (Length & 0x7F) + 2; Length > 0 && W.size() < AnsiLen; --Length)
            W.push_back(static_cast<uint16_t>(((Ansi[W.size()] + Correction) & 0xFF) | (High << 8)));
        } else {
          for (Length += 2; Length > 0 && W.size() < AnsiLen; --Length) W.push_back(Ansi[W.size()]);
        }
        break;
      }
    }
  }
  return W;
}

}  // namespace

TVolume::~TVolume() { Close(); }

bool TVolume::Open(const std::string& FileName) {
  Close();
  RepairsLeft = TVolume().RepairsLeft;
  Fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd_ < 0) return false;
  struct stat St {};
  if (::fstat(Fd_, &St) != 0 || !S_ISREG(St.st_mode)) {
    Close();
    return false;
  }
  Size = St.st_size;
  Name = FileName;
  Device = static_cast<uint64_t>(St.st_dev);
  Inode = static_cast<uint64_t>(St.st_ino);
  return true;
}

void TVolume::Close() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  Size = 0;
}

int64_t TVolume::ReadSome(int64_t Pos, void* Buffer, int64_t Count) const {
  if (Fd_ < 0 || Pos < 0 || Count <= 0) return 0;
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N =
        ::pread(Fd_, static_cast<char*>(Buffer) + Done, static_cast<size_t>(Count - Done), Pos + Done);
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

bool TVolume::ReadAt(int64_t Pos, void* Buffer, int64_t Count) const {
  return ReadSome(Pos, Buffer, Count) == Count;
}

uint16_t HeaderCrc(const uint8_t* Header, size_t Size) {
  if (Size < 2) return 0;
  return static_cast<uint16_t>(::crc32(0, Header + 2, static_cast<uInt>(Size - 2)) & 0xFFFF);
}

void SetHeaderCrc(std::vector<uint8_t>& Header) {
  const uint16_t C = HeaderCrc(Header.data(), Header.size());
  Header[0] = static_cast<uint8_t>(C);
  Header[1] = static_cast<uint8_t>(C >> 8);
}

namespace {

// Whether a block (at least its 7-byte header) passes its CRC check: every header carries the CRC of its
// bytes, apart from the two old kinds written without one and the end block of a volume rebuilt from
// recovery volumes (whose last bytes are overwritten).
bool CrcPasses(const std::vector<uint8_t>& Raw) {
  const uint8_t Type = Raw[2];
  const uint16_t Flags = Le16(Raw.data() + 3);
  if (Type == btOldAuthenticity || Type == btOldSignature) {
    // A file or service header whose type byte was damaged into one of these would be passed over in
    // silence: where the stored CRC holds for the block as such a header, it is one, damaged.
    std::vector<uint8_t> Item = Raw;
    for (const uint8_t T : {uint8_t(btFile), uint8_t(btService)}) {
      Item[2] = T;
      if (HeaderCrc(Item.data(), Item.size()) == Le16(Item.data())) return false;
    }
    return true;
  }
  return (Type == btEnd && (Flags & efRecoverySpace)) ||
         HeaderCrc(Raw.data(), Raw.size()) == Le16(Raw.data());
}

// Whether a block that passes its CRC check lies at Pos (read into Raw).
bool SoundBlockAt(const TVolume& V, int64_t Pos, std::vector<uint8_t>& Raw) {
  uint8_t B[kBlockHeaderSize];
  if (Pos + kBlockHeaderSize > V.Size || !V.ReadAt(Pos, B, kBlockHeaderSize)) return false;
  const uint16_t Size = Le16(B + 5);
  if (Size < kBlockHeaderSize || Pos + Size > V.Size) return false;
  Raw.resize(Size);
  return V.ReadAt(Pos, Raw.data(), Size) && CrcPasses(Raw);
}

// Whether a walk that goes on at Pos, after a damaged block, meets a sound block or the end of the volume.
bool LeadsOn(const TVolume& V, int64_t Pos) {
  std::vector<uint8_t> Raw;
  return Pos == V.Size || SoundBlockAt(V, Pos, Raw);
}

// Where the data of a damaged file header H ends when its packed size is read with one of its four bytes
// changed (a damaged byte): where exactly one such reading leads to a sound block; -1 otherwise.
int64_t AfterWithOtherPackSize(const TVolume& V, const TFileHeader& H) {
  int64_t Found = -1;
  std::vector<uint8_t> Raw;
  for (int I = 0; I < 4; ++I) {
    for (uint64_t B = 0; B < 256; ++B) {
      const uint64_t Mask = uint64_t(0xFF) << (8 * I);
      const uint64_t Pack = (H.PackSize & ~Mask) | (B << (8 * I));
      if (Pack == H.PackSize || H.DataPos > V.Size || Pack > static_cast<uint64_t>(V.Size - H.DataPos))
        continue;
      const int64_t After = H.DataPos + static_cast<int64_t>(Pack);
      if (After == V.Size || After == Found || !SoundBlockAt(V, After, Raw)) continue;
      if (Found >= 0) return -1;  // two readings lead on: neither is believed
      Found = After;
    }
  }
  return Found;
}

bool ParseFileHeader(std::vector<uint8_t> Raw, int64_t Pos, TFileHeader& H);

// The block at Pos as it was written, when one byte of it was damaged in its CRC, flags, header size,
// packed size or name size: the block read with the one change of such a byte (of any value) that makes
// its CRC pass, when exactly one change does; false otherwise. The CRC is linear, so a change within the
// block costs no second pass over it, and a change of the header size one pass over the bytes it may count.
bool RepairedBlock(const TVolume& V, int64_t Pos, std::vector<uint8_t>& Raw) {
  // The sizes a damaged header size may have read are tried up to 8 KB (no file header of a real archive
  // comes near it), so that a run of damaged blocks costs little more than the bytes it holds.
  uint8_t Fixed[kBlockHeaderSize];
  if (V.RepairsLeft <= 0 || !V.ReadAt(Pos, Fixed, kBlockHeaderSize)) return false;
  --V.RepairsLeft;
  const int64_t Reach = std::max<int64_t>(Le16(Fixed + 5), 8192);
  std::vector<uint8_t> Buf(static_cast<size_t>(std::min<int64_t>(Reach, V.Size - Pos)));
  if (Buf.size() < static_cast<size_t>(kBlockHeaderSize) ||
      !V.ReadAt(Pos, Buf.data(), static_cast<int64_t>(Buf.size())))
    return false;
  const uint16_t Stored = Le16(Buf.data());
  const size_t Size = Le16(Buf.data() + 5);
  const auto Crc = [](uint32_t C, const uint8_t* P, size_t N) {
    return static_cast<uint32_t>(::crc32(C, P, static_cast<uInt>(N)));
  };
  struct TChange {
    size_t At;
    uint8_t Value;
    size_t Size;
  };
  std::vector<TChange> Changes;
  const auto Take = [&](size_t Index, uint8_t NewValue, size_t NewSize) {
    Changes.push_back({Index, NewValue, NewSize});
  };
  if (Size >= static_cast<size_t>(kBlockHeaderSize) && Size <= Buf.size()) {
    const uint32_t Whole = Crc(0, Buf.data() + 2, Size - 2);
    // A damaged CRC: the rest of the block agrees with one byte of it.
    for (size_t I = 0; I < 2; ++I) {
      const uint8_t Want = static_cast<uint8_t>(Whole >> (8 * I));
      if (Want != Buf[I] &&
          static_cast<uint8_t>(Stored >> (8 * (1 - I))) == static_cast<uint8_t>(Whole >> (8 * (1 - I))))
        Take(I, Want, Size);
    }
    // A damaged byte of the type, of the flags, of the packed size or of the name size of a file or
    // service header.
    std::vector<size_t> Fields = {2, 3, 4};
    if ((Buf[2] == btFile || Buf[2] == btService) && Size >= static_cast<size_t>(kFileHeaderFixed))
      Fields.insert(Fields.end(), {7, 8, 9, 10, 26, 27});
    const uint8_t Zero = 0;
    const uint32_t ZeroCrc = Crc(0, &Zero, 1);
    for (const size_t I : Fields) {
      for (int B = 0; B < 256; ++B) {
        if (B == Buf[I]) continue;
        const uint8_t Delta = static_cast<uint8_t>(B ^ Buf[I]);
        const uint32_t Change = static_cast<uint32_t>(
            ::crc32_combine(Crc(0, &Delta, 1) ^ ZeroCrc, 0, static_cast<z_off_t>(Size - I - 1)));
        if (static_cast<uint16_t>(Whole ^ Change) == Stored) Take(I, static_cast<uint8_t>(B), Size);
      }
    }
  }
  // A damaged byte of the header size: each size it may have read is tried over the bytes it counts.
  std::vector<std::pair<size_t, std::pair<size_t, uint8_t>>> Sizes;  // size, (byte, value)
  for (size_t I = 5; I < 7; ++I) {
    for (int B = 0; B < 256; ++B) {
      if (B == Buf[I]) continue;
      const size_t Other = I == 5 ? ((Size & 0xFF00) | B) : ((Size & 0xFF) | (static_cast<size_t>(B) << 8));
      if (Other >= static_cast<size_t>(kBlockHeaderSize) && Other <= Buf.size())
        Sizes.push_back({Other, {I, static_cast<uint8_t>(B)}});
    }
  }
  std::sort(Sizes.begin(), Sizes.end());
  uint32_t Tail = Crc(0, nullptr, 0);
  size_t TailEnd = kBlockHeaderSize;  // Tail is the CRC of the bytes from 7 to TailEnd
  for (const auto& [Other, Change] : Sizes) {
    Tail = Crc(Tail, Buf.data() + TailEnd, Other - TailEnd);
    TailEnd = Other;
    uint8_t Head[5] = {Buf[2], Buf[3], Buf[4], static_cast<uint8_t>(Other), static_cast<uint8_t>(Other >> 8)};
    const uint32_t Full = static_cast<uint32_t>(
        ::crc32_combine(Crc(0, Head, sizeof Head), Tail, static_cast<z_off_t>(Other - kBlockHeaderSize)));
    if (static_cast<uint16_t>(Full) == Stored) Take(Change.first, Change.second, Other);
  }
  // A 16-bit CRC passes by chance for about one change in 65536: a change is believed only where the block
  // it gives is followed by a sound block (or the end of the volume), and only when one change is.
  // Of the thousands of changes tried, one passes by chance in about 30 damaged blocks; one of the type
  // byte would pass a damaged item over in silence (read as a block of no kind, or as an end block that
  // ends the volume). So the type is changed only to a kind of block, and a block that reads as an item's
  // header as it stands keeps an item's type: its damage lies elsewhere, and it is named as broken.
  const auto ItemType = [](uint8_t T) { return T == btFile || T == btService; };
  TFileHeader AsStored;
  const bool ReadsAsItem =
      ItemType(Buf[2]) && Size <= Buf.size() &&
      ParseFileHeader(std::vector<uint8_t>(Buf.begin(), Buf.begin() + Size), Pos, AsStored) &&
      !AsStored.Name.empty();
  bool Found = false;
  for (const TChange& C : Changes) {
    if (C.At == 2 && (C.Value < btMarker || C.Value > btEnd || (ReadsAsItem && !ItemType(C.Value)))) continue;
    std::vector<uint8_t> Block(Buf.begin(), Buf.begin() + static_cast<std::ptrdiff_t>(C.Size));
    Block[C.At] = C.Value;
    int64_t Next = -1;
    TFileHeader F;
    if (Block[2] == btFile || Block[2] == btService) {
      if (ParseFileHeader(Block, Pos, F) && F.PackSize <= static_cast<uint64_t>(V.Size - F.DataPos))
        Next = F.DataPos + static_cast<int64_t>(F.PackSize);
    } else {
      const int64_t Add = (Le16(Block.data() + 3) & ffLongBlock) && Block.size() >= kBlockHeaderSize + 4
                              ? Le32(Block.data() + kBlockHeaderSize)
                              : 0;
      if (Add <= V.Size - Pos - static_cast<int64_t>(Block.size()))
        Next = Pos + static_cast<int64_t>(Block.size()) + Add;
    }
    if (Next < 0 || !LeadsOn(V, Next)) continue;
    if (Found) return false;  // two changes lead on: neither is believed
    Found = true;
    Raw = std::move(Block);
  }
  return Found;
}

}  // namespace

TOpenResult ReadArchiveStart(const TVolume& V, uint16_t& MainFlags, int64_t& Pos, int64_t* MarkerPos,
                             bool* MainBroken) {
  uint8_t Head[8] = {};
  int64_t Marker = -1;
  if (V.ReadAt(0, Head, 8) && std::memcmp(Head, kMarker5, 8) == 0) {
    Pos = 0;
    return orRar5;
  }
  if (V.ReadAt(0, Head, 7) && std::memcmp(Head, kMarker, 7) == 0) {
    Marker = 0;
  } else {
    // A self-extractor: the marker after the program, within the first kMarkerSearchLimit bytes.
    std::vector<uint8_t> Buf(static_cast<size_t>(std::min<int64_t>(V.Size, kMarkerSearchLimit)));
    const int64_t N = V.ReadSome(0, Buf.data(), static_cast<int64_t>(Buf.size()));
    if (N < 2 || Buf[0] != 'M' || Buf[1] != 'Z') return orNotRar;
    for (int64_t I = 1; I + 7 <= N; ++I) {
      if (Buf[I] == 0x52 && std::memcmp(&Buf[I], kMarker, 7) == 0) {
        if (I + 8 <= N && Buf[I + 6] == 0x01) continue;
        Marker = I;
        break;
      }
      if (Buf[I] == 0x52 && I + 8 <= N && std::memcmp(&Buf[I], kMarker5, 8) == 0) {
        Pos = I;
        return orRar5;
      }
    }
    if (Marker < 0) return orNotRar;
  }
  if (MarkerPos) *MarkerPos = Marker;
  uint8_t Main[kBlockHeaderSize];
  Pos = Marker + 7;
  if (!V.ReadAt(Pos, Main, kBlockHeaderSize)) return orBroken;
  int64_t Size = Le16(Main + 5);
  std::vector<uint8_t> Raw;
  if (Size >= kBlockHeaderSize && Pos + Size <= V.Size) {
    Raw.resize(static_cast<size_t>(Size));
    if (!V.ReadAt(Pos, Raw.data(), Size)) return orBroken;
  }
  if (MainBroken) *MainBroken = false;
  if (Raw.empty() || HeaderCrc(Raw.data(), Raw.size()) != Le16(Raw.data())) {
    // A main header with one damaged byte that its CRC shows is read as it was written.
    std::vector<uint8_t> Fixed;
    if (RepairedBlock(V, Pos, Fixed) && Fixed[2] == btMain) {
      Raw = std::move(Fixed);
      MainFlags = Le16(Raw.data() + 3);
      if (MainFlags & mfEncryptedHeaders) return orEncryptedHeaders;
      Pos += static_cast<int64_t>(Raw.size());
      return orOk;
    }
    if (Size < kBlockHeaderSize || Pos + Size > V.Size) return orBroken;
    // A damaged main header is passed over where its size leads to a sound block (not merely to the end
    // of the file: a marker and a broken block are no archive). None of its flags is believed: the archive
    // is read as a single one (flags that made it a later volume of a set would cost every item), solid
    // when a sound file header says its item is (which decides only whether items passed over are decoded).
    // The volume is one of a set when its end block says that a volume follows or its last item runs on
    // and the next volume is there, named in the old way or the new (which tells the numbering): then it is
    // the first volume unless its first item runs on from a volume before it.
    std::vector<uint8_t> Next;
    if (!SoundBlockAt(V, Pos + Size, Next)) return orBroken;
    Pos += Size;
    MainFlags = 0;
    if (MainBroken) *MainBroken = true;
    int64_t Walk = Pos;
    TFileHeader H;
    bool NextVolume = false, EndBlock = false, First = true, SplitBefore = false, SplitAfter = false;
    while (NextFileHeader(V, Walk, H, NextVolume, EndBlock) == brFile) {
      if (!H.HeaderBroken && (H.Flags & ffSolid)) MainFlags |= mfSolid;
      if (First && !H.HeaderBroken) SplitBefore = (H.Flags & ffSplitBefore) != 0;
      First = false;
      SplitAfter = !H.HeaderBroken && (H.Flags & ffSplitAfter);
    }
    if (EndBlock ? NextVolume : SplitAfter) {
      const auto Exists = [](const std::string& Name) {
        struct stat St;
        return !Name.empty() && ::stat(Name.c_str(), &St) == 0;
      };
      std::string NextName = NextVolumeFileName(V.Name, false);
      if (Exists(NextName)) {
        MainFlags |= mfVolume;
      } else if (NextName = NextVolumeFileName(V.Name, true); Exists(NextName)) {
        MainFlags |= mfVolume | mfNewNumbering | (SplitBefore ? 0 : mfFirstVolume);
      }
      // Whether the set is solid, the next volume's sound main header says (this volume's first item
      // is no solid one even so).
      TVolume NextVolumeFile;
      std::vector<uint8_t> NextMain;
      if ((MainFlags & mfVolume) && NextVolumeFile.Open(NextName) &&
          SoundBlockAt(NextVolumeFile, 7, NextMain) && NextMain[2] == btMain)
        MainFlags |= Le16(NextMain.data() + 3) & mfSolid;
    }
    return orOk;
  }
  if (Main[2] != btMain) return orBroken;
  MainFlags = Le16(Raw.data() + 3);
  if (MainFlags & mfEncryptedHeaders) return orEncryptedHeaders;
  Pos += Size;
  return orOk;
}

namespace {

// A RAR 5 variable-length number: 7 bits a byte, low bits first, the high bit set on all bytes but the
// last; false when it runs past End or over 64 bits.
bool ReadVint(const uint8_t*& P, const uint8_t* End, uint64_t& Value) {
  Value = 0;
  for (int Shift = 0; Shift < 64; Shift += 7) {
    if (P >= End) return false;
    const uint8_t B = *P++;
    Value |= static_cast<uint64_t>(B & 0x7F) << Shift;
    if (!(B & 0x80)) return true;
  }
  return false;
}

constexpr int64_t kRar5MarkerSize = 8;
constexpr uint64_t kRar5MaxHeader = 2 * 1024 * 1024;  // the format's own limit of a header's size
enum : uint64_t { h5Main = 1, h5File = 2, h5Service = 3, h5Encryption = 4, h5End = 5 };
enum : uint64_t { h5Extra = 0x0001, h5Data = 0x0002, h5SplitBefore = 0x0008, h5SplitAfter = 0x0010 };
enum : uint64_t { f5Folder = 0x0001, f5Time = 0x0002, f5Crc = 0x0004 };
constexpr uint64_t kRar5CryptRecord = 0x01;
constexpr uint64_t kRar5SolidMethod = 0x0040;  // in a file header's compression information

// The name of a file header whose fields start at P, when its extra area (the last Extra bytes before End)
// holds an encryption record; "" otherwise.
std::string EncryptedName(const uint8_t* P, const uint8_t* End, uint64_t Extra) {
  uint64_t Flags = 0, Value = 0, NameSize = 0;
  if (!ReadVint(P, End, Flags) || !ReadVint(P, End, Value) || !ReadVint(P, End, Value)) return "";
  P += ((Flags & f5Time) ? 4 : 0) + ((Flags & f5Crc) ? 4 : 0);
  if (P > End || !ReadVint(P, End, Value) || !ReadVint(P, End, Value) || !ReadVint(P, End, NameSize))
    return "";
  if (NameSize > static_cast<uint64_t>(End - P) || Extra > static_cast<uint64_t>(End - P)) return "";
  const std::string Name(reinterpret_cast<const char*>(P), static_cast<size_t>(NameSize));
  const uint8_t* Record = End - Extra;
  while (Record < End) {
    uint64_t Size = 0, Type = 0;
    if (!ReadVint(Record, End, Size) || Size > static_cast<uint64_t>(End - Record)) return "";
    const uint8_t* Next = Record + Size;
    if (!ReadVint(Record, Next, Type)) return "";
    if (Type == kRar5CryptRecord) return Name.empty() ? std::string(1, '\0') : Name;
    Record = Next;
  }
  return "";
}

// The name, kind, declared size, recorded CRC-32 and solid flag of a file header whose fields start at P
// (and where its name ends); false when they do not fit.
bool ReadRar5File(const uint8_t* P, const uint8_t* End, TRar5File& File, const uint8_t** NameEnd = nullptr,
                  const uint8_t** MethodAt = nullptr) {
  uint64_t Flags = 0, Value = 0, Method = 0, NameSize = 0;
  if (!ReadVint(P, End, Flags) || !ReadVint(P, End, File.Size) || !ReadVint(P, End, Value)) return false;
  File.Folder = (Flags & f5Folder) != 0;
  if ((Flags & f5Time) && End - P < 4) return false;
  P += (Flags & f5Time) ? 4 : 0;
  if (Flags & f5Crc) {
    if (End - P < 4) return false;
    File.HasCrc = true;
    File.Crc = Le32(P);
    P += 4;
  }
  if (MethodAt) *MethodAt = P;
  if (!ReadVint(P, End, Method) || !ReadVint(P, End, Value) || !ReadVint(P, End, NameSize) ||
      NameSize > static_cast<uint64_t>(End - P))
    return false;
  File.Solid = (Method & kRar5SolidMethod) != 0;
  File.Method = Method;
  File.Name.assign(reinterpret_cast<const char*>(P), static_cast<size_t>(NameSize));
  if (NameEnd) *NameEnd = P + NameSize;
  return true;
}

// The same for a header that fails its CRC, whose extra area is its last Extra bytes: its file flags are
// taken as they stand, or with the flag of a stored time or CRC the other way (a damaged bit), whichever
// reading ends the name where the extra area begins; as they stand when none does.
bool ReadDamagedRar5File(const uint8_t* P, const uint8_t* End, uint64_t Extra, TRar5File& File) {
  // The two flags lie in the first byte of the flags, which is all of them when that byte's top bit is clear.
  if (Extra < static_cast<uint64_t>(End - P) && !(*P & 0x80)) {
    for (const uint64_t Toggle : {uint64_t(0), uint64_t(f5Time), uint64_t(f5Crc), uint64_t(f5Time | f5Crc)}) {
      std::vector<uint8_t> Fields(P, End - Extra);
      Fields[0] = static_cast<uint8_t>(Fields[0] ^ Toggle);
      const uint8_t* FieldsEnd = Fields.data() + Fields.size();
      const uint8_t* NameEnd = nullptr;
      TRar5File Read;
      if (ReadRar5File(Fields.data(), FieldsEnd, Read, &NameEnd) && NameEnd == FieldsEnd) {
        File = std::move(Read);
        return true;
      }
    }
  }
  return ReadRar5File(P, End, File);
}

// One header as stored at Pos: a CRC-32 (4 bytes), its size as a variable-length number, that many bytes.
struct TRar5Header {
  int64_t Pos = 0;
  int64_t SizeBytes = 0;
  std::vector<uint8_t> SizeField;  // the size as stored
  std::vector<uint8_t> Body;       // the bytes the size counts
  bool CrcOk = false;
  int64_t End() const { return Pos + 4 + SizeBytes + static_cast<int64_t>(Body.size()); }
};

// Reads the header at Pos; false when none of a size the format allows is there.
bool ReadRar5Header(const TVolume& V, int64_t Pos, TRar5Header& H) {
  uint8_t Fixed[7] = {};
  const int64_t Got = V.ReadSome(Pos, Fixed, sizeof Fixed);
  // The size: a variable-length number (7 bits a byte, the high bit set on all bytes but the last) in the
  // bytes after the CRC; the fixed part holds at most 3 of them, enough for any size allowed.
  uint64_t Size = 0;
  int64_t SizeBytes = 0;
  bool SizeEnded = false;
  for (int64_t I = 4; I < std::min<int64_t>(Got, sizeof Fixed) && !SizeEnded; ++I, ++SizeBytes) {
    Size |= static_cast<uint64_t>(Fixed[I] & 0x7F) << (7 * SizeBytes);
    SizeEnded = !(Fixed[I] & 0x80);
  }
  if (!SizeEnded || Size == 0 || Size > kRar5MaxHeader) return false;
  H.Pos = Pos;
  H.SizeBytes = SizeBytes;
  H.SizeField.assign(Fixed + 4, Fixed + 4 + SizeBytes);
  H.Body.resize(static_cast<size_t>(Size));
  if (!V.ReadAt(Pos + 4 + SizeBytes, H.Body.data(), static_cast<int64_t>(Size))) return false;
  uint32_t Crc = static_cast<uint32_t>(::crc32(0, Fixed + 4, static_cast<uInt>(SizeBytes)));
  Crc = static_cast<uint32_t>(::crc32(Crc, H.Body.data(), static_cast<uInt>(Size)));
  H.CrcOk = Crc == Le32(Fixed);
  return true;
}

// Whether the volume ends inside the header at Pos: before its size field ends, or before the header
// that field measures does.
bool Rar5HeaderCut(const TVolume& V, int64_t Pos) {
  uint8_t Fixed[7] = {};
  const int64_t Got = V.ReadSome(Pos, Fixed, sizeof Fixed);
  uint64_t Size = 0;
  for (int64_t I = 4; I < std::min<int64_t>(Got, sizeof Fixed); ++I) {
    Size |= static_cast<uint64_t>(Fixed[I] & 0x7F) << (7 * (I - 4));
    if (!(Fixed[I] & 0x80))
      return Size != 0 && Size <= kRar5MaxHeader && Pos + I + 1 + static_cast<int64_t>(Size) > V.Size;
  }
  return Got < static_cast<int64_t>(sizeof Fixed);
}

bool Rar5HeaderAt(const TVolume& V, int64_t Pos) {
  TRar5Header H;
  return ReadRar5Header(V, Pos, H) && H.CrcOk;
}

// The values a variable-length number stored as Field reads with one of its bytes changed (keeping its
// length).
std::vector<uint64_t> OneByteOff(const std::vector<uint8_t>& Field) {
  std::vector<uint64_t> Values;
  for (size_t I = 0; I < Field.size(); ++I) {
    for (int B = 0; B < 256; ++B) {
      if (B == Field[I] || (B & 0x80) != (Field[I] & 0x80)) continue;
      std::vector<uint8_t> Other = Field;
      Other[I] = static_cast<uint8_t>(B);
      const uint8_t* P = Other.data();
      uint64_t Value = 0;
      if (ReadVint(P, Other.data() + Other.size(), Value)) Values.push_back(Value);
    }
  }
  return Values;
}

// Where a walk goes on after a damaged header H whose data size reads Data (stored as DataField): after
// its data, when a sound header is there; otherwise, when exactly one reading of its size or its data size
// with one byte changed (a damaged byte) leads to a sound header, there; otherwise the end of the volume
// when its data as stored ends there; -1 when none of these holds.
int64_t AfterDamagedHeader(const TVolume& V, const TRar5Header& H, uint64_t Data,
                           const std::vector<uint8_t>& DataField) {
  const auto Within = [&](int64_t From, uint64_t Size) {
    return Size <= static_cast<uint64_t>(V.Size - From);
  };
  // Sizes as stored that end the volume are believed only where no other reading leads to a sound header:
  // a header size raised by the size of the end header after it would otherwise swallow that header.
  bool ToEnd = false;
  if (Within(H.End(), Data)) {
    const int64_t Next = H.End() + static_cast<int64_t>(Data);
    if (Next < V.Size && Rar5HeaderAt(V, Next)) return Next;
    ToEnd = Next == V.Size;
  }
  std::vector<int64_t> Ends;
  for (const uint64_t Other : OneByteOff(DataField))
    if (Within(H.End(), Other)) Ends.push_back(H.End() + static_cast<int64_t>(Other));
  const int64_t BodyStart = H.Pos + 4 + H.SizeBytes;
  for (const uint64_t Other : OneByteOff(H.SizeField)) {
    if (Other == 0 || Other > kRar5MaxHeader || !Within(BodyStart, Other)) continue;
    if (Within(BodyStart + static_cast<int64_t>(Other), Data))
      Ends.push_back(BodyStart + static_cast<int64_t>(Other) + static_cast<int64_t>(Data));
  }
  int64_t Found = -1;
  for (const int64_t Next : Ends) {
    if (Next >= V.Size || Next == Found || !Rar5HeaderAt(V, Next)) continue;
    if (Found >= 0) return ToEnd ? V.Size : -1;  // two readings lead on: neither is believed
    Found = Next;
  }
  return Found >= 0 ? Found : ToEnd ? V.Size : -1;
}

void PutVint(std::vector<uint8_t>& Out, uint64_t Value) {
  while (Value >= 0x80) {
    Out.push_back(static_cast<uint8_t>(0x80 | (Value & 0x7F)));
    Value >>= 7;
  }
  Out.push_back(static_cast<uint8_t>(Value));
}

// A header of our own making: type, no header flags, then Fields, behind its size and CRC-32.
std::vector<uint8_t> Rar5Block(uint64_t Type, const std::vector<uint64_t>& Fields) {
  std::vector<uint8_t> Body;
  PutVint(Body, Type);
  PutVint(Body, 0);
  for (const uint64_t F : Fields) PutVint(Body, F);
  std::vector<uint8_t> Block(4);
  PutVint(Block, Body.size());
  Block.insert(Block.end(), Body.begin(), Body.end());
  const uint32_t Crc =
      static_cast<uint32_t>(::crc32(0, Block.data() + 4, static_cast<uInt>(Block.size() - 4)));
  for (int I = 0; I < 4; ++I) Block[I] = static_cast<uint8_t>(Crc >> (8 * I));
  return Block;
}

// The largest dictionary libarchive decodes with, as the exponent of the compression information (the
// dictionary is 128 KB shifted by it); a header that declares a larger one is refused, with the rest of
// the archive.
constexpr uint64_t kRar5MaxDictionaryBits = 9;  // 64 MB

// A sound file header whose dictionary is larger than libarchive takes.
struct TLargeDictionary {
  TRar5Header Header;
  size_t MethodAt = 0;    // where its compression information lies in the header's body
  size_t MethodSize = 0;  // in bytes
  uint64_t Method = 0;
  uint64_t Size = 0;   // the item's size
  uint64_t Data = 0;   // the size of the data after the header
  size_t File = 0;     // its place among the volume's file headers
  bool Split = false;  // its data runs on from or into another volume
};

// Cuts that put each header of Large back with a dictionary libarchive takes, where that loses nothing:
// a dictionary never needs to be larger than the data the item's stream unpacks to, which is the item
// itself in an archive that is not solid, and every item of a solid archive read from one volume (whose
// items must all name the same dictionary). Where the stream is larger, an item of an archive that is not
// solid (and not split) is cut out with its data and marked, so that libarchive reads the items after it;
// the rest is left to libarchive's refusal.
void SmallerDictionaries(const std::vector<TLargeDictionary>& Large, bool Solid, bool OneVolume,
                         std::vector<TRar5File>& Files, std::vector<TRar5Cut>& Cuts) {
  if (Large.empty() || (Solid && !OneVolume)) return;
  uint64_t Stream = 0;
  for (const TRar5File& F : Files) Stream += F.Folder ? 0 : std::min<uint64_t>(F.Size, UINT64_MAX / 4);
  for (const TLargeDictionary& L : Large) {
    const uint64_t Need = Solid ? Stream : L.Size;
    uint64_t Bits = 0;
    while (Bits < kRar5MaxDictionaryBits && (uint64_t(128) << (10 + Bits)) < Need) ++Bits;
    if ((uint64_t(128) << (10 + Bits)) < Need) {
      if (!Solid && !L.Split && L.File < Files.size()) {
        Files[L.File].TooLarge = true;
        Cuts.push_back({L.Header.Pos, L.Header.End() + static_cast<int64_t>(L.Data), {}});
      }
      continue;
    }
    // The dictionary's bits (and the fraction RAR 7 adds after them) replaced, the number written back
    // in as many bytes as it had (a variable-length number may carry high groups of zero).
    uint64_t Method = (L.Method & ~(uint64_t(0x3FF) << 10)) | (Bits << 10);
    std::vector<uint8_t> Body = L.Header.Body;
    for (size_t I = 0; I < L.MethodSize; ++I, Method >>= 7)
      Body[L.MethodAt + I] = static_cast<uint8_t>((Method & 0x7F) | (I + 1 < L.MethodSize ? 0x80 : 0));
    TRar5Cut Cut{L.Header.Pos, L.Header.End(), std::vector<uint8_t>(4)};
    Cut.Bytes.insert(Cut.Bytes.end(), L.Header.SizeField.begin(), L.Header.SizeField.end());
    Cut.Bytes.insert(Cut.Bytes.end(), Body.begin(), Body.end());
    const uint32_t Crc =
        static_cast<uint32_t>(::crc32(0, Cut.Bytes.data() + 4, static_cast<uInt>(Cut.Bytes.size() - 4)));
    for (int I = 0; I < 4; ++I) Cut.Bytes[I] = static_cast<uint8_t>(Crc >> (8 * I));
    Cuts.push_back(std::move(Cut));
  }
  std::sort(Cuts.begin(), Cuts.end(), [](const TRar5Cut& A, const TRar5Cut& B) { return A.Begin < B.Begin; });
}

}  // namespace

bool ReadRar5Start(const TVolume& V, int64_t Marker, TRar5Start& Start, uint64_t VolumeNumber,
                   uint64_t SetFlags) {
  Start = TRar5Start();
  int64_t Pos = Marker + kRar5MarkerSize;
  bool SeenMain = false;
  // A damaged main header is rebuilt once the file headers have shown whether the archive is solid: with
  // the flags of the set a later volume belongs to, and no volume flags otherwise (a damaged header that
  // made a single archive a volume set, or the first volume a later one, would cost its items).
  const auto RebuildMain = [&] {
    if (!Start.MainBroken) return;
    if (VolumeNumber == 0) {
      for (const TRar5File& F : Start.Files)
        if (F.Solid && !F.HeaderBroken) Start.ArchiveFlags |= r5Solid;
      // The first volume of a set: its end header says that a volume follows (or its last item runs on),
      // and that volume is there.
      struct stat St;
      const std::string Next = NextVolumeFileName(V.Name, true);
      const bool RunsOn = Start.MoreVolumes || (!Start.Files.empty() && Start.Files.back().SplitAfter);
      if (RunsOn && !Next.empty() && ::stat(Next.c_str(), &St) == 0) Start.ArchiveFlags |= r5Volume;
    }
    std::vector<uint64_t> Fields = {Start.ArchiveFlags};
    if (Start.ArchiveFlags & r5VolumeNumber) Fields.push_back(VolumeNumber);
    Start.Cuts.front().Bytes = Rar5Block(h5Main, Fields);
  };
  std::vector<TLargeDictionary> Large;
  const auto Smaller = [&] {
    SmallerDictionaries(Large, (Start.ArchiveFlags & r5Solid) != 0,
                        VolumeNumber == 0 && !(Start.ArchiveFlags & r5Volume), Start.Files, Start.Cuts);
  };
  // Where the walk stopped at a header that does not read (cut short, or a size past the volume's end).
  bool Unreadable = false;
  while (Pos < V.Size) {
    TRar5Header H;
    if (!ReadRar5Header(V, Pos, H)) {
      Unreadable = true;
      Start.HeaderCut = Rar5HeaderCut(V, Pos);
      break;
    }
    const uint8_t* P = H.Body.data();
    const uint8_t* End = P + H.Body.size();
    uint64_t Type = 0, Flags = 0, Extra = 0, Data = 0;
    bool FieldsRead =
        ReadVint(P, End, Type) && ReadVint(P, End, Flags) && (!(Flags & h5Extra) || ReadVint(P, End, Extra));
    const uint8_t* const DataField = P;
    FieldsRead = FieldsRead && (!(Flags & h5Data) || ReadVint(P, End, Data));
    // A file header whose CRC holds but whose fields do not read (a name running past its end, say) is as
    // damaged as one whose CRC fails: left in, libarchive takes it for no item or for the next one.
    TRar5File Sound;
    const bool FieldsBroken =
        H.CrcOk && FieldsRead && SeenMain && Type == h5File && !ReadRar5File(P, End, Sound);
    if (!H.CrcOk || FieldsBroken) {
      // A damaged header is passed over only where its sizes lead to a sound header or the volume's end.
      const int64_t Next =
          FieldsRead ? AfterDamagedHeader(V, H, Data, std::vector<uint8_t>(DataField, P)) : -1;
      // A damaged comment, recovery record or the like holds no item; any other header after the main
      // header that reads as a file header, or says it is one, is an item that is named.
      TRar5File File;
      const bool Named = SeenMain && FieldsRead && ReadDamagedRar5File(P, End, Extra, File);
      const bool Item =
          SeenMain && (Named ? !(Type == h5Service && IsServiceName(File.Name)) : Type == h5File);
      // In a solid archive, a file header whose sizes lead on as they stand is put back as a file header
      // (its type is one byte) with its CRC made right: the items after it need the data libarchive decodes
      // from it.
      const bool Decoded = Item && Named && !FieldsBroken && Next >= 0 &&
                           Next == H.End() + static_cast<int64_t>(Data) && !(H.Body[0] & 0x80) &&
                           (Start.ArchiveFlags & r5Solid);
      if (Item) {
        TRar5File Broken;
        // An item whose name no longer reads is named by where its header lies in the volume.
        Broken.Name = Named && !File.Name.empty()
                          ? File.Name
                          : "(name unreadable: its header is at offset " + std::to_string(Pos) + ")";
        Broken.HeaderBroken = true;
        Broken.Decoded = Decoded;
        Start.Files.push_back(std::move(Broken));
      }
      // The walk ends here, with the item named; a damaged main header must lead to a sound header.
      if (Next < 0 || (!SeenMain && Next == V.Size)) break;
      TRar5Cut Cut{Pos, Next, {}};
      if (Decoded) {
        Cut.End = H.End();
        // The rebuilt header: its CRC (filled in below), its size field and its body.
        Cut.Bytes.assign(4 + H.SizeField.size() + H.Body.size(), 0);
        std::copy(H.SizeField.begin(), H.SizeField.end(), Cut.Bytes.begin() + 4);
        std::copy(H.Body.begin(), H.Body.end(), Cut.Bytes.begin() + 4 + H.SizeField.size());
        Cut.Bytes[4 + H.SizeField.size()] = static_cast<uint8_t>(h5File);
        const uint32_t Crc =
            static_cast<uint32_t>(::crc32(0, Cut.Bytes.data() + 4, static_cast<uInt>(Cut.Bytes.size() - 4)));
        for (int I = 0; I < 4; ++I) Cut.Bytes[I] = static_cast<uint8_t>(Crc >> (8 * I));
      }
      Pos = Next;
      if (!SeenMain) {
        // The first header after the marker is the main header.
        SeenMain = Start.MainBroken = true;
        Start.ArchiveFlags = VolumeNumber > 0 ? (SetFlags & r5Solid) | r5Volume | r5VolumeNumber : 0;
        Start.Cuts.push_back(std::move(Cut));
        continue;
      }
      if (!Item && Next == V.Size) {
        // The last header of the volume is its end header: the set goes on as its flags say, when it still
        // reads as an end header, or else when the main header says the archive is a set.
        uint64_t EndFlags = 0;
        const bool EndRead = Type == h5End && ReadVint(P, End, EndFlags);
        Start.EndSeen = true;
        Start.MoreVolumes = (Start.ArchiveFlags & r5Volume) && (EndRead ? (EndFlags & 0x0001) != 0 : true);
        Cut.Bytes = Rar5Block(h5End, {Start.MoreVolumes ? 1u : 0u});
        Start.Cuts.push_back(std::move(Cut));
        RebuildMain();
        return true;
      }
      Start.Cuts.push_back(std::move(Cut));
      continue;
    }
    if (!FieldsRead) break;
    if (Type == h5Encryption && !SeenMain) {
      Start.EncryptedHeaders = true;
      return true;
    }
    if (Type == h5Main) {
      if (!ReadVint(P, End, Start.ArchiveFlags)) return false;
      SeenMain = true;
    } else if (!SeenMain) {
      return false;
    } else if (Type == h5File) {
      const std::string Name = EncryptedName(P, End, Extra);
      if (!Name.empty()) Start.EncryptedNames.insert(Name);
      TRar5File File;
      const uint8_t* MethodAt = nullptr;
      if (ReadRar5File(P, End, File, nullptr, &MethodAt)) {
        File.SplitBefore = (Flags & h5SplitBefore) != 0;
        File.SplitAfter = (Flags & h5SplitAfter) != 0;
        if (!File.Folder && ((File.Method >> 10) & 0x0F) > kRar5MaxDictionaryBits) {
          const uint8_t* MethodEnd = MethodAt;
          uint64_t Method = 0;
          ReadVint(MethodEnd, End, Method);
          Large.push_back({H, static_cast<size_t>(MethodAt - H.Body.data()),
                           static_cast<size_t>(MethodEnd - MethodAt), File.Method, File.Size, Data,
                           Start.Files.size(), File.SplitBefore || File.SplitAfter});
        }
        Start.Files.push_back(std::move(File));
      }
    } else if (Type == h5End) {
      uint64_t EndFlags = 0;
      Start.MoreVolumes = ReadVint(P, End, EndFlags) && (EndFlags & 0x0001);
      Start.EndSeen = true;
      RebuildMain();
      Smaller();
      return true;
    }
    if (Data > static_cast<uint64_t>(V.Size - H.End())) {
      Start.DataCut = true;
      break;
    }
    Pos = H.End() + static_cast<int64_t>(Data);
  }
  // Without its end header, a volume that ends where a header would start was cut short there too.
  if (Pos == V.Size) Start.HeaderCut = true;
  RebuildMain();
  Smaller();
  // A single archive whose last item's data ends the file lacks only its end header (the file was cut
  // there): libarchive is handed one after it, since it reads a few bytes past an item's data before it
  // hands the item over. The archive is still reported as cut short (EndSeen stays false).
  // The same holds where the walk stopped at a header that does not read, a few bytes of the next header
  // cut short, say: libarchive is handed the end header in place of those bytes.
  if (SeenMain && (Pos == V.Size || Unreadable) && !(Start.ArchiveFlags & r5Volume))
    Start.Cuts.push_back({Pos, V.Size, Rar5Block(h5End, {0})});
  return SeenMain;
}

bool VolumeStartCut(const TVolume& V) {
  uint8_t Head[8] = {};
  const int64_t Got = V.ReadSome(0, Head, sizeof Head);
  // Both markers share their first six bytes; the seventh tells RAR 4 (0) from RAR 5 (1).
  const auto MarkerPrefix = [&](const uint8_t* Marker, int64_t Length) {
    return std::memcmp(Head, Marker, static_cast<size_t>(std::min(Got, Length))) == 0;
  };
  if (Got < 7) return MarkerPrefix(kMarker, 6);
  if (Got == 7 && MarkerPrefix(kMarker5, 7)) return true;
  if (Got == 8 && MarkerPrefix(kMarker5, 8)) return Rar5HeaderCut(V, kRar5MarkerSize);
  if (!MarkerPrefix(kMarker, 7)) return false;
  // RAR 4: the main header's block header (7 bytes, its size at offset 5) right behind the marker.
  constexpr int64_t kMain = 7;
  uint8_t Block[kBlockHeaderSize];
  if (!V.ReadAt(kMain, Block, kBlockHeaderSize)) return true;
  return kMain + int64_t{Le16(Block + 5)} > V.Size;
}

namespace {

bool ParseFileHeader(std::vector<uint8_t> Raw, int64_t Pos, TFileHeader& H) {
  const uint8_t* B = Raw.data();
  const size_t Size = Raw.size();
  if (Size < static_cast<size_t>(kFileHeaderFixed)) return false;
  H = TFileHeader();
  H.HeaderPos = Pos;
  H.Flags = Le16(B + 3);
  H.PackSize = Le32(B + 7);
  H.UnpSize = Le32(B + 11);
  H.HostOs = B[15];
  H.FileCrc = Le32(B + 16);
  H.FileTime = Le32(B + 20);
  H.UnpVer = B[24];
  H.Method = B[25];
  const uint16_t NameSize = Le16(B + 26);
  H.Attr = Le32(B + 28);
  size_t At = kFileHeaderFixed;
  if (H.Flags & ffLarge) {
    if (At + 8 > Size) return false;
    H.PackSize |= static_cast<uint64_t>(Le32(B + At)) << 32;
    H.UnpSize |= static_cast<uint64_t>(Le32(B + At + 4)) << 32;
    At += 8;
  }
  if (At + NameSize > Size) return false;
  const uint8_t* Name = B + At;
  if (H.Flags & ffUnicode) {
    const size_t AnsiLen = std::find(Name, Name + NameSize, 0) - Name;
    if (AnsiLen == NameSize) {
      H.Name.assign(reinterpret_cast<const char*>(Name), NameSize);  // UTF-8 stored as is
    } else {
      H.Name = Utf16ToUtf8(DecodeUnicodeName(Name, AnsiLen, Name + AnsiLen + 1, NameSize - AnsiLen - 1));
      // Encoded bytes that give no name (a damaged header's) leave the name in the code page before them.
      if (H.Name.empty()) {
        H.Name.assign(reinterpret_cast<const char*>(Name), AnsiLen);
        H.OemName = H.HostOs != kHostUnix;
      }
    }
  } else {
    H.Name.assign(reinterpret_cast<const char*>(Name), std::find(Name, Name + NameSize, 0) - Name);
    H.OemName = H.HostOs != kHostUnix;
  }
  H.Raw = std::move(Raw);
  H.DataPos = Pos + static_cast<int64_t>(Size);
  return true;
}

}  // namespace

TBlockResult NextFileHeader(const TVolume& V, int64_t& Pos, TFileHeader& H, bool& NextVolume,
                            bool& EndBlockSeen) {
  NextVolume = false;
  EndBlockSeen = false;
  for (;;) {
    uint8_t B[kBlockHeaderSize];
    if (Pos + kBlockHeaderSize > V.Size) return brEndOfVolume;
    if (!V.ReadAt(Pos, B, kBlockHeaderSize)) return brEndOfVolume;
    const uint8_t Type = B[2];
    const uint16_t Flags = Le16(B + 3);
    const uint16_t Size = Le16(B + 5);
    const bool SizeFits = Size >= kBlockHeaderSize && Pos + Size <= V.Size;
    std::vector<uint8_t> Raw(SizeFits ? Size : 0);
    if (SizeFits && !V.ReadAt(Pos, Raw.data(), Size)) return brBroken;
    if (!SizeFits || !CrcPasses(Raw)) {
      const int64_t Start = Pos;
      // A block with one damaged byte in its CRC or in a field that says where the next block lies is read
      // as it was written. A file header is then still marked (its item is named, not read): its CRC is
      // all that showed which byte was damaged.
      std::vector<uint8_t> Fixed;
      if (RepairedBlock(V, Pos, Fixed)) {
        const uint8_t FixedType = Fixed[2];
        const int64_t FixedSize = static_cast<int64_t>(Fixed.size());
        TFileHeader Damaged;
        if ((FixedType == btFile || FixedType == btService) && ParseFileHeader(Fixed, Pos, Damaged) &&
            !Damaged.Name.empty() && Damaged.PackSize <= static_cast<uint64_t>(V.Size - Damaged.DataPos) &&
            LeadsOn(V, Damaged.DataPos + static_cast<int64_t>(Damaged.PackSize))) {
          Pos = Damaged.DataPos + static_cast<int64_t>(Damaged.PackSize);
          if (FixedType == btService && IsServiceName(Damaged.Name)) continue;
          H = std::move(Damaged);
          H.HeaderBroken = true;
          return brFile;
        }
        if (FixedType == btEnd) {
          Pos += FixedSize;
          EndBlockSeen = true;
          NextVolume = (Le16(Fixed.data() + 3) & efNextVolume) != 0;
          return brEndOfVolume;
        }
        if (FixedType != btFile && FixedType != btService) {
          const int64_t Add = (Le16(Fixed.data() + 3) & ffLongBlock) && FixedSize >= kBlockHeaderSize + 4
                                  ? Le32(Fixed.data() + kBlockHeaderSize)
                                  : 0;
          if (Add <= V.Size - Pos - FixedSize && LeadsOn(V, Pos + FixedSize + Add)) {
            Pos += FixedSize + Add;
            continue;
          }
        }
      }
      // A header that runs past the end of the volume, and reads as no damaged one, was cut short there:
      // the volume ends inside it.
      if (!SizeFits) return Size >= kBlockHeaderSize ? brEndOfVolume : brBroken;
      // A damaged header that still reads as a file header (a damaged type byte, say) is an item that
      // cannot be read: it is handed on by its name, marked, and the walk goes on after its data. Read
      // otherwise than it stands (without the flag that says it is followed by data, with its flag of 64-bit
      // sizes the other way, with a name that fills the header when nothing else follows the name in it: a
      // damaged flag bit or name size), only where its sizes lead to a sound block.
      struct TReading {
        uint16_t Large;  // the flag of 64-bit sizes toggled
        bool FitName;    // the name size set to what fills the header
      };
      for (const TReading R : {TReading{0, false}, TReading{ffLarge, false}, TReading{0, true}}) {
        std::vector<uint8_t> Read = Raw;
        Read[4] = static_cast<uint8_t>(Read[4] ^ (R.Large >> 8));
        if (R.FitName) {
          const uint16_t Stored = Le16(Read.data() + 3);
          const size_t At = kFileHeaderFixed + ((Stored & ffLarge) ? 8 : 0);
          if ((Stored & (ffSalt | ffExtTime)) || Raw.size() <= At ||
              Raw.size() - At == Le16(Read.data() + 26))
            continue;
          Read[26] = static_cast<uint8_t>(Raw.size() - At);
          Read[27] = static_cast<uint8_t>((Raw.size() - At) >> 8);
        }
        const bool AsStored = R.Large == 0 && !R.FitName;
        TFileHeader Damaged;
        if (!ParseFileHeader(std::move(Read), Pos, Damaged) || Damaged.Name.empty()) continue;
        const bool Fits = Damaged.PackSize <= static_cast<uint64_t>(V.Size - Damaged.DataPos);
        int64_t After = Fits ? Damaged.DataPos + static_cast<int64_t>(Damaged.PackSize) : -1;
        if (!Fits || !LeadsOn(V, After)) {
          // Its packed size with one byte other than it reads may lead on where the stored one does not.
          const int64_t Other = AsStored ? AfterWithOtherPackSize(V, Damaged) : -1;
          if (Other >= 0)
            After = Other;
          else if (!(Fits && AsStored && (Flags & ffLongBlock)))
            continue;
        }
        Pos = After;
        // A damaged comment, recovery record or the like holds no item: it is passed over.
        if (Type == btService && IsServiceName(Damaged.Name)) break;
        H = std::move(Damaged);
        H.HeaderBroken = true;
        return brFile;
      }
      if (Pos != Start) continue;
      // A damaged end block that ends the volume ends it as its flags say.
      if (Type == btEnd && Pos + Size == V.Size) {
        Pos += Size;
        EndBlockSeen = true;
        NextVolume = (Flags & efNextVolume) != 0;
        return brEndOfVolume;
      }
      // A damaged block of another kind is passed over where its size, with or without the data size it
      // may declare, leads to a sound block.
      if (Type == btFile) return brBroken;
      const int64_t Add = Size >= kBlockHeaderSize + 4 ? Le32(Raw.data() + kBlockHeaderSize) : 0;
      if (Add > 0 && Add <= V.Size - Pos - Size && LeadsOn(V, Pos + Size + Add)) {
        Pos += Size + Add;
        continue;
      }
      if (!LeadsOn(V, Pos + Size)) return brBroken;
      Pos += Size;
      continue;
    }
    if (Type == btEnd) {
      EndBlockSeen = true;
      NextVolume = (Flags & efNextVolume) != 0;
      return brEndOfVolume;
    }
    uint64_t Add = 0;
    if ((Flags & ffLongBlock) && Size >= kBlockHeaderSize + 4) Add = Le32(Raw.data() + kBlockHeaderSize);
    if (Type == btFile) {
      if (!ParseFileHeader(std::move(Raw), Pos, H)) return brBroken;
      Pos = H.DataPos + static_cast<int64_t>(std::min<uint64_t>(H.PackSize, INT64_MAX / 2));
      return brFile;
    }
    // Any other block (comment, recovery record, service header, ...) is passed over.
    Pos += Size + static_cast<int64_t>(Add);
  }
}

std::string NextVolumeFileName(const std::string& Name, bool NewNumbering) {
  const size_t Slash = Name.rfind('/');
  const size_t Dot = Name.rfind('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return "";
  std::string Base = Name.substr(0, Dot);
  std::string Ext = Name.substr(Dot + 1);
  if (NewNumbering) {
    // The last run of digits before the extension is the volume number.
    size_t End = Base.size();
    while (End > 0 && !(Base[End - 1] >= '0' && Base[End - 1] <= '9')) --End;
    if (End == 0 || (Slash != std::string::npos && End <= Slash + 1)) return "";
    size_t Begin = End;
    while (Begin > 0 && Base[Begin - 1] >= '0' && Base[Begin - 1] <= '9') --Begin;
    std::string Digits = Base.substr(Begin, End - Begin);
    int I = static_cast<int>(Digits.size()) - 1;
    for (; I >= 0; --I) {
      if (Digits[I] != '9') {
        ++Digits[I];
        break;
      }
      Digits[I] = '0';
    }
    if (I < 0) Digits.insert(Digits.begin(), '1');
    const bool Upper = !Ext.empty() && Ext[0] >= 'A' && Ext[0] <= 'Z';
    return Base.substr(0, Begin) + Digits + Base.substr(End) + (Upper ? ".RAR" : ".rar");
  }
  if (Ext.size() == 3 && (Ext[1] >= '0' && Ext[1] <= '9') && (Ext[2] >= '0' && Ext[2] <= '9')) {
    int N = (Ext[1] - '0') * 10 + (Ext[2] - '0');
    char Letter = Ext[0];
    if (N < 99) {
      ++N;
    } else {
      if (Letter == 'z' || Letter == 'Z') return "";
      ++Letter;
      N = 0;
    }
    return Base + "." + Letter + static_cast<char>('0' + N / 10) + static_cast<char>('0' + N % 10);
  }
  const bool Upper = !Ext.empty() && Ext[0] >= 'A' && Ext[0] <= 'Z';
  return Base + (Upper ? ".R00" : ".r00");
}

}  // namespace unrar
