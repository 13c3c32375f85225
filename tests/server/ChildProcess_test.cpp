// Child processes: caught output, exit codes, time-outs, cancel, start failures and forked work.
#include "server/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/EndingSignals.h"
#include "server/AsyncComm.h"
#include "tests/server/ServerTestSupport.h"

namespace {

TEST(ChildProcessTest, CatchesOutputAndExitCode) {
  TChildOptions Options;
  Options.CaptureStdout = true;
  const TChildResult R = RunChild({"/bin/sh", "-c", "echo out; echo err >&2; exit 7"}, Options);
  EXPECT_EQ(R.End, TChildEnd::Exited);
  EXPECT_EQ(R.ExitCode, 7);
  EXPECT_EQ(R.Stdout, "out\n");
  EXPECT_EQ(R.Stderr, "err\n");
}

TEST(ChildProcessTest, OutputBeyondTheCapIsDropped) {
  TChildOptions Options;
  Options.CaptureStdout = true;
  Options.MaxCapture = 1000;
  const TChildResult R = RunChild({"/bin/sh", "-c", "head -c 300000 /dev/zero"}, Options);
  EXPECT_EQ(R.End, TChildEnd::Exited);
  EXPECT_EQ(R.Stdout.size(), 1000u);
}

TEST(ChildProcessTest, RunsInTheWorkFolder) {
  TChildOptions Options;
  Options.CaptureStdout = true;
  Options.WorkDir = "/";
  EXPECT_EQ(RunChild({"/bin/pwd"}, Options).Stdout, "/\n");
}

TEST(ChildProcessTest, AHangingChildIsEndedAtTheTimeOut) {
  TChildOptions Options;
  Options.TimeoutMs = 200;
  Options.GraceMs = 200;
  const uint32_t Start = TickCount();
  // The child ignores SIGTERM, so only SIGKILL ends it.
  const TChildResult R = RunChild({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 1; done"}, Options);
  EXPECT_EQ(R.End, TChildEnd::TimedOut);
  EXPECT_LT(TickCount() - Start, 3000u);
}

TEST(ChildProcessTest, APollThatAnswersFalseEndsTheChild) {
  TChildOptions Options;
  Options.PollMs = 20;
  int Polls = 0;
  Options.Poll = [&Polls] { return ++Polls < 3; };
  const TChildResult R = RunChild({"/bin/sleep", "30"}, Options);
  EXPECT_EQ(R.End, TChildEnd::Cancelled);
  EXPECT_EQ(Polls, 3);
}

TEST(ChildProcessTest, StartFailuresAndSignals) {
  TChildOptions Options;
  TChildResult R = RunChild({"/no/such/program"}, Options);
  EXPECT_EQ(R.End, TChildEnd::StartFailed);
  EXPECT_EQ(R.Error, ENOENT);
  EXPECT_EQ(RunChild({}, Options).End, TChildEnd::StartFailed);
  R = RunChild({"/bin/sh", "-c", "kill -KILL $$"}, Options);
  EXPECT_EQ(R.End, TChildEnd::Signalled);
}

TEST(ChildProcessTest, ForkedWorkReportsLikeAProgram) {
  TChildOptions Options;
  Options.CaptureStdout = true;
  TChildResult R = RunForked(
      [] {
        ::write(1, "hello", 5);
        return 3;
      },
      Options);
  EXPECT_EQ(R.End, TChildEnd::Exited);
  EXPECT_EQ(R.ExitCode, 3);
  EXPECT_EQ(R.Stdout, "hello");
  // A forked copy that dies takes nothing with it.
  R = RunForked([] { return ::raise(SIGKILL); }, Options);
  EXPECT_EQ(R.End, TChildEnd::Signalled);
  Options.TimeoutMs = 100;
  Options.GraceMs = 0;
  R = RunForked(
      [] {
        for (;;) ::pause();
        return 0;
      },
      Options);
  EXPECT_EQ(R.End, TChildEnd::TimedOut);
}

// The state letter of a process in /proc ('Z' for one that ended and was not reaped); '?' when it is gone.
char ProcessState(int Pid) {
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  if (!std::getline(Stat, Line) || Line.rfind(')') == std::string::npos || Line.rfind(')') + 2 >= Line.size())
    return '?';
  return Line[Line.rfind(')') + 2];
}

// A child that did not end by exiting may have left files: Leftovers runs for it, while it is gone but not
// yet reaped (its id still its own), whether we ended it or it was killed; a child that exited (or never
// started) has cleaned up after itself.
TEST(ChildProcessTest, LeftoversRunForAChildThatDidNotExitBeforeItIsReaped) {
  struct TCase {
    const char* Script;
    int32_t TimeoutMs;
    bool Cancel;
    int32_t GraceMs;
    TChildEnd End;
    bool Leftovers;
  };
  // A script that is to be stopped makes the file "$1" once it is ready for it (its trap set).
  constexpr const char* kIgnoresTerm = "trap '' TERM; : > \"$1\"; while :; do sleep 1; done";
  const TCase Cases[] = {
      {"exit 0", -1, false, 200, TChildEnd::Exited, false},
      {"exit 9", -1, false, 200, TChildEnd::Exited, false},
      {"kill -KILL $$", -1, false, 200, TChildEnd::Signalled, true},
      {": > \"$1\"; exec /bin/sleep 30", -1, true, 200, TChildEnd::Cancelled, true},  // ends by SIGTERM
      {kIgnoresTerm, -1, true, 200, TChildEnd::Cancelled, true},  // killed after the grace
      {kIgnoresTerm, 100, false, 200, TChildEnd::TimedOut, true},
      // Exits when asked to stop; the grace is a guard, not a measure.
      {"trap 'exit 0' TERM; : > \"$1\"; while :; do sleep 1 & wait $!; done", -1, true, 20000,
       TChildEnd::Cancelled, false},
  };
  TTestDir Dir;
  const std::string Ready = Dir / "ready";
  for (const TCase& C : Cases) {
    std::filesystem::remove(Ready);
    TChildOptions Options;
    Options.TimeoutMs = C.TimeoutMs;
    Options.GraceMs = C.GraceMs;
    Options.PollMs = 20;
    if (C.Cancel) Options.Poll = [&Ready] { return !Exists(Ready); };
    std::vector<std::pair<int, char>> Seen;  // the id given and the state of that process then
    Options.Leftovers = [&Seen](int Pid) { Seen.emplace_back(Pid, ProcessState(Pid)); };
    const TChildResult R = RunChild({"/bin/sh", "-c", C.Script, "sh", Ready}, Options);
    EXPECT_EQ(R.End, C.End) << C.Script;
    ASSERT_EQ(Seen.size(), C.Leftovers ? 1u : 0u) << C.Script;
    if (C.Leftovers) {
      EXPECT_EQ(Seen[0].second, 'Z') << C.Script;
      EXPECT_EQ(ProcessState(Seen[0].first), '?') << C.Script;  // reaped afterwards
    }
  }
  // A forked copy is treated alike.
  TChildOptions Options;
  int Calls = 0;
  Options.Leftovers = [&Calls](int) { ++Calls; };
  EXPECT_EQ(RunForked([] { return ::raise(SIGKILL); }, Options).End, TChildEnd::Signalled);
  EXPECT_EQ(RunForked([] { return 0; }, Options).End, TChildEnd::Exited);
  EXPECT_EQ(Calls, 1);
}

// A forked copy ends with the process that supervises it: a server ended by its caller leaves no copy
// running on its own. A keeper process adopts the orphan (as a subreaper) and sees how it ended.
TEST(ChildProcessTest, AForkedCopyEndsWithItsSupervisor) {
  const pid_t Keeper = ::fork();
  if (Keeper == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int Pipe[2];
    if (::pipe(Pipe) != 0) ::_exit(2);
    const pid_t Server = ::fork();
    if (Server == 0) {
      ::close(Pipe[0]);
      const int Report = Pipe[1];
      RunForked(
          [Report] {
            const pid_t Self = ::getpid();
            (void)!::write(Report, &Self, sizeof Self);
            for (;;) ::pause();
            return 0;
          },
          TChildOptions());
      ::_exit(3);
    }
    ::close(Pipe[1]);
    pid_t Copy = 0;
    if (::read(Pipe[0], &Copy, sizeof Copy) != static_cast<ssize_t>(sizeof Copy)) ::_exit(4);
    ::kill(Server, SIGKILL);
    ::waitpid(Server, nullptr, 0);
    // A guard against a copy that lives on, not a measure: 20 s.
    int Status = 0;
    for (int Waited = 0; ::waitpid(Copy, &Status, WNOHANG) != Copy; ++Waited) {
      if (Waited == 2000) {
        ::kill(Copy, SIGKILL);
        ::_exit(5);
      }
      ::usleep(10000);
    }
    ::_exit(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL ? 0 : 6);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Keeper, &Status, 0), Keeper);
  EXPECT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "5: the copy lived on after its supervisor; else a set-up failure";
}

// A program started with a parent-death signal gets it when its starter is killed outright (a client
// killed with SIGKILL must not leave its server converting on); one started without it runs on. It
// starts, runs and fails to start as one started otherwise. A keeper adopts the orphan as above.
TEST(ChildProcessTest, AProgramGetsItsSignalWhenItsStarterIsKilled) {
  for (const int Signal : {SIGTERM, 0}) {
    const pid_t Keeper = ::fork();
    if (Keeper == 0) {
      ::prctl(PR_SET_CHILD_SUBREAPER, 1);
      int Pipe[2];
      if (::pipe(Pipe) != 0) ::_exit(2);
      const pid_t Starter = ::fork();
      if (Starter == 0) {
        ::close(Pipe[0]);
        TChildOptions Options;
        Options.ParentDeathSignal = Signal;
        Options.CaptureStdout = true;
        // The program reports its id through the inherited pipe and waits.
        RunChild({"/bin/sh", "-c", "echo $$ >&" + std::to_string(Pipe[1]) + "; exec sleep 60"}, Options);
        ::_exit(3);
      }
      ::close(Pipe[1]);
      char Text[32] = {};
      if (::read(Pipe[0], Text, sizeof Text - 1) <= 0) ::_exit(4);
      const pid_t Program = static_cast<pid_t>(std::atoi(Text));
      ::kill(Starter, SIGKILL);
      ::waitpid(Starter, nullptr, 0);
      // A guard, not a measure: 20 s; a program without the signal is ended after half a second.
      int Status = 0;
      for (int Waited = 0; ::waitpid(Program, &Status, WNOHANG) != Program; ++Waited) {
        if (Waited == (Signal != 0 ? 2000 : 50)) {
          ::kill(Program, SIGKILL);
          ::waitpid(Program, &Status, 0);
          ::_exit(Signal != 0 ? 5 : 0);
        }
        ::usleep(10000);
      }
      ::_exit(Signal != 0 && WIFSIGNALED(Status) && WTERMSIG(Status) == Signal ? 0 : 6);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Keeper, &Status, 0), Keeper);
    EXPECT_TRUE(WIFEXITED(Status)) << Status;
    EXPECT_EQ(WEXITSTATUS(Status), 0) << Signal << ": 5 the program lived on, 6 it ended otherwise";
  }
  TChildOptions Options;
  Options.ParentDeathSignal = SIGTERM;
  Options.CaptureStdout = true;
  TChildResult R = RunChild({"/bin/sh", "-c", "echo out; echo err >&2; exit 7"}, Options);
  EXPECT_EQ(R.End, TChildEnd::Exited);
  EXPECT_EQ(R.ExitCode, 7);
  EXPECT_EQ(R.Stdout, "out\n");
  EXPECT_EQ(R.Stderr, "err\n");
  Options.WorkDir = "/";
  EXPECT_EQ(RunChild({"/bin/pwd"}, Options).Stdout, "/\n");
  R = RunChild({"/no/such/program"}, Options);
  EXPECT_EQ(R.End, TChildEnd::StartFailed);
  EXPECT_EQ(R.Error, ENOENT);
  Options.WorkDir = "/no/such/folder";
  EXPECT_EQ(RunChild({"/bin/pwd"}, Options).End, TChildEnd::StartFailed);
}

// The signals a program started as Options say ignores, from its SigIgn line in /proc: a bit per signal.
uint64_t IgnoredInAChild(TChildOptions Options) {
  Options.CaptureStdout = true;
  const TChildResult R = RunChild({"/bin/cat", "/proc/self/status"}, Options);
  const size_t At = R.Stdout.find("SigIgn:");
  return At == std::string::npos ? ~uint64_t{0} : std::strtoull(R.Stdout.c_str() + At + 7, nullptr, 16);
}

// An ending signal the starter ignores (nohup, a script's background job) stays ignored in the program: a
// server must not end on the hang-up or interrupt its client stays for. Every other signal starts at its
// default, and so does the parent-death signal, which must end the program.
TEST(ChildProcessTest, AProgramIgnoresTheEndingSignalsItsStarterIgnores) {
  const auto Bit = [](int Signal) { return uint64_t{1} << (Signal - 1); };
  const int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction Default {};
  struct sigaction Ignore {};
  struct sigaction Saved[4] = {};
  Default.sa_handler = SIG_DFL;
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Default.sa_mask);
  sigemptyset(&Ignore.sa_mask);
  // The test may itself run with some of them ignored (a background job): they are set, then restored.
  for (int I = 0; I < 4; ++I) ASSERT_EQ(::sigaction(Signals[I], &Default, &Saved[I]), 0);
  const uint64_t Ours = Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP) | Bit(SIGPIPE);
  TChildOptions Options;
  EXPECT_EQ(IgnoredInAChild(Options) & Ours, 0u) << "nothing ignored, nothing passed on";
  for (const int Signal : Signals) ::sigaction(Signal, &Ignore, nullptr);
  for (const int Death : {0, SIGTERM, SIGHUP}) {
    Options.ParentDeathSignal = Death;
    uint64_t Expected = Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP);
    if (Death != 0) Expected &= ~Bit(Death);
    EXPECT_EQ(IgnoredInAChild(Options) & Ours, Expected) << Death;
  }
  for (int I = 0; I < 4; ++I) ::sigaction(Signals[I], &Saved[I], nullptr);
}

