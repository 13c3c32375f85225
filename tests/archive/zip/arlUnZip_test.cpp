#include "archive/zip/arlUnZip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/qvnls/Qvnls.h"
#include "tests/archive/zip/ZipTestUtil.h"

namespace {

using namespace ziptest;
namespace fs = std::filesystem;

// The texts of mixed.zip, enc_*.zip and crc_check.zip.
const std::string kStored = "stored text, not compressed\n";
std::string Repeat(const std::string& Line, int N) {
  std::string S;
  for (int I = 0; I < N; ++I) S += Line;
  return S;
}
const std::string kDeflated = Repeat("deflated line of text that repeats\n", 200);
const std::string kEnc1 = "first secret entry\n";
const std::string kEnc2 = Repeat("second secret entry, deflated\n", 50);

struct Report {
  std::string Name;
  int32_t Code;
  bool operator==(const Report& O) const { return Name == O.Name && Code == O.Code; }
};
std::ostream& operator<<(std::ostream& Os, const Report& R) { return Os << R.Name << ":" << R.Code; }

// One run of a TUnZip with its reports and, for memory output, the items it wrote.
struct RunResult {
  int32_t Written = 0;
  std::vector<Report> Errors;
  std::vector<std::string> Extras;  // the first extra information of each report
  std::map<std::string, std::string> Items;
  std::vector<std::string> Texts;  // every item's text in the order written (names may repeat)
  int PasswordRequests = 0;
};

// A component on Path selecting every item, collecting the reports; Setup may change it before the run.
class ZipRun {
 public:
  explicit ZipRun(const std::string& Path) {
    Zip.SetArchiveFile(Path);
    Zip.FileSpec = {"*.*"};
    Zip.OnError = [this](TZipCommon*, const TArlErrorReport& Error) {
      R.Errors.push_back({Error.FileName, Error.ErrorCode});
      R.Extras.push_back(Error.ExtraInfo1);
    };
  }
  // Answers every password request with Answer (Continue false when Answer is empty).
  void AnswerPasswords(const std::string& Answer) {
    Zip.OnGetPassword = [this, Answer](TZipCommon*, TArlPasswordQuery& Query) {
      ++R.PasswordRequests;
      Query.Continue = !Answer.empty();
      Query.Password = Answer;
    };
  }
  RunResult ToMemory() {
    R = RunResult();
    TDecompMemoryStream M;
    R.Written = Zip.ExtractToMemoryStream(&M);
    for (const TDecompRecord& Rec : M.Records) {
      R.Items[Rec.Name] = std::string(reinterpret_cast<const char*>(M.Memory()) + Rec.Start, Rec.Size);
      R.Texts.push_back(R.Items[Rec.Name]);
    }
    return R;
  }
  RunResult ToFiles(const std::string& Dir) {
    R = RunResult();
    Zip.SetExtractDir(Dir);
    R.Written = Zip.ExtractToFiles();
    return R;
  }
  RunResult Test() {
    R = RunResult();
    R.Written = Zip.TestArchive();
    return R;
  }

  TUnZip Zip;
  RunResult R;
};

std::vector<Report> NoErrors() { return {}; }

// A folder under the temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    Path = fs::temp_directory_path() /
           ("zip_test_" + std::to_string(::getpid()) + "_" + std::to_string(Counter++));
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~TempDir() {
    std::error_code Ec;
    fs::remove_all(Path, Ec);
  }
  std::string Str() const { return Path.string() + "/"; }
  std::string File(const std::string& Name) const { return ToString(ReadFile((Path / Name).string())); }
  fs::path Path;

 private:
  static inline int Counter = 0;
};

// Writes Data as a file in Dir and answers its path.
std::string Put(const TempDir& Dir, const std::string& Name, const Bytes& Data) {
  const std::string Path = (Dir.Path / Name).string();
  WriteFile(Path, Data);
  return Path;
}

// --- Whole archives ------------------------------------------------------------------------------------

TEST(UnZip, StoredDeflatedAndEncryptedEntriesExtractToMemory) {
  ZipRun Run(FixturePath("mixed.zip"));
  ASSERT_EQ(Run.Zip.ArcType, atZip);
  Run.AnswerPasswords("secret");
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, NoErrors());
  EXPECT_EQ(R.Written, 4);
  EXPECT_EQ(R.Items["stored.txt"], kStored);
  EXPECT_EQ(R.Items["deflated.txt"], kDeflated);
  EXPECT_EQ(R.Items["enc1.txt"], kEnc1);
  EXPECT_EQ(R.Items["enc2.txt"], kEnc2);
  // The password that opened the first encrypted entry opens the second without a question.
  EXPECT_EQ(R.PasswordRequests, 1);
  EXPECT_EQ(Run.Zip.AcceptedPasswords, std::vector<std::string>{"secret"});
}

// What the writers of the ZIP world leave in local headers beside their central records: sizes of
// 0xFFFFFFFF with a ZIP64 block (Info-ZIP reading standard input, zip -fz, Python's force_zip64), sizes 0
// before a data descriptor (bsdtar), a local name that is not the central one (the 0x7075 fixture: an
// ASCII name beside a code-page name). Every entry is read, with the central record's name and sizes.
TEST(UnZip, EveryWriterIsRead) {
  const std::string A = "a needle from the writer\n";
  std::string B;
  for (int I = 1; I <= 60; ++I) B += "deflated line " + std::to_string(I) + " with a needle in it\n";
  const std::map<std::string, std::string> Pair = {{"a.txt", A}, {"b.txt", B}};
  struct Case {
    const char* File;
    std::map<std::string, std::string> Items;
  };
  const Case Cases[] = {
      {"stdin.zip", {{"-", "a needle from standard input\n"}}},
      {"zip_fz.zip", Pair},
      {"py_stored.zip", Pair},
      {"py_deflated.zip", Pair},
      {"py_zip64_stored.zip", Pair},
      {"py_zip64_deflated.zip", Pair},
      {"sevenzip.zip", Pair},
      {"bsdtar.zip", Pair},
      {"bsdtar_stored.zip", Pair},
      {"zip_pipe.zip", Pair},
      {"zip_pipe_stored.zip", Pair},
      {"py_pipe_stored.zip", Pair},
      {"py_pipe_deflated.zip", Pair},
      // Empty entries whose local headers defer their sizes to ZIP64 blocks of zeros, beside central
      // sizes of 0: the two agree.
      {"zip_fz_empty.zip", {{"empty.txt", ""}, {"dir/a.txt", A}}},
  };
  for (const Case& C : Cases) {
    ZipRun Run(FixturePath(std::string("writers/") + C.File));
    EXPECT_EQ(Run.Zip.ArcType, atZip) << C.File;
    // Found through the end record (through the ZIP64 end record for zip -fz), not the local walk.
    EXPECT_TRUE(Run.Zip.ZipFlags & zfCentralHeader) << C.File;
    RunResult R = Run.ToMemory();
    EXPECT_EQ(R.Errors, NoErrors()) << C.File;
    EXPECT_EQ(R.Items, C.Items) << C.File;
    EXPECT_EQ(R.Written, static_cast<int32_t>(C.Items.size())) << C.File;
  }
  // The Unicode path blocks of this fixture were made for the local names, so their CRCs do not match
  // the central names: the central names are kept, read in the OEM code page (a DOS host wrote them).
  ZipRun Run(FixturePath("writers/test_read_format_zip_7075_utf8_paths.zip"));
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, NoErrors());
  ASSERT_EQ(R.Items.size(), 4u);
  EXPECT_EQ(R.Written, 4);
  EXPECT_EQ(R.Items.begin()->first, "File 1.txt");
  int I = 1;
  for (const auto& [Name, Text] : R.Items) {
    EXPECT_EQ(Name.rfind("File " + std::to_string(I++), 0), 0u) << Name;
    EXPECT_EQ(Text, "Test file") << Name;
  }
}

// A Unicode path block whose CRC matches the stored name gives the entry its UTF-8 name.
TEST(UnZip, UnicodePathBlockNamesTheEntry) {
  Bytes Zip = ReadFixture("writers/py_stored.zip");
  // Python wrote a.txt with the UTF-8 flag clear and no extra fields: give its central record a block.
  const std::string Utf8 = "\xC3\xA4.txt";  // "ä.txt"
  size_t Central = 0;
  while (!(Le32(Zip, Central) == 0x02014B50 && Zip[Central + 46] == 'a')) ++Central;
  Bytes Block = {0x75, 0x70, static_cast<uint8_t>(5 + Utf8.size()), 0, 1};
  const uint32_t Crc = RefCrc32(std::string("a.txt"));
  for (int K = 0; K < 4; ++K) Block.push_back(static_cast<uint8_t>(Crc >> (8 * K)));
  Block.insert(Block.end(), Utf8.begin(), Utf8.end());
  Zip.insert(Zip.begin() + static_cast<std::ptrdiff_t>(Central + 46 + 5), Block.begin(), Block.end());
  Zip[Central + 30] = static_cast<uint8_t>(Block.size());
  // The end record's central directory size grows with the block.
  const size_t End = Zip.size() - 22;
  const uint32_t Size = Le32(Zip, End + 12) + static_cast<uint32_t>(Block.size());
  for (int K = 0; K < 4; ++K) Zip[End + 12 + K] = static_cast<uint8_t>(Size >> (8 * K));
  TempDir Dir;
  ZipRun Run(Put(Dir, "unicode.zip", Zip));
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, NoErrors());
  EXPECT_EQ(R.Items.count(Utf8), 1u);
  EXPECT_EQ(R.Items.count("b.txt"), 1u);
}

// zip -fz: every central record defers its uncompressed size to its ZIP64 block, and the end record
// its central directory's offset to the ZIP64 end record. Damage to those gives each entry a message
// that says what is wrong; the other entry is read.
TEST(UnZip, DamagedZip64Fields) {
  const Bytes Zip = ReadFixture("writers/zip_fz.zip");
  auto CentralOf = [](const Bytes& Z, const std::string& Name) {
    for (size_t P = 0; P + 46 <= Z.size(); ++P)
      if (Le32(Z, P) == 0x02014B50 &&
          std::string(Z.begin() + P + 46, Z.begin() + P + 46 + Name.size()) == Name)
        return P;
    return size_t{0};
  };
  auto Set32 = [](Bytes& Z, size_t At, uint32_t V) {
    for (int K = 0; K < 4; ++K) Z[At + K] = static_cast<uint8_t>(V >> (8 * K));
  };
  const size_t CentralB = CentralOf(Zip, "b.txt");
  ASSERT_NE(CentralB, 0u);
  const size_t BlockB = CentralB + 46 + 5;  // b.txt's ZIP64 block: tag 1, length 8, the uncompressed size
  ASSERT_EQ(Le16(Zip, BlockB), 1);
  ASSERT_EQ(Le16(Zip, BlockB + 2), 8);
  const size_t Locator = Zip.size() - 22 - 20;
  ASSERT_EQ(Le32(Zip, Locator), 0x07064B50u);
  LocalEntry LocalA;
  ASSERT_TRUE(FindLocal(Zip, "a.txt", LocalA));
  struct Case {
    const char* What;
    std::function<void(Bytes&)> Damage;
    std::vector<Report> Errors;
    std::string Extra;
    std::vector<std::string> Read;
  };
  const Case Cases[] = {
      {"block too short for the uncompressed size",
       [&](Bytes& Z) { Z[BlockB + 2] = 4; },
       {{"b.txt", errBadFileHeader}},
       "its ZIP64 extra field (4 bytes) is too short to hold the uncompressed size",
       {"a.txt"}},
      {"offset deferred to a block that does not hold it",
       [&](Bytes& Z) { Set32(Z, CentralB + 42, 0xFFFFFFFF); },
       {{"b.txt", errBadFileHeader}},
       "its ZIP64 extra field (8 bytes) is too short to hold the local header offset",
       {"a.txt"}},
      {"impossible uncompressed size",
       [&](Bytes& Z) { Z[BlockB + 4 + 7] = 0x40; },
       {{"b.txt", errBadFileHeader}},
       "its ZIP64 extra field gives an impossible uncompressed size of 4611686018427390115",
       {"a.txt"}},
      // A size the data does not hold (in the local header's ZIP64 block as well): the data is read as
      // far as it goes and the shortfall reported.
      {"uncompressed size beyond the data",
       [&](Bytes& Z) {
         Z[BlockB + 4 + 4] = 1;
         LocalEntry LocalB;
         ASSERT_TRUE(FindLocal(Z, "b.txt", LocalB));
         ASSERT_EQ(Le16(Z, LocalB.Header + 30 + 5), 1);
         Z[LocalB.Header + 30 + 5 + 4 + 4] = 1;
       },
       {{"b.txt", errReadingFile}},
       "",
       {"a.txt", "b.txt"}},
      // The locator names no ZIP64 end record: the central directory cannot be found, and the local
      // headers (with their own ZIP64 blocks) are walked.
      {"locator that points nowhere",
       [&](Bytes& Z) { Set32(Z, Locator + 8, 7); },
       {},
       "",
       {"a.txt", "b.txt"}},
      {"local walk over a block too short for the sizes",
       [&](Bytes& Z) {
         Set32(Z, Locator + 8, 7);
         Z[LocalA.Header + 30 + 5 + 2] = 8;
       },
       {{"a.txt", errBadFileHeader}},
       "its ZIP64 extra field (8 bytes) is too short to hold the compressed size",
       {}},
  };
  for (const Case& C : Cases) {
    Bytes Bad = Zip;
    C.Damage(Bad);
    TempDir Dir;
    ZipRun Run(Put(Dir, "z64.zip", Bad));
    RunResult R = Run.ToMemory();
    EXPECT_EQ(R.Errors, C.Errors) << C.What;
    if (!C.Extra.empty() && !R.Extras.empty()) EXPECT_EQ(R.Extras.front(), C.Extra) << C.What;
    std::vector<std::string> Read;
    for (const auto& Item : R.Items) Read.push_back(Item.first);
    EXPECT_EQ(Read, C.Read) << C.What;
  }
}

