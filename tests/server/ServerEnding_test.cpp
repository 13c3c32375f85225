// The server program ended by a signal in the middle of a conversion: it stops, removes its temporary
// folder and ends with that signal's own status; while it runs, nothing it wrote can be read by others. A
// server killed outright leaves its folder, which the next server removes; a server ended by a signal
// removes its client's run folder too. Each run has a temporary folder of its own, and is
// signalled once the interpreter has written its first page. A conversion ended by a signal leaves no
// target, however the signal meets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/EndingSignals.h"
#include "server/ChildProcess.h"
#include "server/ConvServer.h"
#include "server/OLEWordConv.h"
#include "server/PDFConv.h"
#include "server/PSConv.h"
#include "server/Resident.h"
#include "server/Soffice.h"
#include "tests/server/ChannelTestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// How long a step may take before the run counts as hung: a guard, not a measure.
constexpr auto kHangGuard = std::chrono::seconds(30);

// A document whose first page is written and whose second never ends.
constexpr const char* kEndless =
    "%!PS\n/Helvetica findfont 12 scalefont setfont\n"
    "72 700 moveto (The first page of a document that never ends) show showpage\n"
    "72 700 moveto (The second page) show { } loop\n";

// The same, after the document has written a scratch file of its own through the interpreter (-dSAFER
// lets it) with a person's text in it.
constexpr const char* kEndlessWithScratch =
    "%!PS\n(qvscratch) (w) .tempfile exch pop dup (a person's text) writestring flushfile\n"
    "/Helvetica findfont 12 scalefont setfont\n"
    "72 700 moveto (The first page of a document that never ends) show showpage\n"
    "72 700 moveto (The second page) show { } loop\n";

// The server program with the given arguments, TMPDIR set to Temp (and HOME to Home, unless empty), the
// ending signals at their defaults; in a process group of its own with OwnGroup, as a client that is a
// job of a shell starts it.
pid_t StartServer(const std::vector<std::string>& Args, const std::string& Temp, const std::string& Home = "",
                  bool OwnGroup = false) {
  std::vector<std::string> Env{"TMPDIR=" + Temp};
  if (!Home.empty()) Env.push_back("HOME=" + Home);
  for (char** E = environ; *E != nullptr; ++E)
    if (std::string(*E).rfind("TMPDIR=", 0) != 0 && (Home.empty() || std::string(*E).rfind("HOME=", 0) != 0))
      Env.emplace_back(*E);
  std::vector<char*> EnvPtrs, ArgPtrs;
  for (std::string& E : Env) EnvPtrs.push_back(E.data());
  EnvPtrs.push_back(nullptr);
  std::vector<std::string> Argv{SCRYLINE_QVCNVSRV};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  for (std::string& A : Argv) ArgPtrs.push_back(A.data());
  ArgPtrs.push_back(nullptr);
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  sigset_t None, Ending;
  sigemptyset(&None);
  sigemptyset(&Ending);
  for (const int S : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Ending, S);
  posix_spawnattr_setsigmask(&Attr, &None);
  posix_spawnattr_setsigdefault(&Attr, &Ending);
  posix_spawnattr_setpgroup(&Attr, 0);
  posix_spawnattr_setflags(&Attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                     (OwnGroup ? POSIX_SPAWN_SETPGROUP : 0)));
  pid_t Pid = -1;
  if (::posix_spawn(&Pid, ArgPtrs[0], nullptr, &Attr, ArgPtrs.data(), EnvPtrs.data()) != 0) Pid = -1;
  posix_spawnattr_destroy(&Attr);
  return Pid;
}