TEST(ChildProcessTest, FindsProgramsOnThePath) {
  EXPECT_FALSE(FindOnPath("sh").empty());
  EXPECT_TRUE(FindOnPath("no-such-program-here").empty());
}

// Whether the process Pid (not a child of this one) ends within a guard of 20 s, a guard and not a measure.
bool EndsSoon(pid_t Pid) {
  for (int Waited = 0; Waited < 2000; ++Waited) {
    if (ProcessHasEnded(Pid)) return true;
    ::usleep(10000);
  }
  return false;
}

// A program run with its descendants: however the run ends, the helper it started (a process that
// outlives the shell that started it) ends with it, and the run reports as the program itself ended.
TEST(ChildProcessTest, AProgramsHelpersEndWithIt) {
  TTestDir Dir;
  const std::string PidFile = Dir / "helper";
  const std::string Start = "/bin/sleep 60 & echo $! > '" + PidFile + "'; ";
  struct TCase {
    std::string Script;
    bool Cancel;
    TChildEnd End;
    int ExitCode;
    int Signal;
    bool StarterIgnoresTerm = false;  // run under nohup or as a script's background job
  };
  const TCase Cases[] = {
      {Start + "exit 4", false, TChildEnd::Exited, 4, 0},
      // A child that ended before the program and was never waited for comes to the keeper with it: the
      // run still reports the program's own status.
      {Start + "/bin/true & exec /usr/bin/perl -e 'select(undef, undef, undef, 0.2); exit 5'", false,
       TChildEnd::Exited, 5, 0},
      {Start + "kill -KILL $$", false, TChildEnd::Signalled, -1, SIGKILL},
      {Start + "wait", true, TChildEnd::Cancelled, -1, 0},
      // The starter's own request to stop reaches the program, though SIGTERM from elsewhere would not.
      {Start + "wait", true, TChildEnd::Cancelled, -1, 0, true},
      // Deaf to the request to stop, and so is its helper: both are killed after the grace.
      {"trap '' TERM; " + Start + "wait", false, TChildEnd::TimedOut, -1, 0},
  };
  for (const TCase& C : Cases) {
    std::filesystem::remove(PidFile);
    TChildOptions Options;
    Options.ParentDeathSignal = SIGKILL;
    Options.EndsWithDescendants = true;
    Options.GraceMs = 400;
    if (C.End == TChildEnd::TimedOut) Options.TimeoutMs = 300;
    if (C.Cancel) Options.Poll = [&PidFile] { return !Exists(PidFile) || ReadFileBytes(PidFile).empty(); };
    struct sigaction Ignore {
    }, Saved{};
    Ignore.sa_handler = SIG_IGN;
    sigemptyset(&Ignore.sa_mask);
    if (C.StarterIgnoresTerm) {
      ASSERT_EQ(::sigaction(SIGTERM, &Ignore, &Saved), 0);
    }
    const TChildResult R = RunChild({"/bin/sh", "-c", C.Script}, Options);
    if (C.StarterIgnoresTerm) ::sigaction(SIGTERM, &Saved, nullptr);
    EXPECT_EQ(R.End, C.End) << C.Script;
    EXPECT_EQ(R.ExitCode, C.ExitCode) << C.Script;
    EXPECT_EQ(R.Signal, C.Signal) << C.Script;
    const std::string Text = Exists(PidFile) ? ReadFileBytes(PidFile) : std::string();
    ASSERT_FALSE(Text.empty()) << C.Script;
    const pid_t Helper = static_cast<pid_t>(std::atoi(Text.c_str()));
    if (!EndsSoon(Helper)) {
      ADD_FAILURE() << "the helper outlived the run of " << C.Script;
      ::kill(Helper, SIGKILL);
    }
  }
}