TEST(UnZip, EncryptedEntriesFromOtherWriters) {
  struct Case {
    const char* Fixture;
    const char* Password;
    std::vector<std::string> Names;
  };
  const Case Cases[] = {
      // Without a data descriptor: the header's check byte is the CRC's high byte.
      {"crc_check.zip", "secret", {"enc1.txt", "enc2.txt"}},
      {"test_read_format_zip_traditional_encryption_data.zip", "12345678", {"bar.txt", "foo.txt"}},
  };
  for (const Case& C : Cases) {
    ZipRun Run(FixturePath(C.Fixture));
    Run.AnswerPasswords(C.Password);
    RunResult R = Run.ToMemory();
    EXPECT_EQ(R.Errors, NoErrors()) << C.Fixture;
    EXPECT_EQ(R.Written, static_cast<int32_t>(C.Names.size())) << C.Fixture;
    for (const std::string& Name : C.Names) EXPECT_FALSE(R.Items[Name].empty()) << C.Fixture << " " << Name;
  }
  ZipRun Run(FixturePath("crc_check.zip"));
  Run.AnswerPasswords("secret");
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Items["enc1.txt"], kEnc1);
  EXPECT_EQ(R.Items["enc2.txt"], kEnc2);
}

TEST(UnZip, AFailedPasswordSkipsLaterEncryptedEntriesWithoutAsking) {
  ZipRun Run(FixturePath("mixed.zip"));
  Run.Zip.PasswordAttempts = 2;
  Run.AnswerPasswords("wrong");
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.PasswordRequests, 2);
  EXPECT_EQ(R.Written, 2);
  EXPECT_EQ(R.Items.size(), 2u);
  EXPECT_EQ(R.Items["stored.txt"], kStored);
  const std::vector<Report> Expected = {
      {"enc1.txt", errInvalidPassword}, {"enc1.txt", errInvalidPassword}, {"enc2.txt", errInvalidPassword}};
  EXPECT_EQ(R.Errors, Expected);

  // The next run asks again.
  R = Run.ToMemory();
  EXPECT_EQ(R.PasswordRequests, 2);
}

TEST(UnZip, GivingUpOnThePasswordSkipsTheEntry) {
  ZipRun Run(FixturePath("mixed.zip"));
  Run.AnswerPasswords("");
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.PasswordRequests, 1);
  EXPECT_EQ(R.Written, 2);
  const std::vector<Report> Expected = {{"enc1.txt", errInvalidPassword}, {"enc2.txt", errInvalidPassword}};
  EXPECT_EQ(R.Errors, Expected);
}

TEST(UnZip, OlderMethodsExtractThroughTheReader) {
  ZipRun Run(FixturePath("old_methods.zip"));
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, NoErrors());
  EXPECT_EQ(R.Written, 7);
  const std::string Text = R.Items["shrunk.txt"];
  EXPECT_EQ(Text.size(), 22806u);
  for (const auto& [Name, Data] : R.Items) EXPECT_EQ(Data, Text) << Name;
  R = Run.Test();
  EXPECT_EQ(R.Errors, NoErrors());
  EXPECT_EQ(R.Written, 7);
}

TEST(UnZip, UnsupportedMethodSkipsOnlyThatEntry) {
  ZipRun Run(FixturePath("method12.zip"));
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, (std::vector<Report>{{"deflated.txt", errUnsupportedMethod}}));
  EXPECT_EQ(R.Written, 1);
  EXPECT_EQ(R.Items.size(), 1u);
  EXPECT_EQ(R.Items["stored.txt"], kStored);
}

TEST(UnZip, LongNameIsCutTo255BytesAndTheNextHeaderStillFound) {
  ZipRun Run(FixturePath("longname.zip"));
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, NoErrors());
  ASSERT_EQ(R.Items.size(), 2u);
  const std::string Long = R.Items.begin()->first;
  EXPECT_EQ(Long.size(), 255u);
  EXPECT_EQ(Long.substr(0, 61), std::string(60, 'd') + "/");
  EXPECT_EQ(R.Items.begin()->second, "deep file\n");
  EXPECT_EQ(R.Items["stored.txt"], kStored);
}

TEST(UnZip, CentralCrcStandsInForAZeroLocalOne) {
  // Written by a streaming writer: the local header holds no CRC or sizes (a data descriptor follows).
  ZipRun Run(FixturePath("test_read_format_zip_length_at_end.zip"));
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, NoErrors());
  EXPECT_EQ(R.Items["hello.txt"], "hello\n");
}

TEST(UnZip, JarFolderIsCreatedAndFilesWrittenWithTheirDates) {
  TempDir Out;
  ZipRun Run(FixturePath("x.jar"));
  ASSERT_EQ(Run.Zip.ArcType, atJar);
  RunResult R = Run.ToFiles(Out.Str());
  EXPECT_EQ(R.Errors, NoErrors());
  EXPECT_EQ(R.Written, 2);  // folders are not counted
  EXPECT_TRUE(fs::is_directory(Out.Path / "META-INF"));
  EXPECT_EQ(Out.File("META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\n");
  EXPECT_EQ(Out.File("stored.txt"), kStored);
  // 2020-01-02 03:04:06 as stored (local time of the extracting machine).
  struct stat St {};
  ASSERT_EQ(::stat((Out.Path / "stored.txt").c_str(), &St), 0);
  struct tm Tm {};
  localtime_r(&St.st_mtime, &Tm);
  EXPECT_EQ(Tm.tm_year + 1900, 2020);
  EXPECT_EQ(Tm.tm_mday, 2);
  EXPECT_EQ(Tm.tm_min, 4);
}

TEST(UnZip, NamesLeadingOutsideTheOutputFolderAreRefused) {
  TempDir Out;
  fs::create_directories(Out.Path / "out");
  ZipRun Run(FixturePath("traversal.zip"));
  RunResult R = Run.ToFiles((Out.Path / "out").string());
  EXPECT_EQ(R.Written, 1);
  EXPECT_EQ(Out.File("out/ok.txt"), "inside\n");
  EXPECT_FALSE(fs::exists(Out.Path / "escape.txt"));
  EXPECT_FALSE(fs::exists(Out.Path / "up.txt"));
  const std::vector<Report> Expected = {{"../escape.txt", errInvalidFileName},
                                        {"sub/../../up.txt", errInvalidFileName}};
  EXPECT_EQ(R.Errors, Expected);
}

TEST(UnZip, SelfExtractorWithoutCentralDirectoryIsWalkedByLocalHeaders) {
  // A 20000-byte stub ("MZ" and zeros: no overlay, no resources) before mixed.zip cut at its central
  // directory: detection finds the first local header by its scan, and the reader walks the local headers.
  // The encrypted entries carry data descriptors after their data: the walk must step over them to reach
  // enc2.txt (it used to stop at the first one and lose the entries behind it).
  const Bytes Zip = ReadFixture("mixed.zip");
  const uint32_t Central = Le32(Zip, Zip.size() - 22 + 16);
  Bytes Exe(20000, 0);
  Exe[0] = 'M';
  Exe[1] = 'Z';
  Exe.insert(Exe.end(), Zip.begin(), Zip.begin() + Central);
  TempDir Dir;
  ZipRun Run(Put(Dir, "setup.exe", Exe));
  ASSERT_EQ(Run.Zip.ArcType, atZipSfx);
  ASSERT_FALSE(Run.Zip.ZipFlags & zfCentralHeader);
  Run.AnswerPasswords("secret");
  RunResult R = Run.ToMemory();
  // The entries end with the file, and nothing says that no more followed.
  EXPECT_EQ(R.Errors, (std::vector<Report>{{(Dir.Path / "setup.exe").string(), 0}}));
  EXPECT_EQ(R.Extras, std::vector<std::string>{"The archive has no central directory and may be cut short"});
  EXPECT_EQ(R.Written, 4);
  EXPECT_EQ(R.Items["deflated.txt"], kDeflated);
  EXPECT_EQ(R.Items["enc2.txt"], kEnc2);
}

TEST(UnZip, SpannedArchiveWithoutDiskEventsEndsTheRun) {
  // The last disk of a spanned set: mixed.zip's central directory and end record alone, the end record
  // naming disk 1 and the directory at offset 0 of it. Nobody supplies the disks.
  const Bytes Zip = ReadFixture("mixed.zip");
  const uint32_t Central = Le32(Zip, Zip.size() - 22 + 16);
  Bytes Last(Zip.begin() + Central, Zip.end());
  const size_t End = Last.size() - 22;
  Last[End + 4] = 1;  // this disk
  Last[End + 6] = 1;  // the disk where the central directory starts
  for (int I = 0; I < 4; ++I) Last[End + 16 + I] = 0;
  TempDir Dir;
  ZipRun Run(Put(Dir, "span.zip", Last));
  ASSERT_EQ(Run.Zip.ArcType, atZipMVol);
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Written, 0);
  ASSERT_EQ(R.Errors.size(), 1u);
  EXPECT_EQ(R.Errors[0].Code, errEventNotAssigned);
  EXPECT_EQ(R.Extras[0], "OnGetZipLastDisk");
}

TEST(UnZip, OneItemToAStream) {
  ZipRun Run(FixturePath("old_methods.zip"));
  TMemoryStream32 Out;
  EXPECT_EQ(Run.Zip.ExtractToStream("imploded4k2.txt", &Out), 1);
  EXPECT_EQ(Run.R.Errors, NoErrors());
  EXPECT_EQ(Out.GetSize(), 22806);
  EXPECT_EQ(RefCrc32(Out.Memory(), static_cast<size_t>(Out.GetSize())), 0x656C1F97u);
  EXPECT_EQ(Run.Zip.FileSpec, std::vector<std::string>{"*.*"});
}

TEST(UnZip, CancellingStopsTheRun) {
  ZipRun Run(FixturePath("old_methods.zip"));
  Run.Zip.OnBegin = [&](TZipCommon* Sender, TArlBeginItem& Item) {
    if (Item.Index == 3) Sender->SetCancel(true);
  };
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Written, 2);
  EXPECT_EQ(R.Items.size(), 2u);
  ASSERT_FALSE(R.Errors.empty());
  EXPECT_EQ(R.Errors.front().Code, errUserCanceled);
}

TEST(UnZip, ProgressRisesToAHundredPercent) {
  ZipRun Run(FixturePath("old_methods.zip"));
  std::vector<std::pair<int32_t, int32_t>> Steps;
  Run.Zip.OnProgress = [&](TZipCommon*, int32_t Item, int32_t Total) { Steps.emplace_back(Item, Total); };
  Run.ToMemory();
  ASSERT_FALSE(Steps.empty());
  for (size_t I = 1; I < Steps.size(); ++I) EXPECT_GE(Steps[I].second, Steps[I - 1].second);
  for (const auto& [Item, Total] : Steps) EXPECT_LE(Item, 100);
  EXPECT_EQ(Steps.back(), std::make_pair(100, 100));
}

// Sets the host system ("version made by", high byte) of every central record, and clears the UTF-8 flag
// (bit 11) of every local and central record when asked.
Bytes WithHost(Bytes Zip, uint8_t Host, bool ClearUtf8Flag) {
  for (size_t At = 0; At + 46 <= Zip.size(); ++At) {
    const uint32_t Sig = Le32(Zip, At);
    if (Sig == 0x02014B50) {
      Zip[At + 5] = Host;
      if (ClearUtf8Flag) Zip[At + 9] &= ~0x08;
    } else if (Sig == 0x04034B50 && ClearUtf8Flag) {
      Zip[At + 7] &= ~0x08;
    }
  }
  return Zip;
}

// A name is converted from the OEM code page when the archiver ran on a DOS, OS/2 or Windows host and did
// not flag the name as UTF-8; a name from any other host is kept as stored. The two fixtures hold the
// Russian "hello" in upper and lower case, in code page 866 (made on UNIX) and in UTF-8 with the flag.
TEST(UnZip, NamesFromTheOemCodePageWhenADosHostWroteThem) {
  ASSERT_TRUE(qvnls::SetSystemCodePages(1251, 866));
  const std::string Upper =
      "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2";  // the Russian "hello", upper case
  const std::string Lower = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string OemUpper = "\x8F\x90\x88\x82\x85\x92";  // the same in code page 866
  const std::string OemLower = "\xAF\xE0\xA8\xA2\xA5\xE2";
  constexpr uint8_t kFat = 0, kUnix = 3, kHpfs = 6, kNtfs = 10, kVfat = 14, kOsX = 19;
  struct TCase {
    const char* What;
    const char* Fixture;
    uint8_t Host;
    bool ClearUtf8Flag;
    std::string First, Second;
  } Cases[] = {
      {"code page 866 from MS-DOS", "test_read_format_zip_filename_cp866.zip", kFat, false, Upper, Lower},
      {"code page 866 from OS/2 HPFS", "test_read_format_zip_filename_cp866.zip", kHpfs, false, Upper, Lower},
      {"code page 866 from Windows NTFS", "test_read_format_zip_filename_cp866.zip", kNtfs, false, Upper,
       Lower},
      {"code page 866 from Windows VFAT", "test_read_format_zip_filename_cp866.zip", kVfat, false, Upper,
       Lower},
      {"bytes from UNIX", "test_read_format_zip_filename_cp866.zip", kUnix, false, OemUpper, OemLower},
      {"UTF-8 flagged from MS-DOS", "test_read_format_zip_filename_utf8_ru.zip", kFat, false, Upper, Lower},
      {"UTF-8 flagged from UNIX", "test_read_format_zip_filename_utf8_ru.zip", kUnix, false, Upper, Lower},
      {"UTF-8 unflagged from UNIX", "test_read_format_zip_filename_utf8_ru.zip", kUnix, true, Upper, Lower},
      {"UTF-8 unflagged from OS X", "test_read_format_zip_filename_utf8_ru.zip", kOsX, true, Upper, Lower},
  };
  TempDir Dir;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    ZipRun Run(Put(Dir, "names.zip", WithHost(ReadFixture(C.Fixture), C.Host, C.ClearUtf8Flag)));
    RunResult R = Run.ToMemory();
    EXPECT_EQ(R.Errors, NoErrors());
    EXPECT_EQ(R.Items.size(), 2u);
    EXPECT_EQ(R.Items.count(C.First), 1u);
    EXPECT_EQ(R.Items.count(C.Second), 1u);
  }
  qvnls::ResetSystemCodePages();
}

