// The RAR 5 side of UnRar3.so: libarchive's RAR 5 reader over the volumes of an archive (one file, a
// self-extractor, or a set whose volume names the caller has gathered). Items come in archive order;
// libarchive decodes solid archives in one pass (passing over an item of a solid archive decodes it) and
// checks every item's CRC-32 or BLAKE2 hash itself.
//
// libarchive is handed the volumes as one stream that starts at the first volume's marker, so that a
// self-extractor's program, however long, is not in front of it, and without the headers that fail their
// CRC (libarchive ends at the first): the items of damaged file headers come from the header walk instead,
// in their places, marked, and a damaged main or end header is read rebuilt. Every item's data is checked
// here against the CRC-32 its header records (libarchive leaves out that check for stored items).
//
// A hard link delivers the data of the item it links to. After an item whose data fails, libarchive's handle
// cannot go on: the reader opens the archive again and passes over the items already read, so that the items
// after a damaged one are still had. A reader is used by one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/unrar/RarBlocks.h"
#include "platform/unrar/RarSink.h"

struct archive;

namespace unrar {

struct TRar5Item {
  std::string Name;  // UTF-8
  uint64_t Size = 0;
  uint32_t DosTime = 0;
  bool Folder = false;
  bool Encrypted = false;
  bool Link = false;
  std::string LinkTarget;      // a symbolic link's target (the link itself holds no content)
  std::string HardLinkTarget;  // a hard link: the earlier item whose data it shares
  bool Continued = false;      // only the later part of an item whose beginning is in an earlier volume
  bool SolidGap = false;       // an item of a solid set read from a later volume: its state is missing
  bool HeaderBroken = false;   // its header fails its CRC: only its name is known, and it is not read
  bool Unreachable = false;    // libarchive cannot get past damage before it: known from the header walk
  bool TooDemanding = false;   // libarchive refuses the dictionary its header declares
};

// The CRC-32 an item's data must have, by the item's place in the archive.
struct TRar5Check {
  std::string Name;
  bool HasCrc = false;
  uint32_t Crc = 0;
  bool HeaderBroken = false;  // an item libarchive does not see (its header was cut out), or
  bool Decoded = false;       // sees only to decode its data for the items after it
  bool Folder = false;
  uint64_t Size = 0;
  bool TooLarge = false;  // cut out (HeaderBroken) for its dictionary, which libarchive refuses
  bool Solid = false;     // its data is decoded after the data of the items before it
  bool DataCut = false;   // its data runs past the end of the last volume (which was cut short there)
};

// A volume as libarchive reads it: from Start on, with its cuts (TRar5Start) put in.
struct TRar5Volume {
  std::string Name;
  int64_t Start = 0;
  std::vector<TRar5Cut> Cuts;
};

class TRar5Reader {
 public:
  // The volumes in order (the first from its marker on), the names of the items whose data is encrypted,
  // whether the last volume has its end header (without it, the archive was cut short and its end is
  // reported as a read error), the CRC of each item in order, and whether the last volume ends inside a
  // header (what fails there, after the items the header walk read, fails for the cut).
  TRar5Reader(std::vector<TRar5Volume> Volumes, std::set<std::string> EncryptedNames, bool Complete,
              std::vector<TRar5Check> Checks, bool HeaderCut = false);
  ~TRar5Reader();
  TRar5Reader(const TRar5Reader&) = delete;
  TRar5Reader& operator=(const TRar5Reader&) = delete;

  // The next item: RAR_SUCCESS, RAR_END_ARCHIVE, RAR_E_EREAD when the archive was cut short, or
  // RAR_E_BAD_DATA for a header that cannot be read. Where libarchive cannot go on, the items the header
  // walk read after that point come back marked Unreachable, each, before the failure (or the end, when
  // the walk read the archive to its end header).
  int Next(TRar5Item& Item);
  // The current item's data into Sink, checked whole; a result code. Data that the end of the last
  // volume cuts is RAR_E_EREAD, however it failed.
  int Read(const TRar5Item& Item, TSink& Sink);
  // Passes over the current item.
  void Skip();

 private:
  bool Reopen();
  void Close();
  // The next item libarchive did not reach, from the header walk; Failure once there is none.
  int NextUnreachable(TRar5Item& Item, int Failure);

  // Read, with the failures of data that the end of the file cuts as they come.
  int ReadData(const TRar5Item& Item, TSink& Sink);
  // A hard link's data: its target's, decoded by a second reader.
  int ReadHardLink(const TRar5Item& Item, TSink& Sink);

  // The CRC the current item must have; false when there is none to check.
  bool ExpectedCrc(const TRar5Item& Item, uint32_t& Crc) const;

  std::vector<TRar5Volume> Volumes_;
  std::set<std::string> EncryptedNames_;
  bool Complete_ = true;
  bool HeaderCut_ = false;
  std::vector<TRar5Check> Checks_;
  struct TStream;
  std::unique_ptr<TStream> Stream_;        // the volumes as one stream, read by libarchive
  std::map<std::string, uint64_t> Sizes_;  // the items read so far, for the size of a hard link to one
  struct archive* Ar_ = nullptr;
  uint64_t ItemsRead_ = 0;      // the entries libarchive has handed over
  size_t Index_ = 0;            // the next item's place in Checks_
  bool CurrentBroken_ = false;  // the current item is not libarchive's (its header was cut out, or unreached)
  int Unreachable_ = 0;         // libarchive could not go on: the failure it gave
  bool SolidStateLost_ = false;  // an item whose data libarchive does not decode was cut out
  uint64_t CurrentSize_ = 0;     // the size libarchive gives the current item
  bool Broken_ = true;  // no handle yet, or libarchive's handle failed: opened again before the next header
};

// The DOS date and time of a system time, in local time; 0 before 1980.
uint32_t DosTimeOf(int64_t Time);

}  // namespace unrar
