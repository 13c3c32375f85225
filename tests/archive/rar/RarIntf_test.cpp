// The RAR wrapper over UnRar3.so: listing and extracting hand-built stored archives (folders written by
// DOS and Unix archivers, DOS and Unicode names, a long name, a split set of the old naming, encrypted and
// solid items, a wrong CRC, a self-extractor, names that climb) and real compressed, Unicode,
// multi-volume and encrypted archives; missing volumes; the binding; damaged archives.
#include "archive/rar/RarIntf.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/rar/UnRarDyn.h"
#include "platform/qvnls/Qvnls.h"
#include "tests/archive/lzh/DecoderRun.h"

namespace {

namespace fs = std::filesystem;
using archivetest::Bytes;

std::string FixturePath(const std::string& Name) {
  return std::string(SCRYLINE_TEST_DATA) + "/rar/fixtures/" + Name;
}

// A volume set is kept as "<Stem>.vol1.rar" ... ; a reader finds the later volumes only by their volume
// names, so the first Count volumes are copied into Dir as "<NewStem>.part<N>.rar", N with Digits digits.
// Returns the first volume's path.
std::string VolumeSetIn(const fs::path& Dir, const std::string& Stem, int Count, const std::string& NewStem,
                        int Digits) {
  auto Name = [&](int Volume) {
    std::string N = std::to_string(Volume);
    return NewStem + ".part" + std::string(Digits - N.size(), '0') + N + ".rar";
  };
  for (int Volume = 1; Volume <= Count; ++Volume)
    fs::copy_file(FixturePath(Stem + ".vol" + std::to_string(Volume) + ".rar"), Dir / Name(Volume));
  return (Dir / Name(1)).string();
}

const char kRar5SolidSet[] = "test_read_format_rar5_multiarchive_solid";
const char kRar4Set[] = "test_read_format_rar_multivolume";
const char kRar4SolidSet[] = "Rar.solid";    // cut between items, one item a volume
const char kRar4SolidCutSet[] = "solidcut";  // cut inside items

struct TListed {
  std::string Name;
  int32_t Size;
  TDateTime Date;
};

std::vector<TListed> ListOf(TBaseRarWrapper& W) {
  std::vector<TListed> Out;
  W.List([&](TArcListItem& Item, bool&) {
    Out.push_back({Item.ItemName, Item.Size, Item.Date});
    return true;
  });
  return Out;
}

std::vector<std::string> NamesOf(const std::vector<TListed>& L) {
  std::vector<std::string> N;
  for (const auto& I : L) N.push_back(I.Name);
  return N;
}

std::string Text(const void* Block, int32_t Size) {
  return std::string(static_cast<const char*>(Block), Size);
}

std::string Repeat(const std::string& S, int N) {
  std::string Out;
  for (int I = 0; I < N; ++I) Out += S;
  return Out;
}

// Every item of an archive through ExtractAllMem into memory: name -> content. Items above 1 MB are
// passed over, to keep the tests light.
constexpr int32_t kLargestTaken = 1 << 20;
// Every item of W of at most Largest bytes, by name. With Raised, an error that ends the extraction is
// kept there, and the items had until then are answered.
std::map<std::string, std::string> AllToMemory(TBaseRarWrapper& W,
                                               std::vector<std::string>* Messages = nullptr,
                                               int64_t Largest = kLargestTaken,
                                               std::string* Raised = nullptr) {
  std::map<std::string, std::string> Out;
  if (Messages) W.OnMessage = [Messages](const std::string& M) { Messages->push_back(M); };
  try {
    W.ExtractAllMem(
        "/nonexistent-destination",
        [&](TArcMemoryItem& Item, bool&) { Out[Item.ItemName] = Text(Item.Block.get(), Item.Size); }, nullptr,
        [Largest](TArcDecideItem& Item) {
          Item.Decision = edToMemory;
          return Item.Size <= Largest;
        });
  } catch (const EArcError& E) {
    if (Raised == nullptr) throw;
    *Raised = E.Message();
  }
  return Out;
}

class RarWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvnls::SetSystemCodePages(1252, 850));
    ASSERT_TRUE(LoadUnRarDll("")) << "UnRar3.so beside the test program";
  }
  void TearDown() override { qvnls::ResetSystemCodePages(); }
  std::unique_ptr<TBaseRarWrapper> Open(const std::string& Name) {
    auto W = std::make_unique<TBaseRarWrapper>();
    std::string Msg;
    EXPECT_TRUE(W->SetArcName(Name.front() == '/' ? Name : FixturePath(Name), Msg)) << Msg;
    return W;
  }
};

