// TUnZip, the archive library's decoder for ZIP and JAR archives, also behind a self-extracting stub and
// spanned over several disks. It walks the central directory (or, when detection found none that can be
// used, the local headers), takes every selected entry through the decoding frame of TUnBase, and decodes
// it by its method: stored, shrunk, reduced (factors 1-4), imploded or deflated. Encrypted entries use the
// traditional cipher (arlCrypt).
//
// A numbered split set (name.z01, ..., name.zip) is read as the one file TZipVolumeSet joins its volumes
// into, each entry's offset moved from its volume into that file; an entry that begins in or runs into a
// missing volume, or lies in a volume cut short, is named as lost with it (JoinVolumes).
//
// Names: a central record's name is converted from the OEM code page when its "version made by" names a
// DOS, OS/2 or Windows host and the UTF-8 flag (bit 11) is clear (ZipNameIsOem); other names are kept as
// stored. A Unicode path block (extra field 0x7075) whose CRC matches the stored name replaces it. The local
// headers that the local walk reads record no host: their names are kept as stored.
//
// What the reader checks (every "Bad file header" names the entry, or the offset where no entry could be
// named, and what is wrong):
//   - every header is read whole before it is used; a header cut by the end of the file ends the walk
//     with "Error reading file or unexpected end of file" naming the offset from which entries could not
//     be read; a header without its signature ends it as well, reported ("Bad file header") unless it is
//     one of the records that follow the entries (central directory, end records);
//   - in the local walk, a data descriptor behind an entry's data is stepped over (a signed one gives
//     the CRC of an entry whose local header gives its sizes but leaves its CRC 0); an entry whose local
//     compressed size is 0 before a data descriptor is measured by that descriptor: a signed one whose
//     compressed size is its distance from the data, else the first unsigned one that gives that
//     distance and is followed by the next record, a part of one, or the end of the file (stored data
//     must also give the descriptor's CRC and both sizes); one whose data is followed at once by a
//     header is empty. Each search starts where the previous entry ended and the walk goes on behind
//     what it found, so the file is scanned once. An entry whose
//     descriptor cannot be found ends the walk, reported as the end of the file (a writer that streams
//     its output was stopped inside the entry), unless the file ends inside that descriptor (or right
//     where it starts): deflated data then ends by itself, and stored data where the bytes left are
//     the start of a descriptor that gives its sizes and CRC. An entry whose descriptor the end of the
//     file cut is read, checked by the part of the CRC that is there (a CRC the local header left 0),
//     and the walk ends there, saying that the file ends inside that entry's descriptor;
//   - the next header's position is computed in 64 bits from the fixed part and the lengths that follow
//     it, so it always lies after the current one (no walk can loop), and the walk ends past the file;
//   - at most kMaxZipEntries entries are taken; more end the walk with "Bad file header";
//   - names are read up to 255 bytes, the rest skipped; "." and ".." never lead outside the output folder
//     (the frame's BuildOutputName). An entry without a name (a writer given its data on standard input
//     stores none) takes the one its local header gives when only the central record's is empty, else
//     the archive's file name without its extension ("name.out" for a file without one); further
//     entries without a name add " (2)", " (3)", ..., and a name that another entry has is passed over,
//     so that each of them can be extracted by its name. They are selected by that name once the walk
//     has seen every name;
//   - names, sizes and offsets come from the central record, completed by its ZIP64 extra field where a
//     field holds 0xFFFFFFFF (0xFFFF for the disk); a ZIP64 field too short for the values it must give,
//     a value of 2^62 or more, or (in a single file) a local header offset or compressed size beyond the
//     end of the file is "Bad file header", entry left out; sizes the program cannot deliver (2 GB or
//     more) are refused by the wrapper;
//   - the central walk is checked against the end record (its count of entries and where the directory
//     ends, from the ZIP64 end record when it defers to it): a walk that stops short of either lost
//     records to damage. It takes up again at the next central signature; a record whose signature alone
//     is damaged but whose lengths lead to the next one is read (and named); a record whose lengths lead
//     nowhere and whose local header is missing or spells another name is left out. Bytes that are no
//     record are reported once per walk. The entries that the directory no longer lists are then looked
//     for by their local headers (of any method the format defines) in the parts of the file before the
//     directory that no listed entry takes up (a streamed entry measured by its data descriptor), taken
//     and named; how many entries could not be had at all is reported about the archive;
//   - hostile headers cost work in proportion to the file: the data descriptors of a range are indexed
//     once for every entry measured by them, and searches resume in the bytes already read. A range that
//     holds more descriptors than a sound archive can (lookalikes in the data) is not indexed, so that
//     memory does not grow with what the data holds: each entry's search scans forward from its data
//     start. The local walk's searches find the descriptor of either kind that comes first, so that
//     together they read the file about once; the searches that may read on to the end of the range
//     (for an entry followed at once by a header, and those of a damaged directory) share a few passes
//     over the file, and one that they cut short is said;
//   - a selected entry's local header must carry its signature ("Bad file header", entry left out); a
//     method unlike the central record's is reported, and the entry read by the one of the two that this
//     reader decodes (stored or not as its sizes say where both are decoded), else left out; its name
//     and sizes need not repeat the central ones (an ASCII name beside a code-page one, sizes 0 before a
//     data descriptor or 0xFFFFFFFF before a ZIP64 block);
//     central sizes of 0 where the local header (or its data descriptor, when the CRC says there is
//     data) gives data are reported, and the local sizes taken when the data lies before the directory;
//   - an entry with the DOS folder bit is a folder only when it holds no data;
//   - no two entries' headers and data may overlap (one body counted for many entries makes a small
//     file inflate to a huge one). An entry's data ends where the next entry, its data descriptor or the
//     central directory starts: one whose central compressed size runs past that while its local
//     header's ends there is read by the local header (and reported); one that still runs on, or whose
//     local header names another entry or gives another CRC, is the one refused ("Bad file header") when
//     it overlaps a sound entry or the directory, so that a damaged length costs only its own entry. Of
//     sound entries that overlap, every one after the first of the group is refused; an entry refused for
//     damage to its own fields takes up no part of the file;
//   - a central uncompressed size unlike the local header's is reported, and the entry decoded to the
//     one its data gives (stored data by its length, deflated data measured), else to the one that can
//     be delivered or the larger: the data passes when it gives either size, and either CRC where the
//     two headers give two (the data descriptor's where the local header leaves its CRC to one; data
//     that passes by one of two CRCs reports the other). A local size that only a data descriptor gives
//     is looked up when the data ends before the central size or runs past it; stored data given 2 GB or
//     more by both headers is read by its length (and reported);
//   - an entry is encrypted only when both its headers say so (a flag in one alone is reported, and no
//     password asked for); AES and strong encryption are reported as encryption that is not read;
//   - a local walk that ends exactly at the end of the file (no central directory, no end record) says
//     that the archive may be cut short; one that ends at a central directory or ZIP64 end record that
//     the file ends inside of, before a whole end record, says that it was cut short;
//   - an encrypted entry must hold at least its 12-byte encryption header ("Bad file header");
//   - headers in the enciphered signature forms cannot be read without their key ("Bad file header");
//   - output never exceeds the declared uncompressed size: a stored entry with more data than that, or a
//     compressed one that decodes to more, is reported ("Bad block") and cut at the declared size; the
//     compressed data is read no further than its declared size;
//   - data that ends before the declared size is reported ("Error reading file or unexpected end of
//     file") when what there is passes the CRC check (else the failed check is the report), and so is
//     data that the end of the file cuts, whatever failed (its check or its decoding): the failed check
//     is reported only for data whose bytes are all there;
//   - a method decoder that fails ends its entry only: the output so far is flushed, the fault reported,
//     and the CRC check reports the entry.
//
// One run at a time per component; the component is used on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/arlBase.h"
#include "archive/zip/arlCrypt.h"
#include "archive/zip/arlZipHeaders.h"

