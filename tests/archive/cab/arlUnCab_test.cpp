// The cabinet decoder through cabinet.so: single cabinets (stored, MSZIP, LZX), a set of three cabinets
// whose folder runs on through all of them, a set started from a later cabinet, the next-cabinet request
// refused, files that are not cabinets, damaged cabinets, a second cabinet operation from inside a
// notification, and a binding that cannot be made.
#include "archive/cab/arlUnCab.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "archive/ArcLibIntf.h"
#include "archive/cab/arlCabGbls.h"
#include "tests/archive/lzh/DecoderRun.h"

namespace {

namespace fs = std::filesystem;
using archivetest::Bytes;
using archivetest::TRunLog;

std::string FixturePath(const std::string& Name) {
  return std::string(SCRYLINE_TEST_DATA) + "/cab/fixtures/" + Name;
}

uint32_t Crc(const Bytes& B) {
  return static_cast<uint32_t>(::crc32(0, B.data(), static_cast<uInt>(B.size())));
}

// The content make_cab_set.py gives a file: lines of 63 letters and a line feed, cut at Size.
Bytes SetContent(char Letter, size_t Size) {
  Bytes B;
  while (B.size() < Size) {
    B.insert(B.end(), 63, static_cast<uint8_t>(Letter));
    B.push_back('\n');
  }
  B.resize(Size);
  return B;
}

class UnCab : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadCabinetDll("")) << "cabinet.so beside the test program"; }
};

struct TSingleCase {
  const char* File;
  std::vector<std::pair<std::string, size_t>> Items;  // name and size, in the cabinet's order
};

TEST_F(UnCab, ExtractsEveryFileOfSingleCabinetsOfEachMethod) {
  const std::vector<TSingleCase> Cases = {
      {"stored.cab", {{"a.txt", 14}, {"big.txt", 100000}, {"empty.txt", 0}}},
      {"mszip.cab", {{"a.txt", 14}, {"big.txt", 100000}, {"empty.txt", 0}}},
      {"test_read_format_cab_1.cab", {{"empty", 0}, {"dir1/file1", 60}, {"dir2/file2", 78}}},
      {"test_read_format_cab_3.cab", {{"empty", 0}, {"zero", 33000}, {"dir1/file1", 60}, {"dir2/file2", 78}}},
      {"test_read_format_cab_lzx_e8.cab", {{"e8.bin", 30}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    TUnCab D;
    const TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath(C.File));
    EXPECT_TRUE(Log.Errors.empty());
    ASSERT_EQ(Log.Items.size(), C.Items.size());
    for (size_t I = 0; I < C.Items.size(); ++I) {
      EXPECT_EQ(Log.Items[I].Name, C.Items[I].first);
      EXPECT_EQ(Log.Items[I].Data.size(), C.Items[I].second);
      EXPECT_TRUE(Log.Passed(C.Items[I].first));
    }
    EXPECT_EQ(Log.Result, static_cast<int32_t>(C.Items.size()));
  }
  TUnCab D;
  const TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath("mszip.cab"));
  ASSERT_EQ(Log.Items.size(), 3u);
  EXPECT_EQ(std::string(Log.Items[0].Data.begin(), Log.Items[0].Data.end()), "hello cabinet\n");
  EXPECT_EQ(Crc(Log.Items[1].Data), 0xec37dbafu);  // the CRC-32 of the file gcab packed
}

TEST_F(UnCab, ExtractsSelectedFilesToAFolderWithTheirDates) {
  archivetest::TTempFolder Out("uncab_files");
  TUnCab D;
  D.SetArchiveFile(FixturePath("test_read_format_cab_1.cab"));
  D.FileSpec = {"dir2/*.*"};
  D.SetExtractDir(Out.Path.string());
  TRunLog Log;
  archivetest::Record(D, Log);
  EXPECT_EQ(D.ExtractToFiles(), 1);
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_EQ(fs::file_size(Out.Path / "dir2" / "file2"), 78u);
  EXPECT_FALSE(fs::exists(Out.Path / "dir1"));
  EXPECT_FALSE(fs::exists(Out.Path / "empty"));
}

