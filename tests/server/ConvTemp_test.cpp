// The server's own temporary folder: private, below the temporary root, named by its process and locked
// for the server's life, so that the folders of servers killed outright are found and removed by the next
// server or by the client, and never the folder of a server that runs.
#include "server/ConvTemp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/RunFolderLock.h"
#include "server/OfficeSocket.h"
#include "server/RunFolders.h"
#include "tests/server/ServerTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The permission bits of Path (not followed when it is a link).
unsigned Mode(const std::string& Path) {
  struct stat St {};
  return ::lstat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

// The id of a process that has ended and was reaped.
pid_t EndedPid() {
  const pid_t Pid = ::fork();
  if (Pid == 0) ::_exit(0);
  ::waitpid(Pid, nullptr, 0);
  return Pid;
}

// A server folder name of process Pid, with a file in it.
std::string MakeServerFolder(const TTestDir& Root, pid_t Pid, const char* Tail = "a1B2c3") {
  const std::string Folder = Root / ("qvcnvsrv-" + std::to_string(Pid) + "-" + Tail);
  fs::create_directory(Folder);
  WriteAll(Folder + "/QVabcdef-1", "a page of someone's text");
  return Folder;
}

class ConvTempTest : public ::testing::Test {
 protected:
  TServerStateGuard Guard_;
  TTestDir Dir_;
};

TEST_F(ConvTempTest, TheOwnFolderIsPrivateAndGoesAsAWhole) {
  ASSERT_TRUE(SetTempFolderOverride(Dir_.Path));
  std::string First, Second;
  ASSERT_TRUE(MakePluginTempFile(First)) << GetLastErrorText();
  ASSERT_TRUE(MakePluginTempFile(Second));
  const fs::path Folder = fs::path(First).parent_path();
  EXPECT_EQ(fs::path(Second).parent_path(), Folder);  // one folder for the whole run
  EXPECT_EQ(Folder.parent_path(), fs::path(Dir_.Path));
  EXPECT_EQ(ServerFolderOwner(Folder.filename()), ::getpid());
  EXPECT_TRUE(IsLockedFolderName(Folder.filename()));
  EXPECT_TRUE(HoldsFolderLock(Folder));
  EXPECT_EQ(Mode(Folder), 0700u);
  EXPECT_EQ(Mode(First), 0600u);
  WriteAll(Folder / "more", "text");
  RemovePluginTempFolder();
  EXPECT_TRUE(fs::is_empty(Dir_.Path));
  EXPECT_FALSE(HoldsFolderLock(Folder));
  // Made again at the next need; a new root takes the folder's place, and the old one goes.
  ASSERT_TRUE(MakePluginTempFile(First));
  TTestDir Other;
  ASSERT_TRUE(SetTempFolderOverride(Other.Path));
  ASSERT_TRUE(MakePluginTempFile(Second));
  EXPECT_EQ(fs::path(Second).parent_path().parent_path(), fs::path(Other.Path));
  EXPECT_TRUE(fs::is_empty(Dir_.Path));
  // A folder removed from outside is made anew.
  fs::remove_all(fs::path(Second).parent_path());
  ASSERT_TRUE(MakePluginTempFile(Second)) << GetLastErrorText();
  EXPECT_TRUE(Exists(Second));
}

TEST_F(ConvTempTest, TheOwnerOfAFolderName) {
  const struct {
    const char* Name;
    pid_t Owner;
  } Cases[] = {
      {"qvcnvsrv-1234-a1B2c3", 1234},  // an older version's, without a lock
      {"qvcnvsrv-1234-a1B2c3.lk", 1234},
      {"qvcnvsrv-1234-a1B2c3.lk.lk", -1},
      {"qvcnvsrv-1234-a1B2c3.LK", -1},
      {"qvcnvsrv-1234-.lk", -1},
      {"qvcnvsrv-2147483647-zzzzzz", 2147483647},
      {"qvcnvsrv-2147483648-zzzzzz", -1},  // no process id
      {"qvcnvsrv-0-a1B2c3", -1},
      {"qvcnvsrv--a1B2c3", -1},
      {"qvcnvsrv-12x4-a1B2c3", -1},
      {"qvcnvsrv-1234-a1B2c", -1},    // a tail of five
      {"qvcnvsrv-1234-a1B2c3d", -1},  // of seven
      {"qvcnvsrv-1234-a1.2c3", -1},
      {"qvcnvsrv-1234", -1},
      {"QVCNVSRV-1234-a1B2c3", -1},
      {"qvcnvcli-1234-a1B2c3", 1234},  // a client's folder
      {"qvcnvcli-1234-a1B2c3.lk", 1234},
      {"qvcnvcli-0-a1B2c3", -1},
      {"qvcnvcli-1234-a1B2c", -1},
      {"qvcnvclx-1234-a1B2c3", -1},
      {"qvlo-a1B2c3", -1},
      {"QVa1B2c3", -1},
  };
  for (const auto& C : Cases) EXPECT_EQ(ServerFolderOwner(C.Name), C.Owner) << C.Name;
}

// The folders that older versions left (without a lock) go when their server has ended; those of running
// processes, and everything that is not such a folder, stay. The client removes the folders of the one
// server it has ended and not yet reaped.
TEST_F(ConvTempTest, FoldersOfEndedServersAreRemoved) {
  const pid_t Ended = EndedPid();
  const pid_t Running = ::fork();
  if (Running == 0) {
    for (;;) ::pause();
  }
  const std::string Gone1 = MakeServerFolder(Dir_, Ended);
  const std::string Gone2 = MakeServerFolder(Dir_, Ended, "zzzzzz");
  const std::string Kept = MakeServerFolder(Dir_, Running);
  const std::string Own = MakeServerFolder(Dir_, ::getpid());
  WriteAll(Dir_ / ("qvcnvsrv-" + std::to_string(Ended) + "-file00"), "a file, not a folder");
  fs::create_directory(Dir_ / "elsewhere");
  WriteAll(Dir_ / "elsewhere/keep", "kept");
  fs::create_directory_symlink(Dir_ / "elsewhere", Dir_ / ("qvcnvsrv-" + std::to_string(Ended) + "-link00"));
  fs::create_directory(Dir_ / "qvout-a1B2c3");

  RemoveEndedServerFolders(Dir_.Path + "/");
  EXPECT_FALSE(Exists(Gone1));
  EXPECT_FALSE(Exists(Gone2));
  EXPECT_TRUE(Exists(Kept + "/QVabcdef-1"));
  EXPECT_TRUE(Exists(Own + "/QVabcdef-1"));
  EXPECT_TRUE(Exists(Dir_ / ("qvcnvsrv-" + std::to_string(Ended) + "-file00")));
  EXPECT_TRUE(fs::is_symlink(Dir_ / ("qvcnvsrv-" + std::to_string(Ended) + "-link00")));
  EXPECT_TRUE(Exists(Dir_ / "elsewhere/keep"));
  EXPECT_TRUE(Exists(Dir_ / "qvout-a1B2c3"));

  ::kill(Running, SIGKILL);
  siginfo_t Info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(Running), &Info, WEXITED | WNOWAIT), 0);
  RemoveServerFolders(Dir_.Path + "/", Running);
  EXPECT_FALSE(Exists(Kept));
  EXPECT_TRUE(Exists(Own));
  ::waitpid(Running, nullptr, 0);
}