class TDiskSpannObj;
class TZipVolumeSet;

class TUnZip : public TUnBase {
 public:
  TUnZip();
  ~TUnZip() override;

  // The most entries one run takes.
  static constexpr size_t kMaxZipEntries = 1 << 20;
  // Output is produced in pieces of at most this size.
  static constexpr int32_t kOutputChunk = 32768;

 protected:
  void ExtractArchive(TStream32* Stream) override;
  bool CheckPassword(const uint8_t* Header) override;
  void DecryptBlock(bool Decrypt, uint8_t* Buffer, int32_t Count) override;

 private:
  // One selected entry as the walk found it: the fields of its central header (of its local header when
  // the walk went by those).
  struct TZipEntry {
    std::string Name;
    TZipFileFields Fields;
    uint32_t Attributes = 0;  // DOS attributes (known from the central header only)
    uint32_t DiskStart = 0;   // counted from 0
    int64_t LocalOffset = 0;
    bool OemName = false;        // the stored name is in the OEM code page
    bool Nameless = false;       // no header gives a name: Name is made from the archive's (SettleNameless)
    uint32_t NamelessIndex = 0;  // counted from 1 in the order the walk met them
    // The file ends inside the data descriptor behind the entry's data (local walk): only CrcBytes bytes of
    // the CRC it gives are there (Fields.Crc32 holds them, the others 0) when the local header left it 0.
    bool DescriptorCut = false;
    uint8_t CrcBytes = 4;
  };
  // Where an entry's header and data lie in the file (central walk of a single file). Entries refused
  // as damaged have none.
  struct TSpan {
    TSpan(int64_t SpanStart, int64_t SpanEnd, int32_t SpanEntry)
        : Start(SpanStart), End(SpanEnd), Entry(SpanEntry) {}
    int64_t Start;
    int64_t End;
    int32_t Entry;  // its index in Entries; -1 when it is not listed
    // What a span that ends nowhere or overlaps another is judged by (a central record's span; an entry
    // found by its local header alone has NamePos -1): where its data starts, the central record's name,
    // flags, CRC and compressed size.
    int64_t DataStart = -1;
    int64_t NamePos = -1;
    uint16_t NameLength = 0;
    uint16_t Flags = 0;
    uint32_t Crc = 0;
    uint64_t Packed = 0;
    std::string Fault;  // why the span is not to be believed; empty when nothing speaks against it
  };