TEST_F(RarWrapper, ListsFilesNotFoldersWhateverSystemWroteThem) {
  TBaseRarWrapper W;
  std::string Msg;
  ASSERT_TRUE(W.SetArcName(FixturePath("plain.rar"), Msg)) << Msg;
  EXPECT_EQ(W.GetArcName(), FixturePath("plain.rar"));
  const auto L = ListOf(W);
  // docs and unixdir are folders; unix.txt (mode 0664, whose group-write bit is the DOS folder bit) is a
  // file; huge.txt declares more than the 32-bit sizes hold and is left out.
  EXPECT_EQ(NamesOf(L), (std::vector<std::string>{"readme.txt", "docs/n\u00fcte.txt", "empty.txt", "unix.txt",
                                                  "caf\u00e9\u4e2d.txt"}));
  EXPECT_EQ(L[0].Size, 3000);
  EXPECT_EQ(L[2].Size, 0);
  EXPECT_DOUBLE_EQ(L[0].Date, RarDosDateTime(((2021 - 1980) << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 4));
  EXPECT_NEAR(L[0].Date, 44259.2126, 0.0001);  // 2021-03-04 05:06:08
}

TEST_F(RarWrapper, ExtractsItemsToMemoryOnlyAtTheirExactSize) {
  auto WOwner = Open("plain.rar");
  TBaseRarWrapper& W = *WOwner;
  TArcBlockPtr B = W.ExtractToMemory("docs/n\u00fcte.txt", 13);
  ASSERT_NE(B.get(), nullptr);
  EXPECT_EQ(Text(B.get(), 13), "note in docs\n");
  B.reset();
  B = W.ExtractToMemory("caf\u00e9\u4e2d.txt", 13);
  EXPECT_EQ(Text(B.get(), 13), "unicode name\n");
  B.reset();
  B = W.ExtractToMemory("empty.txt", 0);
  EXPECT_NE(B.get(), nullptr);
  B.reset();
  for (int32_t Wrong : {2999, 3001}) EXPECT_THROW(W.ExtractToMemory("readme.txt", Wrong), EArcError) << Wrong;
  try {
    W.ExtractToMemory("missing.txt", 0);
    FAIL() << "an item that is not there";
  } catch (const EArcError& E) {
    EXPECT_EQ(E.Message(), "Can't extract \"missing.txt\" from \"" + FixturePath("plain.rar") + "\"");
  }
}

TEST_F(RarWrapper, ExtractsAnItemToAFolderUnderItsBareName) {
  archivetest::TTempFolder T("rar_item");
  auto WOwner = Open("plain.rar");
  TBaseRarWrapper& W = *WOwner;
  std::string Path;
  TDateTime Date = 0;
  int32_t Size = 0;
  W.ExtractItem(T.Path.string(), "docs/n\u00fcte.txt", Path, 13, &Date, &Size, false, "");
  EXPECT_EQ(Path, (T.Path / "n\u00fcte.txt").string());
  EXPECT_EQ(fs::file_size(Path), 13u);
  EXPECT_EQ(Size, 13);
  EXPECT_GT(Date, 0);
  // A size that does not match: the file is not left behind.
  EXPECT_THROW(W.ExtractItem(T.Path.string(), "readme.txt", Path, 10, nullptr, nullptr, false, ""),
               EArcError);
  EXPECT_FALSE(fs::exists(T.Path / "readme.txt"));
  // An explicit path.
  W.ExtractItem("", "readme.txt", Path, -1, nullptr, nullptr, false, (T.Path / "x" / "copy.txt").string());
  EXPECT_EQ(fs::file_size(T.Path / "x" / "copy.txt"), 3000u);
}

// An item the archive does not hold used to cost an existing file at the explicit path: now it raises and
// that file stays as it was; an absent path stays absent.
TEST_F(RarWrapper, AMissingItemRaisesAndLeavesTheExplicitPathAsItWas) {
  archivetest::TTempFolder T("rar_missing");
  auto WOwner = Open("plain.rar");
  TBaseRarWrapper& W = *WOwner;
  const fs::path Kept = T.Path / "kept.txt";
  std::ofstream(Kept) << "a file that was here before";
  for (const fs::path& Target : {T.Path / "absent.txt", Kept}) {
    SCOPED_TRACE(Target.filename().string());
    std::string Path;
    try {
      W.ExtractItem("", "missing.txt", Path, -1, nullptr, nullptr, false, Target.string());
      ADD_FAILURE() << "no error";
    } catch (const EArcError& E) {
      EXPECT_EQ(E.Message(), "Can't extract \"missing.txt\" from \"" + FixturePath("plain.rar") + "\"");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(T.Path), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(Kept), 27u);
  }
  std::string Path;
  EXPECT_THROW(W.ExtractItem("", "readme.txt", Path, 10, nullptr, nullptr, false, Kept.string()), EArcError);
  EXPECT_EQ(fs::file_size(Kept), 27u);
  W.ExtractItem("", "readme.txt", Path, -1, nullptr, nullptr, false, Kept.string());
  EXPECT_EQ(fs::file_size(Kept), 3000u);
  EXPECT_EQ(std::distance(fs::directory_iterator(T.Path), fs::directory_iterator()), 1);
}

TEST_F(RarWrapper, ReadsASplitSetThroughItsVolumes) {
  auto WOwner = Open("set.rar");
  TBaseRarWrapper& W = *WOwner;
  const auto L = ListOf(W);
  EXPECT_EQ(NamesOf(L), (std::vector<std::string>{"first.txt", "big.txt", "last.txt"}));
  EXPECT_EQ(L[1].Size, 34000);
  const std::string Big = Repeat("0123456789abcdef\n", 2000);
  TArcBlockPtr B = W.ExtractToMemory("big.txt", 34000);
  EXPECT_EQ(Text(B.get(), 34000), Big);
  B.reset();
  auto All = AllToMemory(W);
  EXPECT_EQ(All.size(), 3u);
  EXPECT_EQ(All["big.txt"], Big);
  EXPECT_EQ(All["last.txt"], "last volume\n");
}

TEST_F(RarWrapper, ListingALaterVolumeLeavesOutTheContinuedItem) {
  auto WOwner = Open("set.r00");
  TBaseRarWrapper& W = *WOwner;
  EXPECT_EQ(NamesOf(ListOf(W)), std::vector<std::string>{"last.txt"});
}

// set.rar and set.r00 copied into Dir without set.r01, and the first opened.
std::unique_ptr<TBaseRarWrapper> OpenFirstTwoVolumes(const fs::path& Dir) {
  fs::copy_file(FixturePath("set.rar"), Dir / "set.rar");
  fs::copy_file(FixturePath("set.r00"), Dir / "set.r00");
  auto W = std::make_unique<TBaseRarWrapper>();
  std::string Msg;
  EXPECT_TRUE(W->SetArcName((Dir / "set.rar").string(), Msg)) << Msg;
  return W;
}

TEST_F(RarWrapper, AMissingVolumeIsNamedWithoutItsFolder) {
  archivetest::TTempFolder T("rar_missing");
  auto WOwner = OpenFirstTwoVolumes(T.Path);
  TBaseRarWrapper& W = *WOwner;
  std::vector<std::string> Asked;
  W.OnNextVolume = [&](std::string& Name) {
    Asked.push_back(Name);
    return false;
  };
  // Listing ends where the set does: the items before the missing volume are there.
  EXPECT_EQ(NamesOf(ListOf(W)), (std::vector<std::string>{"first.txt", "big.txt"}));
  try {
    W.ExtractToMemory("big.txt", 34000);
    FAIL() << "the third part is missing";
  } catch (const EArcError& E) {
    EXPECT_NE(E.Message().find("Volume \"set.r01\" not found"), std::string::npos) << E.Message();
  }
  EXPECT_EQ(Asked.back(), "set.r01");
  // Answered from another folder, the set is complete.
  W.OnNextVolume = [](std::string& Name) {
    Name = FixturePath(Name);
    return true;
  };
  TArcBlockPtr B = W.ExtractToMemory("big.txt", 34000);
  ASSERT_NE(B.get(), nullptr);
  B.reset();
}

// A pass over every item goes on after a missing middle volume: the item that went on in it is named
// with the volume, and the item that begins in the volume after it is read.
TEST_F(RarWrapper, APassGoesOnFromTheVolumeAfterAMissingOne) {
  archivetest::TTempFolder T("rar_gap");
  fs::copy_file(FixturePath("set.rar"), T.Path / "set.rar");
  fs::copy_file(FixturePath("set.r01"), T.Path / "set.r01");
  TBaseRarWrapper W;
  std::string Msg;
  ASSERT_TRUE(W.SetArcName((T.Path / "set.rar").string(), Msg)) << Msg;
  std::vector<std::string> Messages, Blocks;
  W.OnMessage = [&Messages](const std::string& M) { Messages.push_back(M); };
  W.ExtractAllMem((T.Path / "out").string(),
                  [&Blocks](TArcMemoryItem& Item, bool&) { Blocks.push_back(Item.ItemName); }, nullptr,
                  [](TArcDecideItem& Item) {
                    Item.Decision = edToMemory;
                    return true;
                  });
  EXPECT_EQ(Blocks, (std::vector<std::string>{"first.txt", "last.txt"}));
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_NE(Messages[0].find("Can't extract \"big.txt\""), std::string::npos) << Messages[0];
  EXPECT_EQ(Messages[1], "Volume \"set.r00\" not found");
}

// Adds the name of every file header of one volume, read on its own, to Names.
void HeaderNamesIn(const std::string& Volume, std::set<std::string>& Names) {
  std::string Msg;
  TRarHandle H(RarOpenArchive(Volume, RAR_OM_LIST, Msg));
  ASSERT_NE(H.Handle, nullptr) << Msg;
  // No further volume is opened.
  UnRarEntries().SetCallback(
      H.Handle, [](uint32_t Msg, void*, intptr_t, intptr_t) { return Msg == RAR_MSG_CHANGE_VOLUME ? -1 : 1; },
      nullptr);
  for (;;) {
    TRarHeaderDataEx Header{};
    if (UnRarEntries().ReadHeaderEx(H.Handle, &Header) != RAR_SUCCESS) break;
    Names.insert(Header.FileName);
    UnRarEntries().ProcessFile(H.Handle, RAR_SKIP, nullptr, nullptr);
  }
}

// A set with a volume missing loses no item without a word: each item is read whole or named in exactly
// one message. An item that begins in the missing volume (or, for a set read from its second volume, in
// the first) is named by what is left of it in the volume after the gap; one that runs through the gap
// is named once, where it meets the gap; in a solid set, the items after the gap are named as lost with
// the data before them. RAR 4 and RAR 5 sets of stored items and solid RAR 4 and RAR 5 sets, each volume
// but the last left out in turn.
TEST_F(RarWrapper, EveryItemOfASetWithAVolumeMissingIsReadOrNamedOnce) {
  struct TSet {
    const char* Stem;
    int Count;
  };
  for (const TSet& Set :
       {TSet{"test_rar_multivolume_multiple_files", 6}, TSet{"test_read_format_rar5_multiarchive", 8},
        TSet{kRar5SolidSet, 4}, TSet{kRar4SolidSet, 6}, TSet{kRar4SolidCutSet, 6}}) {
    archivetest::TTempFolder WholeDir("rar_whole_set");
    const auto Whole = AllToMemory(*Open(VolumeSetIn(WholeDir.Path, Set.Stem, Set.Count, "set", 2)));
    ASSERT_GE(Whole.size(), 2u) << Set.Stem;
    for (int Missing = 1; Missing < Set.Count; ++Missing) {
      SCOPED_TRACE(std::string(Set.Stem) + " without volume " + std::to_string(Missing));
      archivetest::TTempFolder Dir("rar_gap_set");
      auto VolumeName = [](int N) {
        return std::string("set.part") + (N < 10 ? "0" : "") + std::to_string(N) + ".rar";
      };
      for (int N = 1; N <= Set.Count; ++N)
        if (N != Missing)
          fs::copy_file(FixturePath(std::string(Set.Stem) + ".vol" + std::to_string(N) + ".rar"),
                        Dir.Path / VolumeName(N));
      const fs::path First = Dir.Path / VolumeName(Missing == 1 ? 2 : 1);
      std::vector<std::string> Messages;
      std::map<std::string, std::string> Got;
      try {
        Got = AllToMemory(*Open(First.string()), &Messages);
      } catch (const EArcError& E) {
        Messages.push_back(E.Message());
      }
      std::string All;
      for (const auto& M : Messages) All += M + "\n";
      EXPECT_EQ(All.find("header broken"), std::string::npos) << All;
      EXPECT_EQ(All.find("CRC error"), std::string::npos) << All;  // nothing here is damaged
      // An item stored wholly inside the missing volume leaves no trace to name it by; every other item
      // has a header (of its first part or a later one) in a volume that is there.
      std::set<std::string> Traced;
      for (int N = 1; N <= Set.Count; ++N)
        if (N != Missing) HeaderNamesIn((Dir.Path / VolumeName(N)).string(), Traced);
      for (const auto& [Name, Content] : Whole) {
        if (Got.count(Name)) {
          EXPECT_TRUE(Got.at(Name) == Content) << Name;
          continue;
        }
        if (!Traced.count(Name)) continue;
        const std::string Named = "Can't extract \"" + Name + "\" from \"" + First.string() + "\". ";
        EXPECT_EQ(std::count_if(Messages.begin(), Messages.end(),
                                [&](const std::string& M) { return M.rfind(Named, 0) == 0; }),
                  1)
            << Name << " in:\n"
            << All;
      }
      // A pass that takes no item (as a search of names only) meets the gap while passing over the item
      // that runs into it: it names the missing volume, and says of no item that it begins in a missing
      // volume unless the pass that reads them says so too.
      std::vector<std::string> Passed;
      try {
        AllToMemory(*Open(First.string()), &Passed, -1);
      } catch (const EArcError& E) {
        Passed.push_back(E.Message());
      }
      const std::string Lost = "It begins in a missing volume";
      for (const std::string& M : Passed) {
        if (M.find(Lost) != std::string::npos) {
          EXPECT_NE(std::find(Messages.begin(), Messages.end(), M), Messages.end()) << M << " in:\n" << All;
        }
      }
    }
  }
  // Without the third of six volumes: the item that runs from the first volume into the third is named
  // with the missing volume, the one that begins in the third and goes on into the fourth by what is left
  // of it there.
  archivetest::TTempFolder Dir("rar_gap_third");
  for (int N : {1, 2, 4, 5, 6})
    fs::copy_file(FixturePath("test_rar_multivolume_multiple_files.vol" + std::to_string(N) + ".rar"),
                  Dir.Path / ("set.part" + std::to_string(N) + ".rar"));
  const fs::path First = Dir.Path / "set.part1.rar";
  std::vector<std::string> Messages;
  AllToMemory(*Open(First.string()), &Messages);
  EXPECT_EQ(Messages, (std::vector<std::string>{"Can't extract \"LibarchiveAddingTest2.html\" from \"" +
                                                    First.string() + "\". Volume \"set.part3.rar\" not found",
                                                "Volume \"set.part3.rar\" not found",
                                                "Can't extract \"LibarchiveAddingTest.html\" from \"" +
                                                    First.string() + "\". It begins in a missing volume"}));
}

TEST_F(RarWrapper, AVolumeAnsweredTwiceEndsTheWalk) {
  // The answer names the second volume again: its part of big.txt asks for a third one, and the walk
  // must not go round in a circle.
  archivetest::TTempFolder T("rar_circle");
  auto WOwner = OpenFirstTwoVolumes(T.Path);
  TBaseRarWrapper& W = *WOwner;
  int Asked = 0;
  W.OnNextVolume = [&](std::string& Name) {
    ++Asked;
    Name = (T.Path / "set.r00").string();
    return true;
  };
  EXPECT_THROW(W.ExtractToMemory("big.txt", 34000), EArcError);
  EXPECT_LE(Asked, 4);
  // Split items reach their files across volumes too.
  archivetest::TTempFolder Out("rar_split_file");
  auto Full = Open("set.rar");
  std::string Path;
  Full->ExtractItem(Out.Path.string(), "big.txt", Path, 34000, nullptr, nullptr, false, "");
  EXPECT_EQ(fs::file_size(Path), 34000u);
}

TEST_F(RarWrapper, ExtractAllRoutesItemsAndNeverExtractsEmptyOnes) {
  archivetest::TTempFolder T("rar_all");
  auto WOwner = Open("plain.rar");
  TBaseRarWrapper& W = *WOwner;
  std::vector<std::string> Asked, Files, Blocks;
  W.ExtractAllMem(
      T.Path.string(),
      [&](TArcMemoryItem& Item, bool&) { Blocks.push_back(Item.ItemName + "=" + std::to_string(Item.Size)); },
      [&](TArcFileItem& File, bool&) {
        Files.push_back(fs::path(File.FileName).lexically_relative(T.Path).string() + "=" +
                        std::to_string(File.Size));
      },
      [&](TArcDecideItem& Item) {
        Asked.push_back(Item.ItemName);
        EXPECT_EQ(Item.FileName, (T.Path / Item.ItemName).string());
        Item.Decision = Item.ItemName == "readme.txt" ? edToMemory : edToFile;
        return true;
      });
  EXPECT_EQ(Asked.size(), 5u);
  EXPECT_EQ(Blocks, std::vector<std::string>{"readme.txt=3000"});
  EXPECT_EQ(Files,
            (std::vector<std::string>{"docs/n\u00fcte.txt=13", "unix.txt=16", "caf\u00e9\u4e2d.txt=13"}));
  EXPECT_FALSE(fs::exists(T.Path / "empty.txt"));

  // edCancel ends the pass at once.
  int Offered = 0;
  W.ExtractAllMem(T.Path.string(), nullptr, nullptr, [&](TArcDecideItem& Item) {
    ++Offered;
    Item.Decision = edCancel;
    return false;
  });
  EXPECT_EQ(Offered, 1);
}

TEST_F(RarWrapper, ANameThatClimbsIsWrittenInsideTheFolder) {
  archivetest::TTempFolder T("rar_climb");
  const fs::path Dest = T.Path / "out";
  auto WOwner = Open("climb.rar");
  TBaseRarWrapper& W = *WOwner;
  std::vector<std::string> Files;
  W.ExtractAll(
      Dest.string(), [&](TArcFileItem& File, bool&) { Files.push_back(File.FileName); }, nullptr);
  EXPECT_EQ(Files,
            (std::vector<std::string>{(Dest / "evil.txt").string(), (Dest / "sub" / "inner.txt").string()}));
  EXPECT_FALSE(fs::exists(T.Path / "evil.txt"));
}

TEST_F(RarWrapper, EncryptedItemsAreRefusedWithoutAskingOrDecoding) {
  for (const char* Name : {"enc.rar", "test_read_format_rar_encryption_data.rar"}) {
    SCOPED_TRACE(Name);
    auto WOwner = Open(Name);
    TBaseRarWrapper& W = *WOwner;
    int Asked = 0;
    W.OnPassword = [&](const std::string&, const std::string&, std::string&) {
      ++Asked;
      return false;
    };
    const auto L = ListOf(W);
    ASSERT_FALSE(L.empty());
    std::vector<std::string> Messages;
    const auto All = AllToMemory(W, &Messages);
    EXPECT_TRUE(All.empty() || All.count("open.txt"));
    EXPECT_FALSE(Messages.empty());
    for (const auto& M : Messages)
      EXPECT_NE(M.find("encrypted data cannot be decrypted"), std::string::npos) << M;
    try {
      W.ExtractToMemory(L[0].Name, L[0].Size);
      FAIL() << "an encrypted item was delivered";
    } catch (const EArcError& E) {
      EXPECT_NE(E.Message().find("encrypted data cannot be decrypted"), std::string::npos) << E.Message();
    }
    EXPECT_EQ(Asked, 0);
  }
}

TEST_F(RarWrapper, ArchivesItCannotReadAnswerWhy) {
  struct TCase {
    std::string File;
    std::string Reason;
  };
  const std::vector<TCase> Cases = {
      {FixturePath("test_read_format_rar_encryption_header.rar"), "archive headers are encrypted"},
      {FixturePath("../make_rar.py"), "file is not a valid RAR archive"},
      {FixturePath("missing.rar"), "file open error"},
  };
  for (const auto& C : Cases) {
    TBaseRarWrapper W;
    std::string Msg;
    EXPECT_FALSE(W.SetArcName(C.File, Msg));
    EXPECT_EQ(Msg, "UnRar error opening \"" + C.File + "\": " + C.Reason);
  }
}

TEST_F(RarWrapper, SolidItemsAreReadAndBadDataFailsItsItemOnly) {
  auto SolidOwner = Open("solid.rar");
  TBaseRarWrapper& Solid = *SolidOwner;
  TArcBlockPtr B = Solid.ExtractToMemory("two.txt", 26);
  ASSERT_NE(B.get(), nullptr);
  EXPECT_EQ(Text(B.get(), 26), "second of a solid archive\n");
  B.reset();
  auto BadOwner = Open("badcrc.rar");
  TBaseRarWrapper& Bad = *BadOwner;
  try {
    Bad.ExtractToMemory("bad.txt", 25);
    FAIL();
  } catch (const EArcError& E) {
    EXPECT_NE(E.Message().find("file CRC error"), std::string::npos) << E.Message();
  }
  B = Bad.ExtractToMemory("good.txt", 5);
  EXPECT_EQ(Text(B.get(), 5), "fine\n");
  B.reset();
}

// A pass that takes only the last items of a solid archive still decodes the ones it passes over, in
// the same forward walk, so the items it takes come whole (RAR 4 through unarr, RAR 5 through libarchive).
TEST_F(RarWrapper, APassOverASolidArchiveTakesAnyItemItChooses) {
  for (const std::string& Name :
       {std::string("Rar.solid.rar"), std::string("test_read_format_rar5_solid.rar")}) {
    SCOPED_TRACE(Name);
    auto WOwner = Open(Name);
    const auto Items = ListOf(*WOwner);
    ASSERT_GE(Items.size(), 3u);
    const TListed Last = Items.back();
    std::map<std::string, std::string> Got;
    std::vector<std::string> Messages;
    WOwner->OnMessage = [&](const std::string& M) { Messages.push_back(M); };
    WOwner->ExtractAllMem(
        "/nonexistent-destination",
        [&](TArcMemoryItem& Item, bool&) { Got[Item.ItemName] = Text(Item.Block.get(), Item.Size); }, nullptr,
        [&](TArcDecideItem& Item) {
          Item.Decision = edToMemory;
          return Item.ItemName == Last.Name;
        });
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got.begin()->second.size(), static_cast<size_t>(Last.Size));
  }
}

