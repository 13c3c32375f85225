// The life lock of a run's folder: a folder whose run goes on stays, whatever the process id in its name
// says (a run in another PID namespace is simulated by a free process id and a lock held by a live
// process), one whose run has ended goes, and a folder of an older version without a lock is judged by its
// process id. The runs are child processes; each case sweeps from the test process.
#include "core/RunFolderLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/FileFixtures.h"

namespace {

namespace fs = std::filesystem;

void Say(int Fd, char C) { (void)!::write(Fd, &C, 1); }

// The id of a process that has ended and was reaped.
pid_t EndedPid() {
  const pid_t Pid = ::fork();
  if (Pid == 0) ::_exit(0);
  ::waitpid(Pid, nullptr, 0);
  return Pid;
}

// The child processes of one test, killed and reaped when it ends.
class TRuns {
 public:
  TRuns() = default;
  TRuns(const TRuns&) = delete;
  TRuns& operator=(const TRuns&) = delete;
  ~TRuns() {
    for (const pid_t Pid : Pids_) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  }
  // Runs Work in a child with the write end of a pipe; returns once the child wrote a byte there (or
  // ended), with the byte ('\0' when none came). The child waits until it is killed when Work returns.
  pid_t Start(const std::function<void(int Report)>& Work, char* Got = nullptr) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return -1;
    const pid_t Pid = ::fork();
    if (Pid == 0) {
      ::close(Pipe[0]);
      Work(Pipe[1]);
      for (;;) ::pause();
    }
    ::close(Pipe[1]);
    char C = '\0';
    if (::read(Pipe[0], &C, 1) != 1) C = '\0';
    ::close(Pipe[0]);
    if (Got != nullptr) *Got = C;
    if (Pid > 0) Pids_.push_back(Pid);
    return Pid;
  }
  // Kills Pid and reaps it.
  void Kill(pid_t Pid) {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    std::erase(Pids_, Pid);
  }

 private:
  std::vector<pid_t> Pids_;
};

bool Exists(const std::string& Path) {
  std::error_code Ec;
  return fs::exists(fs::symlink_status(Path, Ec));
}

// A child that makes the locked folder Path, with a file in it, and reports 'r'.
std::function<void(int)> MakeIn(const std::string& Path) {
  return [Path](int Report) {
    if (!MakeLockedFolder(Path)) ::_exit(1);
    std::ofstream(Path + "/page.txt") << "a page of someone's text";
    Say(Report, 'r');
  };
}

// How long a lock may take to be let go by a process that was killed: a guard, not a measure.
constexpr auto kHangGuard = std::chrono::seconds(20);