// --- Damaged archives ----------------------------------------------------------------------------------

// Finds Name's local header in Zip and answers where its data starts.
size_t DataOf(const Bytes& Zip, const std::string& Name) {
  LocalEntry E;
  EXPECT_TRUE(FindLocal(Zip, Name, E)) << Name;
  return E.Data;
}

TEST(UnZip, CorruptDeflateFailsOnlyThatEntry) {
  Bytes Zip = ReadFixture("mixed.zip");
  const size_t At = DataOf(Zip, "deflated.txt");
  for (size_t I = 10; I < 20; ++I) Zip[At + I] ^= 0x5A;
  TempDir Dir;
  ZipRun Run(Put(Dir, "bad.zip", Zip));
  Run.AnswerPasswords("secret");
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Errors, (std::vector<Report>{{"deflated.txt", errCrcFailed}}));
  EXPECT_EQ(R.Items["stored.txt"], kStored);
  EXPECT_EQ(R.Items["enc2.txt"], kEnc2);
}

TEST(UnZip, DataLongerThanDeclaredIsCutAndReported) {
  for (const char* Fixture : {"test_read_format_zip_size_exceeds_declared_stored.zip",
                              "test_read_format_zip_size_exceeds_declared_deflate.zip"}) {
    ZipRun Run(FixturePath(Fixture));
    RunResult R = Run.ToMemory();
    // The data beyond the declared size counts in the stored CRC: the check fails as well.
    EXPECT_EQ(R.Errors, (std::vector<Report>{{"first", errBadBlock}, {"first", errCrcFailed}})) << Fixture;
    EXPECT_EQ(R.Items["first"].size(), 10u) << Fixture;
    EXPECT_EQ(R.Items["second"], "hello world") << Fixture;
  }
}

TEST(UnZip, HeaderFaults) {
  const Bytes Zip = ReadFixture("mixed.zip");
  LocalEntry Enc1, Stored;
  ASSERT_TRUE(FindLocal(Zip, "enc1.txt", Enc1));
  ASSERT_TRUE(FindLocal(Zip, "stored.txt", Stored));
  const size_t Central = Le32(Zip, Zip.size() - 22 + 16);
  struct Case {
    const char* What;
    std::function<void(Bytes&)> Damage;
    std::vector<Report> Errors;
    int32_t Written;
    std::string Extra;  // what the first report says beside its code: where, and what is wrong
  };
  auto Set32 = [](Bytes& B, size_t At, uint32_t V) {
    for (int I = 0; I < 4; ++I) B[At + I] = static_cast<uint8_t>(V >> (8 * I));
  };
  const Case Cases[] = {
      {"local header without its signature",
       [&](Bytes& B) { B[Stored.Header + 2] = 9; },
       {{"stored.txt", errBadFileHeader}},
       3,
       "no local header at offset " + std::to_string(Stored.Header)},
      // The method decides how the data is decoded: a local header that gives another one is damage (a
      // local name or size unlike the central one is not: see ZipWriters). Stored data is told from
      // compressed data by its sizes, and the entry read by the method they show.
      {"local header of another method",
       [&](Bytes& B) { B[Stored.Header + 8] = 8; },
       {{"stored.txt", errBadFileHeader}},
       4,
       "local header at offset " + std::to_string(Stored.Header) +
           " gives method 8, the central directory 0; read as method 0"},
      // Two compressed methods this reader decodes cannot be told apart: the entry is refused.
      {"local header of another decoded method",
       [&](Bytes& B) {
         LocalEntry Deflated;
         ASSERT_TRUE(FindLocal(B, "deflated.txt", Deflated));
         B[Deflated.Header + 8] = 6;
       },
       {{"deflated.txt", errBadFileHeader}},
       3,
       ""},
      // Both size fields of enc1.txt below the 12-byte encryption header.
      {"encrypted entry shorter than its header",
       [&](Bytes& B) {
         Set32(B, Enc1.Header + 18, 5);
         for (size_t P = Central; P + 46 <= B.size(); ++P)
           if (Le32(B, P) == 0x02014B50 && std::string(B.begin() + P + 46, B.begin() + P + 54) == "enc1.txt")
             Set32(B, P + 20, 5);
       },
       {{"enc1.txt", errBadFileHeader}},
       3,
       "encrypted data shorter than its 12-byte header"},
      // The deflated entry declared twice as long as its data (by both its headers): the inflating loop
      // ends with the data, and the shortfall is reported although the CRC of what is there matches.
      {"declared size beyond the deflated data",
       [&](Bytes& B) {
         for (size_t P = Central; P + 46 <= B.size(); ++P)
           if (Le32(B, P) == 0x02014B50 &&
               std::string(B.begin() + P + 46, B.begin() + P + 58) == "deflated.txt")
             Set32(B, P + 24, 14000);
         LocalEntry Deflated;
         ASSERT_TRUE(FindLocal(B, "deflated.txt", Deflated));
         Set32(B, Deflated.Header + 22, 14000);
       },
       {{"deflated.txt", errReadingFile}},
       4,
       ""},
      // The central directory in the enciphered form: it cannot be read without its key.
      {"enciphered central header",
       [&](Bytes& B) { B[Central + 1] = 'L'; },
       {},
       0,
       "enciphered header at offset " + std::to_string(Central)},
      // The file cut inside a local header: the entries before it come out.
      {"cut inside a local header",
       [&](Bytes& B) { B.resize(std::max(Stored.Header, Enc1.Header) + 10); },
       {},
       -1,
       "entries from offset " + std::to_string(std::max(Stored.Header, Enc1.Header)) + " on"},
  };
  for (const Case& C : Cases) {
    Bytes Bad = Zip;
    C.Damage(Bad);
    TempDir Dir;
    ZipRun Run(Put(Dir, "bad.zip", Bad));
    Run.AnswerPasswords("secret");
    RunResult R = Run.ToMemory();
    if (C.Errors.empty()) {
      ASSERT_FALSE(R.Errors.empty()) << C.What;
      EXPECT_TRUE(R.Errors.front().Code == errBadFileHeader || R.Errors.front().Code == errReadingFile)
          << C.What;
    } else {
      EXPECT_EQ(R.Errors, C.Errors) << C.What;
    }
    if (C.Written >= 0) EXPECT_EQ(R.Written, C.Written) << C.What;
    if (!C.Extra.empty()) EXPECT_EQ(R.Extras.front(), C.Extra) << C.What;
  }
}

TEST(UnZip, LocalWalkWithHugeSizesEnds) {
  // Without its central directory, with the first entry's compressed size at 4 GB - 1: the walk jumps past
  // the end of the file and stops after the one entry, whose copy stops at its declared size; that the
  // entries behind it cannot be read is reported.
  Bytes Zip = ReadFixture("mixed.zip");
  Zip.resize(Le32(Zip, Zip.size() - 22 + 16));
  for (int I = 0; I < 4; ++I) Zip[18 + I] = 0xFF;
  TempDir Dir;
  ZipRun Run(Put(Dir, "huge.zip", Zip));
  ASSERT_FALSE(Run.Zip.ZipFlags & zfCentralHeader);
  RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Items.size(), 1u);
  EXPECT_EQ(R.Items["stored.txt"], kStored);
  const std::string Path = (Dir.Path / "huge.zip").string();
  EXPECT_EQ(R.Errors, (std::vector<Report>{{Path, errReadingFile}, {"stored.txt", errBadBlock}}));
}

// Every good fixture, damaged a little many times over: the reader may report anything, but must neither
// crash, hang nor leak (run under the sanitizers).
TEST(UnZip, DamagedFixturesNeverCrash) {
  const char* const Fixtures[] = {"mixed.zip",
                                  "old_methods.zip",
                                  "crc_check.zip",
                                  "method12.zip",
                                  "longname.zip",
                                  "x.jar",
                                  "traversal.zip",
                                  "test_read_format_zip_traditional_encryption_data.zip",
                                  "test_read_format_zip_length_at_end.zip"};
  std::mt19937 Rng(77);
  TempDir Dir;
  for (const char* Fixture : Fixtures) {
    const Bytes Good = ReadFixture(Fixture);
    for (int Round = 0; Round < 25; ++Round) {
      Bytes Bad = Good;
      if (Round % 5 == 4) {
        Bad.resize(Rng() % Bad.size());
      } else {
        for (int I = 0; I <= Round % 4; ++I) Bad[Rng() % Bad.size()] ^= static_cast<uint8_t>(1 + Rng() % 255);
      }
      ZipRun Run(
          Put(Dir, std::string("damaged") + (std::string(Fixture).ends_with(".jar") ? ".jar" : ".zip"), Bad));
      Run.AnswerPasswords("secret");
      RunResult R = Run.ToMemory();
      size_t Total = 0;
      for (const auto& Item : R.Items) Total += Item.second.size();
      EXPECT_LE(Total, 200000u) << Fixture;
    }
  }
}

// --- Overlapping entries ---------------------------------------------------------------------------------

// A stored ZIP built by hand: each entry's local header at its given offset (or a central record pointing
// at another entry's local header), so that bodies can be made to overlap.
struct HandZip {
  Bytes File;
  Bytes Central;
  int32_t Count = 0;
  static void Put16(Bytes& B, uint32_t V) {
    B.push_back(static_cast<uint8_t>(V));
    B.push_back(static_cast<uint8_t>(V >> 8));
  }
  static void Put32(Bytes& B, uint32_t V) {
    Put16(B, V & 0xFFFF);
    Put16(B, V >> 16);
  }
  static uint32_t Crc(const Bytes& Data) {
    uint32_t C = 0xFFFFFFFF;
    CrcUpdate32(Data.data(), static_cast<int32_t>(Data.size()), C);
    return ~C;
  }
  // A stored local header and its data; answers its offset.
  uint32_t AddLocal(const std::string& Name, const Bytes& Data) {
    const auto At = static_cast<uint32_t>(File.size());
    const Bytes L = LocalBytes(Name, Data);
    File.insert(File.end(), L.begin(), L.end());
    return At;
  }
  static Bytes LocalBytes(const std::string& Name, const Bytes& Data) {
    Bytes B;
    Put32(B, 0x04034B50), Put16(B, 10), Put16(B, 0), Put16(B, 0), Put32(B, 0x00210000), Put32(B, Crc(Data));
    Put32(B, static_cast<uint32_t>(Data.size())), Put32(B, static_cast<uint32_t>(Data.size()));
    Put16(B, static_cast<uint32_t>(Name.size())), Put16(B, 0);
    B.insert(B.end(), Name.begin(), Name.end());
    B.insert(B.end(), Data.begin(), Data.end());
    return B;
  }
  void AddCentral(const std::string& Name, const Bytes& Data, uint32_t Offset) {
    Put32(Central, 0x02014B50), Put16(Central, 0x031E), Put16(Central, 10), Put16(Central, 0),
        Put16(Central, 0);
    Put32(Central, 0x00210000), Put32(Central, Crc(Data)), Put32(Central, static_cast<uint32_t>(Data.size()));
    Put32(Central, static_cast<uint32_t>(Data.size())), Put16(Central, static_cast<uint32_t>(Name.size()));
    Put16(Central, 0), Put16(Central, 0), Put16(Central, 0), Put16(Central, 0), Put32(Central, 0);
    Put32(Central, Offset);
    Central.insert(Central.end(), Name.begin(), Name.end());
    ++Count;
  }
  Bytes Finish() const {
    Bytes B = File;
    B.insert(B.end(), Central.begin(), Central.end());
    Put32(B, 0x06054B50), Put16(B, 0), Put16(B, 0), Put16(B, static_cast<uint32_t>(Count));
    Put16(B, static_cast<uint32_t>(Count)), Put32(B, static_cast<uint32_t>(Central.size()));
    Put32(B, static_cast<uint32_t>(File.size())), Put16(B, 0);
    return B;
  }
};