// The next-cabinet answers of a run: each request is recorded; Accept decides.
struct TVolumes {
  std::vector<std::string> Asked;
  bool Accept = true;
  void Hook(TUnCab& D) {
    D.OnNextVolumeFile = [this](TZipCommon*, TArlNextVolume& Request) {
      Asked.push_back(fs::path(Request.FileName).filename().string());
      Request.Cancel = !(Accept && Request.Exists);
    };
  }
};

TEST_F(UnCab, FollowsASetOfThreeCabinetsFromTheFirst) {
  TUnCab D;
  TVolumes V;
  V.Hook(D);
  const TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath("set1.cab"));
  EXPECT_EQ(V.Asked, (std::vector<std::string>{"set2.cab", "set3.cab"}));
  EXPECT_TRUE(Log.Errors.empty());
  ASSERT_EQ(Log.Items.size(), 3u);
  EXPECT_EQ(Log.Items[0].Data, SetContent('A', 40000));
  EXPECT_EQ(Log.Items[1].Data, SetContent('B', 30000));
  EXPECT_EQ(Log.Items[2].Data, SetContent('C', 50000));
  EXPECT_EQ(D.NextCabinetName, "set2.cab");
  EXPECT_EQ(D.SetId, 0x1234);
  EXPECT_EQ(D.CabinetNumber, 0);
}

// One file picked out of the set: c.txt, whose data runs through all three cabinets, failed its CRC check
// while the files that span two cabinets came out whole.
TEST_F(UnCab, EachFileOfTheSetAloneComesOutWhole) {
  const std::vector<std::pair<std::string, Bytes>> Cases = {{"a.txt", SetContent('A', 40000)},
                                                            {"b.txt", SetContent('B', 30000)},
                                                            {"c.txt", SetContent('C', 50000)}};
  for (const auto& [Name, Content] : Cases) {
    SCOPED_TRACE(Name);
    TUnCab D;
    TVolumes V;
    V.Hook(D);
    TRunLog Log;
    archivetest::Record(D, Log);
    D.SetArchiveFile(FixturePath("set1.cab"));
    D.FileSpec = {Name};
    TDecompMemoryStream Out;
    EXPECT_EQ(D.ExtractToMemoryStream(&Out), 1);
    EXPECT_TRUE(Log.Errors.empty()) << Log.Errors.front().first << " " << Log.Errors.front().second;
    EXPECT_TRUE(Log.Passed(Name));
    ASSERT_EQ(Out.Records.size(), 1u);
    EXPECT_EQ(
        Bytes(Out.Memory() + Out.Records[0].Start, Out.Memory() + Out.Records[0].Start + Out.Records[0].Size),
        Content);
  }
}

TEST_F(UnCab, RefusingTheNextCabinetEndsTheCopyQuietly) {
  TUnCab D;
  TVolumes V;
  V.Accept = false;
  V.Hook(D);
  const TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath("set1.cab"));
  EXPECT_EQ(V.Asked, (std::vector<std::string>{"set2.cab"}));
  // a.txt lies wholly in the first cabinet; b.txt cannot be completed and is reported as failed.
  ASSERT_GE(Log.Items.size(), 1u);
  EXPECT_EQ(Log.Items[0].Data, SetContent('A', 40000));
  EXPECT_TRUE(Log.Passed("a.txt"));
  EXPECT_FALSE(Log.Passed("b.txt"));
  EXPECT_FALSE(Log.HasError(errCorruptInput));
}

TEST_F(UnCab, ALaterCabinetSkipsTheFilesBegunBeforeIt) {
  // Both files of set2.cab belong to the folder that set1.cab begins: neither is decoded without it,
  // and no further cabinet is asked for.
  TUnCab D;
  TVolumes V;
  V.Hook(D);
  const TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath("set2.cab"));
  EXPECT_TRUE(V.Asked.empty());
  EXPECT_TRUE(Log.Items.empty());
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_EQ(Log.Result, 0);
}