// Waits for the process's end and answers its wait status; kills it first when it does not end within
// the guard (the status then says SIGKILL).
int WaitStatus(pid_t Pid, std::chrono::seconds Guard = kHangGuard) {
  const auto Until = std::chrono::steady_clock::now() + Guard;
  int Status = 0;
  while (::waitpid(Pid, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Until) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &Status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Status;
}

// Waits until a first page file (a "-1" file with text) lies in the folder of the server Pid below Temp;
// false when none came within the guard.
bool WaitForFirstPage(const std::string& Temp, pid_t Pid) {
  const auto Until = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < Until) {
    std::error_code Ec;
    for (const auto& Folder : fs::directory_iterator(Temp, Ec)) {
      if (ServerFolderOwner(Folder.path().filename()) != Pid) continue;
      for (const auto& File : fs::directory_iterator(Folder.path(), Ec)) {
        const std::string Name = File.path().filename().string();
        if (Name.size() > 2 && Name.compare(Name.size() - 2, 2, "-1") == 0 &&
            fs::file_size(File.path(), Ec) > 0)
          return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The entries below Temp that others than their owner may read, write or enter, as "name mode".
std::vector<std::string> OpenToOthers(const std::string& Temp) {
  std::vector<std::string> Open;
  for (const auto& Entry : fs::recursive_directory_iterator(Temp)) {
    struct stat St {};
    if (::lstat(Entry.path().c_str(), &St) == 0 && (St.st_mode & 077) != 0)
      Open.push_back(Entry.path().filename().string() + " " + std::to_string(St.st_mode & 0777));
  }
  return Open;
}

class ServerEndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadGhostscript()) GTEST_SKIP() << "Ghostscript's library is not installed";
    fs::create_directory(Temp_);
    WriteAll(Dir_ / "endless.ps", kEndless);
    WriteAll(Dir_ / "scratch.ps", kEndlessWithScratch);
  }
  // A server that a failed step left running is not left to run on.
  void TearDown() override {
    for (const pid_t Server : Started_)
      if (::waitpid(Server, nullptr, WNOHANG) == 0) {
        ::kill(Server, SIGKILL);
        ::waitpid(Server, nullptr, 0);
      }
  }
  pid_t Start(const std::vector<std::string>& Args) {
    const pid_t Server = StartServer(Args, Temp_);
    if (Server > 0) Started_.push_back(Server);
    return Server;
  }
  // Starts a one-shot conversion of an endless document and waits for its first page.
  pid_t StartEndless(const std::string& Document = "endless.ps") {
    const pid_t Server = Start({"-srv:ps", Dir_ / Document, Dir_ / "out.txt", "-err:" + Dir_ / "err.txt"});
    EXPECT_GT(Server, 0);
    EXPECT_TRUE(WaitForFirstPage(Temp_, Server));
    return Server;
  }
  std::vector<pid_t> Started_;
  TTestDir Dir_;
  const std::string Temp_ = Dir_ / "tmp";
};

// Also the scratch files of the interpreter go: they are written into the server's folder, not beside it.
TEST_F(ServerEndingTest, ASignalledServerRemovesItsFolderAndEndsWithTheSignal) {
  for (const char* Document : {"endless.ps", "scratch.ps"}) {
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
      const pid_t Server = StartEndless(Document);
      ASSERT_GT(Server, 0);
      // Its folder, its text file and the page written so far are the user's alone.
      EXPECT_EQ(OpenToOthers(Temp_), std::vector<std::string>{}) << Document << " " << Signal;
      ASSERT_EQ(::kill(Server, Signal), 0);
      const int Status = WaitStatus(Server);
      EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == Signal) << Document << " " << Signal;
      EXPECT_EQ(FilesBelow(Temp_), std::vector<std::string>{}) << Document << " " << Signal;
      EXPECT_TRUE(fs::is_empty(Temp_)) << Document << " " << Signal;
      EXPECT_FALSE(Exists(Dir_ / "out.txt")) << Document << " " << Signal;
    }
  }
}

