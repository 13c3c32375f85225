// The scan driver's tree search from its command line: -P answers the password question of an archive
// item, an item that needs one says how to give it, a pattern the scanner refuses is an error of the run,
// not an abort, and the date and size filter reaches the threads that walk archives ahead.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/scan_options.h"
#include "bench/scan_tree.h"
#include "search/StrmScan.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/archive/tar/TarBytes.h"
#include "tests/e2e/SearchRoad.h"
#include "tests/search/PerFileLayer.h"

namespace e2e {
namespace {

using ScanDriver = SearchRoad;

// Parses Args as scan's command line and runs its tree search in the tree's root; the exit status and what
// the run printed on standard output.
struct TRun {
  int Status = -1;
  std::string Out, Err;
};

TRun RunScan(const fs::path& Root, std::vector<std::string> Args) {
  Args.insert(Args.begin(), "scan");
  std::vector<const char*> Argv;
  for (const std::string& A : Args) Argv.push_back(A.c_str());
  TScanCommandLine Options;
  std::string Error;
  EXPECT_TRUE(ParseScanOptions(static_cast<int>(Argv.size()), Argv.data(), Options, Error)) << Error;
  const fs::path Old = fs::current_path();
  fs::current_path(Root);
  TRun Run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Run.Status = RunTreeSearch(Options);
  std::fflush(stdout);
  Run.Err = testing::internal::GetCapturedStderr();
  Run.Out = testing::internal::GetCapturedStdout();
  fs::current_path(Old);
  return Run;
}

TEST_F(ScanDriver, PasswordOptionOpensEncryptedItems) {
  Copy("e2e/fixtures/locked.zip", "locked/locked.zip");
  const TRun Right = RunScan(Root_, {"-r", "-a", "-P", "secret", "needle", "locked"});
  EXPECT_EQ(Right.Status, 0);
  EXPECT_NE(Right.Out.find("locked.zip|secret.txt"), std::string::npos) << Right.Out;
  EXPECT_NE(Right.Out.find("locked.zip|open.txt"), std::string::npos) << Right.Out;

  // A wrong password leaves the item unread and the run reports an error, the other item still found.
  const TRun Wrong = RunScan(Root_, {"-r", "-a", "-P", "wrong", "needle", "locked"});
  EXPECT_EQ(Wrong.Status, 2);
  EXPECT_EQ(Wrong.Out.find("secret.txt"), std::string::npos) << Wrong.Out;
  EXPECT_NE(Wrong.Out.find("locked.zip|open.txt"), std::string::npos) << Wrong.Out;
}

// Without -P an encrypted item was reported as having an invalid password, where none was given; with a
// wrong -P the same words did not say that the password given was the one that failed.
TEST_F(ScanDriver, AnEncryptedItemSaysWhatItNeeds) {
  Copy("e2e/fixtures/locked.zip", "locked/locked.zip");
  Copy("e2e/fixtures/box.zip", "locked/box.zip");
  struct TCase {
    std::vector<std::string> Args;
    const char* Said;  // once for each encrypted item: locked.zip's and the one inside box.zip
  };
  const TCase Cases[] = {
      {{"-r", "-a", "needle", "locked"}, "It needs a password: give it with -P PASSWORD (secret.txt)"},
      {{"-r", "-a", "-j", "4", "needle", "locked"},
       "It needs a password: give it with -P PASSWORD (secret.txt)"},
      {{"-r", "-a", "-P", "wrong", "needle", "locked"},
       "The password given with -P does not open it (secret.txt)"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Args.size() > 4 ? C.Args[2] + " " + C.Args[3] : "no -P");
    const TRun Run = RunScan(Root_, C.Args);
    EXPECT_EQ(Run.Status, 2);
    EXPECT_NE(Run.Out.find("locked.zip|open.txt"), std::string::npos) << Run.Out;
    EXPECT_EQ(Run.Err.find("Invalid password"), std::string::npos) << Run.Err;
    size_t Count = 0;
    for (size_t At = Run.Err.find(C.Said); At != std::string::npos; At = Run.Err.find(C.Said, At + 1))
      ++Count;
    EXPECT_EQ(Count, 2u) << Run.Err;
    EXPECT_NE(Run.Err.find("box.zip|locked.zip: "), std::string::npos) << Run.Err;
  }
  // Other texts pass as they are.
  EXPECT_EQ(PasswordRefusalText("File fails CRC check (a.txt)", false), "File fails CRC check (a.txt)");
}

// Whether Text holds a control character other than the line feeds that end its lines.
bool HoldsControls(const std::string& Text) {
  for (const char C : Text)
    if ((static_cast<unsigned char>(C) < 0x20 && C != '\n') || C == 0x7F) return true;
  return false;
}

// The number of lines of Text that end with Tail.
size_t LinesEndingWith(const std::string& Text, const std::string& Tail) {
  size_t Count = 0;
  for (size_t At = Text.find(Tail + "\n"); At != std::string::npos; At = Text.find(Tail + "\n", At + 1))
    ++Count;
  return Count;
}

// Item names from damaged or hostile headers put ESC sequences on the terminal and line breaks into hit
// lines, so that one hit read as two: every name is printed with its control characters shown, one line a
// hit, while letters of any script print as they are.
TEST_F(ScanDriver, NamesWithControlCharactersPrintOneLineAHit) {
  using tarbytes::Entry;
  using tarbytes::NameRecord;
  // A pax path record holding a line feed and an ESC sequence; one whose length runs on over the next
  // record, so that the name takes in its line break and its text; and an ordinary non-ASCII name.
  Write("names.tar", NameRecord('x', "dir/a\nb\x1b[2Jc.txt") + Entry("ignored1", "a needle") +
                         NameRecord('x', "x.txt\n20 mtime=1600000000") + Entry("ignored2", "a needle") +
                         NameRecord('x', "caf\u00e9/\u0416\u0443\u043a.txt") + Entry("ignored3", "a needle") +
                         tarbytes::End());
  Write("names.zip",
        arcbytes::StoredZip(
            {{"x\x1b]0;title\x07y.txt", "needle"}, {"nl\nname\r.txt", "needle"}, {"ok.txt", "needle"}}));
  const TRun Run = RunScan(Root_, {"-a", "needle", "names.tar", "names.zip"});
  EXPECT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_FALSE(HoldsControls(Run.Out)) << Run.Out;
  EXPECT_FALSE(HoldsControls(Run.Err)) << Run.Err;
  EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), 6) << Run.Out;
  const char* const kLines[] = {
      "names.tar|dir/a<U+000A>b<U+001B>[2Jc.txt",
      "names.tar|x.txt<U+000A>20 mtime=1600000000",
      "names.tar|caf\u00e9/\u0416\u0443\u043a.txt",
      "names.zip|ok.txt",
  };
  for (const char* Line : kLines) EXPECT_EQ(LinesEndingWith(Run.Out, Line), 1u) << Line << "\n" << Run.Out;
  // The ZIP's names are read in the OEM code page: however its control bytes come out, they show, one
  // hit a line.
  EXPECT_EQ(LinesEndingWith(Run.Out, "names.zip|x<U+001B>]0;title<U+0007>y.txt"), 1u) << Run.Out;