  void WalkCentral();
  // What the end record declares of the central directory: Entries, its record count (0 when unknown),
  // and DirEnd, where its records end (-1 when unknown). ZIP64 values are read from the ZIP64 end record.
  void DeclaredDirectory(uint64_t& Entries, int64_t& DirEnd);
  // Why a walk of central records stopped: at a record that may follow the entries (or the end of what
  // can be taken), at bytes that are no record, at a record whose lengths lead nowhere, or at an
  // enciphered record.
  enum TCentralStop { csEnd, csNoSignature, csDamagedRecord, csEnciphered };
  // Walks central records from Pos while each one leads to the next (the first one taken without its
  // signature when Unsigned); Read counts the records taken (as entries or refused), Last := the start of
  // the last record looked at. Answers where the walk stopped, and Why.
  int64_t WalkCentralRun(int64_t Pos, bool Unsigned, uint64_t& Read, int64_t& Last, TCentralStop& Why);
  // Where a central record at Pos ends by its lengths (its signature not looked at); -1 when it
  // cannot be read.
  int64_t CentralRecordEnd(int64_t Pos);
  // The position of the next central header signature in [From, Limit); -1 when there is none.
  int64_t FindCentralSignature(int64_t From, int64_t Limit);
  // Whether the local header at Offset names the entry by the same stored bytes as the central record
  // whose name of NameLength bytes lies at NamePos; false when there is no local header to compare with.
  bool LocalNameAgrees(int64_t Offset, int64_t NamePos, uint16_t NameLength);
  // Finds the entries of a damaged central directory that it no longer lists by their local headers, in
  // the parts of the file before the directory that no listed entry's header and data take up. Each one
  // found is taken and reported; answers how many were found.
  uint64_t RecoverFromLocalHeaders();
  // Reads a local header at Pos for the recovery: true when it is sound and its data, with a data
  // descriptor behind it, ends by Limit; E := the entry, End := where it ends.
  bool ReadLostLocal(int64_t Pos, int64_t Limit, TZipEntry& E, int64_t& End);
  // Bytes [Pos, Pos + Size) of the file, all before Limit, from a window of the file (read anew, from Pos,
  // when they lie outside it); nullptr when they cannot be had. Valid until the next call.
  const uint8_t* WindowAt(int64_t Pos, int64_t Size, int64_t Limit);
  void WalkLocal();
  // Whether the records that follow the entries, from Pos (the first of them) on, run into the end of
  // the file before an end record is whole: the file was cut short inside its central directory or its
  // end records.
  bool CutInsideTrailingRecords(int64_t Pos);
  // Where the next local header lies when the entry's data (ending at Pos) is followed by a data
  // descriptor (with 64-bit sizes when Zip64); Pos when none can be recognised.
  int64_t SkipDataDescriptor(int64_t Pos, bool Zip64);
  // Measures data written before its sizes whose data descriptor has no signature: the first position
  // from DataStart where a descriptor (sizes of 64 bits when Zip64 is tried first, then the others) gives
  // its distance from DataStart as the compressed size, and is followed by the next record, a part of
  // one, or the end of the file; for Stored data the CRC of the bytes before it and equal sizes too.
  // With Signed, a signed descriptor (of the Zip64 kind) that gives its distance is taken as well where
  // it comes first: one pass finds the descriptor of either kind. F := its CRC and sizes, End := where it
  // ends; false when there is none before the end of the file.
  bool FindUnsignedDescriptor(int64_t DataStart, bool Zip64, bool Stored, bool Signed, TZipFileFields& F,
                              int64_t& End);
  // The bytes from Pos (where an entry's data ends) to the end of the file read as a data descriptor, or
  // as the part of one that the end of the file left (nothing at all when the file ends at Pos).
  struct TDescriptorTail {
    bool Cut = false;  // the file ends inside it
    int CrcBytes = 0;  // how many bytes of its CRC are there
    uint32_t Crc = 0;  // those bytes, the others 0
  };
  // Whether the bytes from Pos to the end of the file are such a descriptor: signed or not, with sizes
  // of 32 or 64 bits (Zip64 first), giving Packed and Unpacked and, where Crc is given, that CRC.
  bool DescriptorAtEnd(int64_t Pos, bool Zip64, uint64_t Packed, uint64_t Unpacked, const uint32_t* Crc,
                       TDescriptorTail& Tail);
  // Measures an entry written before its sizes whose data descriptor the end of the file cut: deflated
  // data by its stream, which ends by itself, stored data by the start of the descriptor, whose bytes
  // give the sizes and the CRC of the data before it. F := the sizes (and the CRC bytes that are there),
  // DataEnd := where the data ends. Deflated data that the end of the file cuts is measured as what
  // inflates from it, running on past the end of the file, and DataCut := true. False when the data
  // cannot be told.
  bool MeasureCutEntry(int64_t DataStart, bool Zip64, TZipFileFields& F, int64_t& DataEnd, bool& DataCut,
                       TDescriptorTail& Tail);
  // Measures data written before its sizes: finds, in [DataStart, Limit), the signed data descriptor
  // whose compressed size is its distance from DataStart (64-bit sizes when Zip64). F := its CRC and
  // sizes; false when there is none.
  bool FindDataDescriptor(int64_t DataStart, int64_t Limit, bool Zip64, TZipFileFields& F);
  // The signed data descriptors of [From, Limit) (64-bit sizes when Zip64), keyed by where the data
  // they measure starts (their position less their compressed size); the first one of each key is kept.
  // Each byte of the file is scanned once per limit, however many entries ask. The index holds at most
  // kMaxIndexedDescriptors: a range with more (lookalikes in the data, put there to fill memory) is left
  // Dense, and each search in it scans forward from its data start instead (ScanForDescriptor).
  struct TDescriptorIndex {
    int64_t From = -1;
    int64_t Limit = -1;
    bool Dense = false;
    // (data start, descriptor position), sorted by data start, one for each.
    std::vector<std::pair<int64_t, int64_t>> ByDataStart;
  };
  // The most descriptors one index keeps: 16 bytes each, so 16 MB at most, far beyond the one
  // descriptor per entry of a sound archive (kMaxZipEntries entries in all).
  static constexpr size_t kMaxIndexedDescriptors = size_t{1} << 20;
  // What the searches of a Dense range may read in one run, in passes over the file: the local walk's
  // searches, which start behind each other, read the file once at most when they find their descriptor,
  // and each one that finds none reads on to the limit.
  static constexpr int64_t kDenseScanPasses = 4;
  // Extends Index (of the Zip64 kind) down to From for Limit, rebuilding it when Limit differs.
  void IndexDescriptors(TDescriptorIndex& Index, int64_t From, int64_t Limit, bool Zip64);
  // The position of the first signed descriptor in [DataStart, Limit) whose compressed size is its
  // distance from DataStart; -1 when there is none, or when the run's budget for such scans is spent.
  int64_t ScanForDescriptor(int64_t DataStart, int64_t Limit, bool Zip64);
  int64_t DenseScanLeft_ = 0;            // bytes that ScanForDescriptor may still read in this run
  TDescriptorIndex DescriptorIndex_[2];  // of 32-bit and of 64-bit descriptors
  // Reads the fixed part of Size bytes at Pos; true when FormOf finds its readable signature. A walk ends
  // at anything else: reported unless it is a record that follows the entries normally.
  bool ReadWalkRecord(int64_t Pos, int32_t Size, TZipSignatureForm (*FormOf)(const uint8_t*), uint8_t* H);
  // Whether FileSpec selects E; an entry without a name is selected by SettleNameless once every name
  // is known. Notes every stored name walked.
  bool Selected(const TZipEntry& E);
  // E.Name := the name of the next entry without a stored name, for now; E.Nameless := true.
  void NameNameless(TZipEntry& E);
  // Gives each listed entry without a name one that no other entry walked has, and leaves out those
  // FileSpec does not select by it.
  void SettleNameless();
  // The archive's file name without its extension: what an entry without a name is called.
  std::string NamelessBase() const;
  // Hashes of the stored names walked, and how many entries without a name were met.
  std::vector<size_t> WalkedNames_;
  uint32_t NamelessCount_ = 0;
  // Adds a selected entry and counts it in the run's totals; false when the list is full.
  bool AddEntry(const TZipEntry& E);
  // Whether the local header of a central entry is there with the central record's method; End := the
  // end of its data (the local header's name and extra field, then the compressed size). A central
  // record that gives no data where the local header (or the CRC) says there is some takes the sizes of
  // the local header (or of its data descriptor) when they can be had. Failures and disagreements are
  // reported when Report.
  bool LocalSpan(TZipEntry& E, bool Report, int64_t& End);
  // Name := the UTF-8 name of the central extra field's Unicode path block, when it has one that
  // belongs to the stored name of NameLength bytes at NamePos.
  void TakeUnicodeName(int64_t NamePos, uint16_t NameLength, const std::vector<uint8_t>& Extra,
                       std::string& Name);
  // Settles the spans of the central walk and refuses (reports and drops) the listed entries that
  // overlap others. A span whose data does not end where the next entry, a data descriptor or the
  // central directory starts is measured again by its local header (which is taken, and reported, when
  // it ends there); one that still does not, or whose local header disagrees with its central record,
  // is the one refused when it overlaps a sound span or the directory. Of sound spans that overlap, each
  // after the first of its group is refused.
  void RefuseOverlaps();
  // Whether data ending at End ends where an entry's local header or the central directory starts
  // (behind a data descriptor when Flags says one follows).
  bool EndsAtBoundary(int64_t End, uint16_t Flags) const;
  // Why the local header of a central record's span is not to be believed in an overlap: it names
  // another entry or gives another CRC; empty when it agrees.
  std::string LocalDisagreement(const TSpan& S);
  // The sizes that the local header at Offset gives (from its ZIP64 block or its data descriptor where
  // it defers to them); false when it gives none.
  bool LocalSizes(int64_t Offset, uint64_t& Packed, uint64_t& Unpacked);
  int64_t LocalSizesOffset_ = -1;  // the local header LocalSizes last read, and what it found
  bool LocalSizesKnown_ = false;
  // Where LocalSizes found them, as a report names it ("its local header ", "its data descriptor ").
  const char* LocalSizesWhere_ = "its local header ";
  TZipFileFields LocalSizes_;
  std::vector<TSpan> Spans_;
  // The local header offsets of every central record read (a boundary of the data before them).
  std::vector<int64_t> Boundaries_;
  // The stored name at Position (at most 255 bytes of its length), converted from the OEM code page when
  // FromOem; false on a short read.
  bool ReadName(int64_t Position, const TZipFileFields& F, bool FromOem, std::string& Name);
  bool IsFolder(const TZipEntry& E) const;

