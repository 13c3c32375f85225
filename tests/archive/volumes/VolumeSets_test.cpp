// Volume sets of the formats that span volumes (ACE, ARJ) read through the archive library's wrapper:
// sets whose names carry further dots or upper-case extensions are read whole, a missing volume is named
// with every item lost with it while the volumes that are there are still read, and an ACE archive cut
// short says so and names what it loses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/ArcLibIntf.h"
#include "archive/ArcScan.h"
#include "archive/ace/arlUnAce2.h"
#include "core/FileLayer.h"
#include "platform/qvnls/Qvnls.h"
#include "tests/TestFiles.h"
#include "tests/archive/lzh/DecoderRun.h"

namespace {

namespace fs = std::filesystem;

fs::path Fixture(const std::string& Folder, const std::string& Name) {
  return fs::path(SCRYLINE_TEST_DATA) / Folder / "fixtures" / Name;
}

// What one extract-all pass of the wrapper gave: the items that came out and the messages.
struct TPass {
  std::map<std::string, std::string> Items;
  std::vector<std::string> Messages;
  bool Has(const std::string& Message) const {
    return std::find(Messages.begin(), Messages.end(), Message) != Messages.end();
  }
  std::string AllMessages() const {
    std::string All;
    for (const auto& M : Messages) All += M + "\n";
    return All;
  }
};

TPass ReadAll(const fs::path& Archive, const std::string& Password = std::string()) {
  TPass Pass;
  TBaseArcLibWrapper W;
  std::string Msg;
  EXPECT_TRUE(W.SetArcName(Archive.string(), Msg)) << Msg;
  W.OnMessage = [&Pass](const std::string& M) { Pass.Messages.push_back(M); };
  W.OnPassword = [&Password](const std::string&, const std::string&, std::string& Given) {
    Given = Password;
    return !Password.empty();
  };
  W.ExtractAllMem((Archive.parent_path() / "out").string(),
                  [&Pass](TArcMemoryItem& Item, bool&) {
                    Pass.Items[Item.ItemName] =
                        std::string(static_cast<const char*>(Item.Block.get()), Item.Size);
                  },
                  nullptr,
                  [](TArcDecideItem& Item) {
                    Item.Decision = edToMemory;
                    return true;
                  });
  return Pass;
}

class VolumeSets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvnls::SetSystemCodePages(1252, 850));
    UnloadUnAceDll();
    ASSERT_TRUE(LoadUnAceDll("")) << "UnAceV2.so beside the test program";
  }
  void TearDown() override {
    UnloadUnAceDll();
    qvnls::ResetSystemCodePages();
  }
  // Copies the volumes (Folder/fixtures/<From><ext>) as <To><ext>, the extensions given in the copies'
  // case; answers the first copy.
  fs::path CopySet(const std::string& Folder, const std::string& From, const std::vector<std::string>& Exts,
                   const std::string& To, const std::vector<std::string>& ToExts) {
    for (size_t I = 0; I < Exts.size(); ++I)
      if (!ToExts[I].empty()) fs::copy_file(Fixture(Folder, From + Exts[I]), Temp_.Path / (To + ToExts[I]));
    return Temp_.Path / (To + ToExts[0]);
  }
  archivetest::TTempFolder Temp_{"volume_sets"};
};

const std::vector<std::string> kAceExts = {".ace", ".c00", ".c01"};
const std::vector<std::string> kArjExts = {".arj", ".a01", ".a02"};

