// Archives cut short at every point of a sweep, for each in-process reader (ZIP read by its local headers
// once the central directory is cut away): the items before the cut still
// come out whole, and an archive that loses any item says so. No item may disappear without a report.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "archive/ArcLibIntf.h"
#include "archive/ace/arlUnAce2.h"
#include "archive/arc/arlUnArc.h"
#include "archive/arj/arlUnARJ.h"
#include "archive/arlRegister.h"
#include "archive/cab/arlUnCab.h"
#include "archive/lha/arlUnLha.h"
#include "archive/tar/arlUnTar.h"
#include "archive/zip/arlUnZip.h"
#include "archive/zoo/arlUnZoo.h"
#include "tests/archive/lzh/DecoderRun.h"

namespace {

using archivetest::Bytes;
using archivetest::TRunLog;

struct TCutCase {
  const char* Folder;
  const char* Fixture;
  std::function<std::unique_ptr<TUnBase>()> Make;
};

template <class T>
std::unique_ptr<TUnBase> Make() {
  return std::make_unique<T>();
}

// The items that came out and passed their check.
std::vector<const TRunLog::TItem*> Whole(const TRunLog& Log) {
  std::vector<const TRunLog::TItem*> Out;
  for (const auto& I : Log.Items)
    if (Log.Passed(I.Name)) Out.push_back(&I);
  return Out;
}

TRunLog RunCase(const TCutCase& C, const std::string& Path) {
  auto D = C.Make();
  return archivetest::ExtractAllToMemory(*D, Path);
}

void PrintTo(const TCutCase& C, std::ostream* Os) { *Os << C.Folder << "/" << C.Fixture; }

class Truncation : public ::testing::TestWithParam<TCutCase> {};

TEST_P(Truncation, EveryItemLostToACutIsReported) {
  const TCutCase& C = GetParam();
  const std::string Source = std::string(SCRYLINE_TEST_DATA) + "/" + C.Folder + "/fixtures/" + C.Fixture;
  const TRunLog Full = RunCase(C, Source);
  ASSERT_TRUE(Full.Errors.empty()) << C.Fixture;
  const auto All = Whole(Full);
  ASSERT_GE(All.size(), 2u) << C.Fixture;

  const Bytes Data = archivetest::Fixture(C.Folder, C.Fixture);
  archivetest::TTempFolder Temp(std::string("cut_") + C.Folder);
  const std::string Path = (Temp.Path / C.Fixture).string();
  const size_t Step = std::max<size_t>(1, Data.size() / 97);
  // The first bytes are the type detection's business: the archive is not opened at all.
  for (size_t Cut = 32; Cut < Data.size(); Cut += Step) {
    {
      std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
      Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Cut));
    }
    const TRunLog Log = RunCase(C, Path);
    const auto Got = Whole(Log);
    // What comes out whole is what the full archive holds under that name.
    for (const auto* I : Got) {
      const auto* F = Full.Find(I->Name);
      ASSERT_NE(F, nullptr) << C.Fixture << " cut at " << Cut << ": " << I->Name;
      EXPECT_EQ(I->Data, F->Data) << C.Fixture << " cut at " << Cut << ": " << I->Name;
    }
    // Each item of the full archive comes out whole, or is named by a report (an error, or an end that
    // fails its check, which the wrapper reports), or falls under a report about the archive itself.
    const bool ArchiveReported =
        std::any_of(Log.Errors.begin(), Log.Errors.end(), [&Path](const auto& E) { return E.first == Path; });
    for (const auto* I : All) {
      const bool Whole =
          std::any_of(Got.begin(), Got.end(), [I](const auto* G) { return G->Name == I->Name; });
      const bool Named = std::any_of(Log.Errors.begin(), Log.Errors.end(),
                                     [I](const auto& E) { return E.first == I->Name; }) ||
                         std::any_of(Log.Ends.begin(), Log.Ends.end(),
                                     [I](const auto& E) { return E.first == I->Name && !E.second; });
      EXPECT_TRUE(Whole || Named || ArchiveReported)
          << C.Fixture << " cut at " << Cut << ": " << I->Name << " lost without a report";
    }
    const bool Reported = !Log.Errors.empty() || std::any_of(Log.Ends.begin(), Log.Ends.end(),
                                                             [](const auto& E) { return !E.second; });
    if (Got.size() < All.size()) {
      EXPECT_TRUE(Reported) << C.Fixture << " cut at " << Cut << " gives " << Got.size() << " of "
                            << All.size() << " items and no report";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, Truncation,
    ::testing::Values(TCutCase{"tar", "basic.tar", Make<TUnTar>}, TCutCase{"zoo", "basic.zoo", Make<TUnZoo>},
                      TCutCase{"arc", "basic.arc", Make<TUnArc>}, TCutCase{"lha", "level0.lzh", Make<TUnLha>},
                      TCutCase{"lha", "level1.lzh", Make<TUnLha>},
                      TCutCase{"lha", "level2.lzh", Make<TUnLha>}, TCutCase{"arj", "basic.arj", Make<TUnArj>},
                      TCutCase{"cab", "mszip.cab", Make<TUnCab>},
                      TCutCase{"zip", "old_methods.zip", Make<TUnZip>},
                      TCutCase{"ace", "zdir.ace", Make<TUnAce>}),
    [](const ::testing::TestParamInfo<TCutCase>& Info) {
      std::string Name = Info.param.Fixture;
      for (char& Ch : Name)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
      return Name;
    });

// Every cut of a small archive, read through the wrapper as the search reads it: an item whose data lies
// wholly before the cut comes out whole and unnamed, every message says that the archive ends early
// (never that it is damaged), and an item that does not come out whole is named by one of them or falls
// under one about the archive.
struct TCutMessageCase {
  const char* Name;
  const char* Folder;
  const char* Fixture;
  // The items and the length of the archive at which each is wholly there.
  std::vector<std::pair<std::string, size_t>> Items;
  // Made from the fixture at test time (none: the fixture as it is); ItemShift is added to each length.
  std::function<Bytes(const Bytes&)> Make;
  size_t ItemShift = 0;
};

void PrintTo(const TCutMessageCase& C, std::ostream* Os) { *Os << C.Name; }

// Writes the first Length bytes of From to Path.
void WriteBytes(const std::string& Path, const Bytes& From, size_t Length) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(From.data()), static_cast<std::streamsize>(Length));
}