// A server killed outright leaves its interpreter's copy (forked, no exec) for a moment: it holds the
// folder's lock until its parent-death signal has ended it (here a copy that takes a fifth of a second to
// end). The client that ended the server still removes the folder.
TEST_F(ConvTempTest, TheClientRemovesItsKilledServersFolderOnceItsCopyHasEnded) {
  int Ready[2];
  ASSERT_EQ(::pipe(Ready), 0);
  const pid_t Server = ::fork();
  if (Server == 0) {
    std::string Folder;
    if (!MakeRunFolder(Dir_.Path, kServerFolderPrefix, Folder)) ::_exit(1);
    WriteAll(Folder + "/QVabcdef-1", "a page of someone's text");
    if (::fork() == 0) {
      sigset_t Term;
      sigemptyset(&Term);
      sigaddset(&Term, SIGTERM);
      ::sigprocmask(SIG_BLOCK, &Term, nullptr);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      (void)!::write(Ready[1], "r", 1);
      int Got = 0;
      ::sigwait(&Term, &Got);
      ::usleep(200 * 1000);
      ::_exit(0);
    }
    for (;;) ::pause();
  }
  char C = 0;
  ASSERT_EQ(::read(Ready[0], &C, 1), 1);
  ::close(Ready[0]);
  ::close(Ready[1]);
  ::kill(Server, SIGKILL);
  siginfo_t Info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(Server), &Info, WEXITED | WNOWAIT), 0);
  RemoveServerFolders(Dir_.Path + "/", Server);
  EXPECT_TRUE(fs::is_empty(Dir_.Path));
  ::waitpid(Server, nullptr, 0);
}