// Every item of the set read whole, without a message: the reference for the renamed copies.
TEST_F(VolumeSets, NamesWithMoreDotsOrUpperCaseExtensionsAreReadWhole) {
  const TPass AceWhole = ReadAll(Fixture("ace", "multivolume.ace"));
  const TPass ArjWhole = ReadAll(Fixture("volumes", "my.set.arj"));
  ASSERT_EQ(AceWhole.Items.size(), 77u) << AceWhole.AllMessages();
  ASSERT_EQ(ArjWhole.Items.size(), 6u) << ArjWhole.AllMessages();
  ASSERT_TRUE(AceWhole.Messages.empty()) << AceWhole.AllMessages();
  ASSERT_TRUE(ArjWhole.Messages.empty()) << ArjWhole.AllMessages();
  struct TCase {
    bool Ace;
    const char* Name;
    std::vector<std::string> Exts;
  };
  const TCase Cases[] = {
      {true, "multi.vol", {".ace", ".c00", ".c01"}},     {true, "MULTI.VOL", {".ACE", ".C00", ".C01"}},
      {true, "backup.2024.x", {".ace", ".c00", ".c01"}}, {true, "set", {".ACE", ".C00", ".C01"}},
      {false, "backup.2024", {".arj", ".a01", ".a02"}},  {false, "A", {".ARJ", ".A01", ".A02"}},
      {false, "a.b", {".ARJ", ".A01", ".A02"}},          {false, "plain", {".arj", ".a01", ".a02"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + C.Exts[0]);
    const fs::path First = C.Ace ? CopySet("ace", "multivolume", kAceExts, C.Name, C.Exts)
                                 : CopySet("volumes", "my.set", kArjExts, C.Name, C.Exts);
    const TPass Pass = ReadAll(First);
    const TPass& Whole = C.Ace ? AceWhole : ArjWhole;
    EXPECT_EQ(Pass.Items, Whole.Items);
    EXPECT_TRUE(Pass.Messages.empty()) << Pass.AllMessages();
    for (const auto& E : C.Exts) fs::remove(Temp_.Path / (C.Name + E));
  }
}

// A missing volume is named, each item that went on in it is named as lost, and the items that begin in
// the volumes after it are read.
TEST_F(VolumeSets, AMissingVolumeIsNamedWithTheItemsLostAndTheRestIsRead) {
  const TPass ArjWhole = ReadAll(Fixture("volumes", "my.set.arj"));
  struct TCase {
    std::vector<std::string> Exts;  // "" for a volume left out
    std::vector<std::string> Read;
    std::vector<std::string> Messages;
  };
  const TCase Cases[] = {
      {{".arj", "", ".a02"},
       {"one.txt", "two.txt", "six.txt"},
       {"Volume \"my.set.a01\" not found", "three.txt: lost with the missing volume \"my.set.a01\"",
        "five.txt: lost with a missing volume"}},
      {{".arj", ".a01", ""},
       {"one.txt", "two.txt", "three.txt", "four.txt"},
       {"Volume \"my.set.a02\" not found", "five.txt: lost with the missing volume \"my.set.a02\""}},
  };
  for (const TCase& C : Cases) {
    const fs::path First = CopySet("volumes", "my.set", kArjExts, "my.set", C.Exts);
    SCOPED_TRACE(C.Exts[1] + C.Exts[2]);
    const TPass Pass = ReadAll(First);
    std::vector<std::string> Names;
    for (const auto& [Name, Data] : Pass.Items) {
      Names.push_back(Name);
      EXPECT_EQ(Data, ArjWhole.Items.at(Name)) << Name;
    }
    std::vector<std::string> Want = C.Read;
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(Names, Want);
    EXPECT_EQ(Pass.Messages, C.Messages);
    for (const auto& E : kArjExts) fs::remove(Temp_.Path / ("my.set" + E));
  }

  // An item that runs from the first volume through the missing one into the third is named once, with
  // the volume it was lost with, not again where its last part is met.
  const TPass SpanWhole = ReadAll(Fixture("volumes", "span.arj"));
  ASSERT_EQ(SpanWhole.Items.size(), 3u) << SpanWhole.AllMessages();
  const TPass Span = ReadAll(CopySet("volumes", "span", kArjExts, "span", {".arj", "", ".a02"}));
  EXPECT_EQ(Span.Messages, (std::vector<std::string>{"Volume \"span.a01\" not found",
                                                     "long.txt: lost with the missing volume \"span.a01\""}));
  EXPECT_EQ(Span.Items.size(), 2u);
  for (const char* Kept : {"head.txt", "tail.txt"})
    EXPECT_EQ(Span.Items.count(Kept) ? Span.Items.at(Kept) : "", SpanWhole.Items.at(Kept)) << Kept;

  // ACE: the middle volume of the three missing. The item that went on in it is lost by name; the set
  // is solid, so every item of the last volume, whose data refers to the missing one, is named as lost.
  const fs::path First = CopySet("ace", "multivolume", kAceExts, "multivolume", {".ace", "", ".c01"});
  const TPass Pass = ReadAll(First);
  EXPECT_TRUE(Pass.Has("Volume \"multivolume.c00\" not found")) << Pass.AllMessages();
  EXPECT_TRUE(Pass.Has("aclocal/libtool.m4: lost with the missing volume \"multivolume.c00\""))
      << Pass.AllMessages();
  EXPECT_EQ(Pass.Items.count("aclocal/lcmessage.m4"), 1u);
  for (const char* Later : {"aclocal/ltversion.m4", "aclocal/yad.m4"})
    EXPECT_TRUE(Pass.Has(std::string(Later) + ": lost with the data before it in the solid archive"))
        << Later;
  EXPECT_EQ(Pass.Messages.size(), 2u + 25u) << Pass.AllMessages();  // 25 items begin in .c01
}

// A later volume read on its own finds the set's first volume missing by name, in the case of its own
// extension; a volume with an earlier one beside it is read with that one.
TEST_F(VolumeSets, ALaterVolumeKnowsWhetherAnEarlierOneIsThere) {
  struct TCase {
    std::vector<std::string> Present;
    const char* Later;
    TArchiveKind Kind;
    bool Earlier;
    const char* First;
  };
  const TCase Cases[] = {
      {{"s.c01"}, "s.c01", akAce, false, "s.ace"},
      {{"S.C01"}, "S.C01", akAce, false, "S.ACE"},
      {{"s.c00", "s.c01"}, "s.c01", akAce, true, ""},
      {{"S.ACE", "s.c01"}, "s.c01", akAce, true, ""},
      {{"s.exe", "s.c00"}, "s.c00", akAce, true, ""},
      {{"my.set.a02", "other.a01"}, "my.set.a02", akArj, false, "my.set.arj"},
      {{"my.set.a01", "my.set.a02"}, "my.set.a02", akArj, true, ""},
      {{"b.r00", "b.r01"}, "b.r01", akRar, true, ""},
      {{"b.r01"}, "b.r01", akRar, false, "b.rar"},
      {{"b.s00", "b.r99"}, "b.s00", akRar, true, ""},
      {{"v.part02.rar", "v.part03.rar"}, "v.part03.rar", akRar, true, ""},
      {{"v.part02.rar"}, "v.part02.rar", akRar, false, "v.part01.rar"},
      {{"v.part2.rar"}, "v.part2.rar", akRar, false, "v.part1.rar"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Later);
    const fs::path Dir = Temp_.Path / "later";
    fs::create_directories(Dir);
    for (const auto& P : C.Present) std::ofstream(Dir / P) << "x";
    std::string FirstName;
    EXPECT_EQ(EarlierVolumeExists((Dir / C.Later).string(), C.Kind, FirstName), C.Earlier);
    if (!C.Earlier) {
      EXPECT_EQ(fs::path(FirstName).filename().string(), C.First);
    }
    fs::remove_all(Dir);
  }
}

// ACE cut inside an item: the item is named as cut short, the archive as ending early from the cut on,
// and no check failure is reported on top.
TEST_F(VolumeSets, AnAceArchiveCutShortSaysSoAndNamesWhatItLoses) {
  const std::string Data = ReadFileBytes(Fixture("ace", "zdir.ace"));
  const fs::path Cut = Temp_.Path / "cut.ace";
  std::ofstream(Cut, std::ios::binary) << Data.substr(0, 9000);
  const TPass Pass = ReadAll(Cut);
  EXPECT_GE(Pass.Items.size(), 7u);
  ASSERT_EQ(Pass.Messages.size(), 2u) << Pass.AllMessages();
  EXPECT_EQ(Pass.Messages[0].rfind("Error reading file or unexpected end of file (", 0), 0u)
      << Pass.Messages[0];
  EXPECT_EQ(Pass.Messages[1], "Error reading file or unexpected end of file (entries from offset 9000 on)");
  EXPECT_EQ(Pass.AllMessages().find("CRC"), std::string::npos) << Pass.AllMessages();

  // A volume of a set cut short: the same reports, with the volume named; the next volume is read.
  const fs::path First = CopySet("ace", "multivolume", kAceExts, "multivolume", kAceExts);
  const std::string Middle = ReadFileBytes(Fixture("ace", "multivolume.c00"));
  std::ofstream(Temp_.Path / "multivolume.c00", std::ios::binary | std::ios::trunc)
      << Middle.substr(0, 40000);
  const TPass Set = ReadAll(First);
  EXPECT_TRUE(
      Set.Has("Error reading file or unexpected end of file (multivolume.c00: entries from offset 40000 on)"))
      << Set.AllMessages();
  EXPECT_TRUE(Set.Has("Error reading file or unexpected end of file (aclocal/libcurl.m4)"))
      << Set.AllMessages();
  EXPECT_EQ(Set.Items.count("aclocal/lib-link.m4"), 1u);
  // The next volume is read: the set is solid, so each item that begins there is named as lost.
  for (const char* Later : {"aclocal/ltversion.m4", "aclocal/yad.m4"})
    EXPECT_TRUE(Set.Has(std::string(Later) + ": lost with the data before it in the solid archive")) << Later;
}

// A wrong password is said to be one; an encrypted item without a password is reported once.
TEST_F(VolumeSets, AceEncryptedItemsAreReportedOnceAndForWhatWentWrong) {
  const TPass Wrong = ReadAll(Fixture("ace", "passwd2.ace"), "4321");
  EXPECT_EQ(Wrong.Messages, std::vector<std::string>{"Invalid password (passwd2.m4)"});
  const TPass None = ReadAll(Fixture("ace", "passwd2.ace"));
  EXPECT_EQ(None.Messages.size(), 1u) << None.AllMessages();
  const TPass Right = ReadAll(Fixture("ace", "passwd2.ace"), "1234");
  EXPECT_TRUE(Right.Messages.empty()) << Right.AllMessages();
  EXPECT_EQ(Right.Items.size(), 1u);
}

}  // namespace