// Reads every item of the archive at Path into Items through the wrapper, as the search reads it;
// Messages gets its reports.
void ExtractThroughWrapper(const std::string& Path, const std::string& TempFolder,
                           std::map<std::string, std::string>& Items, std::vector<std::string>& Messages) {
  TBaseArcLibWrapper W;
  std::string Msg;
  if (!W.SetArcName(Path, Msg)) {
    Messages.push_back(Msg);
    return;
  }
  W.OnMessage = [&Messages](const std::string& M) { Messages.push_back(M); };
  W.ExtractAllMem(
      TempFolder,
      [&Items](TArcMemoryItem& I, bool&) {
        Items[I.ItemName] = std::string(static_cast<const char*>(I.Block.get()), static_cast<size_t>(I.Size));
      },
      nullptr,
      [](TArcDecideItem& I) {
        I.Decision = edToMemory;
        return true;
      });
}

// True when one of Messages is about Item (ends with its name in brackets).
bool NamedBy(const std::vector<std::string>& Messages, const std::string& Item) {
  return std::any_of(Messages.begin(), Messages.end(), [&Item](const std::string& M) {
    return M.size() > Item.size() + 2 &&
           M.compare(M.size() - Item.size() - 2, std::string::npos, "(" + Item + ")") == 0;
  });
}

// Gives the ARJ header at Pos (the main header or an entry's) an extended header of 8 bytes, with its
// CRC-32, in front of the size 0 that ends its extended headers: 14 more bytes.
Bytes WithArjExtHeader(const Bytes& In, size_t Pos) {
  const size_t Basic = In[Pos + 2] | (In[Pos + 3] << 8);
  const size_t End = Pos + 4 + Basic + 4;
  const Bytes Data = {'e', 'x', 't', 'r', 'a', ' ', '8', 'b'};
  const uint32_t Crc = static_cast<uint32_t>(::crc32(0, Data.data(), static_cast<uInt>(Data.size())));
  Bytes Ext = {static_cast<uint8_t>(Data.size()), 0};
  Ext.insert(Ext.end(), Data.begin(), Data.end());
  for (int I = 0; I < 4; ++I) Ext.push_back(static_cast<uint8_t>(Crc >> (8 * I)));
  Bytes Out = In;
  Out.insert(Out.begin() + static_cast<ptrdiff_t>(End), Ext.begin(), Ext.end());
  return Out;
}

class CutMessages : public ::testing::TestWithParam<TCutMessageCase> {};