// Waits until no process holds the lock of the folder Path any more; false when the guard ran out.
bool WaitUntilUnlocked(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return false;
  const auto Guard = std::chrono::steady_clock::now() + kHangGuard;
  bool Free = false;
  while (!(Free = ::flock(Fd, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < Guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::close(Fd);
  return Free;
}

// The ways a folder's run goes on or has ended; a sweep removes the folder only when it has ended.
TEST(RunFolderLock, ASweepRemovesOnlyTheFoldersOfEndedRuns) {
  TTempFolder Dir;
  TRuns Runs;
  const pid_t Ended = EndedPid();
  struct TCase {
    const char* What;
    bool Locked;  // named as a folder that carries a life lock (an older version's does not)
    // Lays the folder out; the process id that its name gives.
    std::function<pid_t(const std::string& Path)> Make;
    bool Kept;
  };
  std::vector<TCase> Cases = {
      {"a run that goes on", true, [&](const std::string& Path) { return Runs.Start(MakeIn(Path)); }, true},
      {"a run in another namespace: its process id is free here, its lock is held", true,
       [&](const std::string& Path) {
         Runs.Start(MakeIn(Path));
         return Ended;
       },
       true},
      {"a run killed outright", true,
       [&](const std::string& Path) {
         const pid_t Run = Runs.Start(MakeIn(Path));
         Runs.Kill(Run);
         return Run;
       },
       false},
      {"a run that ended and waits to be reaped (a zombie)", true,
       [&](const std::string& Path) {
         const pid_t Run = Runs.Start([Path](int Report) {
           MakeIn(Path)(Report);
           ::_exit(0);
         });
         siginfo_t Info{};
         ::waitid(P_PID, static_cast<id_t>(Run), &Info, WEXITED | WNOWAIT);
         return Run;
       },
       false},
      {"a run that ended, its process id now another process's", true,
       [&](const std::string& Path) {
         Runs.Kill(Runs.Start(MakeIn(Path)));
         return ::getppid();
       },
       false},
      {"a run whose program replaced itself with exec (the new program holds no lock)", true,
       [&](const std::string& Path) {
         return Runs.Start([Path](int Report) {
           if (!MakeLockedFolder(Path)) ::_exit(1);
           ::dup2(Report, 3);
           ::execl("/bin/sh", "sh", "-c", "printf r >&3; exec sleep 600", static_cast<char*>(nullptr));
           ::_exit(1);
         });
       },
       false},
      {"a folder of an older version whose process ended", false,
       [&](const std::string& Path) {
         fs::create_directory(Path);
         std::ofstream(Path + "/page.txt") << "text";
         return Ended;
       },
       false},
      {"a folder of an older version whose process runs", false,
       [&](const std::string& Path) {
         fs::create_directory(Path);
         return Runs.Start([](int Report) { Say(Report, 'r'); });
       },
       true},
      {"a link named as a run folder, to a folder", true,
       [&](const std::string& Path) {
         fs::create_directory(Dir / "target");
         std::ofstream(Dir / "target/keep") << "kept";
         fs::create_directory_symlink(Dir / "target", Path);
         return Ended;
       },
       true},
      {"a file named as a run folder", true,
       [&](const std::string& Path) {
         std::ofstream(Path) << "a file";
         return Ended;
       },
       true},
  };
  if (::geteuid() == 0)  // only the superuser can give a folder to another user
    Cases.push_back({"a folder of another user", true,
                     [&](const std::string& Path) {
                       fs::create_directory(Path);
                       (void)!::chown(Path.c_str(), 65534, 65534);
                       return Ended;
                     },
                     true});
  for (size_t I = 0; I < Cases.size(); ++I) {
    const TCase& C = Cases[I];
    const std::string Path = Dir / ("run" + std::to_string(I) + (C.Locked ? kLockedFolderSuffix : ""));
    const pid_t Owner = C.Make(Path);
    ASSERT_TRUE(Exists(Path)) << C.What;
    EXPECT_EQ(RemoveFolderOfEndedRun(Path, Owner), !C.Kept) << C.What;
    EXPECT_EQ(Exists(Path), C.Kept) << C.What;
  }
  EXPECT_TRUE(Exists(Dir / "target/keep"));
}

// A child that a run made with fork (and no exec) works for the run and holds its lock: the folder stays
// while the child lives, after the run itself ended, and goes once the child has ended too.
TEST(RunFolderLock, AForkedChildKeepsTheFolderWhileItLives) {
  TTempFolder Dir;
  TRuns Runs;
  const std::string Path = Dir / (std::string("run") + kLockedFolderSuffix);
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  const pid_t Run = Runs.Start([&](int Report) {
    if (!MakeLockedFolder(Path)) ::_exit(1);
    const pid_t Child = ::fork();
    if (Child == 0) {
      for (;;) ::pause();
    }
    (void)!::write(Pipe[1], &Child, sizeof Child);
    Say(Report, 'r');
  });
  ::close(Pipe[1]);
  pid_t Child = -1;
  ASSERT_EQ(::read(Pipe[0], &Child, sizeof Child), static_cast<ssize_t>(sizeof Child));
  ::close(Pipe[0]);
  Runs.Kill(Run);
  EXPECT_FALSE(RemoveFolderOfEndedRun(Path, Run));
  EXPECT_TRUE(Exists(Path));
  ::kill(Child, SIGKILL);  // not this process's child: it is reaped elsewhere
  ASSERT_TRUE(WaitUntilUnlocked(Path));
  EXPECT_TRUE(RemoveFolderOfEndedRun(Path, Run));
  EXPECT_FALSE(Exists(Path));
}

// The maker's side: a private folder named from the template, held until it is removed; one that still
// holds a file when its maker is done with it keeps its lock until it is found empty, and then goes.
TEST(RunFolderLock, TheMakerHoldsTheLockWhileTheFolderIsThere) {
  TTempFolder Dir;
  std::string Folder = Dir / (std::string("qvtest-XXXXXX") + kLockedFolderSuffix);
  ASSERT_TRUE(MakeLockedTempFolder(Folder)) << std::strerror(errno);
  const std::string Name = fs::path(Folder).filename();
  EXPECT_EQ(Name.size(), std::string("qvtest-").size() + 6 + std::strlen(kLockedFolderSuffix));
  EXPECT_EQ(Name.find('X'), std::string::npos);
  EXPECT_TRUE(IsLockedFolderName(Name));
  struct stat St {};
  ASSERT_EQ(::lstat(Folder.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0700u);
  EXPECT_TRUE(HoldsFolderLock(Folder));
  EXPECT_TRUE(HoldsFolderLock(Folder + "/"));
  const std::vector<std::string> Held = HeldLockedFolders();
  EXPECT_NE(std::find(Held.begin(), Held.end(), Folder), Held.end());
  // A sweep, also one of this process, leaves it.
  EXPECT_FALSE(RemoveFolderOfEndedRun(Folder, EndedPid()));
  // A child made by fork holds the lock with it (it may go on using the folder) but owns none of the
  // folders (its ending removes none of them).
  TRuns Runs;
  char Got = '\0';
  Runs.Start(
      [&](int Report) { Say(Report, HoldsFolderLock(Folder) && HeldLockedFolders().empty() ? 'y' : 'n'); },
      &Got);
  EXPECT_EQ(Got, 'y');

  // Done with it while a file handed out from it is still there: the lock stays, and so does the folder.
  std::ofstream(Folder + "/item.txt") << "an extracted item";
  ReleaseFolderLock(Folder);
  EXPECT_FALSE(HoldsFolderLock(Folder));
  EXPECT_FALSE(RemoveFolderOfEndedRun(Folder, EndedPid()));
  ASSERT_TRUE(Exists(Folder + "/item.txt"));
  // The file's receiver deletes it; the next call of any maker finds the folder empty and removes it.
  fs::remove(Folder + "/item.txt");
  std::string Other = Dir / (std::string("qvtest-XXXXXX") + kLockedFolderSuffix);
  ASSERT_TRUE(MakeLockedTempFolder(Other));
  EXPECT_FALSE(Exists(Folder));
  const std::vector<std::string> Now = HeldLockedFolders();
  EXPECT_EQ(std::find(Now.begin(), Now.end(), Folder), Now.end());
  EXPECT_TRUE(RemoveFolderTree(Other));
  ReleaseFolderLock(Other);
  EXPECT_FALSE(HoldsFolderLock(Other));
}

// The maker's failures: a name that is taken, a template without its six X, a folder that cannot be made.
TEST(RunFolderLock, MakingFailsWithTheReason) {
  TTempFolder Dir;
  fs::create_directory(Dir / "taken.lk");
  errno = 0;
  EXPECT_FALSE(MakeLockedFolder(Dir / "taken.lk"));
  EXPECT_EQ(errno, EEXIST);
  std::string NoX = Dir / "qvtest-XXXXX.lk";
  EXPECT_FALSE(MakeLockedTempFolder(NoX));
  EXPECT_EQ(errno, EINVAL);
  std::string Missing = Dir / "missing/qvtest-XXXXXX.lk";
  EXPECT_FALSE(MakeLockedTempFolder(Missing));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(HoldsFolderLock(Dir / "taken.lk"));
}

TEST(RunFolderLock, NamesThatCarryALock) {
  EXPECT_TRUE(IsLockedFolderName("qvcnvsrv-12-a1B2c3.lk"));
  EXPECT_FALSE(IsLockedFolderName(".lk"));
  EXPECT_FALSE(IsLockedFolderName("qvcnvsrv-12-a1B2c3"));
  EXPECT_FALSE(IsLockedFolderName("a.lk/"));
  EXPECT_EQ(WithoutLockedSuffix("aabbccdd.1.lk"), "aabbccdd.1");
  EXPECT_EQ(WithoutLockedSuffix("aabbccdd"), "aabbccdd");
}

}  // namespace