// What no library here decodes is refused item by item, with a message naming the archive and the item:
// RAR 1.5 compression and encrypted RAR 5 data.
TEST_F(RarWrapper, ItemsNoLibraryDecodesAreEachNamed) {
  struct TCase {
    std::string Archive;
    std::string Reason;
    size_t Refused;
  };
  for (const TCase& C :
       {TCase{"Rar15.rar", "compression not supported", 3},
        TCase{"test_read_format_rar5_encrypted.rar", "encrypted data cannot be decrypted", 2}}) {
    SCOPED_TRACE(C.Archive);
    auto WOwner = Open(C.Archive);
    std::vector<std::string> Messages;
    const auto All = AllToMemory(*WOwner, &Messages);
    ASSERT_EQ(Messages.size(), C.Refused);
    for (const auto& M : Messages) {
      EXPECT_EQ(M.rfind("Can't extract \"", 0), 0u) << M;
      EXPECT_NE(M.find("\" from \"" + FixturePath(C.Archive) + "\""), std::string::npos) << M;
      EXPECT_NE(M.find(C.Reason), std::string::npos) << M;
    }
    EXPECT_EQ(All.size() + Messages.size(), NamesOf(ListOf(*WOwner)).size());
  }
}

TEST_F(RarWrapper, ReadsRar5NamesAndVolumeSets) {
  // A file, a hard link to it (which delivers the file's data) and a symbolic link (its target).
  auto UnicodeOwner = Open("test_read_format_rar5_unicode.rar");
  const auto L = ListOf(*UnicodeOwner);
  ASSERT_EQ(L.size(), 3u);
  EXPECT_EQ(L[0].Size, L[1].Size);
  EXPECT_NE(L[1].Name.find("\u24bd\u24d0\u24e1\u24d3 \u24c1\u24d8\u24dd\u24da"), std::string::npos);
  // Every item of the solid set, the one that spans volumes too; a set whose last volume is missing names it.
  archivetest::TTempFolder Whole("rar5_set");
  auto SetOwner = Open(VolumeSetIn(Whole.Path, kRar5SolidSet, 4, kRar5SolidSet, 2));
  const auto All = AllToMemory(*SetOwner);
  EXPECT_EQ(All.size(), 9u);
  EXPECT_EQ(All.at("elf-Linux-ARMv7-ls").size(), 90808u);
  archivetest::TTempFolder T("rar5_missing");
  auto ShortOwner = Open(VolumeSetIn(T.Path, kRar5SolidSet, 3, kRar5SolidSet, 2));
  std::vector<std::string> Asked;
  ShortOwner->OnNextVolume = [&](std::string& Name) {
    Asked.push_back(Name);
    return false;
  };
  // The pass names the missing volume (and the item lost with it) and ends, with no later volume there.
  std::vector<std::string> Messages;
  ShortOwner->OnMessage = [&Messages](const std::string& M) { Messages.push_back(M); };
  AllToMemory(*ShortOwner);
  EXPECT_NE(std::find(Messages.begin(), Messages.end(),
                      "Volume \"test_read_format_rar5_multiarchive_solid.part04.rar\" not found"),
            Messages.end());
  EXPECT_FALSE(Asked.empty());
}

// An archive cut short loses the items behind the cut, and says so: each item that is not delivered is
// named in a message, or the pass ends with an error that the archive ends early (or that a header is
// broken, where the cut falls in one), naming the archive.
TEST_F(RarWrapper, ATruncatedArchiveNamesWhatItLoses) {
  archivetest::TTempFolder T("rar_cut");
  for (const std::string& Name : {std::string("Rar2.rar"), std::string("test_read_format_rar5_solid.rar"),
                                  std::string("test_read_format_rar_multi_lzss_blocks.rar")}) {
    const auto Full = ListOf(*Open(Name));
    const auto Bytes = archivetest::ReadFile(FixturePath(Name));
    for (const size_t Tenths : {3u, 5u, 9u}) {
      SCOPED_TRACE(Name + " cut at " + std::to_string(Tenths) + "/10");
      const fs::path Cut = T.Path / ("cut" + std::to_string(Tenths) + "_" + Name);
      std::ofstream(Cut, std::ios::binary)
          .write(reinterpret_cast<const char*>(Bytes.data()),
                 static_cast<std::streamsize>(Bytes.size() * Tenths / 10));
      TBaseRarWrapper W;
      std::string Msg;
      ASSERT_TRUE(W.SetArcName(Cut.string(), Msg)) << Msg;
      std::vector<std::string> Messages;
      std::map<std::string, std::string> Got;
      std::string Raised;
      try {
        Got = AllToMemory(W, &Messages);
      } catch (const EArcError& E) {
        Raised = E.Message();
      }
      if (!Raised.empty()) {
        EXPECT_NE(Raised.find("\"" + Cut.string() + "\""), std::string::npos) << Raised;
        EXPECT_TRUE(Raised.find("ends early") != std::string::npos ||
                    Raised.find("broken") != std::string::npos)
            << Raised;
      }
      size_t Lost = 0;
      for (const auto& Item : Full) {
        if (Item.Size == 0 || Got.count(Item.Name)) continue;
        ++Lost;
        bool Named = false;
        for (const auto& M : Messages)
          Named = Named || M.find("\"" + Item.Name + "\" from") != std::string::npos;
        EXPECT_TRUE(Named || !Raised.empty()) << Item.Name << " vanished without a word";
      }
      EXPECT_GT(Lost, 0u);
    }
  }
}

// Decodes every item of Archive through the library in one pass: "size crc32" of each item that holds
// data, with the results that were not a success.
void DecodeEveryItem(const std::string& Archive, std::multiset<std::string>& Items,
                     std::vector<std::string>& Failed) {
  struct TSum {
    uint64_t Size = 0;
    uint32_t Crc = 0;
  } Sum;
  const TRarCallback Callback = [](uint32_t Msg, void* User, intptr_t P1, intptr_t P2) -> int {
    if (Msg == RAR_MSG_CHANGE_VOLUME) return P2 == 0 ? -1 : 1;
    auto* S = static_cast<TSum*>(User);
    S->Crc =
        static_cast<uint32_t>(::crc32(S->Crc, reinterpret_cast<const Bytef*>(P1), static_cast<uInt>(P2)));
    S->Size += static_cast<uint64_t>(P2);
    return 1;
  };
  std::string Msg;
  TRarHandle H(RarOpenArchive(Archive, RAR_OM_EXTRACT, Msg));
  ASSERT_NE(H.Handle, nullptr) << Msg;
  UnRarEntries().SetCallback(H.Handle, Callback, &Sum);
  for (;;) {
    TRarHeaderDataEx Header{};
    const int R = UnRarEntries().ReadHeaderEx(H.Handle, &Header);
    if (R == RAR_END_ARCHIVE) break;
    ASSERT_EQ(R, RAR_SUCCESS);
    // Folders, the later parts of split items and items declaring 2 GB or more (the wrapper leaves them out).
    if ((Header.FileAttr & RAR_ATTR_FOLDER) || (Header.Flags & RAR_FLAG_CONTINUED) || Header.UnpSizeHigh ||
        Header.UnpSize > static_cast<uint32_t>(INT32_MAX)) {
      UnRarEntries().ProcessFile(H.Handle, RAR_SKIP, nullptr, nullptr);
      continue;
    }
    Sum = TSum();
    const int E = UnRarEntries().ProcessFile(H.Handle, RAR_TEST, nullptr, nullptr);
    if (E != RAR_SUCCESS) Failed.push_back(std::string(Header.FileName) + ": " + std::to_string(E));
    char Line[64];
    std::snprintf(Line, sizeof Line, "%llu %08x", static_cast<unsigned long long>(Sum.Size), Sum.Crc);
    if (Sum.Size > 0) Items.insert(Line);
  }
}

// Every item of every readable fixture, large ones included, has the size and CRC-32 that an independent
// extractor gave it (fixtures/expected.txt, written by make_expected.py): RAR 2.0-5, solid archives,
// volume sets of both namings, self-extractors, and the large PPMd and LZSS items.
TEST_F(RarWrapper, EveryItemAgreesWithAnIndependentExtractor) {
  std::map<std::string, std::multiset<std::string>> Expected;
  std::ifstream List(FixturePath("expected.txt"));
  std::string Line;
  while (std::getline(List, Line)) {
    std::istringstream Fields(Line);
    std::string Archive, Size, Crc;
    Fields >> Archive >> Size >> Crc;
    Expected[Archive].insert(Size + " " + Crc);
  }
  ASSERT_GE(Expected.size(), 20u);
  // The volume sets are listed by their first kept volume and read under their volume names.
  archivetest::TTempFolder SetDir("rar_every");
  const std::map<std::string, std::string> Sets = {
      {std::string(kRar4Set) + ".vol1.rar", VolumeSetIn(SetDir.Path, kRar4Set, 4, "multivolume", 4)},
      {std::string(kRar5SolidSet) + ".vol1.rar",
       VolumeSetIn(SetDir.Path, kRar5SolidSet, 4, kRar5SolidSet, 2)},
      {std::string(kRar4SolidSet) + ".vol1.rar",
       VolumeSetIn(SetDir.Path, kRar4SolidSet, 6, kRar4SolidSet, 1)},
      {std::string(kRar4SolidCutSet) + ".vol1.rar",
       VolumeSetIn(SetDir.Path, kRar4SolidCutSet, 6, kRar4SolidCutSet, 1)}};
  for (const auto& [Archive, Items] : Expected) {
    SCOPED_TRACE(Archive);
    const auto Set = Sets.find(Archive);
    const std::string Path = Set != Sets.end() ? Set->second : FixturePath(Archive);
    std::multiset<std::string> Got;
    std::vector<std::string> Failed;
    DecodeEveryItem(Path, Got, Failed);
    EXPECT_TRUE(Failed.empty()) << Failed.front();
    EXPECT_EQ(Got, Items);
  }
}