// A server's folder goes by its lock, not by the process id in its name: the folder of a server that runs
// in another PID namespace (its id is free here, or another process's) stays, also for a client whose own
// ended server had the same id; the folder of a server that ended goes, though its id now runs here.
TEST_F(ConvTempTest, AServerFolderStaysWhileItsLockIsHeld) {
  const pid_t Ended = EndedPid();
  const std::string Elsewhere = Dir_ / ("qvcnvsrv-" + std::to_string(Ended) + "-a1B2c3.lk");
  const std::string ElsewhereClient = Dir_ / ("qvcnvcli-" + std::to_string(Ended) + "-d4E5f6.lk");
  int Ready[2];
  ASSERT_EQ(::pipe(Ready), 0);
  const pid_t Run = ::fork();
  if (Run == 0) {
    if (!MakeLockedFolder(Elsewhere) || !MakeLockedFolder(ElsewhereClient)) ::_exit(1);
    WriteAll(Elsewhere + "/QVabcdef-1", "a page of someone's text");
    (void)!::write(Ready[1], "r", 1);
    for (;;) ::pause();
  }
  char C = 0;
  ASSERT_EQ(::read(Ready[0], &C, 1), 1);
  ::close(Ready[0]);
  ::close(Ready[1]);
  // Left by a server that ended; its id is the parent's of this test, a process that runs.
  const std::string Left = Dir_ / ("qvcnvsrv-" + std::to_string(::getppid()) + "-g7H8i9.lk");
  fs::create_directory(Left);
  WriteAll(Left + "/QVabcdef-1", "a page of someone's text");

  RemoveEndedServerFolders(Dir_.Path + "/");
  RemoveServerFolders(Dir_.Path + "/", Ended);
  EXPECT_TRUE(Exists(Elsewhere + "/QVabcdef-1"));
  EXPECT_TRUE(Exists(ElsewhereClient));
  EXPECT_FALSE(Exists(Left));
  ::kill(Run, SIGKILL);
  ::waitpid(Run, nullptr, 0);
  RemoveEndedServerFolders(Dir_.Path + "/");
  EXPECT_FALSE(Exists(Elsewhere));
  EXPECT_FALSE(Exists(ElsewhereClient));
}

// A socket bound at Path, listening or not (a socket of an office killed outright: bound, no one there);
// its descriptor, or -1.
int BoundSocket(const std::string& Path, bool Listening) {
  sockaddr_un Address{};
  if (Path.size() >= sizeof Address.sun_path) return -1;
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0 || ::bind(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 ||
      (Listening && ::listen(Fd, 1) != 0)) {
    if (Fd >= 0) ::close(Fd);
    return -1;
  }
  return Fd;
}

// The offices of a server killed outright with their keeper leave their sockets in the shared temporary
// folder, outside the server's folder: the sweep that removes an ended server's folder removes them too,
// but never the socket of an office that still listens, of a server that runs, or what is no socket.
TEST_F(ConvTempTest, TheSweepOfAnEndedServersFolderRemovesItsOfficesStaleSockets) {
  const pid_t Ended = EndedPid();
  const std::string Gone = Dir_ / ("qvcnvsrv-" + std::to_string(Ended) + "-a1B2c3.lk");
  std::string Running;
  ASSERT_TRUE(MakeRunFolder(Dir_.Path, kServerFolderPrefix, Running));  // this process holds its lock
  struct TCase {
    std::string Folder;
    const char* Profile;
    enum { kStale, kListening, kFile } Left;
    bool Removed;
  };
  const TCase Cases[] = {
      {Gone, "qvlo-stale1", TCase::kStale, true},     {Gone, "qvlo-stale2", TCase::kStale, true},
      {Gone, "qvlo-lives", TCase::kListening, false}, {Gone, "qvlo-file", TCase::kFile, false},
      {Running, "qvlo-runs", TCase::kStale, false},
  };
  fs::create_directory(Gone);
  std::vector<int> Fds;
  for (const TCase& C : Cases) {
    fs::create_directories(C.Folder + "/" + C.Profile + "/home");
    const std::string Socket = OfficeSocketName(C.Folder + "/" + C.Profile);
    ASSERT_FALSE(Socket.empty()) << C.Profile;
    if (C.Left == TCase::kFile) {
      WriteAll(Socket, "not a socket");
      continue;
    }
    const int Fd = BoundSocket(Socket, C.Left == TCase::kListening);
    ASSERT_GE(Fd, 0) << C.Profile << " " << std::strerror(errno);
    if (C.Left == TCase::kStale) {
      ::close(Fd);  // the socket's file stays; connections to it are refused
    } else {
      Fds.push_back(Fd);
    }
  }

  RemoveEndedServerFolders(Dir_.Path + "/");
  EXPECT_FALSE(Exists(Gone));
  EXPECT_TRUE(Exists(Running));
  std::error_code Ec;
  for (const TCase& C : Cases) {
    const std::string Socket = OfficeSocketName(C.Folder + "/" + C.Profile);
    EXPECT_EQ(fs::exists(fs::symlink_status(Socket, Ec)), !C.Removed) << C.Profile;
    fs::remove(Socket, Ec);
  }
  for (const int Fd : Fds) ::close(Fd);
  RemoveRunFolder(Running);
}

