#include "archive/arj/arlUnARJ.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "archive/lzh/arlLzh3.h"
#include "platform/qvnls/Qvnls.h"
#include "tests/archive/lzh/DecoderRun.h"
#include "tests/archive/zip/ZipTestUtil.h"

using archivetest::Bytes;
using archivetest::TRunLog;

namespace {

std::string FixturePath(const std::string& Name) {
  return std::string(SCRYLINE_TEST_DATA) + "/arj/fixtures/" + Name;
}
Bytes Content(const std::string& Name) { return archivetest::Fixture("arj", "content/" + Name); }

TRunLog Extract(const std::string& Fixture, std::function<void(TUnArj&)> Setup = {}) {
  TUnArj D;
  if (Setup) Setup(D);
  return archivetest::ExtractAllToMemory(D, FixturePath(Fixture));
}

// A folder entry, a stored file, method-1 files and a method-4 file.
TEST(UnArj, ExtractsEveryMethodWithMatchingCrcs) {
  const TRunLog Log = Extract("basic.arj");
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_EQ(Log.Result, 4);
  ASSERT_EQ(Log.Items.size(), 4u);
  const std::pair<const char*, const char*> Expected[] = {
      {"sub/m1b.txt", "m1b.txt"}, {"stored.txt", "stored.txt"}, {"m1.txt", "m1.txt"}, {"m4.bin", "m4.bin"}};
  for (const auto& [Item, File] : Expected) {
    const auto* I = Log.Find(Item);
    ASSERT_NE(I, nullptr) << Item;
    EXPECT_TRUE(I->Data == Content(File)) << Item;
    EXPECT_TRUE(Log.Passed(Item)) << Item;
  }
  EXPECT_TRUE(Log.Passed("sub"));  // the folder entry passes its check with nothing written
}

// A name is converted from the OEM code page when the header's host OS is MS-DOS, OS/2 or Windows; names
// from other hosts are kept as stored. The first file header's name "sub/m1b.txt" is made to start with
// byte E1 (a Cyrillic "s" in code page 866) under the host of the case, and its header CRC made right.
TEST(UnArj, NamesFromTheOemCodePageWhenADosHostWroteThem) {
  ASSERT_TRUE(qvnls::SetSystemCodePages(1251, 866));
  const std::string Converted = "\xD1\x81ub/m1b.txt";
  const std::string Stored = "\xE1ub/m1b.txt";
  constexpr uint8_t kMsDos = 0, kUnix = 2, kOs2 = 5, kNext = 8, kWin95 = 10, kWin32 = 11;
  const std::pair<uint8_t, std::string> Cases[] = {{kMsDos, Converted}, {kOs2, Converted},
                                                   {kWin95, Converted}, {kWin32, Converted},
                                                   {kUnix, Stored},     {kNext, Stored}};
  archivetest::TTempFolder Temp("arj_names");
  const std::string Path = (Temp.Path / "names.arj").string();
  for (const auto& [Host, Name] : Cases) {
    SCOPED_TRACE(testing::Message() << "host " << int{Host});
    Bytes A = archivetest::Fixture("arj", "basic.arj");
    // The main header, then the first file header: id, basic header size, basic header, its CRC-32.
    const size_t File = 4 + (A[2] | A[3] << 8) + 4 + 2;
    const size_t Size = A[File + 2] | A[File + 3] << 8;
    const size_t NameAt = File + 4 + A[File + 4];
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&A[NameAt])), "sub/m1b.txt");
    A[NameAt] = 0xE1;
    A[File + 4 + 3] = Host;
    const uint32_t Crc = ziptest::RefCrc32(&A[File + 4], Size);
    for (int I = 0; I < 4; ++I) A[File + 4 + Size + I] = static_cast<uint8_t>(Crc >> (8 * I));
    {
      std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
      Out.write(reinterpret_cast<const char*>(A.data()), static_cast<std::streamsize>(A.size()));
    }
    TUnArj D;
    const TRunLog Log = archivetest::ExtractAllToMemory(D, Path);
    EXPECT_TRUE(Log.Errors.empty());
    const auto* I = Log.Find(Name);
    ASSERT_NE(I, nullptr);
    EXPECT_TRUE(I->Data == Content("m1b.txt"));
    EXPECT_TRUE(Log.Passed(Name));
  }
  qvnls::ResetSystemCodePages();
}