// small1.cab read with small2.cab cut inside its headers (the fixed header, the names of the cabinets
// before and after it, its file entries; an empty file too): a.txt comes whole, b.txt and c.txt, which run
// on into small2.cab, are each reported as cut short, and small2.cab is asked for once. A small2.cab that
// is there in full but belongs to another set is no cut: the copy ends with b.txt as before.
TEST_F(UnCab, EveryFileThatRunsIntoACutCabinetIsReportedAsCut) {
  struct TCase {
    const char* What;
    size_t Length;
    size_t Damage;  // a byte to change, 0 for none
  };
  const Bytes Second = archivetest::Fixture("cab", "small2.cab");
  const std::vector<TCase> Cases = {
      {"empty", 0, 0},          {"fixed header", 20, 0},          {"cabinet names", 50, 0},
      {"file entries", 100, 0}, {"other set", Second.size(), 32},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    archivetest::TTempFolder T("uncab_set_cut");
    for (const char* Name : {"small1.cab", "small3.cab"}) fs::copy_file(FixturePath(Name), T.Path / Name);
    Bytes Data(Second.begin(), Second.begin() + static_cast<ptrdiff_t>(C.Length));
    if (C.Damage) Data[C.Damage] ^= 0x01;
    std::ofstream((T.Path / "small2.cab").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    TUnCab D;
    TVolumes V;
    V.Hook(D);
    const TRunLog Log = archivetest::ExtractAllToMemory(D, (T.Path / "small1.cab").string());
    EXPECT_EQ(V.Asked, (std::vector<std::string>{"small2.cab"}));
    EXPECT_TRUE(Log.Passed("a.txt"));
    EXPECT_FALSE(Log.Passed("b.txt"));
    EXPECT_FALSE(Log.Passed("c.txt"));
    std::vector<std::pair<std::string, int32_t>> Errors;
    for (const auto& E : Log.Errors) Errors.emplace_back(fs::path(E.first).filename().string(), E.second);
    if (C.Damage) {
      ASSERT_FALSE(Errors.empty());
      EXPECT_EQ(Errors.front().first, "b.txt");
      EXPECT_FALSE(Log.HasError(errReadingFile));
    } else {
      EXPECT_EQ(Errors, (std::vector<std::pair<std::string, int32_t>>{{"b.txt", errReadingFile},
                                                                      {"c.txt", errReadingFile}}));
    }
  }
}

TEST_F(UnCab, WithoutTheNextVolumeEventTheSpanningFileFails) {
  TUnCab D;
  const TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath("set1.cab"));
  EXPECT_TRUE(Log.HasError(errEventNotAssigned));
  EXPECT_TRUE(Log.Passed("a.txt"));
  EXPECT_FALSE(Log.Passed("b.txt"));
}

TEST_F(UnCab, TheCabinetQueryAnswersForCabinetsAndOtherFiles) {
  TUnCab D;
  D.FileSpec = {"*.*"};
  TCabinetInfo Info;
  std::string Next;
  ASSERT_TRUE(D.IsCabinet(FixturePath("set2.cab"), Info, Next));
  EXPECT_EQ(Next, "set3.cab");
  EXPECT_TRUE(Info.HasPrevious);
  EXPECT_TRUE(Info.HasNext);
  EXPECT_EQ(Info.CabinetIndex, 1);
  ASSERT_TRUE(D.IsCabinet(FixturePath("mszip.cab"), Info, Next));
  EXPECT_EQ(Next, "");
  EXPECT_FALSE(Info.HasPrevious);
  EXPECT_EQ(D.TotalUnpacked, 100014);
  EXPECT_FALSE(D.IsCabinet(FixturePath("../make_cab_set.py"), Info, Next));
  EXPECT_THROW(D.IsCabinet(FixturePath("missing.cab"), Info, Next), E_RAISE);

  // A file that is not a cabinet gives a run that does nothing.
  TUnCab Plain;
  TRunLog Log;
  archivetest::Record(Plain, Log);
  Plain.SetArchiveFile(FixturePath("../make_cab_set.py"));
  Plain.ArcType = atCab;  // as if detection had been fooled
  TDecompMemoryStream Out;
  EXPECT_EQ(Plain.ExtractToMemoryStream(&Out), 0);
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_TRUE(Out.Records.empty());
}