// The server's first folder below Temp that holds a first page; its owner's process id, or -1 when none
// came within the guard.
pid_t WaitForAnyFirstPage(const std::string& Temp) {
  const auto Until = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < Until) {
    std::error_code Ec;
    for (const auto& Folder : fs::directory_iterator(Temp, Ec)) {
      const pid_t Owner = ServerFolderOwner(Folder.path().filename());
      if (Owner > 0 && Folder.path().filename().string().rfind("qvcnvsrv-", 0) == 0 &&
          WaitForFirstPage(Temp, Owner))
        return Owner;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// Whether Temp becomes empty within the guard (a process that is not the test's child removes what is
// in it).
bool BecomesEmpty(const std::string& Temp) {
  const auto Until = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < Until) {
    std::error_code Ec;
    if (fs::is_empty(Temp, Ec)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A server ended by a signal removes its own folder and the client's run folder, which holds the server's
// text and error file: when the client was killed outright (the server then gets its parent-death
// signal), and when the signal reached the server while its client lives (sent to the process group, it
// may end the client without winding up): the client then reads nothing there. The client here removes
// nothing itself.
TEST_F(ServerEndingTest, AServerEndedByASignalRemovesTheClientsFolder) {
  for (const bool KillClient : {true, false}) {
    const pid_t Client = ::fork();
    ASSERT_GE(Client, 0);
    if (Client == 0) {
      ::setenv("TMPDIR", Temp_.c_str(), 1);
      std::string Folder;
      if (!MakeClientFolder(Temp_, Folder)) ::_exit(1);
      TChildOptions Options;
      Options.CaptureStderr = false;
      Options.ParentDeathSignal = SIGTERM;
      const TChildResult Run = RunChild({SCRYLINE_QVCNVSRV, "-srv:ps", Dir_ / "endless.ps",
                                         Folder + "/text.txt", "-err:" + Folder + "/errors.txt"},
                                        Options);
      ::_exit(Run.End == TChildEnd::Signalled ? 0 : 2);
    }
    const pid_t Server = WaitForAnyFirstPage(Temp_);
    ASSERT_GT(Server, 0);
    ASSERT_EQ(std::distance(fs::directory_iterator(Temp_), {}), 2);  // the server's folder, the client's
    if (KillClient) {
      ::kill(Client, SIGKILL);
      EXPECT_EQ(WTERMSIG(WaitStatus(Client)), SIGKILL);
    } else {
      ::kill(Server, SIGHUP);
      const int Status = WaitStatus(Client);
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    }
    EXPECT_TRUE(BecomesEmpty(Temp_)) << KillClient << testing::PrintToString(FilesBelow(Temp_));
  }
}

// A client that died while its server started (the server then has another parent already) leaves a run
// folder that is no one's: the server ended by a signal removes it as well. One of a client that lives but
// did not start the server is not the server's, and stays.
TEST_F(ServerEndingTest, AServerRemovesTheFolderOfAClientThatDiedBeforeItStarted) {
  const pid_t Dead = ::fork();
  if (Dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(Dead, nullptr, 0), Dead);
  const pid_t Alive = ::fork();
  if (Alive == 0) {
    for (;;) ::pause();
  }
  for (const pid_t Owner : {Dead, Alive}) {
    const std::string Folder = Temp_ + "/qvcnvcli-" + std::to_string(Owner) + "-a1B2c3";
    ASSERT_TRUE(fs::create_directory(Folder));
    ::chmod(Folder.c_str(), 0700);
    const pid_t Server =
        Start({"-srv:ps", Dir_ / "endless.ps", Folder + "/text.txt", "-err:" + Folder + "/errors.txt"});
    ASSERT_GT(Server, 0);
    ASSERT_TRUE(WaitForFirstPage(Temp_, Server));
    ASSERT_EQ(::kill(Server, SIGTERM), 0);
    EXPECT_EQ(WTERMSIG(WaitStatus(Server)), SIGTERM);
    EXPECT_EQ(Exists(Folder), Owner == Alive) << Owner;
    fs::remove_all(Folder);
  }
  ::kill(Alive, SIGKILL);
  ::waitpid(Alive, nullptr, 0);
}

// A conversion in a process of the test's own that takes the ending signals as the server does; it
// reports through Fd: 'w' once its back-end has written the target, then 't' or 'f' for what
// ConvertDocument answered and 'c' when its error text is "User canceled"; the signal thread reports 'h'
// when the first signal comes. Backend runs once the target is written (with the report 'w' made).
template <class TBackend>
pid_t ConvertInAChild(const std::string& Source, const std::string& Target, int Fd, TBackend Backend) {
  const pid_t Child = ::fork();
  if (Child != 0) return Child;
  StartEndingSignals([Fd](int) { (void)!::write(Fd, "h", 1); });
  ServerBackend(stPS) = [Fd, Backend](const std::string&, const std::string& To, bool) {
    WriteAll(To, "a person's text");
    (void)!::write(Fd, "w", 1);
    return Backend();
  };
  const bool Ok = ConvertDocument(Source, Target, stPS, false);
  (void)!::write(Fd, Ok ? "t" : "f", 1);
  if (GetLastErrorText() == kUserCanceled) (void)!::write(Fd, "c", 1);
  EndProcessIfSignalled();
  ::_exit(0);
}

// One byte from Fd; 0 when none came within the guard.
char ReadByte(int Fd) {
  pollfd P{Fd, POLLIN, 0};
  char C = 0;
  const int GuardMs = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());
  if (::poll(&P, 1, GuardMs) <= 0 || ::read(Fd, &C, 1) != 1) return 0;
  return C;
}

// What comes from Fd until its writers are gone, sorted; the guard ends the wait.
std::string SortedRest(int Fd) {
  std::string Rest;
  for (char C; (C = ReadByte(Fd)) != 0;) Rest += C;
  std::sort(Rest.begin(), Rest.end());
  return Rest;
}

// A process ended by a signal leaves no target of its conversion: not when the back-end finished just as
// the signal came (the result goes, as a stopped one does), and not when the back-end does not stop and
// a second signal ends the process without winding up.
TEST(ServerEndingOfAConversion, NoTargetStaysWhenTheProcessEndsOnASignal) {
  TTestDir Dir;
  WriteAll(Dir / "doc.ps", "%!PS\n");
  for (const bool Stops : {true, false}) {
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const std::string Target = Dir / "out.txt";
    const pid_t Child = ConvertInAChild(Dir / "doc.ps", Target, Pipe[1], [Stops] {
      while (Stops && !EndingRequested()) ::usleep(200);
      while (!Stops) ::pause();
      return true;
    });
    ASSERT_GE(Child, 0);
    ::close(Pipe[1]);
    EXPECT_EQ(ReadByte(Pipe[0]), 'w') << Stops;
    ::kill(Child, SIGTERM);
    if (!Stops) {
      EXPECT_EQ(ReadByte(Pipe[0]), 'h');
      ::kill(Child, SIGTERM);  // the second signal ends the process at once
    }
    // A back-end that stops: the conversion fails as stopped (the hook's report may come before or after).
    EXPECT_EQ(SortedRest(Pipe[0]), Stops ? "cfh" : "") << Stops;
    const int Status = WaitStatus(Child);
    EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM) << Stops << " " << Status;
    EXPECT_FALSE(Exists(Target)) << Stops;
    ::close(Pipe[0]);
  }
}

// An RTF conversion ended by an ending signal leaves no target, whichever the signal: the server stops the
// reader at its next poll and removes the target it made before reading; a signal that comes after the
// reader takes the target with it too. The signal is sent once the target is there, while the document
// (which takes about a second to read) is read.
TEST(ServerEndingOfAConversion, AnRtfConversionEndedByASignalLeavesNoTarget) {
  TTestDir Dir;
  const std::string Temp = Dir / "tmp", Target = Dir / "out.txt";
  fs::create_directory(Temp);
  std::string Rtf = "{\\rtf1\\ansi ";
  for (int I = 0; I < 60000; ++I) Rtf += "Paragraph " + std::to_string(I) + " of a long letter.\\par\n";
  WriteAll(Dir / "long.rtf", Rtf + "}");
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t Server = StartServer({"-srv:rtf", Dir / "long.rtf", Target, "-err:" + Dir / "err.txt"}, Temp);
    ASSERT_GT(Server, 0);
    const auto Until = std::chrono::steady_clock::now() + kHangGuard;
    while (!Exists(Target) && std::chrono::steady_clock::now() < Until &&
           ::waitpid(Server, nullptr, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(Server, Signal);
    const int Status = WaitStatus(Server);
    EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == Signal) << Signal << " " << Status;
    EXPECT_FALSE(Exists(Target)) << Signal;
    EXPECT_TRUE(fs::is_empty(Temp)) << Signal;
  }
}

// The server program holds its target until it exits: a signal that comes after the conversion has
// succeeded, while the run winds up (here: it writes the warning into an error file that is a pipe no one
// reads yet), still ends the process with the signal, and the target goes with it.
TEST(ServerEndingOfAConversion, NoTargetStaysWhenTheSignalComesAfterTheConversion) {
  TTestDir Dir;
  WriteAll(Dir / "doc.ps", "%!PS\n");
  const std::string Target = Dir / "out.txt", Errors = Dir / "errors";
  ASSERT_EQ(::mkfifo(Errors.c_str(), 0600), 0);
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    const int Fd = Pipe[1];
    StartEndingSignals([Fd](int) { (void)!::write(Fd, "h", 1); });
    ServerBackend(stPS) = [Fd](const std::string&, const std::string& To, bool) {
      WriteAll(To, "a person's text");
      ConversionWarning = "a warning";
      (void)!::write(Fd, "w", 1);
      return true;
    };
    const std::vector<std::string> Args{"qvcnvsrv", "-srv:ps", Dir / "doc.ps", Target, "-err:" + Errors};
    std::vector<const char*> Argv;
    for (const std::string& A : Args) Argv.push_back(A.c_str());
    ExitServer(static_cast<int>(Argv.size()), Argv.data());
  }
  ::close(Pipe[1]);
  EXPECT_EQ(ReadByte(Pipe[0]), 'w');
  ::kill(Child, SIGTERM);
  EXPECT_EQ(ReadByte(Pipe[0]), 'h');
  // The run goes on to its end only now.
  const int Reader = ::open(Errors.c_str(), O_RDONLY);
  EXPECT_GE(Reader, 0);
  const int Status = WaitStatus(Child);
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM) << Status;
  EXPECT_FALSE(Exists(Target));
  if (Reader >= 0) ::close(Reader);
  ::close(Pipe[0]);
}