  // A RAR 5 file header whose name length runs on over the extra area that follows the name (its size set
  // to none and the header's CRC made again, so that the header reads whole): the name takes in the area's
  // bytes, a line feed first, and an ESC sequence put there.
  std::string Rar =
      ReadFileBytes(fs::path(SCRYLINE_TESTS_ROOT) / "archive/rar/fixtures/test_read_format_rar5_stored.rar");
  const size_t NameAt = Rar.find("helloworld.txt");
  ASSERT_NE(NameAt, std::string::npos);
  ASSERT_EQ(Rar[NameAt - 1], 14);      // the name's length
  const size_t HeaderAt = 23;          // the file header: CRC-32, size, type 2, flags 3 (extra area, data)
  const size_t SizeAt = HeaderAt + 4;  // the header's size, one byte
  ASSERT_EQ(Rar.substr(SizeAt + 1, 3), std::string("\x02\x03\x0b", 3));  // ... extra area of 11 bytes
  Rar[SizeAt + 3] = 0;
  Rar[NameAt - 1] = 14 + 11;
  Rar.replace(NameAt + 14 + 6, 4, "\x1b[2J");
  const size_t HeaderSize = static_cast<unsigned char>(Rar[SizeAt]);
  const uint32_t Crc = ~UpdateCrc32(0xFFFFFFFF, Rar.data() + SizeAt, static_cast<int32_t>(HeaderSize + 1));
  for (int I = 0; I < 4; ++I) Rar[HeaderAt + I] = static_cast<char>((Crc >> (8 * I)) & 0xFF);
  Write("names.rar", Rar);
  const TRun RarRun = RunScan(Root_, {"-a", "hello", "names.rar"});
  EXPECT_FALSE(HoldsControls(RarRun.Out)) << RarRun.Out;
  EXPECT_FALSE(HoldsControls(RarRun.Err)) << RarRun.Err;
  EXPECT_EQ(std::count(RarRun.Out.begin(), RarRun.Out.end(), '\n'), 1) << RarRun.Out;
  EXPECT_NE(RarRun.Out.find("names.rar|helloworld.txt<U+000A>"), std::string::npos) << RarRun.Out;
  EXPECT_NE(RarRun.Out.find("<U+001B>[2J"), std::string::npos) << RarRun.Out;

#ifdef SCRYLINE_SCAN_PROGRAM
  // The program itself, on files with such names given on its command line: their hit lines, with and
  // without -p, and the message of a file that is not there.
  Write("plain/p\x1b[31m\n.txt", "needle");
  Write("plain/q\r\u2028.txt", "needle");
  const std::string Program = SCRYLINE_SCAN_PROGRAM;
  auto RunProgram = [&](const std::string& Args) {
    const std::string Command = "cd '" + (Root_ / "plain").string() + "' && " + Program + " " + Args;
    FILE* Pipe = ::popen(Command.c_str(), "r");
    EXPECT_NE(Pipe, nullptr);
    std::string Out;
    char Buffer[4096];
    for (size_t N; Pipe != nullptr && (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;)
      Out.append(Buffer, N);
    if (Pipe != nullptr) ::pclose(Pipe);
    return Out;
  };
  const std::string Names = RunProgram("needle * 2>&1");
  EXPECT_EQ(Names, "p<U+001B>[31m<U+000A>.txt\nq<U+000D><U+2028>.txt\n");
  EXPECT_EQ(RunProgram("-p needle * 2>&1"), "p<U+001B>[31m<U+000A>.txt:0:6\nq<U+000D><U+2028>.txt:0:6\n");
  const std::string Missing = RunProgram("needle \"$(printf 'no\\033such\\nfile')\" 2>&1 >/dev/null");
  EXPECT_FALSE(HoldsControls(Missing)) << Missing;
  EXPECT_EQ(Missing.rfind("scan: no<U+001B>such<U+000A>file: ", 0), 0u) << Missing;
  EXPECT_EQ(std::count(Missing.begin(), Missing.end(), '\n'), 1) << Missing;
#endif
}

TEST_F(ScanDriver, PatternTooLongIsAnErrorOfTheRun) {
  Write("a.txt", "needle");
  const std::string Long(static_cast<size_t>(kMaxScanPatternLength) + 1, 'n');
  const TRun Run = RunScan(Root_, {"-r", Long, "."});
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Out, "");
}