TEST_F(UnCab, DamagedDataFailsItsFileOnly) {
  // A byte flipped in the MSZIP data of big.txt fails the data block's checksum.
  Bytes Bad = archivetest::Fixture("cab", "mszip.cab");
  Bad[Bad.size() - 100] ^= 0x55;  // in the last data block, which a.txt does not reach
  archivetest::TTempFolder T("uncab_bad");
  const std::string P = (T.Path / "bad.cab").string();
  std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(Bad.data()), Bad.size());
  TUnCab D;
  const TRunLog Log = archivetest::ExtractAllToMemory(D, P);
  EXPECT_TRUE(Log.Passed("a.txt"));
  EXPECT_FALSE(Log.Passed("big.txt"));
}

// Trouble in a cabinet's headers. One that ends before its header says it does (inside the fixed header,
// or in the file entries) is cut short: nothing is delivered, and the report about the archive says where
// the entries that could not be read begin (44 here). Headers that are there in full and wrong are damage.
TEST_F(UnCab, HeadersCutShortAreReportedAsCutAndWholeWrongOnesAsDamaged) {
  struct TCase {
    const char* What;
    std::function<void(Bytes&)> Change;
    int32_t Code;
    std::string Extra;
  };
  const std::vector<TCase> Cases = {
      {"file entries cut", [](Bytes& B) { B.resize(70); }, errReadingFile, "entries from offset 44 on"},
      {"fixed header cut", [](Bytes& B) { B.resize(30); }, errReadingFile, "entries from offset 44 on"},
      {"unknown version", [](Bytes& B) { B[25] = 2; }, errBadFileHeader, "offset 0"},
      {"no folders", [](Bytes& B) { B[26] = 0; }, errCorruptInput, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes Data = archivetest::Fixture("cab", "test_read_format_cab_1.cab");
    C.Change(Data);
    archivetest::TTempFolder T("uncab_headers");
    const std::string P = (T.Path / "x.cab").string();
    std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
    std::vector<std::tuple<std::string, int32_t, std::string>> Reports;
    TUnCab D;
    D.OnError = [&Reports](TZipCommon*, const TArlErrorReport& E) {
      Reports.emplace_back(E.FileName, E.ErrorCode, E.ExtraInfo1);
    };
    D.SetArchiveFile(P);
    D.FileSpec = {"*.*"};
    TDecompMemoryStream Out;
    EXPECT_EQ(D.ExtractToMemoryStream(&Out), 0);
    EXPECT_TRUE(Out.Records.empty());
    EXPECT_EQ(Reports, (std::vector<std::tuple<std::string, int32_t, std::string>>{{P, C.Code, C.Extra}}));
  }
}

// A cabinet cut inside big.txt's data: a.txt comes whole, big.txt fails, and the reason given is that the
// data ends early, not that it is damaged (once, with no failed check after it).
TEST_F(UnCab, AFileWhoseDataIsCutShortIsReportedAsCutNotAsDamaged) {
  for (const char* Name : {"stored.cab", "mszip.cab"}) {
    SCOPED_TRACE(Name);
    Bytes Cut = archivetest::Fixture("cab", Name);
    Cut.resize(Cut.size() - 100);
    archivetest::TTempFolder T("uncab_cut_data");
    const std::string P = (T.Path / "cut.cab").string();
    std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(Cut.data()), Cut.size());
    TUnCab D;
    const TRunLog Log = archivetest::ExtractAllToMemory(D, P);
    EXPECT_TRUE(Log.Passed("a.txt"));
    EXPECT_FALSE(Log.Passed("big.txt"));
    EXPECT_EQ(Log.Errors, (std::vector<std::pair<std::string, int32_t>>{{"big.txt", errReadingFile}}));

    TBaseArcLibWrapper W;
    std::string Msg;
    ASSERT_TRUE(W.SetArcName(P, Msg)) << Msg;
    std::vector<std::string> Messages;
    W.OnMessage = [&Messages](const std::string& M) { Messages.push_back(M); };
    W.ExtractAllMem(
        T.Path.string(), [](TArcMemoryItem&, bool&) {}, nullptr,
        [](TArcDecideItem& Item) {
          Item.Decision = edToMemory;
          return true;
        });
    EXPECT_EQ(Messages, std::vector<std::string>{"Error reading file or unexpected end of file (big.txt)"});
  }
}