namespace {

// --- Numbered split ZIP sets ------------------------------------------------------------------------------

const std::vector<std::string> kZipExts = {".zip", ".z01", ".z02", ".z03"};

// The items of the split set (make_zip_split.py) with their sizes; each holds "needle<name less its
// extension>" once.
const std::map<std::string, size_t> kSplitItems = {{"alpha.bin", 65399},
                                                   {"beta.txt", 70000},
                                                   {"gamma.bin", 59999},
                                                   {"delta.txt", 100000},
                                                   {"omega.txt", 2999}};

void ExpectWholeItems(const TPass& Pass, const std::vector<std::string>& Names) {
  std::vector<std::string> Got;
  for (const auto& [Name, Data] : Pass.Items) {
    Got.push_back(Name);
    ASSERT_TRUE(kSplitItems.count(Name)) << Name;
    EXPECT_EQ(Data.size(), kSplitItems.at(Name)) << Name;
    const std::string Needle = "needle" + Name.substr(0, Name.find('.'));
    EXPECT_NE(Data.find(Needle), std::string::npos) << Name;
  }
  std::vector<std::string> Want = Names;
  std::sort(Want.begin(), Want.end());
  EXPECT_EQ(Got, Want) << Pass.AllMessages();
}

// The set read from its last volume gives every item whole, stored and deflated, across every volume
// boundary: an item whose local header ends its volume and whose data begins the next, a stored one whose
// needle lies across a boundary, a deflated one that runs into the last volume. Renamed copies (further
// dots, upper case) read the same.
TEST_F(VolumeSets, ASplitZipSetIsReadWholeFromItsLastVolume) {
  const std::vector<std::string> All = {"alpha.bin", "beta.txt", "gamma.bin", "delta.txt", "omega.txt"};
  const TPass Whole = ReadAll(Fixture("volumes", "split.zip"));
  EXPECT_TRUE(Whole.Messages.empty()) << Whole.AllMessages();
  ExpectWholeItems(Whole, All);
  // One item alone, as the preview and the search within results take it.
  {
    TBaseArcLibWrapper W;
    std::string Msg;
    ASSERT_TRUE(W.SetArcName(Fixture("volumes", "split.zip").string(), Msg)) << Msg;
    const TArcBlockPtr Block = W.ExtractToMemory("delta.txt", 100000);
    ASSERT_TRUE(Block);
    EXPECT_EQ(std::string(static_cast<const char*>(Block.get()), 100000), Whole.Items.at("delta.txt"));
  }
  struct TCase {
    const char* Name;
    std::vector<std::string> Exts;
  };
  const TCase Cases[] = {
      {"backup.2026", {".zip", ".z01", ".z02", ".z03"}},
      {"SPLIT", {".ZIP", ".Z01", ".Z02", ".Z03"}},
      {"mixed", {".zip", ".Z01", ".z02", ".Z03"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + C.Exts[0]);
    const TPass Pass = ReadAll(CopySet("volumes", "split", kZipExts, C.Name, C.Exts));
    EXPECT_EQ(Pass.Items, Whole.Items);
    EXPECT_TRUE(Pass.Messages.empty()) << Pass.AllMessages();
    for (const auto& E : C.Exts) fs::remove(Temp_.Path / (C.Name + E));
  }
}

// A split set that fits one volume starts with the spanning mark and is read as the one file it is.
TEST_F(VolumeSets, ASplitZipSetOfOneVolumeIsReadAsOneFile) {
  const fs::path One = Fixture("volumes", "split1.zip");
  TArchiveKind Kind = akNone;
  EXPECT_EQ(CheckArchiveFile(Utf8ToUtf16(One.string()), Kind), acArchive);
  EXPECT_EQ(Kind, akZip);
  const TPass Pass = ReadAll(One);
  EXPECT_TRUE(Pass.Messages.empty()) << Pass.AllMessages();
  ASSERT_EQ(Pass.Items.size(), 1u);
  EXPECT_EQ(Pass.Items.at("one.txt"), "one volume of a split set: needleone\n");
}

// A missing volume is named once, each item that begins in it or runs into it is named as lost with it,
// and every other item is read whole.
TEST_F(VolumeSets, AMissingSplitZipVolumeIsNamedWithTheItemsItTakes) {
  struct TCase {
    std::vector<std::string> Exts;  // "" for a volume left out
    std::vector<std::string> Read;
    std::vector<std::string> Messages;
  };
  const TCase Cases[] = {
      // The first volume: the item whose data begins the second lost its local header with it.
      {{".zip", "", ".z02", ".z03"},
       {"gamma.bin", "delta.txt", "omega.txt"},
       {"Volume \"split.z01\" not found", "alpha.bin: lost with the missing volume \"split.z01\"",
        "beta.txt: lost with the missing volume \"split.z01\""}},
      // A middle volume: the item whose data is in it, and the one that begins in it.
      {{".zip", ".z01", "", ".z03"},
       {"alpha.bin", "delta.txt", "omega.txt"},
       {"Volume \"split.z02\" not found", "beta.txt: lost with the missing volume \"split.z02\"",
        "gamma.bin: lost with the missing volume \"split.z02\""}},
      // The item that runs into the missing volume, and the one that begins in it.
      {{".zip", ".z01", ".z02", ""},
       {"alpha.bin", "beta.txt", "omega.txt"},
       {"Volume \"split.z03\" not found", "gamma.bin: lost with the missing volume \"split.z03\"",
        "delta.txt: lost with the missing volume \"split.z03\""}},
      {{".zip", "", "", ".z03"},
       {"delta.txt", "omega.txt"},
       {"Volume \"split.z01\" not found", "Volume \"split.z02\" not found",
        "alpha.bin: lost with the missing volume \"split.z01\"",
        "beta.txt: lost with the missing volume \"split.z01\"",
        "gamma.bin: lost with the missing volume \"split.z02\""}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Messages[0]);
    const TPass Pass = ReadAll(CopySet("volumes", "split", kZipExts, "split", C.Exts));
    ExpectWholeItems(Pass, C.Read);
    EXPECT_EQ(Pass.Messages, C.Messages);
    for (const auto& E : kZipExts) fs::remove(Temp_.Path / ("split" + E));
  }
}

// A volume cut short is named; the items it held past the cut, and the one that ran from it into the
// next volume, are named as lost with it, and the items in the other volumes are read.
TEST_F(VolumeSets, ASplitZipVolumeCutShortLosesOnlyWhatItHeld) {
  struct TCase {
    const char* Volume;
    size_t Keep;
    std::vector<std::string> Read;
    std::vector<std::string> Lost;
  };
  const TCase Cases[] = {
      {".z01", 40000, {"gamma.bin", "delta.txt", "omega.txt"}, {"alpha.bin", "beta.txt"}},
      {".z02", 50000, {"alpha.bin", "beta.txt", "delta.txt", "omega.txt"}, {"gamma.bin"}},
      {".z03", 10000, {"alpha.bin", "beta.txt", "omega.txt"}, {"gamma.bin", "delta.txt"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Volume);
    const fs::path Last = CopySet("volumes", "split", kZipExts, "split", kZipExts);
    const std::string Data = ReadFileBytes(Fixture("volumes", std::string("split") + C.Volume));
    std::ofstream(Temp_.Path / (std::string("split") + C.Volume), std::ios::binary | std::ios::trunc)
        << Data.substr(0, C.Keep);
    const TPass Pass = ReadAll(Last);
    ExpectWholeItems(Pass, C.Read);
    std::vector<std::string> Want = {"Error reading file or unexpected end of file (volume \"split" +
                                     std::string(C.Volume) + "\" is cut short)"};
    for (const auto& L : C.Lost)
      Want.push_back(L + ": lost with the volume \"split" + C.Volume + "\", which is cut short");
    std::sort(Want.begin() + 1, Want.end());
    std::vector<std::string> Got = Pass.Messages;
    if (!Got.empty()) std::sort(Got.begin() + 1, Got.end());
    EXPECT_EQ(Got, Want);
    for (const auto& E : kZipExts) fs::remove(Temp_.Path / ("split" + E));
  }
}

// One damaged byte in a sound set costs only what it damages: volume numbers in the end record that
// disagree are settled by the volumes beside the set (so no volume is read as another, no volume the set
// never had is asked for, and the numbered volumes are not read a second time as a set of their own), and a
// damaged header right after an item that ran across volumes of the full split size does not make an earlier
// volume "cut short".
TEST_F(VolumeSets, OneDamagedByteOfASplitZipSetCostsOnlyWhatItDamages) {
  struct TCase {
    const char* What;
    const char* Volume;
    std::string Find;  // the damaged byte: Skip bytes after the last occurrence of Find in Volume
    int Skip;
    uint8_t Flip;
    std::vector<std::string> Read;
    std::string Message;  // the one message expected, or a part of it
  };
  const std::string End("PK\x05\x06", 4), Local("PK\x03\x04", 4);
  const std::vector<std::string> All = {"alpha.bin", "beta.txt", "gamma.bin", "delta.txt", "omega.txt"};
  const TCase Cases[] = {
      {"the end record's own volume number one lower", ".zip", End, 4, 0x01, All,
       "the end record gives volume 3 for itself and 4 for the central directory before it; read as volume "
       "4"},
      {"the end record's own volume number 0, as if it were no set", ".zip", End, 4, 0x03, All,
       "the end record gives volume 1 for itself and 4 for the central directory before it; read as volume "
       "4"},
      {"the end record's own volume number one higher", ".zip", End, 4, 0x07, All,
       "the end record gives volume 5 for itself and 4 for the central directory before it; read as volume "
       "4"},
      {"the end record's own volume number far off", ".zip", End, 5, 0x80, All,
       "the end record gives volume 32772 for itself and 4 for the central directory before it; read as "
       "volume 4"},
      {"the end record's directory volume number far off", ".zip", End, 7, 0x80, All,
       "the end record gives volume 4 for itself and 32772 for the central directory before it; read as "
       "volume 4"},
      {"the signature of the local header after gamma.bin, which ran from split.z02",
       ".z03",
       Local,
       0,
       0x01,
       {"alpha.bin", "beta.txt", "gamma.bin", "omega.txt"},
       "delta.txt"},
      // The central record's compressed size, 26 bytes before its name, made to run past the set's end.
      {"gamma.bin's central compressed size", ".zip", "gamma.bin", -26 + 3, 0x40, All, "gamma.bin"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const fs::path Last = CopySet("volumes", "split", kZipExts, "split", kZipExts);
    std::string Data = ReadFileBytes(Fixture("volumes", std::string("split") + C.Volume));
    const size_t At = Data.rfind(C.Find);
    ASSERT_NE(At, std::string::npos);
    const size_t Byte = At + static_cast<size_t>(static_cast<ptrdiff_t>(C.Skip));
    Data[Byte] = static_cast<char>(Data[Byte] ^ C.Flip);
    std::ofstream(Temp_.Path / (std::string("split") + C.Volume), std::ios::binary | std::ios::trunc) << Data;
    const TPass Pass = ReadAll(Last);
    ExpectWholeItems(Pass, C.Read);
    ASSERT_EQ(Pass.Messages.size(), 1u) << Pass.AllMessages();
    EXPECT_NE(Pass.Messages[0].find(C.Message), std::string::npos) << Pass.Messages[0];
    EXPECT_EQ(Pass.Messages[0].find("cut short"), std::string::npos) << Pass.Messages[0];
    // The numbered volumes are still read with the last one, not as a set of their own.
    std::string FirstName;
    EXPECT_TRUE(EarlierVolumeExists((Temp_.Path / "split.z01").string(), akZip, FirstName));
    for (const auto& E : kZipExts) fs::remove(Temp_.Path / ("split" + E));
  }
}

// In a set of one numbered volume no other volume shows the split size. A central compressed size that
// disagrees with the local header's, whose size leads to the next header, is the damage: the item is read
// by its local header. A damaged signature of the header after an item that ran across the volumes still
// marks where its data ends: only the damaged header's item is named. Neither is a volume "cut short".
TEST_F(VolumeSets, ASetOfOneNumberedVolumeLosesOnlyWhatADamagedByteTakes) {
  struct TCase {
    const char* What;
    std::string Find;  // the damaged byte: Skip bytes after the last occurrence of Find in split2.zip
    int Skip;
    uint8_t Flip;
    bool YRead;
    std::string Message;  // a part of the one message
  };
  const TCase Cases[] = {
      {"x.bin's central compressed size one more", "x.bin", -26, 0x01, true,
       "Bad file header (x.bin, its central directory record gives 90001 compressed bytes, its local header "
       "90000, read by the local header)"},
      {"x.bin's central compressed size past the set's end", "x.bin", -26 + 3, 0x40, true,
       "Bad file header (x.bin, its central directory record gives 1073831824 compressed bytes, its local "
       "header 90000, read by the local header)"},
      {"the signature of y.txt's local header", std::string("PK\x03\x04", 4), 2, 0x01, false, "y.txt"},
  };
  const std::vector<std::string> Exts = {".zip", ".z01"};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const fs::path Last = CopySet("volumes", "split2", Exts, "split2", Exts);
    std::string Data = ReadFileBytes(Last);
    const size_t Found = Data.rfind(C.Find);
    ASSERT_NE(Found, std::string::npos);
    const size_t At = Found + static_cast<size_t>(static_cast<ptrdiff_t>(C.Skip));
    Data[At] = static_cast<char>(Data[At] ^ C.Flip);
    std::ofstream(Last, std::ios::binary | std::ios::trunc) << Data;
    const TPass Pass = ReadAll(Last);
    ASSERT_EQ(Pass.Items.count("x.bin"), 1u) << Pass.AllMessages();
    EXPECT_EQ(Pass.Items.at("x.bin").size(), 90000u);
    EXPECT_NE(Pass.Items.at("x.bin").find("needlex"), std::string::npos);
    if (C.YRead) EXPECT_EQ(Pass.Items.at("y.txt"), "the second item: needley\n");
    EXPECT_EQ(Pass.Items.size(), C.YRead ? 2u : 1u);
    ASSERT_EQ(Pass.Messages.size(), 1u) << Pass.AllMessages();
    EXPECT_NE(Pass.Messages[0].find(C.Message), std::string::npos) << Pass.Messages[0];
    EXPECT_EQ(Pass.Messages[0].find("cut short"), std::string::npos) << Pass.Messages[0];
    for (const auto& E : Exts) fs::remove(Temp_.Path / ("split2" + E));
  }
}

// Without its last volume a set is read from its first numbered volume by the items' local headers, and
// the missing last volume is named; a last volume alone, with no numbered volume beside it, is taken for
// a set spanned over removable disks, which cannot be asked for here.
TEST_F(VolumeSets, ASplitZipSetWithoutItsLastVolumeOrAloneSaysWhatIsMissing) {
  CopySet("volumes", "split", kZipExts, "split", {"", ".z01", ".z02", ".z03"});
  const TPass Pass = ReadAll(Temp_.Path / "split.z01");
  EXPECT_TRUE(Pass.Has("Volume \"split.zip\" not found")) << Pass.AllMessages();
  for (const char* Name : {"alpha.bin", "beta.txt", "gamma.bin"}) {
    ASSERT_EQ(Pass.Items.count(Name), 1u) << Name << "\n" << Pass.AllMessages();
    EXPECT_EQ(Pass.Items.at(Name).size(), kSplitItems.at(Name)) << Name;
  }
  // The item that runs into the last volume is lost with it; the one in it is not found at all.
  EXPECT_TRUE(Pass.Has("delta.txt: lost with the missing volume \"split.zip\"")) << Pass.AllMessages();
  EXPECT_EQ(Pass.Items.count("delta.txt"), 0u);
  EXPECT_EQ(Pass.Items.count("omega.txt"), 0u);
  for (const auto& E : kZipExts) fs::remove(Temp_.Path / ("split" + E));

  const TPass Alone = ReadAll(CopySet("volumes", "split", kZipExts, "split", {".zip", "", "", ""}));
  EXPECT_TRUE(Alone.Items.empty());
  ASSERT_FALSE(Alone.Messages.empty());
  EXPECT_EQ(Alone.Messages[0].rfind("Required event not assigned", 0), 0u) << Alone.AllMessages();
}

// Which files of a split set the file walk takes for archives: the last volume reads the set, the
// numbered ones are later volumes of it while the set's first or last volume is beside them.
TEST_F(VolumeSets, SplitZipVolumesAreKnownByTheSetBesideThem) {
  struct TCase {
    std::vector<std::string> Exts;  // the volumes present
    const char* File;
    TArchiveCheck Check;
    TArchiveKind Kind;
  };
  const TCase Cases[] = {
      {{".zip", ".z01", ".z02", ".z03"}, ".zip", acArchive, akZip},
      {{".zip", ".z01", ".z02", ".z03"}, ".z01", acLaterVolume, akZip},
      {{".zip", ".z01", ".z02", ".z03"}, ".z03", acLaterVolume, akZip},
      {{".zip", "", "", ".z03"}, ".z03", acLaterVolume, akZip},
      {{"", ".z01", ".z02", ""}, ".z02", acLaterVolume, akZip},
      {{"", "", ".z02", ""}, ".z02", acNone, akRar},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.File) + " of " + C.Exts[0] + C.Exts[1] + C.Exts[2] + C.Exts[3]);
    std::vector<std::string> To;
    for (const auto& E : C.Exts) To.push_back(E);
    CopySet("volumes", "split", kZipExts, "split", To);
    TArchiveKind Kind = akNone;
    EXPECT_EQ(CheckArchiveFile(Utf8ToUtf16((Temp_.Path / (std::string("split") + C.File)).string()), Kind),
              C.Check);
    EXPECT_EQ(Kind, C.Kind);
    for (const auto& E : kZipExts) fs::remove(Temp_.Path / ("split" + E));
  }
  // Read with the last volume, or, when that is missing or holds no end record (cut short), from the
  // first numbered volume there.
  const fs::path Dir = Temp_.Path / "earlier";
  fs::create_directories(Dir);
  struct TEarlier {
    std::vector<std::string> Present;  // a ".zip" is the set's last volume; "cut.zip" one without its end
    const char* Later;
    bool Earlier;
  };
  const TEarlier Rows[] = {
      {{"s.zip", "s.z01"}, "s.z01", true},    {{"S.ZIP", "s.z02"}, "s.z02", true},
      {{"s.z01", "s.z02"}, "s.z02", true},    {{"s.z02", "s.z03"}, "s.z02", false},
      {{"cut.zip", "s.z01"}, "s.z01", false}, {{"cut.zip", "s.z01", "s.z02"}, "s.z02", true},
  };
  const std::string Last = ReadFileBytes(Fixture("volumes", "split.zip"));
  for (const TEarlier& R : Rows) {
    for (const auto& P : R.Present) {
      const bool IsLast = P == "s.zip" || P == "S.ZIP";
      const std::string Data = P == "cut.zip" ? Last.substr(0, 7000) : IsLast ? Last : std::string("x");
      std::ofstream(Dir / (P == "cut.zip" ? "s.zip" : P), std::ios::binary) << Data;
    }
    std::string FirstName;
    EXPECT_EQ(EarlierVolumeExists((Dir / R.Later).string(), akZip, FirstName), R.Earlier) << R.Later;
    if (!R.Earlier) EXPECT_EQ(fs::path(FirstName).filename().string(), "s.zip");
    for (const auto& P : R.Present) fs::remove(Dir / (P == "cut.zip" ? "s.zip" : P));
  }
}

}  // namespace