// A program run with its descendants ends with everything it started, whatever is killed outright: its
// starter alone, the starter's process group (the keeper does not live there, and ends the program when
// the starter is gone), or the program's own process group (the keeper lives there and goes with it). The
// program starts a helper in its group, as the office's launcher starts the office proper, and one that
// leaves the group for a session of its own, which only the keeper can find (it takes it in when the
// program is gone); a kill of the program's group leaves no keeper to do that, so that helper is not
// asked of it. The starter runs in a process group of its own, as a client's server does.
TEST(ChildProcessTest, NothingOfAProgramOutlivesAKillOutright) {
  enum class EKilled { Starter, StartersGroup, ProgramsGroup };
  TTestDir Dir;
  const std::string Ids = Dir / "ids";
  // The program's id, its keeper's, the helper's in its group and the one's in a session of its own.
  const std::string Script =
      "/bin/sleep 60 & a=$!; setsid /bin/sleep 60 & b=$!; echo \"$$ $PPID $a $b\" > '" + Ids +
      ".part'; mv '" + Ids + ".part' '" + Ids + "'; wait";
  for (const EKilled Killed : {EKilled::Starter, EKilled::StartersGroup, EKilled::ProgramsGroup}) {
    const int Case = static_cast<int>(Killed);
    std::filesystem::remove(Ids);
    const pid_t Starter = ::fork();
    ASSERT_GE(Starter, 0);
    if (Starter == 0) {
      ::setpgid(0, 0);
      TChildOptions Options;
      Options.ParentDeathSignal = SIGKILL;
      Options.EndsWithDescendants = true;
      Options.CaptureStderr = false;
      // With its group killed, the helper in a session of its own outlives the program and keeps the run
      // from coming back: a short wait for it.
      Options.LingerMs = 200;
      RunChild({"/bin/sh", "-c", Script}, Options);
      ::_exit(0);
    }
    std::string Text;
    for (int Waited = 0; Waited < 2000 && Text.empty(); ++Waited) {  // a guard of 20 s, not a measure
      if (Exists(Ids)) Text = ReadFileBytes(Ids);
      if (Text.empty()) ::usleep(10000);
    }
    pid_t Program = 0, Keeper = 0, InGroup = 0, OwnSession = 0;
    std::istringstream(Text) >> Program >> Keeper >> InGroup >> OwnSession;
    if (OwnSession <= 0) {
      ::kill(-Starter, SIGKILL);
      ::waitpid(Starter, nullptr, 0);
      FAIL() << Case << ": the program did not start: " << Text;
    }
    EXPECT_NE(::getpgid(Keeper), ::getpgid(Starter)) << Case;
    EXPECT_EQ(::getpgid(Keeper), Program) << Case;
    if (Killed == EKilled::Starter) ::kill(Starter, SIGKILL);
    if (Killed == EKilled::StartersGroup) ::kill(-Starter, SIGKILL);
    if (Killed == EKilled::ProgramsGroup) ::kill(-Program, SIGKILL);
    int Status = 0;
    ASSERT_EQ(::waitpid(Starter, &Status, 0), Starter) << Case;
    for (const pid_t Pid : {Program, Keeper, InGroup, OwnSession}) {
      if (Pid == OwnSession && Killed == EKilled::ProgramsGroup) {
        ::kill(Pid, SIGKILL);
        continue;
      }
      if (!EndsSoon(Pid)) {
        ADD_FAILURE() << Case << ": process " << Pid << " of " << Text << " outlived the kill";
        ::kill(Pid, SIGKILL);
      }
    }
  }
}