// Entries that share data (one body counted for many entries, the way a small file is made to inflate
// to a huge one) are refused as damaged; the first entry of an overlapping group and the entries apart
// from it come out. The local header must agree with its central record.
TEST(UnZip, OverlappingEntriesAreRefused) {
  const Bytes Hello = ToBytes("hello, overlapping world\n");
  const Bytes Apart = ToBytes("an entry of its own\n");
  struct Case {
    const char* What;
    std::function<Bytes()> Build;
    std::map<std::string, std::string> Items;
    std::vector<Report> Errors;
  };
  const Case Cases[] = {
      {"three central records of the same name at one local header",
       [&] {
         HandZip Z;
         const uint32_t At = Z.AddLocal("a.txt", Hello);
         const uint32_t Own = Z.AddLocal("own.txt", Apart);
         for (int I = 0; I < 3; ++I) Z.AddCentral("a.txt", Hello, At);
         Z.AddCentral("own.txt", Apart, Own);
         return Z.Finish();
       },
       {{"a.txt", ToString(Hello)}, {"own.txt", ToString(Apart)}},
       {{"a.txt", errBadFileHeader}}},
      {"central records of other names at one local header",
       [&] {
         HandZip Z;
         const uint32_t At = Z.AddLocal("a.txt", Hello);
         Z.AddCentral("a.txt", Hello, At);
         Z.AddCentral("b.txt", Hello, At);
         Z.AddCentral("c.txt", Hello, At);
         return Z.Finish();
       },
       {{"a.txt", ToString(Hello)}},
       {{"b.txt", errBadFileHeader}, {"c.txt", errBadFileHeader}}},
      // The stored data of the first entry holds the whole second entry, header and all.
      {"an entry inside another's data",
       [&] {
         HandZip Z;
         const Bytes Inner = HandZip::LocalBytes("inner.txt", Hello);
         const uint32_t Outer = Z.AddLocal("outer.bin", Inner);
         Z.AddCentral("outer.bin", Inner, Outer);
         Z.AddCentral("inner.txt", Hello, Outer + 30 + 9);
         return Z.Finish();
       },
       {{"outer.bin", ToString(HandZip::LocalBytes("inner.txt", Hello))}},
       {{"inner.txt", errBadFileHeader}}},
  };
  for (const Case& C : Cases) {
    TempDir Dir;
    ZipRun Run(Put(Dir, "overlap.zip", C.Build()));
    ASSERT_TRUE(Run.Zip.ZipFlags & zfCentralHeader) << C.What;
    RunResult R = Run.ToMemory();
    EXPECT_EQ(R.Items, C.Items) << C.What;
    std::vector<Report> Errors = R.Errors;
    // Three records of one name are refused once each: the name may repeat.
    Errors.erase(
        std::unique(Errors.begin(), Errors.end(),
                    [](const Report& A, const Report& B) { return A.Name == B.Name && A.Code == B.Code; }),
        Errors.end());
    EXPECT_EQ(Errors, C.Errors) << C.What;
  }
}

}  // namespace