TEST_P(CutMessages, EveryCutSaysTheArchiveIsCut) {
  const TCutMessageCase& C = GetParam();
  const Bytes Fixture = archivetest::Fixture(C.Folder, C.Fixture);
  const Bytes Data = C.Make ? C.Make(Fixture) : Fixture;
  archivetest::TTempFolder Temp(std::string("cutmsg_") + C.Name);
  const std::string Path = (Temp.Path / C.Fixture).string();
  const std::string CutText = ArlErrorText(errReadingFile);

  auto Run = [&Path, &Temp](size_t Length, const Bytes& From, std::map<std::string, std::string>& Items,
                            std::vector<std::string>& Messages) {
    WriteBytes(Path, From, Length);
    ExtractThroughWrapper(Path, Temp.Path.string(), Items, Messages);
  };

  std::map<std::string, std::string> Full;
  std::vector<std::string> FullMessages;
  Run(Data.size(), Data, Full, FullMessages);
  ASSERT_TRUE(FullMessages.empty()) << FullMessages.front();
  ASSERT_EQ(Full.size(), C.Items.size());

  for (size_t Cut = TRegisterArcLib::kMinFileSize; Cut < Data.size(); ++Cut) {
    std::map<std::string, std::string> Got;
    std::vector<std::string> Messages;
    Run(Cut, Data, Got, Messages);
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    auto Named = [&Messages](const std::string& Item) { return NamedBy(Messages, Item); };
    for (const auto& M : Messages) EXPECT_EQ(M.rfind(CutText, 0), 0u) << M;
    bool AllWhole = true;
    for (const auto& [Item, WholeAt] : C.Items) {
      const auto G = Got.find(Item);
      const bool Whole = G != Got.end() && G->second == Full[Item] && !Named(Item);
      AllWhole = AllWhole && Whole;
      EXPECT_TRUE(Whole || Cut < WholeAt + C.ItemShift) << Item << " lost before the cut";
      // What comes out of an item that the cut stopped is named as cut.
      EXPECT_TRUE(G == Got.end() || G->second == Full[Item] || Named(Item)) << Item;
    }
    EXPECT_TRUE(AllWhole || !Messages.empty()) << "items lost without a message";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, CutMessages,
    ::testing::Values(
        // Three items in one stored data block: a cut anywhere in the block stops all three.
        TCutMessageCase{"cab_stored",
                        "cab",
                        "shared_block.cab",
                        {{"a.txt", 172}, {"b.txt", 172}, {"c.txt", 172}},
                        nullptr},
        TCutMessageCase{"cab_mszip",
                        "cab",
                        "shared_block_mszip.cab",
                        {{"a.txt", 172}, {"b.txt", 172}, {"c.txt", 172}},
                        nullptr},
        TCutMessageCase{
            "arj", "arj", "three_m1.arj", {{"a.txt", 136}, {"b.txt", 219}, {"c.txt", 301}}, nullptr},
        // The same with extended headers after the main header and after a.txt's header.
        TCutMessageCase{"arj_ext",
                        "arj",
                        "three_m1.arj",
                        {{"a.txt", 136}, {"b.txt", 219}, {"c.txt", 301}},
                        [](const Bytes& In) { return WithArjExtHeader(WithArjExtHeader(In, 58), 0); },
                        28},
        // The same files with headers of levels 0, 1 (extended headers after each) and 2 (extended
        // headers inside, with a CRC): a.txt, a folder entry, sub/b.bin and c.txt.
        TCutMessageCase{
            "lha_level0", "lha", "level0.lzh", {{"a.txt", 67}, {"sub/b.bin", 926}, {"c.txt", 966}}, nullptr},
        TCutMessageCase{
            "lha_level1", "lha", "level1.lzh", {{"a.txt", 75}, {"sub/b.bin", 956}, {"c.txt", 1004}}, nullptr},
        TCutMessageCase{"lha_level2",
                        "lha",
                        "level2.lzh",
                        {{"a.txt", 77}, {"sub/b.bin", 962}, {"c.txt", 1012}},
                        nullptr}),
    [](const ::testing::TestParamInfo<TCutMessageCase>& Info) { return std::string(Info.param.Name); });

// Where each entry's data lies in a ZIP, by its local headers from the start of the file (sizes in the
// headers themselves).
struct TZipDataSpan {
  std::string Name;
  size_t Start;
  size_t End;
};
std::vector<TZipDataSpan> ZipDataSpans(const Bytes& Zip) {
  auto Le = [&Zip](size_t At, int Count) {
    size_t V = 0;
    for (int I = Count - 1; I >= 0; --I) V = V << 8 | Zip[At + static_cast<size_t>(I)];
    return V;
  };
  std::vector<TZipDataSpan> Spans;
  for (size_t Pos = 0; Pos + 30 <= Zip.size() && Le(Pos, 4) == 0x04034B50;) {
    const size_t NameLength = Le(Pos + 26, 2);
    const size_t Start = Pos + 30 + NameLength + Le(Pos + 28, 2);
    const std::string Name(Zip.begin() + static_cast<ptrdiff_t>(Pos + 30),
                           Zip.begin() + static_cast<ptrdiff_t>(Pos + 30 + NameLength));
    Spans.push_back({Name, Start, Start + Le(Pos + 18, 4)});
    Pos = Spans.back().End;
  }
  return Spans;
}

// Every cut of a small ZIP, stored and deflated, read through the wrapper: an entry whose data lies
// wholly before the cut comes out whole and unnamed; the entry whose data the cut falls in is named as
// cut ("File fails CRC check" had been its report), unless what is left of it still decodes whole (the
// last bits of deflated data); no message says that a CRC failed. An entry whose data is all there but
// holds a changed byte is still named as damaged (stored data: by its CRC), in a file cut further on.
TEST(ZipCut, TheEntryACutFallsInIsNamedAsCut) {
  const std::string CutText = ArlErrorText(errReadingFile);
  const std::string CrcText = ArlErrorText(errCrcFailed);
  for (const auto& [Fixture, Stored] : {std::pair<const char*, bool>{"writers/py_stored.zip", true},
                                        std::pair<const char*, bool>{"writers/py_deflated.zip", false}}) {
    SCOPED_TRACE(Fixture);
    const Bytes Data = archivetest::Fixture("zip", Fixture);
    const std::vector<TZipDataSpan> Spans = ZipDataSpans(Data);
    ASSERT_EQ(Spans.size(), 2u);
    archivetest::TTempFolder Temp("cut_zip");
    const std::string Path = (Temp.Path / "cut.zip").string();
    std::map<std::string, std::string> Full;
    std::vector<std::string> FullMessages;
    WriteBytes(Path, Data, Data.size());
    ExtractThroughWrapper(Path, Temp.Path.string(), Full, FullMessages);
    ASSERT_TRUE(FullMessages.empty()) << FullMessages.front();
    ASSERT_EQ(Full.size(), Spans.size());

    // Every cut at and around each entry's ends, and a dense sample of the rest.
    std::set<size_t> Cuts;
    for (size_t Cut = TRegisterArcLib::kMinFileSize; Cut < Data.size(); Cut += 1 + Data.size() / 500)
      Cuts.insert(Cut);
    for (const TZipDataSpan& S : Spans)
      for (const size_t At : {S.Start, S.End})
        for (size_t Cut = At - 2; Cut <= At + 2; ++Cut)
          if (Cut >= TRegisterArcLib::kMinFileSize && Cut < Data.size()) Cuts.insert(Cut);
    for (const size_t Cut : Cuts) {
      SCOPED_TRACE("cut at " + std::to_string(Cut));
      std::map<std::string, std::string> Got;
      std::vector<std::string> Messages;
      WriteBytes(Path, Data, Cut);
      ExtractThroughWrapper(Path, Temp.Path.string(), Got, Messages);
      for (const auto& M : Messages) EXPECT_EQ(M.find(CrcText), std::string::npos) << M;
      for (const TZipDataSpan& S : Spans) {
        const bool Whole = Got.count(S.Name) && Got[S.Name] == Full[S.Name] && !NamedBy(Messages, S.Name);
        const bool NamedAsCut =
            std::find(Messages.begin(), Messages.end(), CutText + " (" + S.Name + ")") != Messages.end();
        if (Cut >= S.End) {
          EXPECT_TRUE(Whole) << S.Name;
        } else if (Cut >= S.Start) {
          EXPECT_TRUE(NamedAsCut || (Whole && !Stored)) << S.Name;
        }
      }
    }

    // A changed byte in the middle of each entry's data, the file cut inside the entry after it (the
    // last one: inside the central directory).
    for (size_t I = 0; I < Spans.size(); ++I) {
      const TZipDataSpan& S = Spans[I];
      SCOPED_TRACE(S.Name + " damaged");
      Bytes Damaged = Data;
      Damaged[(S.Start + S.End) / 2] ^= 0x55;
      const size_t Cut = I + 1 < Spans.size() ? (Spans[I + 1].Start + Spans[I + 1].End) / 2 : S.End + 10;
      std::map<std::string, std::string> Got;
      std::vector<std::string> Messages;
      WriteBytes(Path, Damaged, Cut);
      ExtractThroughWrapper(Path, Temp.Path.string(), Got, Messages);
      EXPECT_TRUE(NamedBy(Messages, S.Name));
      EXPECT_EQ(std::find(Messages.begin(), Messages.end(), CutText + " (" + S.Name + ")"), Messages.end());
      if (Stored) {
        EXPECT_NE(std::find(Messages.begin(), Messages.end(), CrcText + " (" + S.Name + ")"), Messages.end());
      }
    }
  }
}

// A set of three small cabinets (one stored folder of 64-byte blocks running from small1.cab through
// small3.cab: a.txt lies in small1.cab, b.txt runs on into small2.cab's first data block, which ends at
// 162, c.txt on through small3.cab) with small2.cab cut at every length, from an empty file on: a.txt always
// comes out whole and unnamed, and b.txt too when the cut comes after its data; c.txt, and b.txt before
// that, are named by a message. Every message says the data ends early.
TEST(CabinetSetCut, EveryFileThatNeedsTheCutCabinetIsNamedAsCut) {
  ASSERT_TRUE(LoadCabinetDll("")) << "cabinet.so beside the test program";
  archivetest::TTempFolder Temp("cutmsg_cab_set");
  for (const char* Name : {"small1.cab", "small3.cab"}) {
    const Bytes Copy = archivetest::Fixture("cab", Name);
    WriteBytes((Temp.Path / Name).string(), Copy, Copy.size());
  }
  const Bytes Second = archivetest::Fixture("cab", "small2.cab");
  const std::string First = (Temp.Path / "small1.cab").string();
  const std::string SecondPath = (Temp.Path / "small2.cab").string();
  const std::string CutText = ArlErrorText(errReadingFile);

  std::map<std::string, std::string> Full;
  std::vector<std::string> FullMessages;
  WriteBytes(SecondPath, Second, Second.size());
  ExtractThroughWrapper(First, Temp.Path.string(), Full, FullMessages);
  ASSERT_TRUE(FullMessages.empty()) << FullMessages.front();
  ASSERT_EQ(Full.size(), 3u);

  const std::vector<std::pair<std::string, size_t>> Needs = {{"b.txt", 162}, {"c.txt", Second.size()}};
  for (size_t Cut = 0; Cut < Second.size(); ++Cut) {
    SCOPED_TRACE("small2.cab cut at " + std::to_string(Cut));
    WriteBytes(SecondPath, Second, Cut);
    std::map<std::string, std::string> Got;
    std::vector<std::string> Messages;
    ExtractThroughWrapper(First, Temp.Path.string(), Got, Messages);
    for (const auto& M : Messages) EXPECT_EQ(M.rfind(CutText, 0), 0u) << M;
    EXPECT_EQ(Got["a.txt"], Full["a.txt"]);
    EXPECT_FALSE(NamedBy(Messages, "a.txt"));
    for (const auto& [Item, WholeAt] : Needs) {
      const auto G = Got.find(Item);
      const bool Whole = G != Got.end() && G->second == Full[Item] && !NamedBy(Messages, Item);
      EXPECT_EQ(Whole, Cut >= WholeAt) << Item;
      EXPECT_TRUE(Whole || NamedBy(Messages, Item)) << Item << " lost without a message";
    }
  }
}

// A TAR cut inside the header of its third entry: the first two entries come out, and the cut is
// reported with the offset from which nothing could be read.
TEST(TruncatedTar, CutInsideAHeaderNamesTheOffset) {
  const Bytes Data = archivetest::Fixture("tar", "basic.tar");
  archivetest::TTempFolder Temp("cut_tar_header");
  const std::string Path = (Temp.Path / "cut.tar").string();
  // basic.tar: folder at 0, empty.txt at 512, b513.bin at 1024 (two data blocks), a.txt at 2560.
  {
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char*>(Data.data()), 2560 + 300);
  }
  std::vector<std::tuple<std::string, int32_t, std::string>> Reports;
  TUnTar D;
  D.OnError = [&Reports](TZipCommon*, const TArlErrorReport& Error) {
    Reports.emplace_back(Error.FileName, Error.ErrorCode, Error.ExtraInfo1);
  };
  D.SetArchiveFile(Path);
  D.FileSpec = {"*.*"};
  TDecompMemoryStream Out;
  EXPECT_EQ(D.ExtractToMemoryStream(&Out), 2);
  ASSERT_EQ(Out.Records.size(), 2u);
  EXPECT_EQ(Out.Records[0].Name, "dir/empty.txt");
  EXPECT_EQ(Out.Records[1].Name, "dir/b513.bin");
  EXPECT_EQ(Out.Records[1].Size, 513u);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(std::get<0>(Reports[0]), Path);
  EXPECT_EQ(std::get<1>(Reports[0]), errReadingFile);
  EXPECT_EQ(std::get<2>(Reports[0]), "entries from offset 2560 on");
}

}  // namespace