// "scan --help" was an unknown option and exit status 2: -h and --help print the usage and the options on
// standard output and end with 0, whatever else the line holds; anything else still needs a pattern.
TEST(ScanDriverHelp, HelpPrintsTheUsageAndEndsWell) {
  auto Parse = [](std::vector<const char*> Args, TScanCommandLine& Options, std::string& Error) {
    Args.insert(Args.begin(), "scan");
    return ParseScanOptions(static_cast<int>(Args.size()), Args.data(), Options, Error);
  };
  for (const std::vector<const char*>& Args :
       {std::vector<const char*>{"--help"}, {"-h"}, {"-r", "--help"}, {"-c", "-h", "needle", "file"}}) {
    TScanCommandLine Options;
    std::string Error;
    EXPECT_TRUE(Parse(Args, Options, Error)) << Error;
    EXPECT_TRUE(Options.Help) << Args.size();
  }
  TScanCommandLine Options;
  std::string Error;
  EXPECT_FALSE(Parse({"-r"}, Options, Error));
  EXPECT_EQ(Error, "no pattern");
  EXPECT_FALSE(Options.Help);
  // A pattern after "--" that reads "--help" is a pattern.
  EXPECT_TRUE(Parse({"--", "--help", "file"}, Options, Error));
  EXPECT_FALSE(Options.Help);
  EXPECT_EQ(Options.Pattern, "--help");
#ifdef SCRYLINE_SCAN_PROGRAM
  // The program itself.
  for (const char* Option : {"--help", "-h"}) {
    FILE* Pipe = ::popen((std::string(SCRYLINE_SCAN_PROGRAM) + " " + Option + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::string Out;
    char Buffer[4096];
    for (size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Out.append(Buffer, N);
    const int Status = ::pclose(Pipe);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Option << " " << Status;
    EXPECT_EQ(Out.rfind("usage: scan ", 0), 0u) << Out;
    EXPECT_NE(Out.find("--help"), std::string::npos) << Out;
  }
#endif
}

// The bounds of the filter options include their ends: a file written at the very moment --before or
// --after names passes, one a moment outside does not; a size below --min-size passes only when it is a
// volume's part of an item.
TEST(ScanDriverFilter, BoundsIncludeTheirEnds) {
  TDateTime Day = 0;
  ASSERT_TRUE(ParseTreeDate("2021-03-04 05:06:07", Day));
  TTreeOptions Tree;
  Tree.After = Day - 1;
  Tree.Before = Day;
  Tree.MinSize = 10;
  Tree.MaxSize = 20;
  const TDateSizeFilter Filter = DateSizeFilterOf(Tree);
  ASSERT_TRUE(Filter.Active());
  EXPECT_FALSE(DateSizeFilterOf(TTreeOptions()).Active());
  const std::u16string Name = u"/x";
  struct TCase {
    TDateTime Date;
    int64_t Size;
    bool Incomplete;
    bool Passes;
  } Cases[] = {
      {Day, 15, false, true},     {std::nextafter(Day, 2 * Day), 15, false, false},
      {Day - 1, 15, false, true}, {std::nextafter(Day - 1, 0.0), 15, false, false},
      {Day, 10, false, true},     {Day, 9, false, false},
      {Day, 9, true, true},       {Day, 20, false, true},
      {Day, 21, true, false},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(Filter.Passes(TFilterFileInfo{Name, C.Incomplete, C.Date, C.Size}), C.Passes)
        << C.Date << " " << C.Size << (C.Incomplete ? " incomplete" : "");
}

// Items the date and size filter refuses, in archives walked ahead on workers: the same lines on every
// thread count, and every archive read as often as on one thread (the workers take the filter's answer,
// so that no refused item sends the walk's thread through the archive again).
TEST_F(ScanDriver, FilterRefusingItemsWalksEachArchiveAsOneThreadDoes) {
  for (const char* Folder : {"z/t1", "z/t2", "z/t3"}) {
    Copy("e2e/fixtures/twins.zip", std::string(Folder) + "/twins.zip");
    Copy("e2e/fixtures/media.zip", std::string(Folder) + "/media.zip");
    Copy("e2e/fixtures/pages.zip", std::string(Folder) + "/pages.zip");
    Write(std::string(Folder) + "/short.txt", "needle");
    Write(std::string(Folder) + "/long.txt", "a plain needle, long enough");
  }
  char Real[PATH_MAX];
  ASSERT_NE(realpath(Root_.c_str(), Real), nullptr);
  const std::string Root = std::string(Real) + "/";
  struct TCase {
    std::vector<std::string> Filter;
    const char* Kept;     // a line of the output
    const char* Refused;  // a part of no line
  } Cases[] = {
      {{"--min-size", "13"}, "z/t2/twins.zip|a/inner.zip|n.txt", "note.txt"},
      {{"--max-size", "13"}, "z/t3/twins.zip|b/note.txt", "long.txt"},
      {{"--before", "2021-03-01"}, nullptr, "twins.zip"},
      {{"--after", "2021-03-01", "--max-size", "5000"}, "z/t1/twins.zip|b/inner.zip|n.txt", "media.zip"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Filter[0] + " " + C.Filter[1]);
    bool First = true;
    std::string OneThread;
    std::map<std::string, TPerFileLayer::TCalls> OneThreadCalls;
    for (const char* Threads : {"1", "3", "8"}) {
      SCOPED_TRACE(std::string("-j ") + Threads);
      std::vector<std::string> Args = {"-r", "-a", "-j", Threads};
      Args.insert(Args.end(), C.Filter.begin(), C.Filter.end());
      Args.insert(Args.end(), {"needle", "z"});
      TPerFileLayer Layer;
      TRun Run;
      {
        TFileLayerScope Scope(Layer);
        Run = RunScan(Root_, Args);
      }
      const std::map<std::string, TPerFileLayer::TCalls> Calls = Layer.CallsBelow(Root);
      if (First) {
        First = false;
        OneThread = Run.Out;
        OneThreadCalls = Calls;
        if (C.Kept != nullptr) {
          EXPECT_NE(Run.Out.find(std::string(C.Kept) + "\n"), std::string::npos) << Run.Out;
        }
        EXPECT_EQ(Run.Out.find(C.Refused), std::string::npos) << Run.Out;
        EXPECT_FALSE(Calls.empty());
        continue;
      }
      EXPECT_EQ(Run.Out, OneThread);
      EXPECT_EQ(Calls, OneThreadCalls);
    }
  }
}

}  // namespace
}  // namespace e2e