TEST(UnArj, ExtractsToFilesWithTheFolderEntry) {
  archivetest::TTempFolder Dir("arj_files");
  TUnArj D;
  const TRunLog Log = archivetest::ExtractAllToFolder(D, FixturePath("basic.arj"), Dir.Path);
  EXPECT_EQ(Log.Result, 4);
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_TRUE(std::filesystem::is_directory(Dir.Path / "sub"));
  EXPECT_TRUE(archivetest::ReadFile((Dir.Path / "sub/m1b.txt").string()) == Content("m1b.txt"));
  EXPECT_TRUE(archivetest::ReadFile((Dir.Path / "m4.bin").string()) == Content("m4.bin"));
}

// Debian's arj (host UNIX) stores seconds since 1970, not a DOS stamp: m1.txt was stamped
// 2026-12-10 12:43:28 UTC. Read as a DOS stamp the date came out years late.
TEST(UnArj, UnixHostStampsAreSecondsSince1970) {
  archivetest::TTempFolder Dir("arj_dates");
  TUnArj D;
  archivetest::ExtractAllToFolder(D, FixturePath("basic.arj"), Dir.Path);
  struct tm Stamp {};
  Stamp.tm_year = 2026 - 1900, Stamp.tm_mon = 11, Stamp.tm_mday = 10;
  Stamp.tm_hour = 12, Stamp.tm_min = 43, Stamp.tm_sec = 28;
  const auto Expected = static_cast<int64_t>(timegm(&Stamp));
  struct stat Info {};
  ASSERT_EQ(stat((Dir.Path / "m1.txt").c_str(), &Info), 0);
  EXPECT_NEAR(static_cast<double>(Info.st_mtime), static_cast<double>(Expected), 2.0);
}

TEST(UnArj, SelectsByFileSpec) {
  TUnArj D;
  TRunLog Log;
  archivetest::Record(D, Log);
  D.SetArchiveFile(FixturePath("basic.arj"));
  D.FileSpec = {"*.bin"};
  TDecompMemoryStream Out;
  EXPECT_EQ(D.ExtractToMemoryStream(&Out), 1);
  ASSERT_EQ(Out.Records.size(), 1u);
  EXPECT_EQ(Out.Records[0].Name, "m4.bin");
}

// Three garbled entries (methods 1, 4 and 0) added in three runs, so that each has its own password
// modifier; the first entry's length is not a multiple of the password's.
TEST(UnArj, GarbledEntriesTakeOnePasswordForAll) {
  int Asked = 0;
  const TRunLog Log = Extract("garbled.arj", [&](TUnArj& D) {
    D.OnGetPassword = [&](TZipCommon*, TArlPasswordQuery& Query) {
      ++Asked;
      Query.Continue = true;
      Query.Password = "secret";
    };
  });
  EXPECT_EQ(Asked, 1);
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_EQ(Log.Result, 3);
  for (const char* Name : {"a.txt", "b.txt", "c.txt"}) {
    const auto* I = Log.Find(Name);
    ASSERT_NE(I, nullptr) << Name;
    EXPECT_TRUE(I->Data == Content(Name)) << Name;
  }
}

// A wrong first answer fails the CRC; the entry is extracted again, into an emptied output, with the
// second answer, and is listed once.
TEST(UnArj, WrongPasswordIsAskedAgainAndTheRetryCountsOnce) {
  std::vector<std::string> Answers = {"wrong", "secret"};
  size_t Asked = 0;
  const TRunLog Log = Extract("garbled.arj", [&](TUnArj& D) {
    D.OnGetPassword = [&](TZipCommon*, TArlPasswordQuery& Query) {
      Query.Continue = true;
      Query.Password = Answers[std::min(Asked++, Answers.size() - 1)];
    };
  });
  EXPECT_EQ(Asked, 2u);
  EXPECT_EQ(Log.Result, 3);
  ASSERT_EQ(Log.Items.size(), 3u);
  EXPECT_TRUE(Log.Find("a.txt")->Data == Content("a.txt"));
  EXPECT_TRUE(Log.Passed("a.txt"));
}