// A stop asked for after a block of big.txt is written ends that file before its next block: it gets no
// verdict and no message (a stop is no damage), and the owner's progress event is not asked again. Through
// the wrapper, a.txt (whole before the stop) is delivered and nothing is said.
TEST_F(UnCab, AStopEndsAFileBetweenBlocksWithoutAVerdict) {
  for (const char* Name : {"stored.cab", "mszip.cab"}) {
    SCOPED_TRACE(Name);
    {
      TUnCab D;
      int Calls = 0;
      D.OnProgress = [&Calls](TZipCommon* Sender, int32_t, int32_t) {
        if (++Calls == 2) Sender->SetCancel(true);  // the first block of big.txt (a.txt is one block)
      };
      const TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath(Name));
      EXPECT_EQ(Calls, 2);
      EXPECT_EQ(Log.Ends, (std::vector<std::pair<std::string, bool>>{{"a.txt", true}}));
      for (const auto& E : Log.Errors) EXPECT_EQ(E.second, errUserCanceled) << E.first;
      for (const auto& I : Log.Items)
        if (I.Name == "big.txt") {
          EXPECT_LT(I.Data.size(), 100000u);
        }
    }
    TBaseArcLibWrapper W;
    std::string Msg;
    ASSERT_TRUE(W.SetArcName(FixturePath(Name), Msg)) << Msg;
    std::vector<std::string> Messages, Delivered;
    W.OnMessage = [&Messages](const std::string& M) { Messages.push_back(M); };
    int Polls = 0;
    W.OnProgress = [&Polls](int32_t, int32_t) { return ++Polls < 2; };
    archivetest::TTempFolder T("uncab_stop");
    W.ExtractAllMem(
        T.Path.string(), [&Delivered](TArcMemoryItem& Item, bool&) { Delivered.push_back(Item.ItemName); },
        nullptr,
        [](TArcDecideItem& Item) {
          Item.Decision = edToMemory;
          return true;
        });
    EXPECT_EQ(Polls, 2);
    EXPECT_EQ(Delivered, (std::vector<std::string>{"a.txt"}));
    EXPECT_TRUE(Messages.empty()) << Messages.front();
  }
}

TEST_F(UnCab, ANotificationHandlerMayRunAnotherCabinet) {
  TUnCab Outer;
  std::vector<size_t> InnerItems;
  Outer.OnBegin = [&](TZipCommon*, TArlBeginItem&) {
    TUnCab Inner;
    const TRunLog L = archivetest::ExtractAllToMemory(Inner, FixturePath("stored.cab"));
    InnerItems.push_back(L.Items.size());
  };
  const TRunLog Log = archivetest::ExtractAllToMemory(Outer, FixturePath("test_read_format_cab_3.cab"));
  ASSERT_EQ(Log.Items.size(), 4u);
  EXPECT_EQ(Log.Items[1].Data, Bytes(33000, 0));
  EXPECT_TRUE(Log.Errors.empty());
  EXPECT_EQ(InnerItems, (std::vector<size_t>(4, 3)));
}