// A server killed outright cannot clean up: its folder stays until the next server's run, which removes
// it (and leaves the folder of a server that still runs).
TEST_F(ServerEndingTest, TheFolderOfAKilledServerGoesWithTheNextRun) {
  const pid_t Killed = StartEndless();
  ASSERT_GT(Killed, 0);
  const pid_t Running = StartEndless();
  ASSERT_GT(Running, 0);
  ::kill(Killed, SIGKILL);
  EXPECT_EQ(WTERMSIG(WaitStatus(Killed)), SIGKILL);
  ASSERT_EQ(std::distance(fs::directory_iterator(Temp_), {}), 2);

  WriteAll(Dir_ / "short.ps",
           "%!PS\n/Helvetica findfont 12 scalefont setfont 72 700 moveto (short) show showpage\n");
  const pid_t Next = Start({"-srv:ps", Dir_ / "short.ps", Dir_ / "short.txt"});
  ASSERT_GT(Next, 0);
  const int Status = WaitStatus(Next);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_NE(ReadFileBytes(Dir_ / "short.txt").find("short"), std::string::npos);
  std::vector<pid_t> Owners;
  for (const auto& Entry : fs::directory_iterator(Temp_))
    Owners.push_back(ServerFolderOwner(Entry.path().filename()));
  EXPECT_EQ(Owners, std::vector<pid_t>{Running});

  ::kill(Running, SIGTERM);
  EXPECT_EQ(WTERMSIG(WaitStatus(Running)), SIGTERM);
  EXPECT_TRUE(fs::is_empty(Temp_));
}