// Whatever set of the starter, the keeper and the program is killed outright, the program ends with it, and
// a starter that lives on gets RunChild's answer only once the program is gone, so that what it runs next on
// the program's files never meets it. The program does its work itself, as the office proper does; it tells
// its id and its keeper's and waits. The starter reports through a pipe whether the program had ended when
// RunChild came back ('g'), or not ('l'), and whether RunChild said it lingered ('L').
TEST(ChildProcessTest, AProgramEndsWhateverIsKilledOutright) {
  enum : unsigned { kStarter = 1, kKeeper = 2, kProgram = 4 };
  TTestDir Dir;
  const std::string Ids = Dir / "ids";
  const std::string Script =
      "echo \"$$ $PPID\" > '" + Ids + ".part'; mv '" + Ids + ".part' '" + Ids + "'; exec /bin/sleep 60";
  for (unsigned Killed = 1; Killed <= (kStarter | kKeeper | kProgram); ++Killed) {
    std::filesystem::remove(Ids);
    int Report[2];
    ASSERT_EQ(::pipe(Report), 0);
    const pid_t Starter = ::fork();
    ASSERT_GE(Starter, 0);
    if (Starter == 0) {
      ::close(Report[0]);
      TChildOptions Options;
      Options.ParentDeathSignal = SIGKILL;
      Options.EndsWithDescendants = true;
      Options.CaptureStderr = false;
      const TChildResult R = RunChild({"/bin/sh", "-c", Script}, Options);
      pid_t Program = 0;
      std::istringstream(ReadFileBytes(Ids)) >> Program;
      std::string Answer = Program > 0 && ProcessHasEnded(Program) ? "g" : "l";
      if (R.Lingered) Answer += "L";
      (void)!::write(Report[1], Answer.data(), Answer.size());
      ::_exit(0);
    }
    ::close(Report[1]);
    std::string Text;
    for (int Waited = 0; Waited < 2000 && Text.empty(); ++Waited) {  // a guard of 20 s, not a measure
      if (Exists(Ids)) Text = ReadFileBytes(Ids);
      if (Text.empty()) ::usleep(10000);
    }
    pid_t Program = 0, Keeper = 0;
    std::istringstream(Text) >> Program >> Keeper;
    if (Keeper <= 0) {
      ::kill(Starter, SIGKILL);
      ::waitpid(Starter, nullptr, 0);
      ::close(Report[0]);
      FAIL() << Killed << ": the program did not start: " << Text;
    }
    if ((Killed & kStarter) != 0) ::kill(Starter, SIGKILL);
    if ((Killed & kKeeper) != 0) ::kill(Keeper, SIGKILL);
    if ((Killed & kProgram) != 0) ::kill(Program, SIGKILL);
    int Status = 0;
    ASSERT_EQ(::waitpid(Starter, &Status, 0), Starter) << Killed;
    std::string Answer;
    char Buf[8];
    for (ssize_t N; (N = ::read(Report[0], Buf, sizeof Buf)) > 0;) Answer.append(Buf, static_cast<size_t>(N));
    ::close(Report[0]);
    EXPECT_EQ(Answer, (Killed & kStarter) != 0 ? "" : "g") << Killed;
    for (const pid_t Pid : {Program, Keeper})
      if (!EndsSoon(Pid)) {
        ADD_FAILURE() << Killed << ": process " << Pid << " of " << Text << " outlived the kill";
        ::kill(Pid, SIGKILL);
      }
  }
}