TEST_F(RarWrapper, APassGoesOnAfterAnItemThatFails) {
  // bad.txt fails its CRC check: it is reported and not delivered, and good.txt after it still comes.
  auto WOwner = Open("badcrc.rar");
  std::vector<std::string> Messages;
  const auto All = AllToMemory(*WOwner, &Messages);
  EXPECT_EQ(All.size(), 1u);
  EXPECT_EQ(All.count("good.txt"), 1u);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0],
            "Can't extract \"bad.txt\" from \"" + FixturePath("badcrc.rar") + "\". UnRar: file CRC error");
}

TEST_F(RarWrapper, ReadsLongNamesSelfExtractorsAndRealArchives) {
  auto LongOwner = Open("longname.rar");
  TBaseRarWrapper& Long = *LongOwner;
  const auto L = ListOf(Long);
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(L[0].Name.size(), 300u);
  TArcBlockPtr B = Long.ExtractToMemory(L[0].Name, 5);
  EXPECT_EQ(Text(B.get(), 5), "long\n");
  B.reset();

  auto SfxOwner = Open("sfx.exe");
  TBaseRarWrapper& Sfx = *SfxOwner;
  EXPECT_EQ(ListOf(Sfx).size(), 5u);

  // Compressed archives and a multi-volume set of the new naming, written by the RAR program. The set is
  // kept as vol1..vol4 and given its volume names (name.part0001.rar ...) in a temporary folder.
  archivetest::TTempFolder SetDir("rar_volumes");
  const std::string FirstVolume = VolumeSetIn(SetDir.Path, kRar4Set, 4, "multivolume", 4);
  for (const std::string& Name :
       {std::string("test_read_format_rar.rar"), std::string("test_read_format_rar_compress_normal.rar"),
        std::string("test_read_format_rar_unicode.rar"), FirstVolume,
        std::string("test_read_format_rar_sfx.exe")}) {
    SCOPED_TRACE(Name);
    auto WOwner = Open(Name);
    TBaseRarWrapper& W = *WOwner;
    const auto Items = ListOf(W);
    ASSERT_FALSE(Items.empty());
    std::vector<std::string> Messages;
    const auto All = AllToMemory(W, &Messages);
    EXPECT_TRUE(Messages.empty());
    size_t NonEmpty = 0;
    for (const auto& I : Items) {
      if (I.Size == 0 || I.Size > kLargestTaken) continue;
      ++NonEmpty;
      ASSERT_TRUE(All.count(I.Name)) << I.Name;
      EXPECT_EQ(All.at(I.Name).size(), static_cast<size_t>(I.Size)) << I.Name;
    }
    EXPECT_EQ(All.size(), NonEmpty);
  }
}

// Each item's size and CRC-32, to compare contents without printing them.
std::map<std::string, std::string> Sums(const std::map<std::string, std::string>& Items) {
  std::map<std::string, std::string> Out;
  for (const auto& [Name, Content] : Items)
    Out[Name] = std::to_string(Content.size()) + " " +
                std::to_string(::crc32(0, reinterpret_cast<const Bytef*>(Content.data()),
                                       static_cast<uInt>(Content.size())));
  return Out;
}

void WriteBytes(const fs::path& Path, const Bytes& Data) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// A RAR 1.5-4 archive cut inside a block header (past the header's first seven bytes, which say how long
// it is) ends early there: the listing says so, not that a header is broken, and keeps the items before
// the cut. The blocks at 20, 90, 148 and 329 (the end block) of test_read_format_rar.rar.
TEST_F(RarWrapper, ARar4ArchiveCutInsideAHeaderEndsEarly) {
  archivetest::TTempFolder T("rar4_cut_header");
  const std::string Name = "test_read_format_rar.rar";
  const auto Full = ListOf(*Open(Name));
  for (const auto& [Cut, Kept] : {std::pair<size_t, size_t>{40, 0}, {120, 1}, {180, 2}, {333, Full.size()}}) {
    SCOPED_TRACE(Cut);
    Bytes Data = archivetest::ReadFile(FixturePath(Name));
    Data.resize(Cut);
    const fs::path Path = T.Path / Name;
    WriteBytes(Path, Data);
    auto W = Open(Path.string());
    size_t Listed = 0;
    std::string Raised;
    try {
      W->List([&Listed](TArcListItem&, bool&) {
        ++Listed;
        return true;
      });
    } catch (const EArcError& E) {
      Raised = E.Message();
    }
    EXPECT_NE(Raised.find("ends early"), std::string::npos) << Raised;
    EXPECT_EQ(Listed, Kept);
  }
}

// A solid RAR 4 volume set is read like the solid archive it was cut from, every item of it: cut between
// items (one item a volume), cut inside items (new and old volume naming); a pass that takes only the last
// item still decodes the ones before it through their volumes.
TEST_F(RarWrapper, ASolidVolumeSetIsReadLikeTheArchiveItWasCutFrom) {
  const auto Whole = AllToMemory(*Open("Rar.solid.rar"));
  ASSERT_EQ(Whole.size(), 3u);
  archivetest::TTempFolder SetDir("rar_solid_sets");
  for (const std::string& First :
       {VolumeSetIn(SetDir.Path, kRar4SolidSet, 6, kRar4SolidSet, 1),
        VolumeSetIn(SetDir.Path, kRar4SolidCutSet, 6, kRar4SolidCutSet, 1), FixturePath("solidold.rar")}) {
    SCOPED_TRACE(First);
    auto WOwner = Open(First);
    std::vector<std::string> Messages;
    EXPECT_EQ(Sums(AllToMemory(*WOwner, &Messages)), Sums(Whole));
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    TArcBlockPtr B = WOwner->ExtractToMemory("jpg/test.jpg", 40372);
    EXPECT_TRUE(Text(B.get(), 40372) == Whole.at("jpg/test.jpg"));
  }
}

// A RAR 5 self-extractor is read whatever the length of the program in front of the archive.
TEST_F(RarWrapper, Rar5SelfExtractorsAreReadWhateverTheirProgramsLength) {
  const auto Plain = AllToMemory(*Open("test_read_format_rar5_solid.rar"));
  ASSERT_FALSE(Plain.empty());
  const Bytes Archive = archivetest::ReadFile(FixturePath("test_read_format_rar5_solid.rar"));
  archivetest::TTempFolder T("rar5_sfx");
  for (const size_t Stub : {size_t(600), size_t(60000), size_t(64 * 1024 - 3), size_t(70000)}) {
    SCOPED_TRACE(Stub);
    Bytes Sfx(Stub, 0x90);
    Sfx[0] = 'M';
    Sfx[1] = 'Z';
    Sfx.insert(Sfx.end(), Archive.begin(), Archive.end());
    const fs::path Path = T.Path / ("sfx" + std::to_string(Stub) + ".exe");
    WriteBytes(Path, Sfx);
    std::vector<std::string> Messages;
    EXPECT_EQ(Sums(AllToMemory(*Open(Path.string()), &Messages)), Sums(Plain));
    EXPECT_TRUE(Messages.empty()) << Messages.front();
  }
}

// Damaged item data fails the CRC check and names its item, whatever decoded it: stored items of RAR 4 and
// RAR 5 (which libarchive delivers unchecked), compressed RAR 4 items (unarr); libunarr's complaints stay
// off the standard error.
TEST_F(RarWrapper, DamagedDataFailsItsItemWithAMessageAndNothingOnStandardError) {
  struct TCase {
    std::string Archive;
    size_t Offset;  // a byte of the item's data
    std::string Item;
  };
  const std::vector<TCase> Cases = {
      {"test_read_format_rar5_stored.rar", 0x50, "helloworld.txt"},
      {"test_read_format_rar.rar", 75, "test.txt"},
      {"test_read_format_rar_compress_normal.rar", 0x60, ""},
  };
  archivetest::TTempFolder T("rar_bad_data");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Archive);
    const auto Names = NamesOf(ListOf(*Open(C.Archive)));
    const std::string Item = C.Item.empty() ? Names.front() : C.Item;
    Bytes Data = archivetest::ReadFile(FixturePath(C.Archive));
    ASSERT_LT(C.Offset, Data.size());
    Data[C.Offset] ^= 0x55;
    const fs::path Path = T.Path / C.Archive;
    WriteBytes(Path, Data);
    std::vector<std::string> Messages;
    ::testing::internal::CaptureStderr();
    std::map<std::string, std::string> Got;
    try {
      Got = AllToMemory(*Open(Path.string()), &Messages);
    } catch (const EArcError& E) {
      Messages.push_back(E.Message());
    }
    const std::string Stderr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Stderr, "");
    EXPECT_EQ(Got.count(Item), 0u);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0],
              "Can't extract \"" + Item + "\" from \"" + Path.string() + "\". UnRar: file CRC error");
  }
}

// An item whose compressed data asks the decoder for far more memory than decoding it can need (a filter
// program declaring about 1 GB of static data in a 55-byte item, which the decoding libraries would
// allocate and fill byte by byte) fails and is named, for the reason it fails: as it is (decoded by
// libunarr), and with an unpacking version libunarr does not take (30), which goes to libarchive.
TEST_F(RarWrapper, AnItemThatAsksForAbsurdMemoryFailsAndIsNamed) {
  archivetest::TTempFolder T("rar_demanding");
  const Bytes Original = archivetest::ReadFile(FixturePath("test_read_format_rar_unbound_staticdata.rar"));
  ASSERT_EQ(Original.size(), 125u);
  struct TCase {
    uint8_t Version;
    uint32_t Declared;  // the unpacked size the header declares; 0: as the file has it (4 bytes)
  };
  for (const TCase C : {TCase{29, 0}, TCase{30, 0}, TCase{29, 0x7F000000}, TCase{30, 0x50000000}}) {
    SCOPED_TRACE(std::to_string(C.Version) + " declaring " + std::to_string(C.Declared));
    // The item's header: at 20, 43 bytes, its unpacked size at 31, its unpacking version at 44. A large
    // declared size gives the decoder no more room for what it asks at once.
    Bytes Data = Original;
    Data[44] = C.Version;
    if (C.Declared != 0)
      for (int I = 0; I < 4; ++I) Data[31 + I] = static_cast<uint8_t>(C.Declared >> (8 * I));
    const uint32_t Crc = static_cast<uint32_t>(::crc32(0, Data.data() + 22, 43 - 2));
    Data[20] = static_cast<uint8_t>(Crc);
    Data[21] = static_cast<uint8_t>(Crc >> 8);
    const fs::path Path =
        T.Path / ("v" + std::to_string(C.Version) + "-" + std::to_string(C.Declared) + ".rar");
    WriteBytes(Path, Data);
    std::vector<std::string> Messages;
    // Every item is taken, whatever size it declares.
    const auto Got = AllToMemory(*Open(Path.string()), &Messages, INT64_MAX);
    EXPECT_TRUE(Got.empty());
    EXPECT_EQ(Messages, std::vector<std::string>{"Can't extract \"poc_b76.txt\" from \"" + Path.string() +
                                                 "\". UnRar: compressed data asks for more memory than the "
                                                 "file can need"});
  }
}

// The library repoints the decoding libraries' allocation slots at its own code; another user of those
// libraries in the process goes on working after the library is unloaded (in a child process, where a
// crash is a status).
TEST_F(RarWrapper, TheDecodingLibrariesWorkAfterTheLibraryIsUnloaded) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    void* const Archive = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_GLOBAL);
    if (Archive == nullptr) ::_exit(2);
    const auto Open = FixturePath("test_read_format_rar_unbound_staticdata.rar");
    {
      TBaseRarWrapper W;
      std::string Msg;
      if (!W.SetArcName(Open, Msg)) ::_exit(3);
      std::vector<std::string> Messages;
      AllToMemory(W, &Messages, INT64_MAX);
    }
    UnloadUnRarDll();
    using TNew = void* (*)();
    using TFree = int (*)(void*);
    const auto New = reinterpret_cast<TNew>(::dlsym(Archive, "archive_read_new"));
    const auto Free = reinterpret_cast<TFree>(::dlsym(Archive, "archive_read_free"));
    if (New == nullptr || Free == nullptr) ::_exit(4);
    void* const Reader = New();
    ::_exit(Reader != nullptr && Free(Reader) == 0 ? 0 : 5);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}

