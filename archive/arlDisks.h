// The drive check that opens every extraction run, and the disk steps of a spanned ZIP archive.
//
// TDiskManager checks that the archive's folder can be reached before a run. Only reading happens
// in a run, so nothing is written to the archive's medium to probe it: a read-only medium is searched
// like any other. The drive information of the run (the folder, its file system's free and total bytes)
// is kept for the owner.
//
// TDiskSpannObj walks the disks of a spanned ZIP archive: the last disk (the end record) first, then the
// first and the following ones, each asked for through the owner's disk events. Without an assigned
// event the step reports "Required event not assigned" with the event's name and fails.
//
// TZipVolumeSet joins the volumes of a numbered split ZIP set (name.z01, name.z02, ..., name.zip, the
// last one holding the central directory) into one stream, so that the reader walks the set as one file:
// a volume's offsets become offsets of the joined stream by the sizes of the volumes before it. Each
// earlier volume is asked for through the owner's RequestNextVolume (whose handler names a missing one);
// a missing volume takes up no bytes of the joined stream, and the entries that begin in it or run into it
// are told apart (Place) so that the reader names them as lost and reads the others.
//
// All of them report through the owning component's DoError; nothing here raises. They live as long as
// their owner and run on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/arlStreams.h"

class TZipCommon;

class TDiskCommon {
 public:
  explicit TDiskCommon(TZipCommon& Owner) : Owner_(Owner) {}
  virtual ~TDiskCommon() = default;

 protected:
  TZipCommon& Owner_;
};

class TDiskManager : public TDiskCommon {
 public:
  using TDiskCommon::TDiskCommon;
  // The folder of Path (the current folder for a bare name) must exist and be readable; otherwise
  // "is not accessible" is reported with the folder and the answer is false.
  bool CheckArchiveDrive(const std::string& Path);

  std::string Drive;  // the folder checked
  int64_t FreeBytes = 0;
  int64_t TotalBytes = 0;
  // The number of a "PKBACK# nnn" label; labels do not exist here, so it stays 0.
  int32_t DiskNumber = 0;
};

class TDiskSpannObj : public TDiskCommon {
 public:
  // Owner's cancel flag is pointed at SharedCancel for the life of this object.
  TDiskSpannObj(TZipCommon& Owner, bool& SharedCancel);
  ~TDiskSpannObj() override;

  // Frees Stream and moves to the next disk (step 0: the last disk, 1: the first, 2 and on: the next
  // ones); on success Stream is the archive file opened again for reading. On failure the shared cancel
  // flag is set.
  bool OpenNextDisk(std::unique_ptr<TFileStream32>& Stream);

  // 0 before the last disk, 1 before the first, 2 and more for the following ones.
  int32_t DiskStep = 0;
  int64_t ArchiveSize = 0;
  // The attempts of one step at most, so that a handler that keeps answering "go on" ends.
  static constexpr int32_t kMaxDiskTries = 100;

 private:
  bool StartsWithZipSignature();
  bool& SharedCancel_;
};

class TZipVolumeSet : public TStream32 {
 public:
  // The volume files of the set that Last (name.zip, or a numbered volume name.zNN) belongs to which lie
  // beside it: name.z01 to name.z<Disks - 1>, either case of the letter. True when any of them is there.
  static bool HasNumberedVolumes(const std::string& Last, uint32_t Disks);
  // Whether volume Disk (counted from 0) of the set whose last volume is Last lies beside it, either case.
  static bool VolumeExists(const std::string& Last, uint32_t Disk);
  // The number NN of a volume named name.zNN (either case); 0 for any other name.
  static uint32_t NumberOfVolume(const std::string& FileName);
  // The file name of volume Disk (counted from 0) of the set whose last volume is Last, in the case of
  // Last's extension: name.z01 for disk 0, name.z100 for disk 99.
  static std::string VolumeName(const std::string& Last, uint32_t Disk);

  explicit TZipVolumeSet(TZipCommon& Owner) : Owner_(Owner) {}

  // Joins a whole set read from its last volume LastFile, which is disk LastDisk: every volume before it
  // is asked for in turn. False when LastFile cannot be opened (reported).
  bool OpenFromLast(const std::string& LastFile, uint32_t LastDisk);
  // Joins what is left of a set whose last volume is missing, read from its numbered volume FirstFile:
  // FirstFile and the numbered volumes that follow it without a gap; then the last volume is asked for,
  // so that its absence is named. False when FirstFile cannot be opened (reported).
  bool OpenFromNumbered(const std::string& FirstFile);

  // The position in the joined stream of Offset on volume Disk.
  int64_t Joined(uint32_t Disk, int64_t Offset) const;
  // Where the entry whose local header is at Offset on volume Disk, with Compressed bytes of data, lies
  // in the joined stream (Position); false when it cannot be read there, with Lost saying why: it begins
  // in a missing volume, its data runs into one, or its volume is cut short. An entry whose local header
  // is not found where it should be is left to the reader (true), which names that damage.
  bool Place(uint32_t Disk, uint64_t Offset, uint64_t Compressed, int64_t& Position, std::string& Lost);
  // The same for an entry found at Position of the joined stream by its local header.
  bool PlaceJoined(int64_t Position, uint64_t Compressed, std::string& Lost);
  uint32_t Disks() const { return static_cast<uint32_t>(Volumes_.size()); }

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

 protected:
  bool Has64BitSeek() const override { return true; }

 private:
  struct TVolume {
    std::string Name;                     // the file name, without its folder
    std::unique_ptr<TFileStream32> File;  // null for a missing volume
    int64_t Start = 0;                    // where it begins in the joined stream
    int64_t Size = 0;                     // 0 for a missing volume
  };
  // Opens the volume file Name (a full path) as the next volume; a missing file joins as missing.
  void Add(const std::string& Name, bool Present);
  // Whether a record of the format (or the end of the joined stream) lies at Position, its signature
  // whole or with one damaged byte: where an entry's data ends in a sound set.
  bool RecordAt(int64_t Position);
  // Reports a cut-short volume once.
  void NoteCutShort(uint32_t Disk);

  TZipCommon& Owner_;
  std::vector<TVolume> Volumes_;
  std::vector<bool> CutShortNoted_;
  // The last volume ends in the records the set was read by (read from its last volume), so it is whole.
  bool LastWhole_ = false;
  int64_t Size_ = 0;
  int64_t Pos_ = 0;
};