// A socket that a program under a keeper makes under a name of its own goes with it, whether it ends by
// itself or is ended; a file of another kind under that name stays.
TEST(ChildProcessTest, TheKeeperRemovesTheProgramsSocket) {
  TTestDir Dir;
  const std::string Path = Dir / "socket";
  for (const bool Socket : {true, false}) {
    for (const bool Cancel : {false, true}) {
      if (Socket) {
        const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(Fd, 0);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::snprintf(Address.sun_path, sizeof Address.sun_path, "%s", Path.c_str());
        ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
        ::close(Fd);  // the name stays, as after a program killed outright
      } else {
        WriteAll(Path, "a file");
      }
      TChildOptions Options;
      Options.ParentDeathSignal = SIGKILL;
      Options.EndsWithDescendants = true;
      Options.OwnSocket = Path;
      Options.PollMs = 20;
      int Polls = 0;
      if (Cancel) Options.Poll = [&Polls] { return ++Polls < 3; };
      const TChildResult R = RunChild({"/bin/sh", "-c", Cancel ? "exec /bin/sleep 30" : "exit 0"}, Options);
      EXPECT_EQ(R.End, Cancel ? TChildEnd::Cancelled : TChildEnd::Exited);
      EXPECT_EQ(Exists(Path), !Socket) << Socket << " " << Cancel;
      std::filesystem::remove(Path);
    }
  }
}

// The program's environment is this process's with the variables given set over it, however it starts.
TEST(ChildProcessTest, TheProgramGetsTheVariablesGiven) {
  ::setenv("SCRY_CHILD_KEPT", "kept", 1);
  ::setenv("SCRY_CHILD_SET", "old", 1);
  for (const int Start : {0, 1, 2}) {  // spawned, forked with a parent-death signal, under a keeper
    TChildOptions Options;
    Options.CaptureStdout = true;
    Options.ParentDeathSignal = Start > 0 ? SIGKILL : 0;
    Options.EndsWithDescendants = Start == 2;
    Options.Environment = {"SCRY_CHILD_SET=new", "SCRY_CHILD_NEW=added"};
    const TChildResult R =
        RunChild({"/bin/sh", "-c",
                  "echo \"$SCRY_CHILD_KEPT $SCRY_CHILD_SET $SCRY_CHILD_NEW\"; env | grep -c ^SCRY_CHILD_"},
                 Options);
    EXPECT_EQ(R.Stdout, "kept new added\n3\n") << Start;
  }
  ::unsetenv("SCRY_CHILD_KEPT");
  ::unsetenv("SCRY_CHILD_SET");
}

}  // namespace