// A RAR 2-4 header that fails its CRC still names its item when it reads as a file header (a damaged
// type byte, a damaged name): the item is reported as having a broken header, and the walk goes on to the
// items after it. None of the damaged header's fields is believed before the item is named: flags that
// now say folder, a part continued from another volume or encrypted data, or a size of 2 GB or more,
// would otherwise make the item vanish without a word.
TEST_F(RarWrapper, AnItemWhoseHeaderIsDamagedIsNamedAndTheWalkGoesOn) {
  // test_read_format_rar.rar: the main header, then test.txt's header at 20 (type byte at 22, low flag
  // byte 0x20 at 23, the unpacked size's top byte at 34, name at 52), a link, then testdir/test.txt's
  // header at 148 (type byte at 150).
  struct TCase {
    size_t Offset;
    uint8_t Value;
    std::string Named;
  };
  const std::vector<TCase> Cases = {
      {22, 0x00, "test.txt"},
      {22, 0x75, "test.txt"},
      {22, 0x7A, "test.txt"},
      {22, 0x8B, "test.txt"},
      {52, 'b', "best.txt"},
      {150, 0x7B, "testdir/test.txt"},
      {150, 0x74 ^ 0x01, "testdir/test.txt"},
      {23, 0x20 | 0xE0, "test.txt"},  // a folder
      {23, 0x20 | 0x01, "test.txt"},  // continued from a volume before
      {23, 0x20 | 0x02, "test.txt"},  // continued in the next volume
      {23, 0x20 | 0x04, "test.txt"},  // encrypted
      {23, 0x20 | 0x10, "test.txt"},  // solid
      {34, 0x80, "test.txt"},         // 2 GB and more
  };
  const auto Whole = AllToMemory(*Open("test_read_format_rar.rar"));
  ASSERT_EQ(Whole.size(), 2u);
  const Bytes Original = archivetest::ReadFile(FixturePath("test_read_format_rar.rar"));
  archivetest::TTempFolder T("rar_bad_header");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Offset) + " = " + std::to_string(C.Value));
    Bytes Data = Original;
    Data[C.Offset] = C.Value;
    const fs::path Path = T.Path / "damaged.rar";
    WriteBytes(Path, Data);
    std::vector<std::string> Messages;
    const auto Got = AllToMemory(*Open(Path.string()), &Messages);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0],
              "Can't extract \"" + C.Named + "\" from \"" + Path.string() + "\". UnRar: file header broken");
    // The other item with data still comes.
    EXPECT_EQ(Got.size(), 1u);
    for (const auto& [Name, Content] : Got) EXPECT_TRUE(Content == Whole.at(Name)) << Name;
  }
}

// A RAR 5 archive cut before its end header, or a few bytes into the next header, holds every item before
// the cut whole: each is read (libarchive reads a few bytes past an item's data before it hands the item
// over), and the archive is still said to end early. Compressed and stored items; the end headers at 1648
// and 2578, test2.bin's header at 424.
TEST_F(RarWrapper, ARar5ArchiveCutAfterAnItemKeepsThatItem) {
  archivetest::TTempFolder T("rar5_no_end");
  const std::string Packed = "test_read_format_rar5_multiple_files.rar";
  const std::string Stored = "test_read_format_rar5_stored_manyfiles.rar";
  struct TCase {
    std::string Name;
    size_t Cut;
    size_t Kept;  // the items before the cut (all when 0)
  };
  const TCase Cases[] = {
      {Packed, 1648, 0}, {Packed, 1649, 0}, {Packed, 1651, 0}, {Packed, 1655, 0}, {Stored, 2578, 0},
      {Stored, 2579, 0}, {Stored, 2581, 0}, {Packed, 425, 1},  {Packed, 427, 1},  {Packed, 1237, 3},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name + " cut at " + std::to_string(C.Cut));
    const auto Whole = AllToMemory(*Open(C.Name));
    Bytes Data = archivetest::ReadFile(FixturePath(C.Name));
    ASSERT_LT(C.Cut, Data.size());
    Data.resize(C.Cut);
    const fs::path Path = T.Path / C.Name;
    WriteBytes(Path, Data);
    std::vector<std::string> Messages;
    std::string Raised;
    const auto Got = AllToMemory(*Open(Path.string()), &Messages, kLargestTaken, &Raised);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_NE(Raised.find("ends early"), std::string::npos) << Raised;
    const size_t Kept = C.Kept ? C.Kept : Whole.size();
    EXPECT_EQ(Got.size(), Kept);
    size_t Index = 0;
    for (const auto& [Item, Content] : Whole)
      if (Index++ < Kept) {
        EXPECT_TRUE(Got.count(Item) && Got.at(Item) == Content) << Item;
      }
  }
}

// Where each file's data lies in a single RAR 5 archive, by its block headers: each block is its CRC,
// its header size, its type, its flags, an extra area size (flag 1) and a data size (flag 2) as variable
// length numbers; a file header (type 2) goes on with its file flags, sizes, attributes, the time (file
// flag 2), the CRC (file flag 4), compression, host and the name.
struct TRar5DataSpan {
  std::string Name;
  size_t Start;
  size_t End;
};
// The variable-length number at At in a RAR 5 header (7 bits a byte, the high bit set on all but the
// last); At moves past it.
uint64_t Rar5Vint(const Bytes& Rar, size_t& At) {
  uint64_t V = 0;
  for (int Shift = 0; At < Rar.size(); Shift += 7) {
    const uint8_t B = Rar[At++];
    V |= uint64_t{B & 0x7Fu} << Shift;
    if (!(B & 0x80)) break;
  }
  return V;
}
std::vector<TRar5DataSpan> Rar5DataSpans(const Bytes& Rar) {
  constexpr size_t kMarkerSize = 8;
  std::vector<TRar5DataSpan> Spans;
  size_t Pos = kMarkerSize;
  auto Vint = [&Rar](size_t& At) { return Rar5Vint(Rar, At); };
  while (Pos + 4 < Rar.size()) {
    size_t At = Pos + 4;
    const uint64_t HeaderSize = Vint(At);
    const size_t BodyStart = At;
    const size_t HeaderEnd = BodyStart + HeaderSize;
    const uint64_t Type = Vint(At);
    const uint64_t Flags = Vint(At);
    if (Flags & 1) Vint(At);
    const uint64_t DataSize = (Flags & 2) ? Vint(At) : 0;
    if (Type == 2) {
      const uint64_t FileFlags = Vint(At);
      Vint(At), Vint(At);  // unpacked size, attributes
      if (FileFlags & 2) At += 4;
      if (FileFlags & 4) At += 4;
      Vint(At), Vint(At);  // compression, host
      const uint64_t NameLength = Vint(At);
      Spans.push_back({std::string(Rar.begin() + static_cast<ptrdiff_t>(At),
                                   Rar.begin() + static_cast<ptrdiff_t>(At + NameLength)),
                       HeaderEnd, HeaderEnd + DataSize});
    }
    if (Type == 5) break;  // the end of the archive
    Pos = HeaderEnd + DataSize;
  }
  return Spans;
}

// A RAR 5 archive cut at every length around each item's data ends and at a dense sample of the rest,
// stored and compressed: an item whose data lies wholly before the cut comes out whole and unnamed; the
// item whose data the cut falls in is named as cut ("read error", as in an older archive; a stored one
// had been named by "file CRC error"), and no message names a CRC error. An item whose data is all there
// but holds a changed byte still fails its CRC check, in a file cut further on.
TEST_F(RarWrapper, ARar5ItemTheCutFallsInIsNamedAsCut) {
  archivetest::TTempFolder T("rar5_cut_item");
  const std::string CrcError = RarProcessErrorText(RAR_E_BAD_DATA, "");
  const std::string CutError = RarProcessErrorText(RAR_E_EREAD, "");
  for (const std::string Name :
       {"test_read_format_rar5_stored_manyfiles.rar", "test_read_format_rar5_multiple_files.rar"}) {
    SCOPED_TRACE(Name);
    const auto Full = AllToMemory(*Open(Name));
    const Bytes Data = archivetest::ReadFile(FixturePath(Name));
    const std::vector<TRar5DataSpan> Spans = Rar5DataSpans(Data);
    ASSERT_GE(Spans.size(), 3u);
    for (const TRar5DataSpan& S : Spans) ASSERT_TRUE(Full.count(S.Name)) << S.Name;
    const fs::path Path = T.Path / Name;
    // One pass over the archive Length bytes of From: the items, the messages, what the pass raised.
    auto Run = [&Path, this](const Bytes& From, size_t Length, std::vector<std::string>& Messages,
                             std::string& Raised) {
      WriteBytes(Path, Bytes(From.begin(), From.begin() + static_cast<ptrdiff_t>(Length)));
      return AllToMemory(*Open(Path.string()), &Messages, kLargestTaken, &Raised);
    };
    auto Message = [&Path](const std::string& Item, const std::string& Why) {
      return "Can't extract \"" + Item + "\" from \"" + Path.string() + "\". " + Why;
    };
    std::set<size_t> Cuts;
    for (size_t Cut = 64; Cut < Data.size(); Cut += 1 + Data.size() / 300) Cuts.insert(Cut);
    for (const TRar5DataSpan& S : Spans)
      for (const size_t At : {S.Start, S.End})
        for (size_t Cut = At - 2; Cut <= At + 2; ++Cut)
          if (Cut < Data.size()) Cuts.insert(Cut);
    for (const size_t Cut : Cuts) {
      SCOPED_TRACE("cut at " + std::to_string(Cut));
      std::vector<std::string> Messages;
      std::string Raised;
      const auto Got = Run(Data, Cut, Messages, Raised);
      for (const auto& M : Messages) EXPECT_EQ(M.find(CrcError), std::string::npos) << M;
      EXPECT_EQ(Raised.find(CrcError), std::string::npos) << Raised;
      for (const auto& [Item, Content] : Got) EXPECT_EQ(Content, Full.at(Item)) << Item;
      for (const TRar5DataSpan& S : Spans) {
        const bool Named = std::any_of(Messages.begin(), Messages.end(), [&S](const std::string& M) {
          return M.find("\"" + S.Name + "\" from") != std::string::npos;
        });
        if (Cut >= S.End) {
          EXPECT_TRUE(Got.count(S.Name) && Got.at(S.Name) == Full.at(S.Name) && !Named) << S.Name;
        } else if (Cut >= S.Start && !Got.count(S.Name)) {
          EXPECT_NE(std::find(Messages.begin(), Messages.end(), Message(S.Name, CutError)), Messages.end())
              << S.Name;
        }
      }
    }
    // A changed byte in each item's data, the file cut inside the next item's data (the last one: whole).
    for (size_t I = 0; I < Spans.size(); ++I) {
      const TRar5DataSpan& S = Spans[I];
      SCOPED_TRACE(S.Name + " damaged");
      Bytes Damaged = Data;
      Damaged[(S.Start + S.End) / 2] ^= 0x55;
      const size_t Cut = I + 1 < Spans.size() ? (Spans[I + 1].Start + Spans[I + 1].End) / 2 : Data.size();
      std::vector<std::string> Messages;
      std::string Raised;
      Run(Damaged, Cut, Messages, Raised);
      EXPECT_NE(std::find(Messages.begin(), Messages.end(), Message(S.Name, CrcError)), Messages.end())
          << ::testing::PrintToString(Messages);
    }
  }
}

// What a pass over an archive (its messages and the error it raises) and a listing of it (the error it
// raises) say, a line each; Got := what the pass read. Open opens the archive afresh.
template <typename TOpen>
std::string PassAndListingMessages(const TOpen& Open, std::map<std::string, std::string>& Got) {
  std::vector<std::string> Messages;
  std::string Raised;
  Got = AllToMemory(*Open(), &Messages, kLargestTaken, &Raised);
  std::string Listed;
  try {
    ListOf(*Open());
  } catch (const EArcError& E) {
    Listed = E.Message();
  }
  std::string All = Raised + "\n" + Listed + "\n";
  for (const auto& M : Messages) All += M + "\n";
  return All;
}