  void ExtractEntry(const TZipEntry& E);
  // Where the central record's uncompressed size differs from the local header's L (or cannot be
  // delivered), reports it and sets the item's size to the one to decode to (the one the data at
  // DataStart gives, where that can be told); the other is kept in AltUnpacked_.
  void TakeLocalUnpackedSize(const TZipEntry& E, const TZipLocalHeader& L, int64_t DataStart);
  // Reports data beyond the item's size: as damage of the central record where the local header (or
  // its data descriptor) gives a larger size, else as "Bad block".
  void ReportDataBeyondSize();
  // The uncompressed size of the data descriptor right behind E's data at DataStart (as long as the
  // central record says), when it repeats the central compressed size and CRC.
  bool DescriptorBehind(const TZipEntry& E, int64_t DataStart, uint64_t& Unpacked);
  // The CRC of the data descriptor right behind E's data at DataStart (as long as E's fields say), with
  // sizes of 32 or 64 bits: a signed one, or one without its signature that repeats both sizes and is
  // followed by the next header or the end of the file.
  bool DescriptorCrcBehind(const TZipEntry& E, int64_t DataStart, uint32_t& Crc);
  // How many bytes the current item's deflated data at DataStart gives, up to Limit.
  int64_t InflatedSize(int64_t DataStart, int64_t Limit);
  // The second CRC and uncompressed size that the current entry's data may match, where its central
  // record and local header disagree (else the same as the item's).
  uint32_t AltCrc_ = 0;
  // Where the second CRC comes from, as a report names it ("its local header ", "its data descriptor "),
  // when the two headers give two; empty when they agree.
  std::string AltCrcWhere_;
  int64_t AltUnpacked_ = 0;
  void ExtractFolder();
  // Decodes the current item's data at DataStart through the method decoders; exceptions of the
  // decoders are reported here and end the entry. Data that fails and runs past the end of the file is
  // reported as cut ("Error reading file or unexpected end of file"), and ItemCut_ set.
  void DecodeItem(int64_t DataStart);
  bool ItemCut_ = false;  // the current item's data is cut by the end of the file: reported so
  // Each answers the bytes it produced.
  int64_t DecodeStored(int64_t DataStart, bool Decrypt);
  int64_t DecodeDeflated(int64_t DataStart, bool Decrypt);
  int64_t DecodeOldMethod(int64_t DataStart, bool Decrypt);
  // Lowers the run's bytes to do by Consumed and reports the item's progress at Done.
  void Advance(int64_t Consumed, int64_t Done);