TEST_F(UnCab, DamagedCabinetsNeitherCrashNorHang) {
  const std::vector<std::string> Names = {"stored.cab",
                                          "mszip.cab",
                                          "set1.cab",
                                          "test_read_format_cab_1.cab",
                                          "test_read_format_cab_lzx_e8.cab",
                                          "test_fuzz.cab",
                                          "test_read_format_cab_lzx_oob.cab",
                                          "test_read_format_cab_multi.p1.cab"};
  const auto Run = [](const std::string& Path) {
    TUnCab D;
    D.OnNextVolumeFile = [](TZipCommon*, TArlNextVolume& Request) { Request.Cancel = true; };
    return archivetest::ExtractAllToMemory(D, Path);
  };
  // Each damaged copy that is still a cabinet ("MSCF") reports the damage unless it changed nothing that is
  // read.
  std::map<std::string, TRunLog> Good;
  std::map<std::string, int> Copy;
  archivetest::ForEachDamagedArchive("cab", Names, [&](const std::string& Path, const std::string& Name) {
    if (!Good.count(Name)) Good[Name] = Run(std::string(SCRYLINE_TEST_DATA) + "/cab/fixtures/" + Name);
    if (!archivetest::KeepsSignature(Path, archivetest::Fixture("cab", Name), 4)) return;
    EXPECT_TRUE(archivetest::ReportedOrUnchanged(Run(Path), Good[Name]))
        << Name << ", damaged copy " << Copy[Name];
    ++Copy[Name];
  });
}

TEST(UnCabBinding, AMissingLibraryIsReportedAndRetriedAfterUnloading) {
  UnloadCabinetDll();
  EXPECT_FALSE(LoadCabinetDll("/nonexistent/cabinet.so"));
  EXPECT_FALSE(LoadCabinetDll(""));  // tried once: the binding is not tried again
  {
    TUnCab D;
    TRunLog Log = archivetest::ExtractAllToMemory(D, FixturePath("stored.cab"));
    ASSERT_EQ(Log.Errors.size(), 1u);
    EXPECT_EQ(Log.Errors[0].second, errCabinetDll);
    EXPECT_EQ(ArlErrorText(errCabinetDll), "Cabinet.dll not found");
    EXPECT_TRUE(Log.Items.empty());
  }
  // A library without the four entry points is not bound.
  UnloadCabinetDll();
  EXPECT_FALSE(LoadCabinetDll("libz.so.1"));
  UnloadCabinetDll();
  EXPECT_TRUE(LoadCabinetDll(""));
  EXPECT_NE(CabinetDllFileName().find("cabinet.so"), std::string::npos);
}

TEST(StreamCabinetFileHandler, RefusesForeignHandlesAndClosesWhatItOpened) {
  TStreamCabinetFileHandler H;
  int32_t Error = 0;
  uint8_t Buf[4];
  EXPECT_EQ(H.Read(12345, Buf, 4, Error), 0u);
  EXPECT_EQ(Error, -1);
  const intptr_t A = H.Open(FixturePath("stored.cab"), cofBinary, 0, Error);
  ASSERT_NE(A, -1);
  EXPECT_EQ(H.Read(A, Buf, 4, Error), 4u);
  EXPECT_EQ(Error, 0);
  EXPECT_EQ(std::string(Buf, Buf + 4), "MSCF");
  EXPECT_EQ(H.Seek(A, 2, soBeginning, Error), 2);
  EXPECT_EQ(H.Open(FixturePath("missing.cab"), cofBinary, 0, Error), -1);
  EXPECT_NE(Error, 0);
  H.Open(FixturePath("mszip.cab"), cofBinary, 0, Error);
  EXPECT_EQ(H.OpenCount(), 2u);  // the destructor closes both
}

}  // namespace