// Where each block header of a RAR 5 volume lies (its CRC, size, type, flags, sizes of the extra area
// and the data, as in Rar5DataSpans), with its type.
struct TRar5HeaderSpan {
  size_t Start;
  size_t End;
  uint64_t Type;
};
std::vector<TRar5HeaderSpan> Rar5HeaderSpans(const Bytes& Rar) {
  std::vector<TRar5HeaderSpan> Spans;
  auto Vint = [&Rar](size_t& At) { return Rar5Vint(Rar, At); };
  for (size_t Pos = 8; Pos + 4 < Rar.size();) {
    size_t At = Pos + 4;
    const uint64_t HeaderSize = Vint(At);
    const size_t HeaderEnd = At + HeaderSize;
    const uint64_t Type = Vint(At);
    const uint64_t Flags = Vint(At);
    if (Flags & 1) Vint(At);
    const uint64_t DataSize = (Flags & 2) ? Vint(At) : 0;
    Spans.push_back({Pos, HeaderEnd, Type});
    if (Type == 5) break;
    Pos = HeaderEnd + DataSize;
  }
  return Spans;
}

// The last volume of a RAR 5 set cut at every byte of a header after its main header (the header of the
// part of an item that runs on into it, a service header, the end header), compressed and solid: the
// items before the cut come out whole, and the cut is named ("ends early", "read error"), in the pass
// and in a listing, never as a broken header or a CRC error (a cut inside the item's header had been
// named "archive header broken" by a listing and "file CRC error" by a pass).
TEST_F(RarWrapper, ARar5SetWhoseLastVolumeIsCutInsideAHeaderNamesTheCut) {
  struct TSet {
    const char* Stem;
    int Count;
  };
  const std::string CutError = RarProcessErrorText(RAR_E_EREAD, "");
  for (const TSet& Set : {TSet{"test_read_format_rar5_multiarchive", 8}, TSet{kRar5SolidSet, 4}}) {
    archivetest::TTempFolder WholeDir("rar5_set_whole");
    const auto Whole = AllToMemory(*Open(VolumeSetIn(WholeDir.Path, Set.Stem, Set.Count, "set", 2)));
    const Bytes Last = archivetest::ReadFile(
        FixturePath(std::string(Set.Stem) + ".vol" + std::to_string(Set.Count) + ".rar"));
    const std::vector<TRar5HeaderSpan> Spans = Rar5HeaderSpans(Last);
    ASSERT_GE(Spans.size(), 3u) << Set.Stem;
    ASSERT_EQ(Spans[1].Type, 2u) << Set.Stem;  // the part of the item that runs on into it
    archivetest::TTempFolder Dir("rar5_set_cut");
    const std::string First = VolumeSetIn(Dir.Path, Set.Stem, Set.Count - 1, "set", 2);
    const fs::path LastPath =
        Dir.Path / ("set.part" + std::string(Set.Count < 10 ? "0" : "") + std::to_string(Set.Count) + ".rar");
    for (size_t H = 1; H < Spans.size(); ++H) {
      for (size_t Cut = Spans[H].Start; Cut < Spans[H].End; ++Cut) {
        SCOPED_TRACE(std::string(Set.Stem) + " cut at " + std::to_string(Cut));
        WriteBytes(LastPath, Bytes(Last.begin(), Last.begin() + static_cast<ptrdiff_t>(Cut)));
        std::map<std::string, std::string> Got;
        const std::string All = PassAndListingMessages([&] { return Open(First); }, Got);
        EXPECT_EQ(All.find("CRC error"), std::string::npos) << All;
        EXPECT_EQ(All.find("header broken"), std::string::npos) << All;
        EXPECT_TRUE(All.find(CutError) != std::string::npos || All.find("ends early") != std::string::npos)
            << All;
        EXPECT_FALSE(Got.empty());
        for (const auto& [Item, Content] : Got)
          EXPECT_TRUE(Whole.count(Item) && Whole.at(Item) == Content) << Item;
      }
    }
  }
}

// The last volume of a set cut at every byte of its start: in its marker, in its main header, or (RAR 4;
// the test above cuts the headers behind a RAR 5 main header) in the header of the item or of the part of
// an item it begins with. Stored, compressed and solid sets. The cut is named, in the pass and in a listing,
// as the archive ending early, never as a volume that cannot be opened (a volume cut inside its start had
// been told as "file open error", "volume open error" or "not a valid RAR archive"), and the items read
// are whole.
TEST_F(RarWrapper, ASetWhoseLastVolumeIsCutInsideItsStartNamesTheCut) {
  struct TSet {
    const char* Stem;
    int Count;
  };
  // Where the cuts end: behind a RAR 5 main header, behind a RAR 4 volume's first file header. A RAR 4
  // block: CRC, type, flags, size (16 bits each but the type), and the size of the data behind it when
  // its flags say so.
  const auto StartEnd = [](const Bytes& Volume) -> size_t {
    if (Volume.size() > 7 && Volume[6] == 1) return Rar5HeaderSpans(Volume).at(0).End;
    const auto Le = [&Volume](size_t At, int Count) {
      size_t Value = 0;
      for (int I = Count - 1; I >= 0; --I) Value = Value << 8 | Volume.at(At + static_cast<size_t>(I));
      return Value;
    };
    size_t Pos = 7;  // the main header, behind the marker
    for (;;) {
      const size_t End = Pos + Le(Pos + 5, 2);
      if (Volume.at(Pos + 2) == 0x74) return End;
      Pos = End + ((Le(Pos + 3, 2) & 0x8000) ? Le(Pos + 7, 4) : 0);
    }
  };
  const std::string CutError = RarProcessErrorText(RAR_E_EREAD, "");
  for (const TSet& Set : {TSet{"test_rar_multivolume_multiple_files", 6}, TSet{kRar4SolidCutSet, 6},
                          TSet{"test_read_format_rar5_multiarchive", 8}, TSet{kRar5SolidSet, 4}}) {
    archivetest::TTempFolder WholeDir("rar_set_whole");
    const auto Whole = AllToMemory(*Open(VolumeSetIn(WholeDir.Path, Set.Stem, Set.Count, "set", 2)));
    const Bytes Last = archivetest::ReadFile(
        FixturePath(std::string(Set.Stem) + ".vol" + std::to_string(Set.Count) + ".rar"));
    archivetest::TTempFolder Dir("rar_set_cut_start");
    const std::string First = VolumeSetIn(Dir.Path, Set.Stem, Set.Count - 1, "set", 2);
    const fs::path LastPath =
        Dir.Path / ("set.part" + std::string(Set.Count < 10 ? "0" : "") + std::to_string(Set.Count) + ".rar");
    for (size_t Cut = 0; Cut < StartEnd(Last); ++Cut) {
      SCOPED_TRACE(std::string(Set.Stem) + " cut at " + std::to_string(Cut));
      WriteBytes(LastPath, Bytes(Last.begin(), Last.begin() + static_cast<ptrdiff_t>(Cut)));
      std::map<std::string, std::string> Got;
      const std::string All = PassAndListingMessages([&] { return Open(First); }, Got);
      for (const char* Wrong : {"open error", "not a valid RAR", "CRC error", "header broken"})
        EXPECT_EQ(All.find(Wrong), std::string::npos) << All;
      EXPECT_TRUE(All.find(CutError) != std::string::npos || All.find("ends early") != std::string::npos)
          << All;
      for (const auto& [Item, Content] : Got)
        EXPECT_TRUE(Whole.count(Item) && Whole.at(Item) == Content) << Item;
    }
  }
}

// Listing the items of a RAR 5 archive cut inside an item's data says that the archive ends early (the
// data is not there), not that a header is broken; in a solid archive too, where passing over the item
// decodes it. A damaged header is still told as one.
TEST_F(RarWrapper, ListingARar5ArchiveCutInsideDataSaysItEndsEarly) {
  archivetest::TTempFolder T("rar5_cut_data");
  const std::string Packed = "test_read_format_rar5_multiple_files.rar";
  const std::string Solid = "test_read_format_rar5_solid.rar";
  for (const auto& [Name, Cut] : {std::pair<std::string, size_t>{Packed, 68},
                                  {Packed, 246},
                                  {Packed, 1052},
                                  {Solid, 100},
                                  {Solid, 400},
                                  {Solid, 600}}) {
    SCOPED_TRACE(Name + " cut at " + std::to_string(Cut));
    Bytes Data = archivetest::ReadFile(FixturePath(Name));
    Data.resize(Cut);
    const fs::path Path = T.Path / Name;
    WriteBytes(Path, Data);
    auto W = Open(Path.string());
    std::string Raised;
    try {
      W->List([](TArcListItem&, bool&) { return true; });
    } catch (const EArcError& E) {
      Raised = E.Message();
    }
    EXPECT_NE(Raised.find("ends early"), std::string::npos) << Raised;
  }
  // Not where the last header is damaged (the walk cannot pass it) in an archive that is whole.
  Bytes Data = archivetest::ReadFile(FixturePath(Packed));
  Data[1243] ^= 0x80;  // test4.bin's header at 1236
  const fs::path Path = T.Path / "damaged.rar";
  WriteBytes(Path, Data);
  std::string Raised;
  try {
    Open(Path.string())->List([](TArcListItem&, bool&) { return true; });
  } catch (const EArcError& E) {
    Raised = E.Message();
  }
  EXPECT_NE(Raised.find("archive header broken"), std::string::npos) << Raised;
}

// The same for RAR 5 file headers, and for the headers that name no item: where a damaged header's sizes
// still lead to a sound header, its item is named (a damaged main or end header names nothing, and nothing
// it says is believed) and every other item is read. In RAR 4, a damaged main header (whatever its flags
// now say: a volume, encrypted headers) and a file header that lost its flag of following data, gained
// the one of 64-bit sizes, or whose packed size or name size is damaged, are read the same way.
TEST_F(RarWrapper, EveryHeaderWhoseSizesLeadOnCostsOnlyItsOwnItem) {
  struct TCase {
    std::string Archive;
    size_t Offset;  // or, with Find, the offset in the first place Find stands
    uint8_t Mask;
    std::string Named;  // the item named as having a broken header; empty: none
    std::string Find = "";
    std::string Lost = "";  // the damaged item's own name, where it is named otherwise
  };
  const std::string Stored = "test_read_format_rar5_stored_manyfiles.rar";  // cebula.txt's header at 476
  const std::string Packed = "test_read_format_rar5_multiple_files.rar";    // test2.bin's header at 424
  const std::string Rar4 = "test_read_format_rar.rar";  // main header at 7, test.txt's header at 20
  const std::vector<TCase> Cases = {
      {Stored, 476, 0x01, "cebula.txt"},          // its CRC
      {Stored, 481, 0x01, "cebula.txt"},          // its type: a service header
      {Stored, 0, 0x01, "bebula.txt", "cebula"},  // its name
      {Stored, 499, 0x40, "(name unreadable: its header is at offset 476)", "",
       "cebula.txt"},                           // its name's length
      {Stored, 1335, 0x80, "test.bin"},         // the last item's CRC
      {Stored, 484, 0x01, "cebula.txt"},        // its data size
      {Stored, 480, 0x04, "cebula.txt"},        // its header size
      {Stored, 8, 0x01, ""},                    // the main header
      {Stored, 16, 0x03, ""},                   // its archive flags: a later volume of a set
      {Stored, 2578, 0x01, ""},                 // the end header
      {Packed, 429, 0x01, "test2.bin"},         // compressed items: the type
      {Packed, 434, 0x04, "test2.bin"},         // the file flag of a stored CRC
      {Packed, 434, 0x02, "test2.bin"},         // the file flag of a stored time
      {Packed, 1240, 0x08, "test4.bin"},        // the last header's size, 8 more (to the end)
      {Rar4, 7, 0x01, ""},                      // the main header's CRC
      {Rar4, 10, 0x01, ""},                     // the main header's flags: a volume
      {Rar4, 10, 0x80, ""},                     // encrypted headers
      {Rar4, 24, 0x80, "test.txt"},             // test.txt without its flag of following data
      {Rar4, 24, 0x01, "test.txt"},             // with 64-bit sizes
      {Rar4, 28, 0x10, "test.txt"},             // its packed size
      {"Rar2.rar", 116, 0x80, "exe/test.exe"},  // its name size (exe/test.exe's header at 90)
  };
  archivetest::TTempFolder T("rar_bad_headers");
  for (const TCase& C : Cases) {
    Bytes Data = archivetest::ReadFile(FixturePath(C.Archive));
    const size_t Offset =
        C.Find.empty() ? C.Offset
                       : std::search(Data.begin(), Data.end(), C.Find.begin(), C.Find.end()) - Data.begin();
    SCOPED_TRACE(C.Archive + " at " + std::to_string(Offset));
    ASSERT_LT(Offset, Data.size());
    const auto Whole = AllToMemory(*Open(C.Archive));
    Data[Offset] ^= C.Mask;
    const fs::path Path = T.Path / "damaged.rar";
    WriteBytes(Path, Data);
    auto W = Open(Path.string());
    std::vector<std::string> Asked;
    W->OnNextVolume = [&Asked](std::string& Name) {
      Asked.push_back(Name);
      return false;
    };
    std::vector<std::string> Messages;
    const auto Got = AllToMemory(*W, &Messages);
    std::vector<std::string> Expected;
    if (!C.Named.empty())
      Expected.push_back("Can't extract \"" + C.Named + "\" from \"" + Path.string() +
                         "\". UnRar: file header broken");
    EXPECT_EQ(Messages, Expected);
    EXPECT_TRUE(Asked.empty()) << Asked.front();
    // Every other item comes whole; the damaged one is listed under its name too.
    for (const auto& [Name, Content] : Whole) {
      if (Name == C.Named || Name == C.Lost || (C.Find == "cebula" && Name == "cebula.txt")) continue;
      ASSERT_TRUE(Got.count(Name)) << Name;
      EXPECT_TRUE(Got.at(Name) == Content) << Name;
    }
    EXPECT_EQ(ListOf(*W).size(), ListOf(*Open(C.Archive)).size());
  }
}