// A process that has ended but is not reaped yet (a server killed with its client waits for another process
// to reap it) owns nothing any more: its folders go. The test process is the zombie's parent and reaps it
// only afterwards.
TEST_F(ConvTempTest, FoldersOfAnEndedProcessNotYetReapedAreRemoved) {
  const pid_t Zombie = ::fork();
  if (Zombie == 0) ::_exit(0);
  // Ended once waitid sees it; WNOWAIT leaves it unreaped.
  siginfo_t Info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(Zombie), &Info, WEXITED | WNOWAIT), 0);
  const std::string Server = MakeServerFolder(Dir_, Zombie);
  const std::string Client = Dir_ / ("qvcnvcli-" + std::to_string(Zombie) + "-a1B2c3");
  fs::create_directory(Client);
  WriteAll(Client + "/text.txt", "the text of someone's document");
  RemoveEndedServerFolders(Dir_.Path + "/");
  EXPECT_FALSE(Exists(Server));
  EXPECT_FALSE(Exists(Client));
  ::waitpid(Zombie, nullptr, 0);
}

// A client's folder for one conversion is private and named by the client's process: when the client was
// killed outright, the next one removes it; the folder of a client that runs stays.
TEST_F(ConvTempTest, FoldersOfEndedClientsAreRemoved) {
  std::string Folder;
  ASSERT_TRUE(MakeClientFolder(Dir_.Path, Folder));
  EXPECT_TRUE(HoldsFolderLock(Folder));
  EXPECT_EQ(fs::path(Folder).parent_path(), fs::path(Dir_.Path));
  EXPECT_EQ(ServerFolderOwner(fs::path(Folder).filename()), ::getpid());
  EXPECT_EQ(Mode(Folder), 0700u);
  const pid_t Ended = EndedPid();
  const std::string Gone = Dir_ / ("qvcnvcli-" + std::to_string(Ended) + "-a1B2c3");
  fs::create_directory(Gone);
  WriteAll(Gone + "/text.txt", "the text of someone's document");
  RemoveEndedServerFolders(Dir_.Path + "/");
  EXPECT_FALSE(Exists(Gone));
  EXPECT_TRUE(Exists(Folder));
  RemoveRunFolder(Folder);
  EXPECT_FALSE(HoldsFolderLock(Folder));
  TTestDir Unwritable;
  ::chmod(Unwritable.Path.c_str(), 0500);
  errno = 0;
  if (::access(Unwritable.Path.c_str(), W_OK) != 0) {  // not for a user whom modes do not bind
    EXPECT_FALSE(MakeClientFolder(Unwritable.Path, Folder));
    EXPECT_EQ(errno, EACCES);
  }
  ::chmod(Unwritable.Path.c_str(), 0700);
}

// The server's own folder is made after what ended servers left in the same root is gone.
TEST_F(ConvTempTest, MakingTheOwnFolderRemovesThoseOfEndedServers) {
  const std::string Gone = MakeServerFolder(Dir_, EndedPid());
  ASSERT_TRUE(SetTempFolderOverride(Dir_.Path));
  std::string Folder;
  ASSERT_TRUE(GetPluginTempFolder(Folder));
  EXPECT_FALSE(Exists(Gone));
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir_.Path), {}), 1);
}

}  // namespace