  // Spanned archives: moves to disk Disk (counted from 0); false when a disk cannot be had.
  bool OpenDisk(uint32_t Disk);
  bool NextDisk();
  // A set whose volumes are not joined as files: spanned over removable disks, walked disk by disk.
  bool Spanned() const { return ArcType == atZipMVol && !Volumes_; }
  // A numbered split set (name.z01, name.z02, ..., name.zip) is read as the one file its volumes make:
  // Volumes_ joins them and becomes the input, and the directory's positions are moved to the joined
  // stream. False for any other archive.
  bool JoinVolumes();
  // Leaves out (and names) the listed entries of a joined set that its volumes cannot give whole.
  void DropLostEntries();

  TStream32* In_ = nullptr;  // the archive (the current disk of a spanned one)
  // A walk of central records reports bytes that are no record once: hostile directories can hold
  // thousands of such places.
  bool NoSignatureReported_ = false;
  // The last block FindCentralSignature read, so that searches that resume close behind each other
  // read each byte once.
  int64_t SearchBlockPos_ = -1;
  std::vector<uint8_t> SearchBlock_;
  // The recovery's window of the file (WindowAt).
  int64_t WindowPos_ = -1;
  std::vector<uint8_t> Window_;
  // The stored name of the local header at LocalNameOffset_, as LocalNameAgrees last read it.
  int64_t LocalNameOffset_ = -1;
  std::vector<uint8_t> LocalName_;
  std::vector<TZipEntry> Entries_;
  TZipCrypt Keys_;
  // The fields the password check needs, from the entry's local header.
  uint16_t CheckFlags_ = 0;
  uint32_t CheckDosDateTime_ = 0;
  bool SkipProtected_ = false;  // a password failed in this run: further encrypted entries are skipped
  std::unique_ptr<TDiskSpannObj> Spann_;
  std::unique_ptr<TZipVolumeSet> Volumes_;
  bool SpannCancel_ = false;
  uint32_t CurrentDisk_ = 0;
};
