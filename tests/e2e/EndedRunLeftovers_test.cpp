// What searches killed outright left in the temporary folder (the conversion server's folder with its page
// files, a converter's run folder, the archive walk's extracted copies) goes at the start of the next
// search of the scan driver, whatever that search looks at: plain files, a tree without converters. The
// folders of a search that still runs stay: those that carry a life lock while it is held, whatever the
// process id in their name (a search in another PID namespace), and those of an older version while the
// process in their name runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RunFolderLock.h"
#include "tests/e2e/ScanSpawn.h"

namespace {

namespace fs = std::filesystem;

// How long one run may take before it counts as hung (the driver is then killed): a guard, not a measure.
constexpr auto kHangGuard = std::chrono::seconds(20);

// The tag of an archive walk's folder of the process Pid (base 16, digits "a" to "p"), then Rest.
std::string ArchiveFolderTag(pid_t Pid, const char* Rest) {
  std::string Tag(6, 'a');
  for (int I = 5; I >= 0; --I, Pid >>= 4) Tag[static_cast<size_t>(I)] = static_cast<char>('a' + (Pid & 15));
  return Tag + Rest;
}

void WriteFile(const fs::path& Name, const std::string& Data) {
  fs::create_directories(Name.parent_path());
  std::ofstream(Name, std::ios::binary) << Data;
}

// Runs the driver with Args and Temp as its temporary folder; its wait status (SIGKILL when it hung).
int RunDriver(const std::vector<std::string>& DriverArgs, const fs::path& Temp) {
  const pid_t Child = SpawnScanDriver(DriverArgs, Temp);
  if (Child < 0) return -1;
  const auto Guard = std::chrono::steady_clock::now() + kHangGuard;
  int Status = 0;
  while (::waitpid(Child, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Guard) {
      ::kill(Child, SIGKILL);
      ::waitpid(Child, &Status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Status;
}

class EndedRunLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Pattern = (fs::temp_directory_path() / "scry-leftovers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
    Dir_ = Pattern;
    fs::create_directories(Dir_ / "docs");
    WriteFile(Dir_ / "docs" / "a.txt", "a line with the needle in it\n");
    // A process that has ended (and was reaped), and one that runs until the test ends.
    Ended_ = ::fork();
    if (Ended_ == 0) ::_exit(0);
    ::waitpid(Ended_, nullptr, 0);
    Live_ = ::fork();
    if (Live_ == 0) {
      for (;;) ::pause();
    }
  }
  void TearDown() override {
    Holders_.push_back(Live_);
    for (const pid_t Pid : Holders_) {
      if (Pid <= 0) continue;
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
    if (!Dir_.empty()) fs::remove_all(Dir_);
  }
  // What a run of the process Owner leaves in Temp: the server's folder with a page file, the converter's
  // run folder with the text, and an extracted copy of an archive item.
  // Suffix is kLockedFolderSuffix for the folders of this version, "" for an older version's.
  static std::vector<fs::path> RunFolders(const fs::path& Temp, pid_t Owner, const std::string& Suffix = "") {
    const std::string Pid = std::to_string(Owner);
    const std::vector<fs::path> Folders{Temp / ("qvcnvsrv-" + Pid + "-a1B2c3" + Suffix),
                                        Temp / ("qvcnvcli-" + Pid + "-d4E5f6" + Suffix),
                                        Temp / "$qvsrch" / ArchiveFolderTag(Owner, ("ab" + Suffix).c_str())};
    WriteFile(Folders[0] / "QVa1b2c3-1", "page text");
    WriteFile(Folders[1] / "text.txt", "the document's text");
    WriteFile(Folders[2] / "report.doc", "an item's copy");
    for (const fs::path& Folder : Folders) fs::permissions(Folder, fs::perms::owner_all);
    fs::permissions(Temp / "$qvsrch", fs::perms::owner_all);
    return Folders;
  }
  // Starts a process that holds the life locks of Folders (as the search that made them would) until the
  // test ends.
  void HoldLocks(const std::vector<fs::path>& Folders) {
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    const pid_t Holder = ::fork();
    if (Holder == 0) {
      for (const fs::path& Folder : Folders) {
        const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (Fd < 0 || ::flock(Fd, LOCK_EX) != 0) ::_exit(1);
      }
      (void)!::write(Ready[1], "r", 1);
      for (;;) ::pause();
    }
    char C = 0;
    EXPECT_EQ(::read(Ready[0], &C, 1), 1);
    ::close(Ready[0]);
    ::close(Ready[1]);
    Holders_.push_back(Holder);
  }
  fs::path Dir_;
  pid_t Ended_ = -1, Live_ = -1;
  std::vector<pid_t> Holders_;
};

TEST_F(EndedRunLeftovers, GoAtTheStartOfEverySearch) {
  const std::vector<std::vector<std::string>> Searches{
      {"needle", (Dir_ / "docs" / "a.txt").string()},
      {"-r", "needle", (Dir_ / "docs").string()},
      {"-r", "-a", "-m", "*.zip", "needle", (Dir_ / "docs").string()},
  };
  for (size_t I = 0; I < Searches.size(); ++I) {
    const fs::path Temp = Dir_ / ("tmp" + std::to_string(I));
    fs::create_directories(Temp);
    std::vector<fs::path> Gone = RunFolders(Temp, Ended_), Kept = RunFolders(Temp, Live_);
    // This version's: a search that ended, whose process id now runs here (no lock is held), and one
    // that goes on in another namespace, whose process id is free here (its lock is held).
    for (const fs::path& Folder : RunFolders(Temp, Live_, kLockedFolderSuffix)) Gone.push_back(Folder);
    const std::vector<fs::path> Elsewhere = RunFolders(Temp, Ended_, kLockedFolderSuffix);
    HoldLocks(Elsewhere);
    Kept.insert(Kept.end(), Elsewhere.begin(), Elsewhere.end());
    fs::create_directories(Temp / "notes");
    const int Status = RunDriver(Searches[I], Temp);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) <= 1) << I << " " << Status;
    for (const fs::path& Folder : Gone) EXPECT_FALSE(fs::exists(Folder)) << I << " " << Folder;
    for (const fs::path& Folder : Kept) EXPECT_TRUE(fs::exists(Folder)) << I << " " << Folder;
    EXPECT_TRUE(fs::exists(Temp / "notes")) << I;
  }
}

}  // namespace