// A RAR 5 file header whose CRC holds but whose name size runs past its end (written so, or damaged with
// a CRC that still matches) is damaged too: its item is named by its place and the walk goes on. Before,
// the item after it vanished without a word and the ones after that failed. In a solid archive the items
// after it fail for want of its data, and say so.
TEST_F(RarWrapper, ARar5FileHeaderWhoseFieldsDoNotReadIsNamed) {
  struct TCase {
    std::string Archive;
    size_t Header;     // where the header lies
    std::string Name;  // whose name size is made 127
    bool Solid;
  };
  const TCase Cases[] = {
      {"test_read_format_rar5_multiple_files.rar", 24, "test1.bin", false},
      {"test_read_format_rar5_multiple_files.rar", 824, "test3.bin", false},
      {"test_read_format_rar5_solid.rar", 490, "test1.bin", true},
  };
  archivetest::TTempFolder T("rar5_fields");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Archive + " " + C.Name);
    const auto Whole = AllToMemory(*Open(C.Archive));
    Bytes Data = archivetest::ReadFile(FixturePath(C.Archive));
    const size_t At = std::search(Data.begin() + static_cast<std::ptrdiff_t>(C.Header), Data.end(),
                                  C.Name.begin(), C.Name.end()) -
                      Data.begin();
    ASSERT_LT(At, Data.size());
    Data[At - 1] = 0x7F;
    const size_t Size = Data[C.Header + 4];  // one byte: the headers are short
    const uint32_t Crc =
        static_cast<uint32_t>(::crc32(0, Data.data() + C.Header + 4, static_cast<uInt>(Size + 1)));
    for (int I = 0; I < 4; ++I) Data[C.Header + I] = static_cast<uint8_t>(Crc >> (8 * I));
    const fs::path Path = T.Path / C.Archive;
    WriteBytes(Path, Data);
    auto W = Open(Path.string());
    std::vector<std::string> Messages;
    const auto Got = AllToMemory(*W, &Messages);
    const std::string From = "\" from \"" + Path.string() + "\". UnRar: ";
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.front(), "Can't extract \"(name unreadable: its header is at offset " +
                                    std::to_string(C.Header) + ")" + From + "file header broken");
    for (const auto& [Name, Content] : Whole) {
      if (Name == C.Name) continue;
      const bool Named = std::find(Messages.begin(), Messages.end(),
                                   "Can't extract \"" + Name + From +
                                       "the archive cannot be read up to it") != Messages.end();
      // The items of a solid archive after the damaged one (their names sort after it here).
      const bool After = C.Solid && Name > C.Name;
      if (After) {
        EXPECT_TRUE(Named) << Name;
      } else {
        ASSERT_TRUE(Got.count(Name)) << Name;
        EXPECT_TRUE(Got.at(Name) == Content) << Name;
      }
    }
  }
}

// A RAR 4 block with one damaged byte in its header size, name size, packed size, flags or type is read as
// its CRC shows it was written, wherever that byte lies: a file header names its item and the walk goes on
// (before, a damaged header size or a name size before extended times ended the walk with no item named).
// A name whose encoded part no longer decodes is named by the part before it. In a volume set, a damaged
// main header of any volume and a damaged end block of a volume that is followed cost nothing.
TEST_F(RarWrapper, ARar4BlockWithOneDamagedByteIsReadAsItsCrcShows) {
  struct TCase {
    std::string Archive;
    std::vector<std::pair<size_t, uint8_t>> Changes;  // offset, mask
    std::string Named;  // the item named as having a broken header; "*": one, whatever its name reads
    int Volumes = 0;    // a volume set of Rar.solid, with the change in volume 2 (or in 1 with First)
    bool First = false;
  };
  // test_read_format_rar.rar: test.txt's header at 20 (header size at 25, name size at 46, extended
  // times); test_read_format_rar_unicode.rar: the first item's header at 20, its name's two parts parted at
  // 103. Rar.solid volume 1: main header at 7 (flags at 10), end block at 2787; volume 2: main header at 7.
  const std::string Rar4 = "test_read_format_rar.rar";
  const std::vector<TCase> Cases = {
      {Rar4, {{25, 0x01}}, "test.txt"},  // the header size, one more
      {Rar4, {{26, 0x80}}, "test.txt"},  // the header size, past the end of the file
      {Rar4, {{46, 0xFF}}, "test.txt"},  // the name size, before extended times
      {Rar4, {{28, 0x40}}, "test.txt"},  // the packed size, past the end of the file
      {Rar4, {{22, 0x41}}, "test.txt"},  // the type
      {Rar4, {{12, 0x08}}, ""},          // the main header's size
      {"test_read_format_rar_unicode.rar", {{103, 0x01}}, "*"},
      // A byte that no change of a size or flag explains, whose CRC a change of the type byte happens to
      // satisfy (to an end block; test_read_format_rar.rar: testdir/test.txt's header at 148, a letter of
      // its name at 189; plain.rar: unix.txt's header at 3197, its unpack version at 3221): the item is
      // named, and the walk does not end at it.
      {Rar4, {{189, 0x96}}, "*"},
      {"plain.rar", {{3221, 0x3D}}, "unix.txt"},
      // The type, into a kind of block written without a CRC (an old authenticity block; the item's header
      // at 20).
      {"test_read_format_rar_multi_lzss_blocks.rar", {{22, 0x02}}, "multi_lzss_blocks_test.txt"},
      {"", {{10, 0x01}}, "", 6},                    // a later volume's main header: not a volume
      {"", {{10, 0x01}, {11, 0x01}}, "", 6},        // two bytes of it: its flags are the set's
      {"", {{2789, 0x41}}, "", 6, true},            // the first volume's end block: its type
      {"", {{10, 0x01}, {11, 0x01}}, "", 6, true},  // the first volume's main header, two bytes
  };
  archivetest::TTempFolder T("rar4_one_byte");
  fs::create_directories(T.Path / "whole");
  const std::string WholeSet = VolumeSetIn(T.Path / "whole", kRar4SolidSet, 6, "set", 1);
  for (const TCase& C : Cases) {
    SCOPED_TRACE((C.Archive.empty() ? std::string("set") : C.Archive) + " at " +
                 std::to_string(C.Changes.front().first));
    const fs::path Dir = T.Path / "case";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::string Path, Original;
    if (C.Volumes) {
      Original = WholeSet;
      Path = VolumeSetIn(Dir, kRar4SolidSet, C.Volumes, "set", 1);
    } else {
      Original = FixturePath(C.Archive);
      Path = (Dir / "damaged.rar").string();
      fs::copy_file(Original, Path);
    }
    const std::string Target =
        C.Volumes ? (Dir / (C.First ? "set.part1.rar" : "set.part2.rar")).string() : Path;
    Bytes Data = archivetest::ReadFile(Target);
    for (const auto& [Offset, Mask] : C.Changes) Data[Offset] ^= Mask;
    WriteBytes(Target, Data);
    const auto Whole = AllToMemory(*Open(Original));
    std::vector<std::string> Messages;
    const auto Got = AllToMemory(*Open(Path), &Messages);
    if (C.Named.empty()) {
      EXPECT_TRUE(Messages.empty()) << Messages.front();
    } else {
      ASSERT_EQ(Messages.size(), 1u);
      const std::string Prefix = C.Named == "*" ? "Can't extract \"" : "Can't extract \"" + C.Named + "\"";
      EXPECT_EQ(Messages.front().rfind(Prefix, 0), 0u) << Messages.front();
      EXPECT_NE(Messages.front().find("UnRar: file header broken"), std::string::npos) << Messages.front();
    }
    int Missing = 0;
    for (const auto& [Name, Content] : Whole) {
      if (!Got.count(Name)) {
        ++Missing;
        if (C.Named != "*") {
          EXPECT_EQ(Name, C.Named);
        }
        continue;
      }
      EXPECT_TRUE(Got.at(Name) == Content) << Name;
    }
    EXPECT_LE(Missing, C.Named.empty() ? 0 : 1);
    EXPECT_EQ(ListOf(*Open(Path)).size(), ListOf(*Open(Original)).size());
  }
}

// A damaged main header is passed over only where a sound header follows it: a marker and one broken
// block (libarchive's test_read_format_rar_endarc_huge.rar, and the same in RAR 5) are no archive.
TEST_F(RarWrapper, AMarkerAndOneBrokenBlockAreNoArchive) {
  archivetest::TTempFolder T("rar_marker_only");
  const std::vector<Bytes> Files = {
      {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0x00, 0x00, 0x7B, 0x00, 0x80, 0x0B, 0x00, 0xF7, 0xFF, 0xFF,
       0xFF},
      {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00}};
  for (const Bytes& Data : Files) {
    const fs::path Path = T.Path / "junk.rar";
    WriteBytes(Path, Data);
    TBaseRarWrapper W;
    std::string Msg;
    EXPECT_FALSE(W.SetArcName(Path.string(), Msg));
    EXPECT_EQ(Msg, "UnRar error opening \"" + Path.string() + "\": archive header broken");
  }
}

// In a solid RAR 5 archive a damaged file header whose sizes lead on as they stand still has its data
// decoded for the items after it, which all come whole. Where its data size had to be read otherwise, the
// items after it lack that data: libarchive cannot go on, and each is named for that reason.
TEST_F(RarWrapper, ADamagedSolidHeaderCostsOnlyItsItemOrNamesTheOnesAfterIt) {
  // test_read_format_rar5_solid.rar: test.bin (its header at 24: type at 29, data size at 32), then
  // test1.bin ... test6.bin (test2.bin's header at 663).
  const std::string Name = "test_read_format_rar5_solid.rar";
  const auto Whole = AllToMemory(*Open(Name));
  ASSERT_EQ(Whole.size(), 7u);
  struct TCase {
    size_t Offset;
    std::string Damaged;
    bool LaterRead;
  };
  archivetest::TTempFolder T("rar5_solid_header");
  for (const TCase& C : {TCase{24, "test.bin", true}, TCase{29, "test.bin", true},
                         TCase{663, "test2.bin", true}, TCase{32, "test.bin", false}}) {
    SCOPED_TRACE(C.Offset);
    Bytes Data = archivetest::ReadFile(FixturePath(Name));
    Data[C.Offset] ^= 0x01;
    const fs::path Path = T.Path / "damaged.rar";
    WriteBytes(Path, Data);
    std::vector<std::string> Messages;
    const auto Got = AllToMemory(*Open(Path.string()), &Messages);
    const std::string Prefix = "Can't extract \"";
    const std::string Suffix = "\" from \"" + Path.string() + "\". UnRar: ";
    std::vector<std::string> Expected = {Prefix + C.Damaged + Suffix + "file header broken"};
    bool After = false;
    for (const auto& [Item, Content] : Whole) {
      After = After || Item == C.Damaged;
      if (Item == C.Damaged) continue;
      if (C.LaterRead || !After) {
        ASSERT_TRUE(Got.count(Item)) << Item;
        EXPECT_TRUE(Got.at(Item) == Content) << Item;
      } else {
        Expected.push_back(Prefix + Item + Suffix + "the archive cannot be read up to it");
      }
    }
    EXPECT_EQ(Messages, Expected);
  }
}