// What the server writes holds a person's text: its text file and its error file are for its user alone,
// whatever file mode its starter would give them.
TEST_F(ServerEndingTest, WhatTheServerWritesIsTheUsersAlone) {
  const mode_t Before = ::umask(022);
  WriteAll(Dir_ / "short.ps",
           "%!PS\n/Helvetica findfont 12 scalefont setfont 72 700 moveto (short) show showpage\n");
  pid_t Server = Start({"-srv:ps", Dir_ / "short.ps", Dir_ / "short.txt"});
  ASSERT_GT(Server, 0);
  int Status = WaitStatus(Server);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  struct stat St {};
  ASSERT_EQ(::stat((Dir_ / "short.txt").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  Server = Start({"-srv:ps", Dir_ / "missing.ps", Dir_ / "missing.txt", "-err:" + Dir_ / "err.txt"});
  ASSERT_GT(Server, 0);
  Status = WaitStatus(Server);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1) << Status;
  ASSERT_EQ(::stat((Dir_ / "err.txt").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  ::umask(Before);
}

// A resident server stops waiting for requests, or stops the conversion it runs, alike.
TEST_F(ServerEndingTest, AResidentServerEndsAlike) {
  for (const bool Converting : {false, true}) {
    const std::string Map = UniqueMapName("ending");
    const pid_t Server =
        Start({"-resident", "-map:" + Map, "-pid:" + std::to_string(::getpid()), "-err:" + Dir_ / "err.txt"});
    ASSERT_GT(Server, 0);
    std::unique_ptr<TAsyncChannel> Client = ConnectClient(Server, Map);
    std::thread Request;
    std::string Answer;
    if (Converting) {
      // The client answers the progress messages until the server goes.
      Request = std::thread([&Client, &Answer, this] {
        Answer = Exchange(*Client, "-srv:ps " + Dir_ / "endless.ps " + Dir_ / "out.txt");
      });
      EXPECT_TRUE(WaitForFirstPage(Temp_, Server));
    } else {
      ASSERT_EQ(Exchange(*Client, "ver"), kServerVersion);
    }
    ::kill(Server, SIGTERM);
    const int Status = WaitStatus(Server);
    if (Request.joinable()) Request.join();
    if (Converting) {
      // The conversion was stopped: the client is told so, unless the server went before it could answer.
      EXPECT_TRUE(Answer == "-" + std::string(kUserCanceled) ||
                  Answer == "!" + std::to_string(acPeerTerminated))
          << Answer;
    }
    EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM) << Converting << " " << Status;
    EXPECT_TRUE(fs::is_empty(Temp_)) << Converting;
    Client->UnlinkNames();
  }
}

// The process id that a stand-in tool wrote into File; 0 when none came within the guard.
pid_t WaitForPidFile(const std::string& File) {
  const auto Until = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < Until) {
    const std::string Text = Exists(File) ? ReadFileBytes(File) : std::string();
    if (!Text.empty() && Text.back() == '\n') return static_cast<pid_t>(std::stol(Text));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// Whether the process Pid (not the test's child) ends within the guard.
bool Ends(pid_t Pid) {
  const auto Until = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < Until) {
    if (ProcessHasEnded(Pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The outside programs a server runs end with it when it is killed outright, alone or with its process
// group (a server runs in its client's group, or in one of its own): a tool left running would write the
// document's text into the folder of a server that is gone. The stand-in pdftotext tells its process id
// and then waits (as itself: the shell is replaced); the stand-in office starts a helper of its own, as
// the office's launcher does, tells the helper's id and waits for it.
TEST(ServerEndingOfATool, NoToolOutlivesAServerKilledOutright) {
  TTestDir Dir;
  WriteAll(Dir / "in.doc", "a document");
  std::filesystem::create_directory(Dir / "tmp");
  std::filesystem::create_directory(Dir / "bin");
  const std::pair<std::string, std::string> Tools[] = {
      {"pdftotext", "echo $$ > '" + Dir / "pid" + "'\nexec /bin/sleep 60"},
      {"soffice", "/bin/sleep 60 &\necho $! > '" + Dir / "pid" + "'\nwait"},
  };
  for (const bool Group : {false, true})
    for (const auto& [Tool, Script] : Tools) {
      std::filesystem::remove(Dir / "pid");
      WriteAll(Dir / ("bin/" + Tool), "#!/bin/sh\n" + Script + "\n");
      ::chmod((Dir / ("bin/" + Tool)).c_str(), 0755);
      const pid_t Server = ::fork();
      ASSERT_GE(Server, 0);
      if (Server == 0) {
        ::setpgid(0, 0);
        ::setenv("TMPDIR", (Dir / "tmp").c_str(), 1);
        ::setenv("PATH", (Dir / "bin").c_str(), 1);
        OfficeProgram = Dir / "bin/soffice";
        if (Tool == "pdftotext")
          (void)ConvertPDF(Dir / "in.doc", Dir / "out.txt");
        else
          (void)ConvertWordDocument(Dir / "in.doc", Dir / "out.txt", false);
        ::_exit(0);
      }
      const pid_t ToolPid = WaitForPidFile(Dir / "pid");
      EXPECT_GT(ToolPid, 0) << Tool;
      ::kill(Group ? -Server : Server, SIGKILL);
      EXPECT_EQ(WTERMSIG(WaitStatus(Server)), SIGKILL) << Tool;
      if (ToolPid > 0 && !Ends(ToolPid)) {
        ADD_FAILURE() << Tool << " outlived its server" << (Group ? "'s process group" : "");
        ::kill(ToolPid, SIGKILL);
      }
    }
}

// What the file of /proc Path holds; empty when it cannot be read (its process may be gone meanwhile).
std::string ProcFile(const std::string& Path) {
  std::string Text;
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Text;
  char Buffer[4096];
  for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, static_cast<size_t>(N));
  ::close(Fd);
  return Text;
}

// The processes other than this one whose command line or environment holds Marker, as "id name".
std::vector<std::string> ProcessesNaming(const std::string& Marker) {
  std::vector<std::string> Found;
  std::error_code Ec;
  for (const auto& Entry : fs::directory_iterator("/proc", Ec)) {
    const std::string Id = Entry.path().filename().string();
    if (Id.find_first_not_of("0123456789") != std::string::npos || Id == std::to_string(::getpid())) continue;
    const std::string Process = "/proc/" + Id;
    if ((ProcFile(Process + "/cmdline") + ProcFile(Process + "/environ")).find(Marker) == std::string::npos)
      continue;
    std::string Name = ProcFile(Process + "/comm");
    if (!Name.empty() && Name.back() == '\n') Name.pop_back();
    Found.push_back(Id + " " + Name);
  }
  return Found;
}

// Whatever set of the server, the office's keeper and the office proper is killed outright, the office ends
// (one that outlived them would write the document's text into the folder of a server that is gone), and a
// server that lives on tries again only once that office is gone, on the same profile. The stand-in office
// proper lies beside a launcher that must not run (it would start the office as a child of its own); its
// first run tells its id and waits, a second run writes whether the first is still there (a zombie is gone:
// it holds nothing).
TEST(ServerEndingOfTheOffice, TheOfficeEndsWhateverIsKilled) {
  enum : unsigned { kServer = 1, kKeeper = 2, kOffice = 4 };
  TTestDir Dir;
  WriteAll(Dir / "in.doc", "a document");
  fs::create_directory(Dir / "tmp");
  fs::create_directory(Dir / "bin");
  const std::string First = Dir / "first";
  // The launcher starts the office proper as a child of its own.
  WriteAll(Dir / "bin/soffice", "#!/bin/sh\necho launcher >> '" + Dir / "launched" +
                                    "'\n\"$(dirname \"$0\")/soffice.bin\" \"$@\"\n");
  WriteAll(Dir / "bin/soffice.bin",
           "#!/bin/sh\n"
           "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=$(cd \"$a\" && pwd); prev=$a; done\n"
           "if [ ! -f '" +
               First +
               "' ]; then\n"
               "  echo $$ > '" +
               First + ".part'; mv '" + First + ".part' '" + First +
               "'\n"
               "  exec /bin/sleep 60\n"
               "fi\n"
               "state=$(sed 's/.*) //' /proc/$(cut -d' ' -f1 '" +
               First +
               "')/stat 2>/dev/null | cut -c1)\n"
               "if [ -z \"$state\" ] || [ \"$state\" = Z ]; then echo alone; else echo shared; fi > "
               "\"$out/in.txt\"\n");
  for (const char* Program : {"bin/soffice", "bin/soffice.bin"}) ::chmod((Dir / Program).c_str(), 0755);
  for (unsigned Killed = 1; Killed <= (kServer | kKeeper | kOffice); ++Killed) {
    fs::remove(First);
    fs::remove(Dir / "out.txt");
    const pid_t Server = ::fork();
    ASSERT_GE(Server, 0);
    if (Server == 0) {
      ::setpgid(0, 0);
      ::setenv("TMPDIR", (Dir / "tmp").c_str(), 1);
      OfficeProgram = Dir / "bin/soffice";
      ::_exit(ConvertWordDocument(Dir / "in.doc", Dir / "out.txt", false) ? 0 : 1);
    }
    const pid_t Office = WaitForPidFile(First);
    // The keeper is the server's one child.
    pid_t Keeper = 0;
    std::istringstream(
        ProcFile("/proc/" + std::to_string(Server) + "/task/" + std::to_string(Server) + "/children")) >>
        Keeper;
    if (Office <= 0 || Keeper <= 0) {
      ::kill(Server, SIGKILL);
      ::waitpid(Server, nullptr, 0);
      FAIL() << Killed << ": the office did not start";
    }
    if ((Killed & kServer) != 0) ::kill(Server, SIGKILL);
    if ((Killed & kKeeper) != 0) ::kill(Keeper, SIGKILL);
    if ((Killed & kOffice) != 0) ::kill(Office, SIGKILL);
    const int Status = WaitStatus(Server);
    for (const pid_t Pid : {Office, Keeper})
      if (!Ends(Pid)) {
        ADD_FAILURE() << Killed << ": process " << Pid << " outlived the kill";
        ::kill(Pid, SIGKILL);
      }
    if ((Killed & kServer) != 0) {
      EXPECT_EQ(WTERMSIG(Status), SIGKILL) << Killed;
      EXPECT_FALSE(Exists(Dir / "out.txt")) << Killed;
    } else {
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Killed << " " << Status;
      EXPECT_EQ(Exists(Dir / "out.txt") ? ReadFileBytes(Dir / "out.txt") : "", "alone\r\n") << Killed;
    }
  }
  EXPECT_FALSE(Exists(Dir / "launched"));
}

// Whether one of the processes named Name whose command line or environment holds Marker has File open.
bool ProcessHasOpen(const std::string& Name, const std::string& Marker, const std::string& File) {
  for (const std::string& Process : ProcessesNaming(Marker)) {
    if (Process.substr(Process.find(' ') + 1) != Name) continue;
    const std::string Fds = "/proc/" + Process.substr(0, Process.find(' ')) + "/fd";
    std::error_code Ec;
    for (const auto& Fd : fs::directory_iterator(Fds, Ec))
      if (fs::read_symlink(Fd.path(), Ec) == File) return true;
  }
  return false;
}

// The office itself, killed outright in the middle of a conversion with its server's process group (the
// server runs in a group of its own, as a client's does), with its server and keeper (a kill of every
// process of the server program), or with its keeper alone. Where the server is gone, no process of the
// office lives on (they are found by the server's temporary folder, which their command line or
// environment names), it wrote no text after the kill (an office proper that survives its launcher
// finishes the conversion into the dead server's folder), the folder of the killed server is then the next
// search's to remove whole, and nothing was written into the user's home. A server that lives on converts
// the document on a second run, which it starts once the first office is gone. The office's socket in the
// shared temporary folder goes where the keeper or the server lives. The temporary folder's name holds a
// space, a "%" and a letter beyond ASCII, which the socket's name is worked out from. The office takes
// seconds to start; the kill comes once the office proper reads the document, which is long enough to take
// it a while.
TEST(ServerEndingOfTheOffice, NothingOfTheOfficeOutlivesAKill) {
  if (FindOnPath("soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  enum class EKilled { ServersGroup, ServerAndKeeper, Keeper };
  TTestDir Dir;
  const std::string Document = Dir / "long.fodt";
  std::string Body;
  for (int I = 0; I < 60000; ++I)
    Body += "<text:p>Paragraph " + std::to_string(I) + " of a long letter.</text:p>\n";
  WriteAll(Document,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\">\n<office:body><office:text>\n" +
               Body + "</office:text></office:body></office:document>\n");
  for (const EKilled Killed : {EKilled::ServersGroup, EKilled::ServerAndKeeper, EKilled::Keeper}) {
    const int Case = static_cast<int>(Killed);
    const std::string Run = Dir / std::to_string(Case);
    const std::string Temp = Run + "/tmp \xC3\xA9 100%41", Home = Run + "/home", Target = Run + "/out.txt";
    fs::create_directories(Temp);
    fs::create_directories(Home);
    const pid_t Server =
        StartServer({"-srv:WinWord", Document, Target, "-err:" + Run + "/err.txt"}, Temp, Home, true);
    ASSERT_GT(Server, 0);
    // A guard for a slow start, not a measure.
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    bool Running = false;
    while (!(Running = ProcessHasOpen("soffice.bin", Temp, fs::canonical(Document))) &&
           std::chrono::steady_clock::now() < Until && ::waitpid(Server, nullptr, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!Running) {
      ::kill(-Server, SIGKILL);
      WaitStatus(Server);
      FAIL() << Case << ": the office was not seen reading the document";
    }
    // The socket by which the office would be found on its profile is there while it runs.
    std::string Socket;
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Temp, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec))
      if (It->path().filename().string().rfind("qvlo-", 0) == 0)
        Socket = OfficeSocketName(It->path().string());
    EXPECT_TRUE(fs::is_socket(Socket, Ec)) << Case << " " << Socket;
    // The keeper is the server's one child.
    pid_t Keeper = 0;
    std::istringstream(
        ProcFile("/proc/" + std::to_string(Server) + "/task/" + std::to_string(Server) + "/children")) >>
        Keeper;
    ASSERT_GT(Keeper, 0) << Case;
    if (Killed == EKilled::ServersGroup) {
      ASSERT_EQ(::kill(-Server, SIGKILL), 0);
    }
    if (Killed == EKilled::ServerAndKeeper) {
      ASSERT_EQ(::kill(Server, SIGKILL), 0);
    }
    if (Killed != EKilled::ServersGroup) {
      ASSERT_EQ(::kill(Keeper, SIGKILL), 0);
    }
    // A server that lives on converts the whole document again: the guard of a slow start.
    const int Status = WaitStatus(Server, std::chrono::seconds(180));
    std::vector<std::string> Left = ProcessesNaming(Temp);
    for (const auto Guard = std::chrono::steady_clock::now() + kHangGuard;
         !Left.empty() && std::chrono::steady_clock::now() < Guard; Left = ProcessesNaming(Temp))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Left, std::vector<std::string>{}) << Case << ": outlived the kill";
    for (const std::string& Process : Left) ::kill(std::stoi(Process), SIGKILL);
    if (Killed == EKilled::Keeper) {
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
      const std::string Text = Exists(Target) ? ReadFileBytes(Target) : std::string();
      EXPECT_NE(Text.find("Paragraph 59999 of a long letter."), std::string::npos) << Text.size();
      EXPECT_TRUE(fs::is_empty(Temp)) << testing::PrintToString(FilesBelow(Temp));
    } else {
      EXPECT_EQ(WTERMSIG(Status), SIGKILL) << Case;
      // The office wrote no text: it did not live on to finish the conversion.
      std::vector<std::string> Texts;
      for (const std::string& File : FilesBelow(Temp))
        if (File.size() > 4 && File.compare(File.size() - 4, 4, ".txt") == 0) Texts.push_back(File);
      EXPECT_EQ(Texts, std::vector<std::string>{}) << Case;
      EXPECT_FALSE(Exists(Target)) << Case;
      RemoveEndedServerFolders(Temp);
      EXPECT_TRUE(fs::is_empty(Temp)) << Case << testing::PrintToString(FilesBelow(Temp));
    }
    // The keeper removes the office's socket, the server after a killed keeper, and the sweep of the
    // server's folder after a server killed with its keeper.
    EXPECT_FALSE(fs::exists(Socket, Ec)) << Case << " " << Socket;
    fs::remove(Socket, Ec);
    EXPECT_TRUE(fs::is_empty(Home)) << Case << testing::PrintToString(FilesBelow(Home));
  }
}

}  // namespace