TEST(UnArj, WithoutAPasswordEveryGarbledEntryIsSkipped) {
  int Asked = 0;
  const TRunLog Log = Extract("garbled.arj", [&](TUnArj& D) {
    D.OnGetPassword = [&](TZipCommon*, TArlPasswordQuery& Query) {
      ++Asked;
      Query.Continue = false;
    };
  });
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Log.Result, 0);
  EXPECT_TRUE(Log.Items.empty());
  // Each entry left unread is reported by its name.
  const std::vector<std::pair<std::string, int32_t>> EachSkipped = {
      {"a.txt", errInvalidPassword}, {"b.txt", errInvalidPassword}, {"c.txt", errInvalidPassword}};
  EXPECT_EQ(Log.Errors, EachSkipped);

  // Without the event at all: reported once with the event's name, and each entry by its name.
  const TRunLog NoEvent = Extract("garbled.arj");
  EXPECT_EQ(NoEvent.Result, 0);
  EXPECT_TRUE(NoEvent.HasError(errEventNotAssigned));
  for (const auto& E : EachSkipped)
    EXPECT_NE(std::find(NoEvent.Errors.begin(), NoEvent.Errors.end(), E), NoEvent.Errors.end()) << E.first;
}

TEST(UnArj, WrongPasswordsUpToTheLimitLeaveTheEntryUncounted) {
  int Asked = 0;
  const TRunLog Log = Extract("garbled.arj", [&](TUnArj& D) {
    D.PasswordAttempts = 2;
    D.OnGetPassword = [&](TZipCommon*, TArlPasswordQuery& Query) {
      ++Asked;
      Query.Continue = true;
      Query.Password = "nope";
    };
  });
  EXPECT_EQ(Asked, 2);  // then the run's further garbled entries are skipped without asking
  EXPECT_EQ(Log.Result, 0);
  EXPECT_FALSE(Log.Passed("a.txt"));
}

// The end marker is followed by a recovery record; it is not read as an entry.
TEST(UnArj, RecoveryRecordAfterTheEndMarkerIsIgnored) {
  const TRunLog Log = Extract("hk.arj");
  EXPECT_TRUE(Log.Errors.empty());
  ASSERT_EQ(Log.Items.size(), 1u);
  EXPECT_TRUE(Log.Items[0].Data == Content("a.txt"));
}

// The first volume was renamed on disk; the later ones are found by the name in its main header.
TEST(UnArj, ContinuesInVolumesNamedAfterTheStoredName) {
  std::vector<std::string> Asked;
  const TRunLog Log = Extract("renamed.arj", [&](TUnArj& D) {
    D.OnNextVolumeFile = [&](TZipCommon*, TArlNextVolume& Request) {
      Asked.push_back(std::filesystem::path(Request.FileName).filename().string());
      Request.Cancel = !Request.Exists;
    };
  });
  EXPECT_EQ(Asked, (std::vector<std::string>{"vol.a01", "vol.a02"}));
  EXPECT_TRUE(Log.Errors.empty());
  // The split file arrives part by part, each part checked against its own CRC.
  Bytes Joined;
  for (const auto& I : Log.Items)
    if (I.Name == "vdata.bin") Joined.insert(Joined.end(), I.Data.begin(), I.Data.end());
  EXPECT_TRUE(Joined == Content("vdata.bin"));
  ASSERT_NE(Log.Find("tail.txt"), nullptr);
  EXPECT_TRUE(Log.Find("tail.txt")->Data == Content("tail.txt"));
  for (const auto& E : Log.Ends) EXPECT_TRUE(E.second) << E.first;
}