// A RAR 5 set with a middle volume missing, listed, names that volume (as a pass over its items does).
TEST_F(RarWrapper, ListingARar5SetNamesAMissingMiddleVolume) {
  archivetest::TTempFolder T("rar5_middle");
  const std::string Stem = "test_read_format_rar5_multiarchive";
  const std::string First = VolumeSetIn(T.Path, Stem, 8, Stem, 1);
  fs::remove(T.Path / (Stem + ".part3.rar"));
  TBaseRarWrapper W;
  std::string Msg;
  ASSERT_TRUE(W.SetArcName(First, Msg)) << Msg;
  W.OnNextVolume = [](std::string&) { return false; };
  try {
    ListOf(W);
    FAIL() << "the third volume is missing";
  } catch (const EArcError& E) {
    EXPECT_EQ(E.Message(),
              "Error processing archive \"" + First + "\". Volume \"" + Stem + ".part3.rar\" not found");
  }
}

// Data that makes libarchive ask for 2^64 - 4 bytes (a RAR 5 archive with its headers moved, and one from
// libarchive's tests) fails its item, named, for that reason; the other items are read.
TEST_F(RarWrapper, ARar5ItemThatAsksForImpossibleMemoryIsNamed) {
  const std::string Corpus = std::string(SCRYLINE_TEST_DATA) + "/../fuzz/corpus/unrar_fuzz/";
  const std::string Reason = "UnRar: compressed data asks for more memory than the file can need";
  struct TCase {
    std::string File, Item, Read;
  };
  for (const TCase& C : {TCase{"rar5_headers_moved_ask_for_2_64_bytes.rar", "test2.bin", "test1.bin"},
                         TCase{"rar5_bytes_remaining_underflow.rar", "poc.txt", ""}}) {
    SCOPED_TRACE(C.File);
    auto W = Open(Corpus + C.File);
    std::vector<std::string> Messages;
    std::set<std::string> Got;
    W->OnMessage = [&Messages](const std::string& M) { Messages.push_back(M); };
    try {
      W->ExtractAllMem(
          "/nonexistent-destination", [&Got](TArcMemoryItem& Item, bool&) { Got.insert(Item.ItemName); },
          nullptr,
          [](TArcDecideItem& Item) {
            Item.Decision = edToMemory;
            return true;
          });
    } catch (const EArcError&) {
      // The moved headers end the walk after the item: it is named before that.
    }
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages[0], "Can't extract \"" + C.Item + "\" from \"" + Corpus + C.File + "\". " + Reason);
    EXPECT_TRUE(C.Read.empty() || Got.count(C.Read)) << C.Read;
  }
}

// Items whose headers declare a dictionary larger than libarchive decodes with (64 MB): a valid item (or
// solid archive) whose data needs no more than that is read whole, and an item that declares 1 GB of data
// with a 4 GB dictionary is refused by name for its memory, while the items after it are read.
TEST_F(RarWrapper, LargeRar5DictionariesDecodeWhereTheDataAllowsAndAreRefusedByNameOtherwise) {
  const std::string Reason = "UnRar: compressed data asks for more memory than the file can need";
  struct TCase {
    std::string File, Original, Refused;
  };
  for (const TCase& C :
       {TCase{"rar5_dictionary_512m.rar", "test_read_format_rar5_multiple_files.rar", ""},
        TCase{"rar5_solid_dictionary_1g.rar", "test_read_format_rar5_solid.rar", ""},
        TCase{"rar5_dictionary_4g_item_1g.rar", "test_read_format_rar5_multiple_files.rar", "test2.bin"}}) {
    SCOPED_TRACE(C.File);
    const auto Whole = AllToMemory(*Open(C.Original));
    // Every item is taken, the one that declares 1 GB into a file.
    archivetest::TTempFolder T("rar5_dictionaries");
    std::map<std::string, std::string> Got;
    std::vector<std::string> Messages;
    auto W = Open(C.File);
    W->OnMessage = [&Messages](const std::string& M) { Messages.push_back(M); };
    W->ExtractAllMem(
        T.Path.string(),
        [&Got](TArcMemoryItem& Item, bool&) { Got[Item.ItemName] = Text(Item.Block.get(), Item.Size); },
        nullptr,
        [](TArcDecideItem& Item) {
          Item.Decision = Item.Size <= kLargestTaken ? edToMemory : edToFile;
          return true;
        });
    std::vector<std::string> Expected;
    if (!C.Refused.empty())
      Expected.push_back("Can't extract \"" + C.Refused + "\" from \"" + FixturePath(C.File) + "\". " +
                         Reason);
    EXPECT_EQ(Messages, Expected);
    for (const auto& [Name, Content] : Whole) {
      if (Name == C.Refused) continue;
      ASSERT_TRUE(Got.count(Name)) << Name;
      EXPECT_TRUE(Got.at(Name) == Content) << Name;
    }
    EXPECT_EQ(NamesOf(ListOf(*Open(C.File))), NamesOf(ListOf(*Open(C.Original))));
  }
}

// A RAR 5 hard link whose target's header is damaged cannot take the target's data: it is named for
// that, not read as an empty file (test_read_format_rar5_unicode.rar: 👋🌎.txt, then the hard link
// Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt to it; byte 60 lies in the target's header).
TEST_F(RarWrapper, AHardLinkToADamagedItemIsNamed) {
  archivetest::TTempFolder T("rar5_hard_link");
  Bytes Data = archivetest::ReadFile(FixturePath("test_read_format_rar5_unicode.rar"));
  Data[60] = 3;
  const fs::path Path = T.Path / "damaged.rar";
  WriteBytes(Path, Data);
  std::vector<std::string> Messages;
  const auto Got = AllToMemory(*Open(Path.string()), &Messages);
  const std::string Suffix = "\" from \"" + Path.string() + "\". UnRar: file header broken";
  EXPECT_EQ(Messages, (std::vector<std::string>{"Can't extract \"👋🌎.txt" + Suffix,
                                                "Can't extract \"Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt" + Suffix}));
  EXPECT_TRUE(Got.empty());
}

// A RAR 5 set whose first volume's main header is damaged is still read as a set (its end header says a
// volume follows, and that volume is there): every item comes whole, nothing is said.
TEST_F(RarWrapper, ARar5SetWhoseFirstMainHeaderIsDamagedIsReadWhole) {
  const std::string Stem = "test_read_format_rar5_multiarchive";
  archivetest::TTempFolder T("rar5_first_main");
  fs::create_directories(T.Path / "whole");
  fs::create_directories(T.Path / "damaged");
  const auto Whole = AllToMemory(*Open(VolumeSetIn(T.Path / "whole", Stem, 8, Stem, 1)));
  ASSERT_EQ(Whole.size(), 2u);
  const std::string First = VolumeSetIn(T.Path / "damaged", Stem, 8, Stem, 1);
  Bytes Data = archivetest::ReadFile(First);
  Data[10] ^= 0x41;  // the main header's flags
  WriteBytes(First, Data);
  std::vector<std::string> Messages;
  EXPECT_EQ(AllToMemory(*Open(First), &Messages), Whole);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

// In a solid RAR 4 archive, the items after one whose header is damaged lack its data: each is named for
// that, not for a failed check (Rar.solid.rar: тест.txt's header at 20, its header size at 25).
TEST_F(RarWrapper, SolidRar4ItemsAfterADamagedHeaderAreNamedForIt) {
  archivetest::TTempFolder T("rar4_solid_after_damage");
  Bytes Data = archivetest::ReadFile(FixturePath("Rar.solid.rar"));
  Data[25] ^= 0x01;
  const fs::path Path = T.Path / "damaged.rar";
  WriteBytes(Path, Data);
  std::vector<std::string> Messages;
  const auto Got = AllToMemory(*Open(Path.string()), &Messages);
  const std::string From = "\" from \"" + Path.string() + "\". UnRar: ";
  EXPECT_EQ(Messages, (std::vector<std::string>{
                          "Can't extract \"тест.txt" + From + "file header broken",
                          "Can't extract \"exe/test.exe" + From + "the archive cannot be read up to it",
                          "Can't extract \"jpg/test.jpg" + From + "the archive cannot be read up to it"}));
  EXPECT_TRUE(Got.empty());
}

TEST(RarBinding, AMissingLibraryAnswersEveryArchive) {
  UnloadUnRarDll();
  EXPECT_FALSE(LoadUnRarDll("/nonexistent/UnRar3.so"));
  TBaseRarWrapper W;
  std::string Msg;
  EXPECT_FALSE(W.SetArcName(FixturePath("plain.rar"), Msg));
  EXPECT_EQ(Msg, "Can't load dynamic link library \"UnRar3.so\"");
  EXPECT_EQ(RarOpenArchive(FixturePath("plain.rar"), RAR_OM_LIST, Msg), nullptr);
  EXPECT_EQ(Msg, "\"UnRar3.so\" not loaded");
  // A library without the ten entry points is not bound.
  UnloadUnRarDll();
  EXPECT_FALSE(LoadUnRarDll("libz.so.1"));
  UnloadUnRarDll();
  ASSERT_TRUE(LoadUnRarDll(""));
  EXPECT_GT(UnRarEntries().GetDllVersion(), 0);
}

TEST(RarTexts, ResultCodesAndStamps) {
  EXPECT_EQ(RarProcessErrorText(RAR_E_BAD_DATA, "a.rar"), "UnRar error processing \"a.rar\": file CRC error");
  EXPECT_EQ(RarProcessErrorText(RAR_E_BAD_HEADER, ""), "UnRar: file header broken");
  EXPECT_EQ(RarProcessErrorText(99, ""), "UnRar: code 99");
  EXPECT_EQ(RarOpenErrorText(77, "a.rar"), "UnRar error opening \"a.rar\": 77");
  EXPECT_EQ(RarDosDateTime(0, 0), 0);                                     // day 0
  EXPECT_GT(RarDosDateTime((1 << 5) | 30, 0), 0);                         // 30 January
  EXPECT_EQ(RarDosDateTime((2 << 5) | 30, 0), 0);                         // 30 February is not
  EXPECT_EQ(RarDosDateTime(((2021 - 1980) << 9) | (2 << 5) | 29, 0), 0);  // no 29 February in 2021
  EXPECT_EQ(RarDosDateTime((1 << 5) | 1, 24 << 11), 0);                   // hour 24
  EXPECT_GT(RarDosDateTime(((2020 - 1980) << 9) | (2 << 5) | 29, 0), 0);
}

TEST_F(RarWrapper, DamagedArchivesNeitherCrashNorHang) {
  const std::vector<std::string> Names = {"plain.rar",
                                          "set.rar",
                                          "enc.rar",
                                          "longname.rar",
                                          "test_read_format_rar.rar",
                                          "test_read_format_rar_compress_normal.rar",
                                          "test_read_format_rar_unicode.rar",
                                          "test_read_format_rar_invalid1.rar"};
  // What a run gives: whether it reported anything (a refusal, an exception or a message) and the
  // contents of the items, in name order.
  struct TOutcome {
    bool Reported = false;
    std::vector<std::string> Contents;
  };
  const auto Run = [](const std::string& Path) {
    TOutcome Out;
    TBaseRarWrapper W;
    std::string Msg;
    if (!W.SetArcName(Path, Msg)) {
      Out.Reported = true;
      return Out;
    }
    try {
      ListOf(W);
    } catch (const Exception&) {
      Out.Reported = true;
    }
    std::vector<std::string> Messages;
    try {
      for (const auto& [Name, Content] : AllToMemory(W, &Messages)) Out.Contents.push_back(Content);
    } catch (const Exception&) {
      Out.Reported = true;
    }
    Out.Reported = Out.Reported || !Messages.empty();
    return Out;
  };
  // Each damaged copy reports the damage unless it changed nothing that is read (the contents are
  // compared without their names, which a damaged but unchecked name field may change).
  std::map<std::string, TOutcome> Good;
  std::map<std::string, int> Copy;
  archivetest::ForEachDamagedArchive("rar", Names, [&](const std::string& Path, const std::string& Name) {
    if (!Good.count(Name)) Good[Name] = Run(FixturePath(Name));
    TOutcome Damaged = Run(Path);
    std::vector<std::string> Expected = Good[Name].Contents;
    std::sort(Expected.begin(), Expected.end());
    std::sort(Damaged.Contents.begin(), Damaged.Contents.end());
    EXPECT_TRUE(Damaged.Reported || Damaged.Contents == Expected) << Name << ", damaged copy " << Copy[Name];
    ++Copy[Name];
  });
}

}  // namespace