namespace {

// --- Damaged central directories --------------------------------------------------------------------------

// Five stored entries f1.txt .. f5.txt, each with a text of its own.
Bytes FiveEntries() {
  HandZip Z;
  for (int I = 1; I <= 5; ++I) {
    const std::string Name = "f" + std::to_string(I) + ".txt";
    const Bytes Text = ToBytes("needle " + std::to_string(I) + " in a stored entry\n");
    Z.AddCentral(Name, Text, Z.AddLocal(Name, Text));
  }
  return Z.Finish();
}

// The positions of the central headers of Zip, in order.
std::vector<size_t> CentralHeaders(const Bytes& Zip) {
  std::vector<size_t> At;
  for (size_t P = 0; P + 4 <= Zip.size(); ++P)
    if (Le32(Zip, P) == 0x02014B50) At.push_back(P);
  return At;
}

void Set16(Bytes& B, size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Set32(Bytes& B, size_t At, uint32_t V) {
  for (int K = 0; K < 4; ++K) B[At + K] = static_cast<uint8_t>(V >> (8 * K));
}

// What one damaged archive gave: the items read with their texts, and the items that reports named
// (reports about the archive itself are counted apart).
struct DamageOutcome {
  std::map<std::string, std::string> Items;
  std::vector<std::string> Named;
  int ArchiveReports = 0;
};

DamageOutcome RunDamaged(const Bytes& Zip, const std::string& FileName = "damaged.zip") {
  TempDir Dir;
  const std::string Path = Put(Dir, FileName, Zip);
  ZipRun Run(Path);
  RunResult R = Run.ToMemory();
  DamageOutcome O;
  O.Items = R.Items;
  for (const Report& E : R.Errors) {
    if (E.Name == Path)
      ++O.ArchiveReports;
    else if (std::find(O.Named.begin(), O.Named.end(), E.Name) == O.Named.end())
      O.Named.push_back(E.Name);
  }
  std::sort(O.Named.begin(), O.Named.end());
  return O;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& Items) {
  std::vector<std::string> N;
  for (const auto& Item : Items) N.push_back(Item.first);
  return N;
}

// One damaged byte or field of the central directory used to end its walk without a word, losing every
// entry behind it. Now each entry is either read (through the records behind the damage, or through its
// local header) or named, and an archive whose directory lists more entries than could be had says so.
TEST(UnZip, DamagedCentralDirectoryLosesNoEntryWithoutAWord) {
  const Bytes Good = FiveEntries();
  const std::vector<size_t> C = CentralHeaders(Good);
  ASSERT_EQ(C.size(), 5u);
  LocalEntry F4;
  ASSERT_TRUE(FindLocal(Good, "f4.txt", F4));
  const std::vector<std::string> All = {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"};
  struct Case {
    const char* What;
    std::function<void(Bytes&)> Damage;
    std::vector<std::string> Read;
    std::vector<std::string> Named;
    bool ArchiveReport;  // a report about the archive itself (where, or how many entries are lost)
  };
  const Case Cases[] = {
      {"a name length that carries its record across the next one",
       [&](Bytes& B) { B[C[1] + 28] += 8; },
       All,
       {"f2.txt"},
       false},
      {"a name length that carries its record past the end of the file",
       [&](Bytes& B) { Set16(B, C[1] + 28, 0xFFFF); },
       All,
       {"f2.txt"},
       false},
      {"an extra field length that carries its record into the next one",
       [&](Bytes& B) { Set16(B, C[1] + 30, 3); },
       All,
       {},
       true},
      {"a comment length that carries its record past the end of the file",
       [&](Bytes& B) { Set16(B, C[1] + 32, 0x4000); },
       All,
       {},
       false},
      {"an end record's signature where a central header should be",
       [&](Bytes& B) { Set32(B, C[2], 0x06054B50); },
       All,
       {"f3.txt"},
       false},
      {"a damaged signature on the last central header",
       [&](Bytes& B) { B[C[4] + 2] = 9; },
       All,
       {"f5.txt"},
       false},
      {"a damaged signature, and the entry's local header damaged too",
       [&](Bytes& B) {
         B[C[3] + 1] = 'X';
         B[F4.Header + 3] = 9;
       },
       {"f1.txt", "f2.txt", "f3.txt", "f5.txt"},
       {"f4.txt"},
       false},
      {"a record run over by its predecessor, its local header damaged",
       [&](Bytes& B) {
         B[C[2] + 28] += 8;
         B[F4.Header + 3] = 9;
       },
       {"f1.txt", "f2.txt", "f3.txt", "f5.txt"},
       {"f3.txt", "f4.txt"},
       false},
      {"every central signature after the first damaged",
       [&](Bytes& B) {
         for (size_t I = 1; I < C.size(); ++I) B[C[I] + 1] = 'X';
       },
       All,
       {"f2.txt", "f3.txt", "f4.txt", "f5.txt"},
       true},
      // The end record's count says six: one entry is not to be found anywhere.
      {"a directory that lists more entries than it holds",
       [&](Bytes& B) {
         Set16(B, B.size() - 22 + 8, 6);
         Set16(B, B.size() - 22 + 10, 6);
       },
       All,
       {},
       true},
  };
  for (const Case& Cs : Cases) {
    SCOPED_TRACE(Cs.What);
    Bytes Bad = Good;
    Cs.Damage(Bad);
    const DamageOutcome O = RunDamaged(Bad);
    EXPECT_EQ(Names(O.Items), Cs.Read);
    for (const auto& [Name, Text] : O.Items)
      EXPECT_EQ(Text, "needle " + Name.substr(1, 1) + " in a stored entry\n") << Name;
    EXPECT_EQ(O.Named, Cs.Named);
    EXPECT_EQ(O.ArchiveReports > 0, Cs.ArchiveReport);
  }
}

// Every byte of the central directory and the end record damaged in turn (set to 0, to 0xFF, one bit
// flipped, raised by 8): each entry is read with its own text (perhaps under a damaged name), or a report
// names it. The texts tell the entries apart, whatever their names became.
TEST(UnZip, NoDamagedByteOfTheDirectoryLosesAnEntryWithoutAWord) {
  const Bytes Good = FiveEntries();
  const size_t Central = CentralHeaders(Good).front();
  TempDir Dir;
  const std::string Path = (Dir.Path / "byte.zip").string();
  for (size_t At = Central; At < Good.size(); ++At) {
    for (const uint8_t Value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(Good[At] ^ 0x01),
                                static_cast<uint8_t>(Good[At] + 8)}) {
      if (Value == Good[At]) continue;
      Bytes Bad = Good;
      Bad[At] = Value;
      WriteFile(Path, Bad);
      ZipRun Run(Path);
      const RunResult R = Run.ToMemory();
      for (int I = 1; I <= 5; ++I) {
        const std::string Name = "f" + std::to_string(I) + ".txt";
        const std::string Text = "needle " + std::to_string(I) + " in a stored entry\n";
        const bool Read = std::find(R.Texts.begin(), R.Texts.end(), Text) != R.Texts.end();
        const bool Named =
            std::any_of(R.Errors.begin(), R.Errors.end(), [&](const Report& E) { return E.Name == Name; });
        EXPECT_TRUE(Read || Named) << Name << " lost without a word: byte " << At << " set to " << int{Value};
      }
    }
  }
}

// A streaming writer leaves the sizes of its local headers 0 and gives them in a data descriptor behind
// the data: an entry the central directory lost is measured by its descriptor, without a central
// directory (a self-extractor's local walk) as well.
TEST(UnZip, EntriesWrittenBeforeTheirSizesAreRecoveredByTheirDescriptors) {
  const Bytes Good = ReadFixture("writers/bsdtar.zip");
  const std::vector<size_t> C = CentralHeaders(Good);
  ASSERT_EQ(C.size(), 2u);
  LocalEntry A;
  ASSERT_TRUE(FindLocal(Good, "a.txt", A));
  ASSERT_TRUE(A.Flags & 8);
  ASSERT_EQ(A.CompressedSize, 0u);
  const std::string TextA = "a needle from the writer\n";
  {
    Bytes Bad = Good;
    Set16(Bad, C[0] + 28, 0xFFFF);
    const DamageOutcome O = RunDamaged(Bad);
    EXPECT_EQ(Names(O.Items), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(O.Items.count("a.txt"), 1u);
    if (O.Items.count("a.txt")) {
      EXPECT_EQ(O.Items.at("a.txt"), TextA);
    }
    EXPECT_EQ(O.Named, std::vector<std::string>{"a.txt"});
  }
  {
    // The central directory's first signature gone: detection walks the local headers.
    Bytes Bad = Good;
    Bad[C[0] + 2] = 9;
    TempDir Dir;
    ZipRun Run(Put(Dir, "local.zip", Bad));
    ASSERT_FALSE(Run.Zip.ZipFlags & zfCentralHeader);
    RunResult R = Run.ToMemory();
    EXPECT_EQ(Names(R.Items), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(R.Items["a.txt"], TextA);
    EXPECT_EQ(R.Items["b.txt"].size(), 2211u);
  }
}

// An entry refused for damage to its own fields is not read, so it must not stand in the way of the
// entries after it: its span used to be taken from a ZIP64 marker (4 GB) or a broken local header
// offset, and every later entry was refused as overlapping it.
TEST(UnZip, ARefusedEntryDoesNotTakeTheEntriesAfterIt) {
  const Bytes Text1 = ToBytes("first entry, needle\n");
  const Bytes Text2 = ToBytes("second entry, needle\n");
  const Bytes Text3 = ToBytes("third entry, needle\n");
  // f1.txt's central record defers both sizes to a ZIP64 block (uncompressed, then compressed).
  auto Build = [&](std::function<void(Bytes & Block)> DamageBlock) {
    HandZip Z;
    const uint32_t At1 = Z.AddLocal("f1.txt", Text1);
    const uint32_t At2 = Z.AddLocal("f2.txt", Text2);
    const uint32_t At3 = Z.AddLocal("f3.txt", Text3);
    Z.AddCentral("f1.txt", Text1, At1);
    Z.AddCentral("f2.txt", Text2, At2);
    Z.AddCentral("f3.txt", Text3, At3);
    Bytes Block = {1, 0, 16, 0};
    for (int K = 0; K < 2; ++K)
      for (int I = 0; I < 8; ++I) Block.push_back(I == 0 ? static_cast<uint8_t>(Text1.size()) : 0);
    DamageBlock(Block);
    Bytes Central = Z.Central;
    Set32(Central, 20, 0xFFFFFFFF);
    Set32(Central, 24, 0xFFFFFFFF);
    Set16(Central, 30, static_cast<uint16_t>(Block.size()));
    Central.insert(Central.begin() + 46 + 6, Block.begin(), Block.end());
    Z.Central = Central;
    return Z.Finish();
  };
  struct Case {
    const char* What;
    std::function<void(Bytes&)> DamageBlock;
    std::vector<std::string> Read;
  };
  const Case Cases[] = {
      {"sound block", [](Bytes&) {}, {"f1.txt", "f2.txt", "f3.txt"}},
      {"block too short for the compressed size", [](Bytes& B) { B[2] = 8; }, {"f2.txt", "f3.txt"}},
      {"impossible uncompressed size", [](Bytes& B) { B[4 + 7] = 0x40; }, {"f2.txt", "f3.txt"}},
      {"impossible compressed size", [](Bytes& B) { B[12 + 7] = 0x40; }, {"f2.txt", "f3.txt"}},
  };
  for (const Case& Cs : Cases) {
    SCOPED_TRACE(Cs.What);
    const DamageOutcome O = RunDamaged(Build(Cs.DamageBlock));
    EXPECT_EQ(Names(O.Items), Cs.Read);
    EXPECT_EQ(O.Named.size(), 3 - Cs.Read.size());
    if (O.Items.count("f3.txt")) {
      EXPECT_EQ(O.Items.at("f3.txt"), ToString(Text3));
    }
  }
  // A local header offset that points into the next entry's data: the entry is named, the next read.
  Bytes Bad = FiveEntries();
  const std::vector<size_t> C = CentralHeaders(Bad);
  LocalEntry F2;
  ASSERT_TRUE(FindLocal(Bad, "f2.txt", F2));
  Set32(Bad, C[0] + 42, static_cast<uint32_t>(F2.Data + 2));
  const DamageOutcome O = RunDamaged(Bad);
  EXPECT_EQ(Names(O.Items), (std::vector<std::string>{"f2.txt", "f3.txt", "f4.txt", "f5.txt"}));
  EXPECT_EQ(O.Named, std::vector<std::string>{"f1.txt"});
}

// The attributes and sizes of a central record against what the entry holds: an entry with the DOS
// folder bit but with data and no trailing "/" is a file; central sizes of 0 where the local header (or
// its data descriptor) gives the data are named and the data read; a folder stays a folder.
TEST(UnZip, CentralAttributesAndSizesAgainstTheEntry) {
  const Bytes Five = FiveEntries();
  const std::vector<size_t> C = CentralHeaders(Five);
  const Bytes Bsd = ReadFixture("writers/bsdtar.zip");
  const std::vector<size_t> BsdC = CentralHeaders(Bsd);
  struct Case {
    const char* What;
    const Bytes& Base;
    std::function<void(Bytes&)> Damage;
    std::vector<std::string> Read;
    std::vector<std::string> Named;
    std::string ReadF3;  // f3.txt's text when it is read
  };
  const std::string F3 = "needle 3 in a stored entry\n";
  const Case Cases[] = {
      {"a file with the folder bit",
       Five,
       [&](Bytes& B) { B[C[2] + 38] = 0x10; },
       {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"},
       {},
       F3},
      {"central sizes 0, the local header's sound",
       Five,
       [&](Bytes& B) {
         Set32(B, C[2] + 20, 0);
         Set32(B, C[2] + 24, 0);
       },
       {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"},
       {"f3.txt"},
       F3},
      {"central sizes 0 and the folder bit",
       Five,
       [&](Bytes& B) {
         Set32(B, C[2] + 20, 0);
         Set32(B, C[2] + 24, 0);
         B[C[2] + 38] = 0x10;
       },
       {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"},
       {"f3.txt"},
       F3},
      {"central sizes 0, the local sizes beyond the directory",
       Five,
       [&](Bytes& B) {
         Set32(B, C[2] + 20, 0);
         Set32(B, C[2] + 24, 0);
         LocalEntry L;
         ASSERT_TRUE(FindLocal(B, "f3.txt", L));
         Set32(B, L.Header + 18, 0x7FFFFF);
       },
       {"f1.txt", "f2.txt", "f4.txt", "f5.txt"},
       {"f3.txt"},
       ""},
      {"central sizes 0 before a data descriptor",
       Bsd,
       [&](Bytes& B) {
         Set32(B, BsdC[1] + 20, 0);
         Set32(B, BsdC[1] + 24, 0);
       },
       {"a.txt", "b.txt"},
       {"b.txt"},
       ""},
  };
  for (const Case& Cs : Cases) {
    SCOPED_TRACE(Cs.What);
    Bytes Bad = Cs.Base;
    Cs.Damage(Bad);
    const DamageOutcome O = RunDamaged(Bad);
    EXPECT_EQ(Names(O.Items), Cs.Read);
    EXPECT_EQ(O.Named, Cs.Named);
    EXPECT_EQ(O.ArchiveReports, 0);
    if (!Cs.ReadF3.empty() && O.Items.count("f3.txt")) {
      EXPECT_EQ(O.Items.at("f3.txt"), Cs.ReadF3);
    }
    if (O.Items.count("b.txt")) {
      EXPECT_EQ(O.Items.at("b.txt").size(), 2211u);
    }
  }
  // A folder with the folder bit and no trailing "/" has no data: it is no item.
  HandZip Z;
  const Bytes Text = ToBytes("inside\n");
  Z.AddCentral("folder", {}, Z.AddLocal("folder", {}));
  Z.AddCentral("folder/a.txt", Text, Z.AddLocal("folder/a.txt", Text));
  Bytes Zip = Z.Finish();
  Zip[CentralHeaders(Zip)[0] + 38] = 0x10;
  const DamageOutcome O = RunDamaged(Zip);
  EXPECT_EQ(Names(O.Items), std::vector<std::string>{"folder/a.txt"});
  EXPECT_TRUE(O.Named.empty());
}

// One damaged length or size must cost no more than its own entry. A length that carries an entry's data
// into the next entries used to make them all "overlap" it and be refused; a size that the local header
// gives right was read from the damaged central record ("2 GB or more", a failed CRC check). Now the
// damaged entry alone is named, and read where its local header gives what the central record lost.
TEST(UnZip, ADamagedLengthCostsOnlyItsOwnEntry) {
  const Bytes Five = FiveEntries();
  const std::vector<size_t> C = CentralHeaders(Five);
  const Bytes SevenZip = ReadFixture("writers/sevenzip.zip");       // a.txt stored, b.txt deflated
  const Bytes Py64 = ReadFixture("writers/py_zip64_deflated.zip");  // both deflated, local ZIP64 blocks
  const Bytes Bsd = ReadFixture("writers/bsdtar.zip");              // both deflated before data descriptors
  auto Local = [](const Bytes& B, const std::string& Name) {
    LocalEntry L;
    EXPECT_TRUE(FindLocal(B, Name, L)) << Name;
    return L.Header;
  };
  auto Central = [](const Bytes& B, size_t Index) { return CentralHeaders(B).at(Index); };
  const std::vector<std::string> All = {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"};
  struct Case {
    const char* What;
    const Bytes& Base;
    std::function<void(Bytes&)> Damage;
    std::vector<std::string> Read;
    std::vector<std::string> Named;
  };
  const Case Cases[] = {
      {"first central compressed size raised by 64 KB",
       Five,
       [&](Bytes& B) { B[C[0] + 20 + 2] ^= 1; },
       All,
       {"f1.txt"}},
      {"central compressed size 0, uncompressed size kept",
       Five,
       [&](Bytes& B) { Set32(B, C[2] + 20, 0); },
       All,
       {"f3.txt"}},
      {"central compressed size lowered", Five, [&](Bytes& B) { B[C[3] + 20] -= 3; }, All, {"f4.txt"}},
      {"local name length raised",
       Five,
       [&](Bytes& B) { B[Local(B, "f1.txt") + 26] += 1; },
       {"f2.txt", "f3.txt", "f4.txt", "f5.txt"},
       {"f1.txt"}},
      {"local extra length raised into the next entries",
       Five,
       [&](Bytes& B) { B[Local(B, "f2.txt") + 29] = 1; },
       {"f1.txt", "f3.txt", "f4.txt", "f5.txt"},
       {"f2.txt"}},
      {"last local extra length raised into the central directory",
       Five,
       [&](Bytes& B) { B[Local(B, "f5.txt") + 28] = 40; },
       {"f1.txt", "f2.txt", "f3.txt", "f4.txt"},
       {"f5.txt"}},
      {"central uncompressed size of 2 GB or more",
       Five,
       [&](Bytes& B) { B[C[1] + 24 + 3] = 0x80; },
       All,
       {"f2.txt"}},
      {"central uncompressed size lowered", Five, [&](Bytes& B) { B[C[3] + 24] -= 4; }, All, {"f4.txt"}},
      // Both headers: stored data is as long as it is.
      {"stored: both uncompressed sizes of 2 GB or more",
       Five,
       [&](Bytes& B) {
         B[C[1] + 24 + 3] = 0x80;
         B[Local(B, "f2.txt") + 22 + 3] = 0x80;
       },
       All,
       {"f2.txt"}},
      {"deflated: central compressed size raised",
       SevenZip,
       [&](Bytes& B) { B[Central(B, 1) + 22] ^= 1; },
       {"a.txt", "b.txt"},
       {"b.txt"}},
      {"stored: central compressed size raised",
       SevenZip,
       [&](Bytes& B) { B[Central(B, 0) + 20] += 16; },
       {"a.txt", "b.txt"},
       {"a.txt"}},
      {"deflated: central uncompressed size of 2 GB or more",
       SevenZip,
       [&](Bytes& B) { B[Central(B, 1) + 24 + 3] = 0x80; },
       {"a.txt", "b.txt"},
       {"b.txt"}},
      {"deflated: central uncompressed size lowered",
       SevenZip,
       [&](Bytes& B) { B[Central(B, 1) + 25] = 0; },
       {"a.txt", "b.txt"},
       {"b.txt"}},
      {"deflated: central uncompressed size raised",
       SevenZip,
       [&](Bytes& B) { B[Central(B, 1) + 25] += 1; },
       {"a.txt", "b.txt"},
       {"b.txt"}},
      // The local sizes are in a data descriptor alone.
      {"central uncompressed size raised before a data descriptor",
       Bsd,
       [&](Bytes& B) {
         Set32(B, Local(B, "b.txt") + 22, 0);
         B[Central(B, 1) + 25] += 1;
       },
       {"a.txt", "b.txt"},
       {"b.txt"}},
      // The local header's sizes are in its ZIP64 block.
      {"ZIP64 locals: central compressed size raised",
       Py64,
       [&](Bytes& B) { B[Central(B, 0) + 22] ^= 1; },
       {"a.txt", "b.txt"},
       {"a.txt"}},
      {"ZIP64 locals: central uncompressed size lowered",
       Py64,
       [&](Bytes& B) { B[Central(B, 1) + 25] = 0; },
       {"a.txt", "b.txt"},
       {"b.txt"}},
  };
  const std::string A = "a needle from the writer\n";
  for (const Case& Cs : Cases) {
    SCOPED_TRACE(Cs.What);
    Bytes Bad = Cs.Base;
    Cs.Damage(Bad);
    TempDir Dir;
    ZipRun Run(Put(Dir, "damaged.zip", Bad));
    const RunResult R = Run.ToMemory();
    EXPECT_EQ(Names(R.Items), Cs.Read);
    for (const auto& [Name, Text] : R.Items) {
      if (Name[0] == 'f')
        EXPECT_EQ(Text, "needle " + Name.substr(1, 1) + " in a stored entry\n") << Name;
      else if (Name == "a.txt")
        EXPECT_EQ(Text, A);
      else
        EXPECT_EQ(Text.size(), 2211u);
    }
    // Each damaged entry is named once, as a damaged header: not as data that fails its check.
    std::vector<Report> Expected;
    for (const std::string& Name : Cs.Named) Expected.push_back({Name, errBadFileHeader});
    EXPECT_EQ(R.Errors, Expected);
  }
  // The central size lowered where the local sizes are in a data descriptor alone: the descriptor right
  // behind the data gives the size, before the item is offered.
  Bytes Bad = Bsd;
  Set32(Bad, Local(Bad, "b.txt") + 22, 0);
  Bad[Central(Bad, 1) + 25] = 0;
  TempDir Dir;
  ZipRun Run(Put(Dir, "damaged.zip", Bad));
  const RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Items.at("b.txt").size(), 2211u);
  EXPECT_EQ(R.Errors, (std::vector<Report>{{"b.txt", errBadFileHeader}}));
  EXPECT_EQ(R.Extras, std::vector<std::string>{
                          "its central directory record gives 163 bytes, its data descriptor 2211"});
}

// A CRC or a method that one of an entry's two headers gives damaged: the data tells which one is right,
// the entry is read by it, and the disagreement is reported (a failed CRC check would blame the data).
// Where the local header leaves its CRC to a data descriptor, the descriptor's CRC is the second one.
TEST(UnZip, ADamagedCrcOrMethodIsToldByTheData) {
  const Bytes Five = FiveEntries();
  const std::vector<size_t> C = CentralHeaders(Five);
  const Bytes SevenZip = ReadFixture("writers/sevenzip.zip");  // a.txt stored, b.txt deflated
  const Bytes Bsd = ReadFixture("writers/bsdtar.zip");         // local CRCs 0, data descriptors
  auto Local = [](const Bytes& B, const std::string& Name) {
    LocalEntry L;
    EXPECT_TRUE(FindLocal(B, Name, L)) << Name;
    return L.Header;
  };
  const std::string F2Crc = "its central directory record gives CRC ";
  struct Case {
    const char* What;
    const Bytes& Base;
    std::function<void(Bytes&)> Damage;
    std::string Damaged;  // the entry named
    std::string Says;     // how its report starts
  };
  const Case Cases[] = {
      {"central CRC", Five, [&](Bytes& B) { B[C[1] + 16] ^= 1; }, "f2.txt", F2Crc},
      {"local CRC", Five, [&](Bytes& B) { B[Local(B, "f3.txt") + 14] ^= 0x80; }, "f3.txt", F2Crc},
      {"central CRC before a data descriptor", Bsd, [&](Bytes& B) { B[CentralHeaders(B).at(1) + 17] ^= 1; },
       "b.txt", F2Crc},
      {"stored: central method of one decoded", Five, [&](Bytes& B) { B[C[0] + 10] = 1; }, "f1.txt",
       "local header at offset 0 gives method 0, the central directory 1; read as method 0"},
      {"stored: local method of one decoded", SevenZip, [&](Bytes& B) { B[Local(B, "a.txt") + 8] = 8; },
       "a.txt", "local header at offset 0 gives method 8, the central directory 0; read as method 0"},
      {"deflated: local method stored", SevenZip, [&](Bytes& B) { B[Local(B, "b.txt") + 8] = 0; }, "b.txt",
       "local header at offset "},
      {"deflated: central method of none decoded", SevenZip,
       [&](Bytes& B) { B[CentralHeaders(B).at(1) + 10] = 9; }, "b.txt", "local header at offset "},
  };
  for (const Case& Cs : Cases) {
    SCOPED_TRACE(Cs.What);
    Bytes Bad = Cs.Base;
    Cs.Damage(Bad);
    TempDir Dir;
    ZipRun Run(Put(Dir, "damaged.zip", Bad));
    const RunResult R = Run.ToMemory();
    const size_t Entries = CentralHeaders(Bad).size();
    ASSERT_EQ(R.Items.size(), Entries);
    for (const auto& [Name, Text] : R.Items) {
      if (Name[0] == 'f')
        EXPECT_EQ(Text, "needle " + Name.substr(1, 1) + " in a stored entry\n") << Name;
      else if (Name == "a.txt")
        EXPECT_EQ(Text, "a needle from the writer\n");
      else
        EXPECT_EQ(Text.size(), 2211u);
    }
    ASSERT_EQ(R.Errors, (std::vector<Report>{{Cs.Damaged, errBadFileHeader}}));
    EXPECT_EQ(R.Extras[0].rfind(Cs.Says, 0), 0u) << R.Extras[0];
  }
}

// Entries that overlap on purpose (one body counted for many entries) still lose the later ones; the
// header that disagrees is the one refused, wherever it lies.
TEST(UnZip, OfOverlappingEntriesTheOneWhoseHeadersDisagreeIsRefused) {
  const Bytes Hello = ToBytes("hello, overlapping world\n");
  HandZip Z;
  const uint32_t At = Z.AddLocal("a.txt", Hello);
  // b.txt's record comes first in the directory, but its local header is a.txt's.
  Z.AddCentral("b.txt", Hello, At);
  Z.AddCentral("a.txt", Hello, At);
  TempDir Dir;
  ZipRun Run(Put(Dir, "overlap.zip", Z.Finish()));
  const RunResult R = Run.ToMemory();
  EXPECT_EQ(Names(R.Items), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(R.Errors, (std::vector<Report>{{"b.txt", errBadFileHeader}}));
  ASSERT_EQ(R.Extras.size(), 1u);
  EXPECT_NE(R.Extras[0].find("names another entry"), std::string::npos) << R.Extras[0];
}

// Encryption as the headers declare it: a central flag that the local header does not repeat asks for no
// password; an AES-encrypted entry is named as encrypted with a method that is not read.
TEST(UnZip, EncryptionTheEntryDoesNotHaveOrThatIsNotRead) {
  {
    Bytes Bad = FiveEntries();
    Bad[CentralHeaders(Bad)[1] + 8] |= 1;
    TempDir Dir;
    ZipRun Run(Put(Dir, "flag.zip", Bad));
    Run.AnswerPasswords("");
    const RunResult R = Run.ToMemory();
    EXPECT_EQ(R.Items.size(), 5u);
    EXPECT_EQ(R.Items.at("f2.txt"), "needle 2 in a stored entry\n");
    EXPECT_EQ(R.PasswordRequests, 0);
    EXPECT_EQ(R.Errors, (std::vector<Report>{{"f2.txt", errBadFileHeader}}));
  }
  // An AES entry (method 99, its own method in the 0x9901 block) before a plain one.
  HandZip Z;
  const Bytes Secret = ToBytes("0123456789abcdef0123456789");
  const Bytes Plain = ToBytes("plain text after it\n");
  const uint32_t At = Z.AddLocal("aes.txt", Secret);
  Z.AddCentral("aes.txt", Secret, At);
  Z.AddCentral("plain.txt", Plain, Z.AddLocal("plain.txt", Plain));
  Bytes Zip = Z.Finish();
  const size_t Central = CentralHeaders(Zip)[0];
  for (const size_t Header : {size_t{At}, Central}) {
    const size_t Fields = Header == Central ? 8 : 6;  // flags, then method
    Set16(Zip, Header + Fields, 1);
    Set16(Zip, Header + Fields + 2, 99);
  }
  TempDir Dir;
  ZipRun Run(Put(Dir, "aes.zip", Zip));
  const RunResult R = Run.ToMemory();
  EXPECT_EQ(Names(R.Items), std::vector<std::string>{"plain.txt"});
  EXPECT_EQ(R.Errors, (std::vector<Report>{{"aes.txt", 0}}));
  EXPECT_EQ(R.Extras, std::vector<std::string>{"it is encrypted with a method that is not read (AES)"});
}

// A writer that streams its output and was stopped between two entries leaves neither central directory
// nor end record: the entries before the cut are read and the archive is said to be maybe cut short.
TEST(UnZip, AnArchiveCutBetweenEntriesSaysSo) {
  const Bytes Five = FiveEntries();
  LocalEntry F3;
  ASSERT_TRUE(FindLocal(Five, "f3.txt", F3));
  const size_t DirStart = CentralHeaders(Five)[0];
  struct Case {
    size_t Size;
    std::vector<std::string> Read;
    int32_t Code;
  };
  const Case Cases[] = {
      {F3.Header, {"f1.txt", "f2.txt"}, 0},
      {DirStart, {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"}, 0},
      // Inside a header: that is said as before, once.
      {F3.Header + 1, {"f1.txt", "f2.txt"}, errReadingFile},
      {F3.Header + 31, {"f1.txt", "f2.txt"}, errReadingFile},
  };
  for (const Case& Cs : Cases) {
    SCOPED_TRACE(Cs.Size);
    TempDir Dir;
    const std::string Path = Put(Dir, "cut.zip", Bytes(Five.begin(), Five.begin() + Cs.Size));
    ZipRun Run(Path);
    ASSERT_FALSE(Run.Zip.ZipFlags & zfCentralHeader);
    const RunResult R = Run.ToMemory();
    EXPECT_EQ(Names(R.Items), Cs.Read);
    EXPECT_EQ(R.Errors, (std::vector<Report>{{Path, Cs.Code}}));
    if (Cs.Code == 0) {
      EXPECT_EQ(R.Extras,
                std::vector<std::string>{"The archive has no central directory and may be cut short"});
    }
  }
}

// A file cut anywhere inside its central directory, its ZIP64 end records or its end record still holds
// every entry, which the local headers give; that it was cut short is said once. A cut inside the first
// central signature is a header cut short, said as such.
TEST(UnZip, AnArchiveCutInsideItsDirectorySaysSo) {
  const Bytes Fz = ReadFixture("writers/zip_fz.zip");  // a ZIP64 end record and its locator
  for (const Bytes& Whole : {FiveEntries(), Fz}) {
    const size_t DirStart = CentralHeaders(Whole).at(0);
    const size_t Entries = CentralHeaders(Whole).size();
    for (size_t Size = DirStart + 1; Size < Whole.size(); ++Size) {
      SCOPED_TRACE(Size);
      TempDir Dir;
      const std::string Path = Put(Dir, "cut.zip", Bytes(Whole.begin(), Whole.begin() + Size));
      ZipRun Run(Path);
      const RunResult R = Run.ToMemory();
      ASSERT_EQ(R.Items.size(), Entries);
      if (Size < DirStart + 4) {
        EXPECT_EQ(R.Errors, (std::vector<Report>{{Path, errReadingFile}}));
        continue;
      }
      ASSERT_EQ(R.Errors, (std::vector<Report>{{Path, 0}}));
      EXPECT_EQ(R.Extras[0], "The archive is cut short inside its central directory or end record");
    }
  }
  // A whole file whose ZIP64 locator's signature reads as a ZIP64 end record's: that record's size is no
  // such record's, which is damage, not a cut.
  Bytes Bad = Fz;
  size_t Locator = 0;
  for (size_t P = 0; P + 4 <= Bad.size(); ++P)
    if (Le32(Bad, P) == 0x07064B50) Locator = P;
  ASSERT_NE(Locator, 0u);
  Bad[Locator + 3] = 6;
  TempDir Dir;
  ZipRun Run(Put(Dir, "locator.zip", Bad));
  const RunResult R = Run.ToMemory();
  EXPECT_EQ(R.Items.size(), 2u);
  for (const std::string& Extra : R.Extras) EXPECT_EQ(Extra.find("cut short"), std::string::npos) << Extra;
}

// Forwards to a stream and counts the bytes read through it.
class CountingStream : public TStream32 {
 public:
  explicit CountingStream(TStream32& Source) : Source_(Source) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    const int32_t Got = Source_.Read(Buffer, Count);
    if (Got > 0) BytesRead += Got;
    return Got;
  }
  int32_t Write(const void*, int32_t) override { return -1; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return Source_.Seek(Offset, Origin); }
  int64_t BytesRead = 0;

 protected:
  bool Has64BitSeek() const override { return true; }

 private:
  TStream32& Source_;
};

// A TUnZip that counts the bytes its runs read of the archive.
class CountingUnZip : public TUnZip {
 public:
  int64_t BytesRead = 0;

 protected:
  void ExtractArchive(TStream32* Stream) override {
    if (!Stream) return TUnZip::ExtractArchive(Stream);
    CountingStream Counter(*Stream);
    TUnZip::ExtractArchive(&Counter);
    BytesRead += Counter.BytesRead;
  }
};

// What a counting reader extracts from the archive at Path with the item list FileSpec: each item's text by
// name, the errors it reported into Errors and the bytes it read.
struct CountedRun {
  std::map<std::string, std::string> Items;
  std::vector<Report> Errors;
  int64_t BytesRead = 0;
};
CountedRun ExtractCounting(const std::string& Path, const std::vector<std::string>& FileSpec) {
  CountedRun Run;
  CountingUnZip Unzip;
  Unzip.SetArchiveFile(Path);
  Unzip.FileSpec = FileSpec;
  Unzip.OnError = [&](TZipCommon*, const TArlErrorReport& Error) {
    Run.Errors.push_back({Error.FileName, Error.ErrorCode});
  };
  TDecompMemoryStream M;
  Unzip.ExtractToMemoryStream(&M);
  for (const TDecompRecord& Rec : M.Records)
    Run.Items[Rec.Name] = std::string(reinterpret_cast<const char*>(M.Memory()) + Rec.Start, Rec.Size);
  Run.BytesRead = Unzip.BytesRead;
  return Run;
}

// A local header of a one-byte name written before its sizes (flag 8, sizes 0) with no data descriptor
// behind it; CRC as given.
Bytes StreamedLocal(const std::string& Name, uint32_t Crc = 0) {
  Bytes B = HandZip::LocalBytes(Name, {});
  Set16(B, 6, 8);
  Set32(B, 14, Crc);
  return B;
}

// More signed data descriptor lookalikes than the reader indexes, with 32- or 64-bit sizes (each one
// "PK\7\8" and twelve zero bytes, measuring data that starts where it lies), behind a few bytes that
// are none.
constexpr size_t kDenseLookalikes = (size_t{1} << 20) + 4096;
Bytes DescriptorLookalikes(size_t Count) {
  Bytes B = ToBytes("lookalikes: ");
  const size_t Start = B.size();
  B.resize(Start + 16 * Count);
  for (size_t At = Start; At < B.size(); At += 16) std::memcpy(&B[At], "PK\7\x08", 4);
  return B;
}

// Small hostile files made the reader scan the same bytes once per header or record, and report once per
// four bytes of junk: every one must end with a handful of reports, reading each byte of the file a few
// times at most.
TEST(UnZip, HostileArchivesCostWorkInProportionToTheirSize) {
  constexpr int kHeaders = 4000;
  struct Case {
    const char* What;
    std::function<Bytes()> Make;
    std::vector<std::string> FileSpec;
    std::vector<std::string> Read;  // items that must come out
  };
  const Bytes Text = ToBytes("a needle in a sound entry\n");
  // Streamed headers without descriptors, then a sound entry of Text, and no directory.
  const auto StreamedHeadersThenText = [&] {
    Bytes B;
    for (int I = 0; I < kHeaders; ++I) {
      const Bytes L = StreamedLocal("x");
      B.insert(B.end(), L.begin(), L.end());
    }
    const Bytes A = HandZip::LocalBytes("a.txt", Text);
    B.insert(B.end(), A.begin(), A.end());
    return B;
  };
  const Case Cases[] = {
      {"a central directory of repeated central signatures",
       [&] {
         HandZip Z;
         Z.AddCentral("a.txt", Text, Z.AddLocal("a.txt", Text));
         Bytes B = Z.Finish();
         Bytes Junk;
         for (int I = 0; I < 64 * 1024; ++I) Junk.insert(Junk.end(), {'P', 'K', 1, 2});
         B.insert(B.end() - 22, Junk.begin(), Junk.end());
         Set32(B, B.size() - 22 + 12, static_cast<uint32_t>(B.size() - 22 - Z.File.size()));
         return B;
       },
       {"*.*"},
       {"a.txt"}},
      {"a gap of streamed headers without descriptors before a damaged directory",
       [&] {
         HandZip Z;
         const uint32_t At = Z.AddLocal("a.txt", Text);
         for (int I = 0; I < kHeaders; ++I) {
           const Bytes L = StreamedLocal("x");
           Z.File.insert(Z.File.end(), L.begin(), L.end());
         }
         Z.AddCentral("a.txt", Text, At);
         Z.Count = 2;  // one record lost
         return Z.Finish();
       },
       {"*.*"},
       {"a.txt"}},
      {"headers packed in each other's extra fields before a damaged directory",
       [&] {
         HandZip Z;
         const uint32_t At = Z.AddLocal("a.txt", Text);
         for (int I = 0; I < kHeaders; ++I) {
           Bytes L = StreamedLocal("x");
           Set16(L, 28, 0xFFFF);  // extra field length: the headers behind it
           if (I % 2) Set32(L, 18, 0xFFFFFFFF), Set32(L, 22, 0xFFFFFFFF), Set16(L, 6, 0);
           Z.File.insert(Z.File.end(), L.begin(), L.end());
         }
         Z.File.resize(Z.File.size() + 0x10000);
         Z.AddCentral("a.txt", Text, At);
         Z.Count = 2;
         return Z.Finish();
       },
       {"*.*"},
       {"a.txt"}},
      {"streamed headers without descriptors and without a directory",
       StreamedHeadersThenText,
       {"a.txt"},
       {"a.txt"}},
      {"streamed headers without descriptors before stored data of more descriptor lookalikes than are "
       "indexed, without a directory",
       [&] {
         Bytes B = StreamedHeadersThenText();
         const Bytes Big = HandZip::LocalBytes("big.bin", DescriptorLookalikes(kDenseLookalikes));
         B.insert(B.end(), Big.begin(), Big.end());
         return B;
       },
       {"a.txt"},
       {"a.txt"}},
      {"central records of no data whose CRC and flag call for a descriptor there is not",
       [&] {
         HandZip Z;
         for (int I = 0; I < kHeaders; ++I) {
           const std::string Name = "e" + std::to_string(I);
           const uint32_t At = static_cast<uint32_t>(Z.File.size());
           const Bytes L = StreamedLocal(Name, 0x1234);
           Z.File.insert(Z.File.end(), L.begin(), L.end());
           const size_t Record = Z.Central.size();
           Z.AddCentral(Name, {}, At);
           Set16(Z.Central, Record + 8, 8);
           Set32(Z.Central, Record + 16, 0x1234);
         }
         Z.AddCentral("a.txt", Text, Z.AddLocal("a.txt", Text));
         return Z.Finish();
       },
       {"a.txt"},
       {"a.txt"}},
      {"central records of no data sharing a local header of a 64 KB extra field",
       [&] {
         HandZip Z;
         Bytes L = HandZip::LocalBytes("a.txt", {});
         Set16(L, 28, 0xFFFF);
         L.resize(L.size() + 0xFFFF);
         L.insert(L.end(), Text.begin(), Text.end());
         Set32(L, 14, HandZip::Crc(Text));
         Set32(L, 18, static_cast<uint32_t>(Text.size()));
         Set32(L, 22, static_cast<uint32_t>(Text.size()));
         Z.File = L;
         Z.AddCentral("a.txt", Text, 0);
         for (int I = 0; I < kHeaders; ++I) Z.AddCentral("e" + std::to_string(I), {}, 0);
         return Z.Finish();
       },
       {"a.txt"},
       {"a.txt"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const Bytes Zip = C.Make();
    TempDir Dir;
    const std::string Path = Put(Dir, "hostile.zip", Zip);
    const auto [Items, Errors, BytesRead] = ExtractCounting(Path, C.FileSpec);
    for (const std::string& Name : C.Read) {
      EXPECT_EQ(Items.count(Name), 1u) << Name;
      if (Items.count(Name)) {
        EXPECT_EQ(Items.at(Name), ToString(Text));
      }
    }
    EXPECT_LE(Errors.size(), 3u) << ::testing::PrintToString(Errors);
    EXPECT_GT(BytesRead, 0);
    EXPECT_LE(BytesRead, 32 * static_cast<int64_t>(Zip.size())) << Zip.size();
  }
}

// An entry the damaged directory lost is recovered whatever its method: one this reader does not decode
// is named as unsupported, not merely counted among the entries that could not be read.
TEST(UnZip, ALostEntryOfAnUndecodedMethodIsNamed) {
  HandZip Z;
  const Bytes Text = ToBytes("a needle in a sound entry\n");
  const uint32_t A = Z.AddLocal("a.txt", Text);
  const uint32_t P = Z.AddLocal("p.txt", Text);
  Z.AddCentral("a.txt", Text, A);
  Z.AddCentral("p.txt", Text, P);
  Bytes Zip = Z.Finish();
  constexpr uint16_t kPpmd = 98;
  Set16(Zip, P + 8, kPpmd);
  const std::vector<size_t> C = CentralHeaders(Zip);
  ASSERT_EQ(C.size(), 2u);
  Set16(Zip, C[1] + 10, kPpmd);
  Set16(Zip, C[1] + 28, 0xFFFF);  // its name takes in the end record: the record leads nowhere
  TempDir Dir;
  ZipRun Run(Put(Dir, "lost.zip", Zip));
  const RunResult R = Run.ToMemory();
  EXPECT_EQ(Names(R.Items), std::vector<std::string>{"a.txt"});
  EXPECT_NE(std::find(R.Errors.begin(), R.Errors.end(), Report{"p.txt", errUnsupportedMethod}),
            R.Errors.end())
      << ::testing::PrintToString(R.Errors);
}

// Entries without a name (a writer given its data on standard input stores none) are read under the
// archive's name without its extension; further ones, and one whose name another entry has, are told
// apart by a number, so that each one can be extracted by its name. A name that only one of the two
// headers gives is taken.
TEST(UnZip, EntriesWithoutANameAreReadUnderTheArchivesName) {
  const Bytes A = ToBytes("first entry without a name\n");
  const Bytes B = ToBytes("the entry named like the archive\n");
  const Bytes C = ToBytes("second entry without a name\n");
  struct Case {
    const char* What;
    std::string File;
    std::function<Bytes()> Build;
    std::map<std::string, std::string> Items;
    int32_t ArchiveCode;  // a report about the archive itself; -1 for none
  };
  const Case Cases[] = {
      {"one entry",
       "s.zip",
       [&] {
         HandZip Z;
         Z.AddCentral("", A, Z.AddLocal("", A));
         return Z.Finish();
       },
       {{"s", ToString(A)}},
       -1},
      {"two entries and one named like the archive",
       "s.zip",
       [&] {
         HandZip Z;
         const uint32_t First = Z.AddLocal("", A);
         const uint32_t Named = Z.AddLocal("s", B);
         const uint32_t Second = Z.AddLocal("", C);
         Z.AddCentral("", A, First);
         Z.AddCentral("s", B, Named);
         Z.AddCentral("", C, Second);
         return Z.Finish();
       },
       {{"s", ToString(B)}, {"s (2)", ToString(A)}, {"s (3)", ToString(C)}},
       -1},
      {"the name only in the local header",
       "s.zip",
       [&] {
         HandZip Z;
         Z.AddCentral("", A, Z.AddLocal("local.txt", A));
         return Z.Finish();
       },
       {{"local.txt", ToString(A)}},
       -1},
      {"the name only in the central record",
       "s.zip",
       [&] {
         HandZip Z;
         Z.AddCentral("central.txt", A, Z.AddLocal("", A));
         return Z.Finish();
       },
       {{"central.txt", ToString(A)}},
       -1},
      {"local headers alone",
       "two.files.zip",
       [&] {
         HandZip Z;
         Z.AddLocal("", A);
         Z.AddLocal("", C);
         return Z.File;
       },
       {{"two.files", ToString(A)}, {"two.files (2)", ToString(C)}},
       0},
      {"an archive without extension",
       "data",
       [&] {
         HandZip Z;
         Z.AddCentral("", A, Z.AddLocal("", A));
         return Z.Finish();
       },
       {{"data.out", ToString(A)}},
       -1},
  };
  for (const Case& Cs : Cases) {
    SCOPED_TRACE(Cs.What);
    TempDir Dir;
    const std::string Path = Put(Dir, Cs.File, Cs.Build());
    ZipRun Run(Path);
    const RunResult R = Run.ToMemory();
    EXPECT_EQ(R.Items, Cs.Items);
    EXPECT_EQ(R.Texts.size(), Cs.Items.size());
    const std::vector<Report> Expected =
        Cs.ArchiveCode < 0 ? NoErrors() : std::vector<Report>{{Path, Cs.ArchiveCode}};
    EXPECT_EQ(R.Errors, Expected);
    // Each one by its name alone, as a preview or a temporary file asks for it.
    for (const auto& [Name, Text] : Cs.Items) {
      SCOPED_TRACE(Name);
      ZipRun One(Path);
      One.Zip.FileSpec = {Name};
      One.Zip.FileSpecLiteral = true;
      const RunResult O = One.ToMemory();
      EXPECT_EQ(O.Items, (std::map<std::string, std::string>{{Name, Text}}));
      EXPECT_EQ(O.Errors, Expected);
    }
    // Written as files under those names.
    TempDir Out;
    ZipRun Files(Path);
    EXPECT_EQ(Files.ToFiles(Out.Str()).Written, static_cast<int32_t>(Cs.Items.size()));
    for (const auto& [Name, Text] : Cs.Items) EXPECT_EQ(Out.File(Name), Text) << Name;
  }
}

// A ZIP written to a stream: local headers with sizes 0 and a data descriptor behind each entry's data,
// with or without its signature, with 32- or 64-bit sizes.
struct StreamedZip {
  enum TDescriptor { dSigned, dUnsigned, dSigned64, dUnsigned64 };
  struct Entry {
    std::string Name;
    Bytes Data;
    bool Deflate;
  };
  // The file, where each entry's local header starts, and where its data starts.
  Bytes File;
  std::vector<size_t> Headers;
  std::vector<size_t> DataStarts;

  static Bytes RawDeflate(const Bytes& Data) {
    z_stream Z{};
    deflateInit2(&Z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes Out(deflateBound(&Z, static_cast<uLong>(Data.size())));
    Z.next_in = const_cast<Bytef*>(Data.data());
    Z.avail_in = static_cast<uInt>(Data.size());
    Z.next_out = Out.data();
    Z.avail_out = static_cast<uInt>(Out.size());
    deflate(&Z, Z_FINISH);
    Out.resize(Z.total_out);
    deflateEnd(&Z);
    return Out;
  }

  StreamedZip(const std::vector<Entry>& Entries, TDescriptor Kind, bool Directory) {
    const bool Wide = Kind == dSigned64 || Kind == dUnsigned64;
    HandZip Dir;
    for (const Entry& E : Entries) {
      const Bytes Packed = E.Deflate ? RawDeflate(E.Data) : E.Data;
      const uint32_t Crc = HandZip::Crc(E.Data);
      Headers.push_back(File.size());
      HandZip::Put32(File, 0x04034B50), HandZip::Put16(File, Wide ? 45 : 20), HandZip::Put16(File, 8);
      HandZip::Put16(File, E.Deflate ? 8 : 0), HandZip::Put32(File, 0x00210000), HandZip::Put32(File, 0);
      HandZip::Put32(File, Wide ? 0xFFFFFFFF : 0), HandZip::Put32(File, Wide ? 0xFFFFFFFF : 0);
      HandZip::Put16(File, static_cast<uint32_t>(E.Name.size())), HandZip::Put16(File, Wide ? 20 : 0);
      File.insert(File.end(), E.Name.begin(), E.Name.end());
      if (Wide) {  // the ZIP64 block: both sizes, 0 until the descriptor gives them
        HandZip::Put16(File, 1), HandZip::Put16(File, 16);
        for (int I = 0; I < 4; ++I) HandZip::Put32(File, 0);
      }
      DataStarts.push_back(File.size());
      File.insert(File.end(), Packed.begin(), Packed.end());
      if (Kind == dSigned || Kind == dSigned64) HandZip::Put32(File, 0x08074B50);
      HandZip::Put32(File, Crc);
      HandZip::Put32(File, static_cast<uint32_t>(Packed.size()));
      if (Wide) HandZip::Put32(File, 0);
      HandZip::Put32(File, static_cast<uint32_t>(E.Data.size()));
      if (Wide) HandZip::Put32(File, 0);
      // The directory gives what the descriptor gives.
      const size_t Record = Dir.Central.size();
      Dir.AddCentral(E.Name, E.Data, static_cast<uint32_t>(Headers.back()));
      Set16(Dir.Central, Record + 8, 8);
      Set16(Dir.Central, Record + 10, E.Deflate ? 8 : 0);
      Set32(Dir.Central, Record + 20, static_cast<uint32_t>(Packed.size()));
    }
    if (Directory) {
      Dir.File = File;
      File = Dir.Finish();
    }
  }
};

// Entries measured by data descriptors without their signature: a file cut between entries or inside
// one (a writer stopped while streaming) gives every whole entry and says where it was cut; deflated
// data cut short gives what inflates from it, named as cut; whole archives, with or without a directory,
// and every descriptor form read without a word. Stored data holding what looks like a descriptor of its
// own length is told by the CRC.
TEST(UnZip, StreamedEntriesWithoutDescriptorSignaturesAreMeasured) {
  const Bytes TextA = ToBytes(Repeat("a deflated needle line\n", 40));
  // Stored bytes that hold a header signature and, before it, a descriptor giving its own distance
  // from the data's start with a wrong CRC.
  Bytes Stored = ToBytes("stored bytes first, then a false descriptor: ");
  const auto Fake = static_cast<uint32_t>(Stored.size());
  HandZip::Put32(Stored, 0x12345678), HandZip::Put32(Stored, Fake), HandZip::Put32(Stored, Fake);
  HandZip::Put32(Stored, 0x04034B50);
  const Bytes More = ToBytes(" and the rest of the stored entry\n");
  Stored.insert(Stored.end(), More.begin(), More.end());
  const Bytes TextC = ToBytes(Repeat("the third entry, deflated too\n", 30));
  const std::vector<StreamedZip::Entry> Entries = {
      {"a.txt", TextA, true}, {"b.bin", Stored, false}, {"c.txt", TextC, true}};
  const std::map<std::string, std::string> All = {
      {"a.txt", ToString(TextA)}, {"b.bin", ToString(Stored)}, {"c.txt", ToString(TextC)}};
  const std::map<std::string, std::string> FirstTwo = {{"a.txt", ToString(TextA)},
                                                       {"b.bin", ToString(Stored)}};
  for (const auto Kind :
       {StreamedZip::dSigned, StreamedZip::dUnsigned, StreamedZip::dSigned64, StreamedZip::dUnsigned64}) {
    SCOPED_TRACE(static_cast<int>(Kind));
    const StreamedZip Whole(Entries, Kind, true);
    const StreamedZip Bare(Entries, Kind, false);
    const size_t Third = Bare.Headers[2];
    struct Case {
      const char* What;
      Bytes Zip;
      std::map<std::string, std::string> Items;
      int32_t ArchiveCode;    // -1: no report
      bool ThirdCut = false;  // c.txt gives the start of its text, and is named as cut
    };
    const Case Cases[] = {
        {"with its directory", Whole.File, All, -1},
        {"without a directory", Bare.File, All, 0},
        {"cut between entries", Bytes(Bare.File.begin(), Bare.File.begin() + Third), FirstTwo, 0},
        {"cut inside a signature", Bytes(Bare.File.begin(), Bare.File.begin() + Third + 2), FirstTwo,
         errReadingFile},
        {"cut inside a header", Bytes(Bare.File.begin(), Bare.File.begin() + Third + 20), FirstTwo,
         errReadingFile},
        {"cut inside the data", Bytes(Bare.File.begin(), Bare.File.begin() + Bare.DataStarts[2] + 9),
         FirstTwo, errReadingFile, true},
        // The deflated data ends by itself: the entry is whole, and the cut is named.
        {"cut inside the descriptor", Bytes(Bare.File.begin(), Bare.File.end() - 5), All, errReadingFile},
    };
    for (const Case& Cs : Cases) {
      SCOPED_TRACE(Cs.What);
      TempDir Dir;
      const std::string Path = Put(Dir, "streamed.zip", Cs.Zip);
      ZipRun Run(Path);
      RunResult R = Run.ToMemory();
      std::vector<Report> Expected =
          Cs.ArchiveCode < 0 ? NoErrors() : std::vector<Report>{{Path, Cs.ArchiveCode}};
      if (Cs.ThirdCut) {
        ASSERT_TRUE(R.Items.count("c.txt"));
        const std::string Start = R.Items.at("c.txt");
        EXPECT_FALSE(Start.empty());
        EXPECT_EQ(ToString(TextC).compare(0, Start.size(), Start), 0) << Start;
        R.Items.erase("c.txt");
        Expected.push_back({"c.txt", errReadingFile});
      }
      EXPECT_EQ(R.Items, Cs.Items);
      EXPECT_EQ(R.Errors, Expected);
    }
  }
}

// A writer that knows an entry's sizes before its CRC (zip -fd, zip writing stored data to a pipe) gives
// the sizes in the local header, leaves the CRC 0 and puts it in a signed data descriptor behind the
// data. Read by their local headers (no directory, as in such a file cut short), the entries take that
// CRC: whole ones pass their check (each had failed it), and one with a changed byte still fails.
TEST(UnZip, ALocalHeaderThatLeavesItsCrcToTheDescriptorIsCheckedByIt) {
  const Bytes TextA = ToBytes(Repeat("the first entry's needle line\n", 30));
  const Bytes TextB = ToBytes(Repeat("and the second one\n", 40));
  // Deflated or stored, a byte of the second entry's stored data changed.
  for (const auto& [Deflate, Damaged] :
       {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    SCOPED_TRACE(std::string(Deflate ? "deflated" : "stored") + (Damaged ? ", damaged" : ""));
    Bytes Zip;
    for (const Bytes* Text : {&TextA, &TextB}) {
      const Bytes Packed = Deflate ? StreamedZip::RawDeflate(*Text) : *Text;
      const size_t Start = Zip.size();
      const std::string Name = Text == &TextA ? "a.txt" : "b.txt";
      Bytes L = HandZip::LocalBytes(Name, Packed);
      Set16(L, 6, 8);                // a data descriptor follows
      Set16(L, 8, Deflate ? 8 : 0);  // method
      Set32(L, 14, 0);               // no CRC
      Set32(L, 22, static_cast<uint32_t>(Text->size()));
      Zip.insert(Zip.end(), L.begin(), L.end());
      HandZip::Put32(Zip, 0x08074B50), HandZip::Put32(Zip, HandZip::Crc(*Text));
      HandZip::Put32(Zip, static_cast<uint32_t>(Packed.size()));
      HandZip::Put32(Zip, static_cast<uint32_t>(Text->size()));
      if (Damaged && Text == &TextB) Zip[Start + 30 + Name.size() + 7] ^= 1;
    }
    TempDir Dir;
    const std::string Path = Put(Dir, "crc_in_descriptor.zip", Zip);
    ZipRun Run(Path);
    const RunResult R = Run.Test();
    EXPECT_EQ(R.Written, 2);
    std::vector<Report> Expected = {{Path, 0}};  // no directory: it may be cut short
    if (Damaged) Expected.push_back({"b.txt", errCrcFailed});
    EXPECT_EQ(R.Errors, Expected);
  }
}

// A streamed entry whose stored data holds more descriptor lookalikes than the reader indexes (the
// index had kept every one, some 13 bytes of memory per byte of data): its descriptor is found by a scan
// from its data start, and the entries around it are read as before: a signed descriptor is found, an
// unsigned one looked for once no signed one is.
TEST(UnZip, AStreamedEntryFullOfDescriptorLookalikesIsMeasured) {
  const Bytes TextA = ToBytes(Repeat("a deflated needle line\n", 40));
  const Bytes Dense = DescriptorLookalikes(kDenseLookalikes);
  const Bytes TextC = ToBytes(Repeat("the entry after it\n", 30));
  for (const auto Kind : {StreamedZip::dSigned, StreamedZip::dUnsigned64}) {
    SCOPED_TRACE(static_cast<int>(Kind));
    const StreamedZip Bare({{"a.txt", TextA, true}, {"dense.bin", Dense, false}, {"c.txt", TextC, true}},
                           Kind, false);
    TempDir Dir;
    const std::string Path = Put(Dir, "dense.zip", Bare.File);
    // Tested: each entry that fails its check would be reported.
    ZipRun Run(Path);
    const RunResult R = Run.Test();
    EXPECT_EQ(R.Written, 3);
    const std::vector<Report> Expected = {{Path, 0}};  // no directory: it may be cut short
    EXPECT_EQ(R.Errors, Expected);
  }
}

// The entries of a ZIP written to a pipe, up to its central directory: where each one's data and its
// signed data descriptor lie.
struct PipedEntry {
  std::string Name;
  size_t Data = 0;
  size_t Descriptor = 0;
  size_t Length = 0;  // of the descriptor: 16, or 24 with 64-bit sizes
  bool Stored = false;
  bool Sized = false;  // the local header gives the compressed size (or defers it to a ZIP64 block)
};
std::vector<PipedEntry> PipedEntries(const Bytes& Zip) {
  std::vector<PipedEntry> Entries;
  for (size_t At = 0; At + 30 <= Zip.size() && Le32(Zip, At) == 0x04034B50;) {
    PipedEntry E;
    const uint16_t NameLength = Le16(Zip, At + 26);
    const uint16_t ExtraLength = Le16(Zip, At + 28);
    E.Name = std::string(Zip.begin() + static_cast<ptrdiff_t>(At + 30),
                         Zip.begin() + static_cast<ptrdiff_t>(At + 30 + NameLength));
    E.Stored = Le16(Zip, At + 8) == 0;
    E.Sized = Le32(Zip, At + 18) != 0;
    bool Zip64 = false;
    for (size_t X = At + 30 + NameLength; X + 4 <= At + 30 + NameLength + ExtraLength;
         X += 4 + Le16(Zip, X + 2))
      Zip64 = Zip64 || Le16(Zip, X) == 1;
    E.Data = At + 30 + NameLength + ExtraLength;
    E.Length = Zip64 ? 24 : 16;
    E.Descriptor = E.Data;
    while (E.Descriptor + E.Length <= Zip.size() &&
           !(Le32(Zip, E.Descriptor) == 0x08074B50 && Le32(Zip, E.Descriptor + 8) == E.Descriptor - E.Data))
      ++E.Descriptor;
    if (E.Descriptor + E.Length > Zip.size()) break;
    At = E.Descriptor + E.Length;
    Entries.push_back(E);
  }
  return Entries;
}

// Writers that stream to a pipe (zip 3.0, zip -fz with 64-bit descriptors, bsdtar, Python's zipfile;
// stored and deflated) put a data descriptor behind each entry's data, and the local header leaves the
// CRC (and maybe the sizes) to it. A file cut anywhere inside a descriptor, or right where it starts,
// still holds that entry whole: it is read and checked by the part of its CRC that is there, and the cut
// is named once, never as a CRC fault (stored data had failed its check; deflated data was lost with
// every entry after the last whole descriptor). The same with the descriptors' signatures taken out.
// Stored data whose local header gives no size cannot be told from the start of its descriptor when
// nothing of that is left: that entry is lost to the cut. Stored data with a changed byte whose whole
// CRC is still there fails its check.
TEST(UnZip, AFileCutInsideADataDescriptorKeepsItsEntry) {
  std::string TextB;
  for (int I = 1; I <= 60; ++I) TextB += "deflated line " + std::to_string(I) + " with a needle in it\n";
  const std::map<std::string, std::string> Texts = {{"a.txt", "a needle from the writer\n"},
                                                    {"b.txt", TextB}};
  for (const char* Writer :
       {"zip_pipe.zip", "zip_pipe_stored.zip", "zip_pipe_fz.zip", "zip_pipe_fz_stored.zip", "bsdtar.zip",
        "bsdtar_stored.zip", "py_pipe_deflated.zip", "py_pipe_stored.zip"}) {
    Bytes Signed = ReadFixture(std::string("writers/") + Writer);
    Signed.resize(CentralHeaders(Signed).at(0));
    const std::vector<PipedEntry> Entries = PipedEntries(Signed);
    ASSERT_EQ(Entries.size(), 2u) << Writer;
    for (const bool Signatures : {true, false}) {
      SCOPED_TRACE(std::string(Writer) + (Signatures ? "" : ", descriptors without signatures"));
      Bytes Zip = Signed;
      std::vector<PipedEntry> At = Entries;
      if (!Signatures)
        for (size_t K = At.size(); K-- > 0;) {
          Zip.erase(Zip.begin() + static_cast<ptrdiff_t>(At[K].Descriptor),
                    Zip.begin() + static_cast<ptrdiff_t>(At[K].Descriptor + 4));
          At[K].Length -= 4;
          for (size_t J = K + 1; J < At.size(); ++J) At[J].Data -= 4, At[J].Descriptor -= 4;
        }
      for (size_t K = 0; K < At.size(); ++K) {
        const PipedEntry& E = At[K];
        for (size_t Cut = E.Descriptor; Cut < E.Descriptor + E.Length; ++Cut) {
          SCOPED_TRACE(E.Name + " cut " + std::to_string(Cut - E.Descriptor) + " bytes into its descriptor");
          std::map<std::string, std::string> Expected;
          for (size_t J = 0; J <= K; ++J) Expected[At[J].Name] = Texts.at(At[J].Name);
          if (E.Stored && !E.Sized && Cut == E.Descriptor) Expected.erase(E.Name);
          TempDir Dir;
          const std::string Path =
              Put(Dir, "cut.zip", Bytes(Zip.begin(), Zip.begin() + static_cast<ptrdiff_t>(Cut)));
          ZipRun Run(Path);
          RunResult R = Run.ToMemory();
          EXPECT_EQ(R.Items, Expected);
          EXPECT_EQ(R.Errors, (std::vector<Report>{{Path, errReadingFile}}));
          // The whole CRC is there: a changed byte of stored data fails the check.
          const size_t CrcEnd = E.Descriptor + (Signatures ? 8 : 4);
          if (!E.Stored || !E.Sized || Cut < CrcEnd) continue;
          Bytes Damaged(Zip.begin(), Zip.begin() + static_cast<ptrdiff_t>(Cut));
          Damaged[E.Data + 3] ^= 0x20;
          const std::string DamagedPath = Put(Dir, "damaged.zip", Damaged);
          ZipRun DamagedRun(DamagedPath);
          R = DamagedRun.ToMemory();
          EXPECT_EQ(R.Errors, (std::vector<Report>{{DamagedPath, errReadingFile}, {E.Name, errCrcFailed}}));
        }
      }
    }
  }
}

// A sound streamed ZIP without a directory: entries whose descriptors have no signature, stored data of
// more descriptor lookalikes than are indexed, then entries with signed descriptors. Each unsigned
// entry's search had scanned on to the end of the file for a signed descriptor, so that a few of them
// spent what the searches may read and every entry after the lookalikes was lost ("too many
// lookalikes", then "unexpected end of file"). Every entry is read, nothing is said but that the
// directory is missing, and the file is read a few times at most.
TEST(UnZip, DescriptorLookalikesCostASoundArchiveNoEntry) {
  std::vector<StreamedZip::Entry> Before, After;
  std::map<std::string, std::string> All;
  for (int I = 0; I < 8; ++I) {
    const std::string Name = "u" + std::to_string(I) + ".txt";
    Before.push_back(
        {Name, ToBytes(Repeat("unsigned descriptor entry " + Name + " with a needle\n", 20 + I)), true});
  }
  for (int I = 0; I < 3; ++I) {
    const std::string Name = "s" + std::to_string(I) + ".txt";
    After.push_back(
        {Name, ToBytes(Repeat("signed descriptor entry " + Name + " with a needle\n", 30 + I)), I != 1});
  }
  for (const auto* List : {&Before, &After})
    for (const auto& E : *List) All[E.Name] = ToString(E.Data);
  const Bytes Dense = DescriptorLookalikes(kDenseLookalikes);
  All["dense.bin"] = ToString(Dense);
  for (const auto DenseKind : {StreamedZip::dSigned, StreamedZip::dUnsigned}) {
    SCOPED_TRACE(DenseKind == StreamedZip::dSigned ? "signed lookalike entry" : "unsigned lookalike entry");
    Bytes Zip = StreamedZip(Before, StreamedZip::dUnsigned, false).File;
    for (const Bytes& Part : {StreamedZip({{"dense.bin", Dense, false}}, DenseKind, false).File,
                              StreamedZip(After, StreamedZip::dSigned, false).File})
      Zip.insert(Zip.end(), Part.begin(), Part.end());
    TempDir Dir;
    const std::string Path = Put(Dir, "lookalikes.zip", Zip);
    const auto [Items, Errors, BytesRead] = ExtractCounting(Path, {"*.*"});
    EXPECT_EQ(Names(Items), Names(All));
    EXPECT_TRUE(Items == All);
    EXPECT_EQ(Errors, (std::vector<Report>{{Path, 0}}));  // no directory: it may be cut short
    // The descriptor index, the searches, the CRC of stored data behind an unsigned descriptor, and
    // the extraction: each reads the file once at most.
    EXPECT_LE(BytesRead, 5 * static_cast<int64_t>(Zip.size()));
  }
}

}  // namespace