// Extracted to files, the part in the next volume is added to the file the first part began.
TEST(UnArj, SplitFileIsJoinedWhenExtractedToFiles) {
  archivetest::TTempFolder Dir("arj_volumes");
  TUnArj D;
  D.OnNextVolumeFile = [](TZipCommon*, TArlNextVolume& Request) { Request.Cancel = !Request.Exists; };
  const TRunLog Log = archivetest::ExtractAllToFolder(D, FixturePath("renamed.arj"), Dir.Path);
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_TRUE(archivetest::ReadFile((Dir.Path / "vdata.bin").string()) == Content("vdata.bin"));
  EXPECT_TRUE(archivetest::ReadFile((Dir.Path / "tail.txt").string()) == Content("tail.txt"));
}

// One item into a given stream, as the archive wrapper asks for it; a wrong first password empties the
// stream again before the second attempt.
TEST(UnArj, ExtractsOneGarbledItemToAStreamAfterAWrongPassword) {
  TUnArj D;
  TRunLog Log;
  archivetest::Record(D, Log);
  int Asked = 0;
  D.OnGetPassword = [&](TZipCommon*, TArlPasswordQuery& Query) {
    Query.Continue = true;
    Query.Password = Asked++ == 0 ? "wrong" : "secret";
  };
  D.SetArchiveFile(FixturePath("garbled.arj"));
  TMemoryStream32 Out;
  EXPECT_EQ(D.ExtractToStream("b.txt", &Out), 1);
  EXPECT_EQ(Asked, 2);
  const Bytes Got(Out.Memory(), Out.Memory() + Out.GetSize());
  EXPECT_TRUE(Got == Content("b.txt"));
  EXPECT_TRUE(Log.Passed("b.txt"));
}

// The run ends at a refused volume; the item that went on in it is named as lost.
TEST(UnArj, RefusedNextVolumeEndsTheRunAndNamesTheItemLostWithIt) {
  const TRunLog Log = Extract("renamed.arj", [&](TUnArj& D) {
    D.OnNextVolumeFile = [&](TZipCommon*, TArlNextVolume& Request) { Request.Cancel = true; };
  });
  EXPECT_EQ(Log.Errors, (std::vector<std::pair<std::string, int32_t>>{{"vdata.bin", 0}}));
  EXPECT_EQ(Log.Items.size(), 1u);  // the first part of vdata.bin
}

// Damaged archives: what is read before the fault, and the fault's own message.
TEST(UnArj, HostileArchivesReportTheirFault) {
  struct TCase {
    const char* Fixture;
    int32_t Error;
    std::vector<std::string> Extracted;  // items written whole and passing their CRC
  };
  const TCase Cases[] = {
      {"arj_min_version_4.arj", errVersion, {"sub/m1b.txt", "stored.txt", "m4.bin"}},
      {"arj_header_crc_bad.arj", errBadFileHeader, {"sub/m1b.txt"}},
      {"arj_torn_tail.arj", errReadingFile, {"sub/m1b.txt", "stored.txt", "m1.txt"}},
      {"arj_huffman_bad.arj", errBadHuffmanCode, {"sub/m1b.txt", "stored.txt", "m4.bin"}},
  };
  for (const auto& C : Cases) {
    const TRunLog Log = Extract(C.Fixture);
    EXPECT_TRUE(Log.HasError(C.Error)) << C.Fixture;
    std::vector<std::string> Good;
    for (const auto& I : Log.Items)
      if (Log.Passed(I.Name)) Good.push_back(I.Name);
    EXPECT_EQ(Good, C.Extracted) << C.Fixture;
  }
}

// An archive cut inside a method-1 entry's data: that entry is reported as cut short (not as damaged
// data, whatever its missing end makes the decoder meet), and the entries before it come whole.
TEST(UnArj, AnEntryCutShortIsReportedAsCutNotAsDamaged) {
  Bytes Data = archivetest::Fixture("arj", "basic.arj");
  const std::string Name = "m1.txt";
  const auto At = std::search(Data.begin(), Data.end(), Name.begin(), Name.end());
  ASSERT_NE(At, Data.end());
  Data.resize(static_cast<size_t>(At - Data.begin()) + 200);  // inside its 490 packed bytes
  archivetest::TTempFolder T("unarj_cut");
  const std::string P = (T.Path / "cut.arj").string();
  std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
  TUnArj D;
  const TRunLog Log = archivetest::ExtractAllToMemory(D, P);
  EXPECT_TRUE(Log.Passed("sub/m1b.txt"));
  EXPECT_TRUE(Log.Passed("stored.txt"));
  EXPECT_FALSE(Log.Passed("m1.txt"));
  for (const auto& [File, Code] : Log.Errors) EXPECT_EQ(Code, errReadingFile) << File;
  EXPECT_TRUE(Log.HasError(errReadingFile));
}

// three_m1.arj cut inside a header (the main header at 0 or an entry's, at 58 for a.txt and 136 for b.txt:
// basic header, its CRC, the size that ends its extended headers) is cut short from that header on, and
// the entries before it come whole; a header that is there in full with a failing CRC is damaged.
TEST(UnArj, AHeaderCutShortIsReportedAsCutFromWhereItBegins) {
  struct TCase {
    const char* What;
    size_t Length;
    int32_t Code;
    std::string Extra;
    std::vector<std::string> Whole;
  };
  const Bytes Full = archivetest::Fixture("arj", "three_m1.arj");
  const std::vector<TCase> Cases = {
      {"main basic header", 30, errReadingFile, "entries from offset 0 on", {}},
      {"main extended headers", 57, errReadingFile, "entries from offset 0 on", {}},
      {"a.txt basic header", 70, errReadingFile, "entries from offset 58 on", {}},
      {"a.txt header CRC", 117, errReadingFile, "entries from offset 58 on", {}},
      {"a.txt extended headers", 120, errReadingFile, "entries from offset 58 on", {}},
      {"b.txt basic header", 150, errReadingFile, "entries from offset 136 on", {"a.txt"}},
      {"b.txt name damaged", Full.size(), errBadFileHeader, "offset 136", {"a.txt"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes Data(Full.begin(), Full.begin() + static_cast<ptrdiff_t>(C.Length));
    if (C.Code == errBadFileHeader) Data[136 + 4 + 30] ^= 0x20;  // a letter of the name
    TUnArj D;
    const archivetest::THeaderRun Run = archivetest::RunOverBytes(D, Data, "cut.arj");
    EXPECT_EQ(Run.Reports,
              (std::vector<std::tuple<std::string, int32_t, std::string>>{{Run.Path, C.Code, C.Extra}}));
    EXPECT_EQ(Run.Whole, C.Whole);
  }
}

// An ARJ archive of one method-1 entry, Name, holding Data.
Bytes ArjArchive(const std::string& Name, const Bytes& Packed, uint32_t UnpackedSize, uint32_t Crc) {
  auto Header = [](const std::string& HeaderName, uint8_t FileType, const Bytes& Data, uint32_t Size,
                   uint32_t DataCrc) {
    Bytes Basic = {30, 11, 1, 2, 0, static_cast<uint8_t>(Data.empty() ? 0 : 1), FileType, 0};
    auto U32 = [&Basic](uint32_t V) {
      for (int I = 0; I < 4; ++I) Basic.push_back(static_cast<uint8_t>(V >> (8 * I)));
    };
    U32(0x5A210000);  // a DOS date in 2025
    U32(static_cast<uint32_t>(Data.size()));
    U32(Size);
    U32(DataCrc);
    Basic.insert(Basic.end(), 6, 0);  // file-spec position, attributes, host data
    Basic.insert(Basic.end(), HeaderName.begin(), HeaderName.end());
    Basic.push_back(0);
    Basic.push_back(0);  // no comment
    Bytes H = {0x60, 0xEA, static_cast<uint8_t>(Basic.size()), static_cast<uint8_t>(Basic.size() >> 8)};
    H.insert(H.end(), Basic.begin(), Basic.end());
    uint32_t HeaderCrc = 0xFFFFFFFF;
    CrcUpdate32(Basic.data(), static_cast<int32_t>(Basic.size()), HeaderCrc);
    HeaderCrc = ~HeaderCrc;
    for (int I = 0; I < 4; ++I) H.push_back(static_cast<uint8_t>(HeaderCrc >> (8 * I)));
    H.push_back(0);
    H.push_back(0);  // no extended header
    H.insert(H.end(), Data.begin(), Data.end());
    return H;
  };
  Bytes A = Header("big.arj", 2, {}, 0, 0);
  const Bytes File = Header(Name, 0, Packed, UnpackedSize, Crc);
  A.insert(A.end(), File.begin(), File.end());
  A.insert(A.end(), {0x60, 0xEA, 0, 0});
  return A;
}

// A stop asked for while an entry is decoded ends it after the block written then, however much one read
// of its data decodes to (here 16 MiB from 20 bytes: a literal, then 65535 matches of 256 bytes); the
// entry gets no verdict. Without a stop the same entry comes out whole and passes its check.
TEST(UnArj, AStopEndsAnEntryBetweenBlocks) {
  archivetest::TBitWriter W;
  auto Block = [&W](uint16_t Size, int Literal) {
    W.Put(Size, 16);
    W.Put(0, 5), W.Put(0, 5);  // pre-tree: one symbol
    W.Put(0, 9), W.Put(static_cast<uint32_t>(Literal), 9);
    W.Put(0, 5), W.Put(0, 5);  // positions: symbol 0, distance 1
  };
  Block(1, 'z');
  Block(65535, 509);  // a match of 256 bytes
  const uint32_t Size = 1 + 65535u * 256;
  const Bytes Whole(Size, 'z');
  uint32_t Crc = 0xFFFFFFFF;
  CrcUpdate32(Whole.data(), static_cast<int32_t>(Whole.size()), Crc);
  archivetest::TTempFolder Dir("arj_stop");
  const std::string Path = (Dir.Path / "big.arj").string();
  const Bytes Archive = ArjArchive("big.txt", W.Data(), Size, ~Crc);
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Archive.data()), static_cast<std::streamsize>(Archive.size()));
  {
    TUnArj D;
    const TRunLog Log = archivetest::ExtractAllToMemory(D, Path);
    EXPECT_TRUE(Log.Errors.empty());
    ASSERT_EQ(Log.Items.size(), 1u);
    EXPECT_EQ(Log.Items[0].Data.size(), Size);
    EXPECT_TRUE(Log.Passed("big.txt"));
  }
  TUnArj D;
  int Calls = 0;
  D.OnProgress = [&Calls](TZipCommon* Sender, int32_t, int32_t) {
    if (++Calls == 2) Sender->SetCancel(true);  // the first call follows the read, the second a block
  };
  const TRunLog Log = archivetest::ExtractAllToMemory(D, Path);
  EXPECT_EQ(Calls, 2);
  for (const auto& E : Log.Errors) EXPECT_EQ(E.second, errUserCanceled) << E.first;
  EXPECT_TRUE(Log.Ends.empty());
  for (const auto& I : Log.Items) EXPECT_LE(I.Data.size(), 2u * kLzh3Arj.WindowSize);
}

TEST(UnArj, DamagedArchivesNeverCrashOrHang) {
  archivetest::ForEachDamagedArchive("arj", {"basic.arj", "garbled.arj", "hk.arj", "renamed.arj"},
                                     [](const std::string& Path, const std::string& Name) {
                                       TUnArj D;
                                       D.OnGetPassword = [](TZipCommon*, TArlPasswordQuery& Query) {
                                         Query.Continue = true;
                                         Query.Password = "secret";
                                       };
                                       D.OnNextVolumeFile = [](TZipCommon*, TArlNextVolume& Request) {
                                         Request.Cancel = true;
                                       };
                                       const TRunLog Log = archivetest::ExtractAllToMemory(D, Path);
                                       for (const auto& I : Log.Items)
                                         EXPECT_LE(I.Data.size(), 64u * 1024) << Name;
                                     });
}

}  // namespace
