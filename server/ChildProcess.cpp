#include "server/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/EndingSignals.h"
#include "core/FileLayer.h"
#include "core/VFileSys.h"
#include "plugins/frame/ConvCmmn.h"
#include "server/AsyncComm.h"

extern char** environ;

namespace {

// Closes its descriptors on every path.
struct TFds {
  int Out[2] = {-1, -1};
  int Err[2] = {-1, -1};
  // With a keeper: the pipe whose write end the program holds across its exec (RunChild's wait for its end).
  int Life[2] = {-1, -1};
  int Pid = -1;
  ~TFds() {
    for (int Fd : {Out[0], Out[1], Err[0], Err[1], Life[0], Life[1], Pid})
      if (Fd >= 0) ::close(Fd);
  }
};

void CloseFd(int& Fd) {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

// Reads what is there without blocking; false at the end of the pipe.
bool Drain(int& Fd, std::string& Into, size_t Max) {
  char Buf[65536];
  for (;;) {
    const ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N > 0) {
      const size_t Room = Into.size() < Max ? Max - Into.size() : 0;
      Into.append(Buf, std::min(Room, static_cast<size_t>(N)));
      continue;
    }
    if (N < 0 && (errno == EINTR)) continue;
    if (N < 0 && errno == EAGAIN) return true;
    CloseFd(Fd);
    return false;
  }
}

// Whether the child has ended; when it has, Status receives its wait status. The child is not reaped, so
// that its id stays its own until Reap.
bool HasEnded(pid_t Pid, bool Block, int& Status) {
  siginfo_t Info{};
  const int Flags = WEXITED | WNOWAIT | (Block ? 0 : WNOHANG);
  int Rc;
  while ((Rc = ::waitid(P_PID, static_cast<id_t>(Pid), &Info, Flags)) < 0 && errno == EINTR) {
  }
  if (Rc < 0 || Info.si_pid != Pid) return false;
  Status = Info.si_code == CLD_EXITED ? (Info.si_status & 0xFF) << 8 : (Info.si_status & 0x7F);
  return true;
}

// Reaps the ended child, removing first what it left when it did not end by exiting.
void Reap(pid_t Pid, int Status, const TChildOptions& Options) {
  if (!WIFEXITED(Status) && Options.Leftovers) Options.Leftovers(Pid);
  int Reaped;
  while (::waitpid(Pid, &Reaped, 0) < 0 && errno == EINTR) {
  }
}

// Asks the child to stop (SIGTERM), waits up to GraceMs for its end, then kills it (SIGKILL); reaps it.
void EndChild(pid_t Pid, int PidFd, const TChildOptions& Options) {
  ::kill(Pid, SIGTERM);
  pollfd P{PidFd, POLLIN, 0};
  if (PidFd < 0 || ::poll(&P, 1, Options.GraceMs) <= 0) ::kill(Pid, SIGKILL);
  int Status = 0;
  if (!HasEnded(Pid, true, Status)) Status = SIGKILL;
  Reap(Pid, Status, Options);
}

}  // namespace

namespace {

// Makes the pipes the options ask for; false (errno set) on failure.
bool MakePipes(TFds& Fds, const TChildOptions& Options) {
  return (!Options.CaptureStdout || ::pipe2(Fds.Out, O_CLOEXEC) == 0) &&
         (!Options.CaptureStderr || ::pipe2(Fds.Err, O_CLOEXEC) == 0);
}

// Reads the child's output until it ends, the time-out passes or the poll cancels; reaps it.
TChildResult Supervise(pid_t Pid, TFds& Fds, const TChildOptions& Options) {
  TChildResult Result;
  CloseFd(Fds.Out[1]);
  CloseFd(Fds.Err[1]);
  CloseFd(Fds.Life[1]);
  for (int Fd : {Fds.Out[0], Fds.Err[0]})
    if (Fd >= 0) ::fcntl(Fd, F_SETFL, O_NONBLOCK);
  Fds.Pid = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));

  const uint32_t Start = TickCount();
  uint32_t LastPoll = Start - static_cast<uint32_t>(Options.PollMs);  // the first poll comes at once
  for (;;) {
    if (Options.Poll && TickCount() - LastPoll >= static_cast<uint32_t>(Options.PollMs)) {
      LastPoll = TickCount();
      if (!Options.Poll()) {
        EndChild(Pid, Fds.Pid, Options);
        Result.End = TChildEnd::Cancelled;
        return Result;
      }
    }
    pollfd P[3];
    nfds_t N = 0;
    if (Fds.Out[0] >= 0) P[N++] = {Fds.Out[0], POLLIN, 0};
    if (Fds.Err[0] >= 0) P[N++] = {Fds.Err[0], POLLIN, 0};
    if (Fds.Pid >= 0) P[N++] = {Fds.Pid, POLLIN, 0};
    const int Ready = ::poll(P, N, Options.PollMs > 0 ? Options.PollMs : 100);
    if (Ready < 0 && errno != EINTR) break;
    if (Fds.Out[0] >= 0) Drain(Fds.Out[0], Result.Stdout, Options.MaxCapture);
    if (Fds.Err[0] >= 0) Drain(Fds.Err[0], Result.Stderr, Options.MaxCapture);
    int Status = 0;
    if (HasEnded(Pid, false, Status)) {
      // The child is gone; take what its pipes still hold (a grandchild may keep them open: no waiting).
      if (Fds.Out[0] >= 0) Drain(Fds.Out[0], Result.Stdout, Options.MaxCapture);
      if (Fds.Err[0] >= 0) Drain(Fds.Err[0], Result.Stderr, Options.MaxCapture);
      Reap(Pid, Status, Options);
      if (WIFEXITED(Status)) {
        Result.End = TChildEnd::Exited;
        Result.ExitCode = WEXITSTATUS(Status);
      } else {
        Result.End = TChildEnd::Signalled;
        Result.Signal = WTERMSIG(Status);
      }
      return Result;
    }
    const uint32_t Now = TickCount();
    if (Options.TimeoutMs >= 0 && Now - Start >= static_cast<uint32_t>(Options.TimeoutMs)) {
      EndChild(Pid, Fds.Pid, Options);
      Result.End = TChildEnd::TimedOut;
      return Result;
    }
  }
  EndChild(Pid, Fds.Pid, Options);
  Result.End = TChildEnd::Signalled;
  return Result;
}

// The signals a child starts with at their default action: all but the ending signals (SIGINT, SIGTERM,
// SIGHUP) that this process ignores, which the child ignores too, as programs run under nohup or in the
// background of a script do with theirs; the parent-death signal always has its action. A server would
// otherwise end on the interrupt or hang-up that its client stays for.
sigset_t ChildDefaultSignals(const TChildOptions& Options) {
  sigset_t Defaults;
  sigfillset(&Defaults);
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Current {};
    if (Signal != Options.ParentDeathSignal && ::sigaction(Signal, nullptr, &Current) == 0 &&
        (Current.sa_flags & SA_SIGINFO) == 0 && Current.sa_handler == SIG_IGN)
      sigdelset(&Defaults, Signal);
  }
  return Defaults;
}

// Points the child's descriptor Target at the pipe end, or at /dev/null.
void Redirect(int PipeEnd, int Target, int NullFlags) {
  const int Fd = PipeEnd >= 0 ? PipeEnd : ::open("/dev/null", NullFlags);
  if (Fd >= 0 && Fd != Target) ::dup2(Fd, Target);
}

// In the child of a fork: points its standard descriptors and working folder as Options say, gives its
// signals their start state (Defaults at their default action, none blocked) and executes Argv[0] with the
// environment Envp. A failed start writes its errno to StatusFd. Only async-signal-safe calls.
[[noreturn]] void ExecInChild(char* const* Argv, char* const* Envp, const TFds& Fds,
                              const TChildOptions& Options, const sigset_t& Defaults, int StatusFd) {
  int Error = 0;
  Redirect(-1, 0, O_RDONLY);
  Redirect(Options.CaptureStdout ? Fds.Out[1] : -1, 1, O_WRONLY);
  Redirect(Options.CaptureStderr ? Fds.Err[1] : -1, 2, O_WRONLY);
  if (!Options.WorkDir.empty() && ::chdir(Options.WorkDir.c_str()) != 0) Error = errno;
  if (Error == 0) {
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    sigemptyset(&Default.sa_mask);
    for (int Signal = 1; Signal < NSIG; ++Signal)
      if (sigismember(&Defaults, Signal) == 1) ::sigaction(Signal, &Default, nullptr);
    sigset_t None;
    sigemptyset(&None);
    ::sigprocmask(SIG_SETMASK, &None, nullptr);
    ::execve(Argv[0], Argv, Envp);
    Error = errno;
  }
  [[maybe_unused]] const ssize_t Written = ::write(StatusFd, &Error, sizeof Error);
  ::_exit(127);
}

// The signal that tells a keeper its starter is gone.
constexpr int kKeeperDeathSignal = SIGUSR1;

// Ends the keeper with the wait status Status of its program: the same exit code, or the same signal.
[[noreturn]] void EndKeeperAs(int Status) {
  if (WIFEXITED(Status)) ::_exit(WEXITSTATUS(Status));
  const int Signal = WTERMSIG(Status);
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  ::sigaction(Signal, &Default, nullptr);
  sigset_t One;
  sigemptyset(&One);
  sigaddset(&One, Signal);
  ::sigprocmask(SIG_UNBLOCK, &One, nullptr);
  ::raise(Signal);
  ::_exit(128 + Signal);
}

// Closes every descriptor from 3 up but those in Keep (Count of them, each -1 or open).
void CloseAllBut(const int* Keep, int Count) {
  int Sorted[8];
  int N = 0;
  for (int I = 0; I < Count && N < 8; ++I)
    if (Keep[I] > 2) Sorted[N++] = Keep[I];
  std::sort(Sorted, Sorted + N);
  unsigned Low = 3;
  for (int I = 0; I < N; ++I) {
    const auto Fd = static_cast<unsigned>(Sorted[I]);
    if (Fd > Low) ::close_range(Low, Fd - 1, 0);
    Low = std::max(Low, Fd + 1);
  }
  ::close_range(Low, ~0U, 0);
}

// Kills every child of the calling process (a keeper, one thread): the program, when it has not ended, and
// the processes it took in as their parents ended, also those that left the program's group (a helper in a
// session of its own). Their ids stay theirs until the keeper reaps them. Without /proc, nothing.
void KillChildren() {
  const int Fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return;
  char Buf[4096];
  pid_t Pid = 0;
  bool InNumber = false;
  for (;;) {
    const ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    for (ssize_t I = 0; I < N; ++I) {
      if (Buf[I] >= '0' && Buf[I] <= '9') {
        Pid = Pid * 10 + (Buf[I] - '0');
        InNumber = true;
      } else if (InNumber) {
        ::kill(Pid, SIGKILL);
        Pid = 0;
        InNumber = false;
      }
    }
  }
  if (InNumber) ::kill(Pid, SIGKILL);
  ::close(Fd);
}

// A point Ms milliseconds after now, on the monotonic clock.
timespec MonotonicAfter(int32_t Ms) {
  timespec At{};
  ::clock_gettime(CLOCK_MONOTONIC, &At);
  const int64_t Ns = int64_t{Ms} * 1000000LL + At.tv_nsec;
  At.tv_sec += static_cast<time_t>(Ns / 1000000000LL);
  At.tv_nsec = static_cast<long>(Ns % 1000000000LL);
  return At;
}

// The time left until At (zero once it has passed).
timespec LeftUntil(const timespec& At) {
  timespec Now{};
  ::clock_gettime(CLOCK_MONOTONIC, &Now);
  int64_t LeftNs = (At.tv_sec - Now.tv_sec) * 1000000000LL + (At.tv_nsec - Now.tv_nsec);
  LeftNs = std::max<int64_t>(LeftNs, 0);
  return timespec{static_cast<time_t>(LeftNs / 1000000000LL), static_cast<long>(LeftNs % 1000000000LL)};
}

// Sends Signal to the program's process group, which the keeper shares: a SIGKILL after the keeper has
// left the group (it lives on to reap what dies and to report), any other signal to the keeper as well,
// which then passes it over.
void SignalProgramGroup(pid_t Group, int Signal) {
  if (Signal == SIGKILL) ::setpgid(0, 0);
  ::kill(-Group, Signal);
}

// Removes the socket at Path (empty: none) when it is one of this user's.
void RemoveOwnSocket(const char* Path) {
  struct stat St {};
  if (Path[0] != '\0' && ::lstat(Path, &St) == 0 && S_ISSOCK(St.st_mode) && St.st_uid == ::getuid())
    ::unlink(Path);
}

// Whether every holder of the write end of the pipe whose read end is Fd has let go of it (the read meets
// its end) within Ms milliseconds. What is written into the pipe is read and dropped.
bool PipeEnds(int Fd, int32_t Ms) {
  const timespec Until = MonotonicAfter(Ms);
  for (;;) {
    char Buf[64];
    const ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N == 0) return true;
    if (N > 0 || errno == EINTR) continue;
    if (errno != EAGAIN) return true;  // no pipe to wait on
    const timespec Left = LeftUntil(Until);
    if (Left.tv_sec == 0 && Left.tv_nsec == 0) return false;
    pollfd P{Fd, POLLIN, 0};
    ::ppoll(&P, 1, &Left, nullptr);
  }
}

// The keeper once its program has ended (not yet reaped, so that its group's id is still its own): kills
// what is left of the group and what the keeper took in, reaps the program and, for up to ReapMs, every
// other child as it dies, removes the program's socket, and ends as the program did.
[[noreturn]] void EndKeeper(pid_t Program, int32_t ReapMs, const char* Socket) {
  SignalProgramGroup(Program, SIGKILL);
  KillChildren();
  int Status = 0;
  ::waitpid(Program, &Status, 0);
  sigset_t Child;
  sigemptyset(&Child);
  sigaddset(&Child, SIGCHLD);
  const timespec Until = MonotonicAfter(ReapMs);
  for (;;) {
    pid_t Reaped;
    while ((Reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (Reaped < 0 && errno == ECHILD) break;  // none left
    const timespec Left = LeftUntil(Until);
    if (Left.tv_sec == 0 && Left.tv_nsec == 0) break;
    KillChildren();  // those taken in since
    constexpr long kStepNs = 10000000L;
    const timespec Step{0, Left.tv_sec > 0 || Left.tv_nsec > kStepNs ? kStepNs : Left.tv_nsec};
    ::sigtimedwait(&Child, nullptr, &Step);
  }
  RemoveOwnSocket(Socket);
  EndKeeperAs(Status);
}

// The keeper of a program run with EndsWithDescendants, in the child of the starter's fork: it leaves the
// starter's process group, lets go of the starter's descriptors, starts the program in a process group of
// its own and joins that group, takes the processes that the program leaves without a parent (a child
// subreaper), and waits. The group gets the starter's parent-death signal when the starter dies (a server
// killed outright, alone or with its process group), an ending signal that the keeper gets (the starter's
// request to stop), and SIGKILL once the program has ended or has not stopped within half the grace; the
// keeper then ends as its program did. A signal to the program's group (SIGKILL too) ends the keeper with
// the program. Only async-signal-safe calls.
[[noreturn]] void RunKeeper(char* const* Argv, char* const* Envp, const TFds& Fds,
                            const TChildOptions& Options, const sigset_t& Defaults, pid_t Parent,
                            int StatusFd) {
  sigset_t Waited;
  sigemptyset(&Waited);
  for (const int Signal : {SIGCHLD, kKeeperDeathSignal, SIGINT, SIGTERM, SIGHUP}) sigaddset(&Waited, Signal);
  ::sigprocmask(SIG_BLOCK, &Waited, nullptr);
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;  // the ends of its children are waited for, never discarded
  sigemptyset(&Default.sa_mask);
  ::sigaction(SIGCHLD, &Default, nullptr);
  ::prctl(PR_SET_PDEATHSIG, kKeeperDeathSignal);
  if (::getppid() != Parent) ::_exit(127);  // the starter is gone already: nothing to do
  // Out of the starter's group before the program starts: a kill of that group must not take the keeper.
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int Keep[] = {Fds.Out[1], Fds.Err[1], StatusFd, Fds.Life[1]};
  CloseAllBut(Keep, 4);
  const pid_t Keeper = ::getpid();
  const pid_t Program = ::fork();
  if (Program < 0) {
    const int Error = errno;
    [[maybe_unused]] const ssize_t Written = ::write(StatusFd, &Error, sizeof Error);
    ::_exit(127);
  }
  if (Program == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);       // a keeper killed outright takes the program with it
    if (::getppid() != Keeper) ::_exit(127);  // the keeper is gone already
    // The program holds the life pipe's write end until it ends: its starter sees that end even when the
    // keeper was killed first.
    ::fcntl(Fds.Life[1], F_SETFD, 0);
    ExecInChild(Argv, Envp, Fds, Options, Defaults, StatusFd);
  }
  ::setpgid(Program, Program);
  ::setpgid(0, Program);
  ::close(StatusFd);
  // The stop's grace runs to one deadline, however many signals come meanwhile.
  timespec Deadline{};
  bool Stopping = false;
  const auto Stop = [&](int Signal) {
    SignalProgramGroup(Program, Signal);
    if (!Stopping) Deadline = MonotonicAfter(Options.GraceMs / 2);
    Stopping = true;
  };
  for (;;) {
    siginfo_t Info{};
    int Signal;
    if (Stopping) {
      const timespec Left = LeftUntil(Deadline);
      Signal = ::sigtimedwait(&Waited, &Info, &Left);
    } else {
      Signal = ::sigwaitinfo(&Waited, &Info);
    }
    if (Signal == kKeeperDeathSignal) {
      Stop(Options.ParentDeathSignal);
    } else if ((Signal == SIGINT || Signal == SIGTERM || Signal == SIGHUP) && Info.si_pid != Keeper &&
               (sigismember(&Defaults, Signal) == 1 || Info.si_pid == Parent)) {
      // An ending signal that the starter ignores (run under nohup) is left alone, as the program would,
      // unless the starter itself sent it: its request to stop. The keeper's own, sent to the group, is
      // passed over.
      Stop(Signal);
    } else if (Signal < 0 && errno == EAGAIN) {
      SignalProgramGroup(Program, SIGKILL);  // it did not stop within the grace
      Stopping = false;                      // no more deadline: its end comes as SIGCHLD
    }
    // The orphans it took in are reaped as they end. The program is left unreaped until its group has been
    // killed, so that no other process can have taken the group's id meanwhile.
    for (siginfo_t Child{}; ::waitid(P_ALL, 0, &Child, WEXITED | WNOHANG | WNOWAIT) == 0 && Child.si_pid > 0;
         Child = {}) {
      if (Child.si_pid == Program) EndKeeper(Program, Options.GraceMs / 2, Options.OwnSocket.c_str());
      ::waitpid(Child.si_pid, nullptr, 0);
    }
  }
}

// The environment of a child: Set's variables ("NAME=value"), then this process's that Set does not name.
// The pointers point into Set and environ, which must outlive the start.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& Set) {
  std::vector<char*> Env;
  for (const std::string& Variable : Set) Env.push_back(const_cast<char*>(Variable.c_str()));
  for (char** E = environ; *E != nullptr; ++E) {
    const char* Equals = std::strchr(*E, '=');
    const size_t NameLength = Equals != nullptr ? static_cast<size_t>(Equals - *E) : std::strlen(*E);
    const bool Replaced = std::any_of(Set.begin(), Set.end(), [E, NameLength](const std::string& Variable) {
      return Variable.size() > NameLength && Variable[NameLength] == '=' &&
             Variable.compare(0, NameLength, *E, NameLength) == 0;
    });
    if (!Replaced) Env.push_back(*E);
  }
  Env.push_back(nullptr);
  return Env;
}

// Starts Argv[0] as posix_spawn does in RunChild, by fork and exec, so that the child can be given the
// signal of its parent's death first (or runs under a keeper, RunKeeper). Only async-signal-safe calls run
// in the child. Answers 0 with Pid set, or the errno of the failed start (the exec's errno comes back
// through a pipe that the exec closes).
int ForkExec(pid_t& Pid, char* const* Argv, char* const* Envp, const TFds& Fds,
             const TChildOptions& Options) {
  int Status[2];
  if (::pipe2(Status, O_CLOEXEC) != 0) return errno;
  const pid_t Parent = ::getpid();
  const sigset_t Defaults = ChildDefaultSignals(Options);
  Pid = ::fork();
  if (Pid < 0) {
    const int Error = errno;
    ::close(Status[0]);
    ::close(Status[1]);
    return Error;
  }
  if (Pid == 0) {
    ::close(Status[0]);
    if (Options.EndsWithDescendants) RunKeeper(Argv, Envp, Fds, Options, Defaults, Parent, Status[1]);
    ::prctl(PR_SET_PDEATHSIG, Options.ParentDeathSignal);
    if (::getppid() != Parent) ::_exit(127);  // the parent is gone already: nothing to do
    ExecInChild(Argv, Envp, Fds, Options, Defaults, Status[1]);
  }
  ::close(Status[1]);
  int Error = 0;
  ssize_t N;
  while ((N = ::read(Status[0], &Error, sizeof Error)) < 0 && errno == EINTR) {
  }
  ::close(Status[0]);
  if (N == static_cast<ssize_t>(sizeof Error) && Error != 0) {
    int Reaped;
    while (::waitpid(Pid, &Reaped, 0) < 0 && errno == EINTR) {
    }
    return Error;
  }
  return 0;
}

}  // namespace

std::string FindProgram(const std::string& Program) {
  const std::string Exe = ModuleFileName(nullptr);
  const size_t Slash = Exe.rfind('/');
  if (Slash != std::string::npos && FileExists(Exe.substr(0, Slash + 1) + Program))
    return Exe.substr(0, Slash + 1) + Program;
  return FindOnPath(Program);
}

std::string AbsoluteFileName(const std::string& Name) {
  if (!Name.empty() && Name[0] == '/') return Name;
  return Utf16ToUtf8(WideExpandFileName(Utf8ToUtf16(Name)));
}

bool ChildEndedByItself(const TChildResult& Run, const std::string& Name, int32_t TimeoutMs) {
  switch (Run.End) {
    case TChildEnd::StartFailed:
      SetLastErrorText("Can't start " + Name + ": " + std::string(std::strerror(Run.Error)));
      return false;
    case TChildEnd::Cancelled:
      SetLastErrorText(kUserCanceled);
      return false;
    case TChildEnd::TimedOut:
      SetLastErrorText(Name + " did not finish in " + std::to_string(TimeoutMs / 1000) + " s and was ended");
      return false;
    case TChildEnd::Exited:
    case TChildEnd::Signalled:
      break;
  }
  return true;
}

bool ChildEndedWithThisProcess(const TChildResult& Run) {
  if (Run.End != TChildEnd::Signalled ||
      (Run.Signal != SIGINT && Run.Signal != SIGTERM && Run.Signal != SIGHUP))
    return false;
  // Without the signal pending, the signal thread may still be between taking it and marking the ending.
  constexpr uint32_t kMarkingMs = 200;
  constexpr useconds_t kLookUs = 2000;
  const uint32_t Start = TickCount();
  bool SeenPending = false;
  for (;;) {
    if (EndingRequested()) return true;
    sigset_t Pending;
    sigemptyset(&Pending);
    if (::sigpending(&Pending) == 0)
      for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
        SeenPending = SeenPending || sigismember(&Pending, Signal) == 1;
    if (TickCount() - Start >= (SeenPending ? static_cast<uint32_t>(kEndingGraceMs) : kMarkingMs))
      return SeenPending;
    ::usleep(kLookUs);
  }
}

TChildResult RunChild(const std::vector<std::string>& Argv, const TChildOptions& Options) {
  TChildResult Result;
  if (Argv.empty()) {
    Result.Error = EINVAL;
    return Result;
  }
  TFds Fds;
  const bool Kept = Options.ParentDeathSignal != 0 && Options.EndsWithDescendants;
  if (!MakePipes(Fds, Options) || (Kept && ::pipe2(Fds.Life, O_CLOEXEC | O_NONBLOCK) != 0)) {
    Result.Error = errno;
    return Result;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  if (Options.CaptureStdout)
    posix_spawn_file_actions_adddup2(&Actions, Fds.Out[1], 1);
  else
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  if (Options.CaptureStderr)
    posix_spawn_file_actions_adddup2(&Actions, Fds.Err[1], 2);
  else
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  if (!Options.WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&Actions, Options.WorkDir.c_str());
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  // The child starts with default signal handling, whatever the server has blocked or ignored, but for
  // the ending signals it ignores (ChildDefaultSignals).
  sigset_t None;
  sigemptyset(&None);
  const sigset_t Defaults = ChildDefaultSignals(Options);
  posix_spawnattr_setsigmask(&Attr, &None);
  posix_spawnattr_setsigdefault(&Attr, &Defaults);
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> ArgPtrs;
  for (const std::string& A : Argv) ArgPtrs.push_back(const_cast<char*>(A.c_str()));
  ArgPtrs.push_back(nullptr);
  std::vector<char*> Envp = ChildEnvironment(Options.Environment);
  pid_t Pid = -1;
  const int Rc = Options.ParentDeathSignal != 0
                     ? ForkExec(Pid, ArgPtrs.data(), Envp.data(), Fds, Options)
                     : ::posix_spawn(&Pid, ArgPtrs[0], &Actions, &Attr, ArgPtrs.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attr);
  if (Rc != 0) {
    Result.Error = Rc;
    return Result;
  }
  Result = Supervise(Pid, Fds, Options);
  if (Kept) {
    // The keeper is gone; a keeper killed outright has only just taken its program with it.
    Result.Lingered = !PipeEnds(Fds.Life[0], Options.LingerMs);
    if (!Result.Lingered) RemoveOwnSocket(Options.OwnSocket.c_str());
  }
  return Result;
}

TChildResult RunForked(const std::function<int()>& Body, const TChildOptions& Options) {
  TChildResult Result;
  TFds Fds;
  if (!MakePipes(Fds, Options)) {
    Result.Error = errno;
    return Result;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t Parent = ::getpid();
  const pid_t Pid = ::fork();
  if (Pid < 0) {
    Result.Error = errno;
    return Result;
  }
  if (Pid == 0) {
    // The copy ends with the process that supervises it: a server ended by its caller (a cancelled or timed
    // out conversion) must not leave the copy running on hostile input with no one to end it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != Parent) ::_exit(127);
    Redirect(-1, 0, O_RDONLY);
    Redirect(Fds.Out[1], 1, O_WRONLY);
    Redirect(Fds.Err[1], 2, O_WRONLY);
    if (!Options.WorkDir.empty() && ::chdir(Options.WorkDir.c_str()) != 0) ::_exit(127);
    int Code = 127;
    try {
      Code = Body();
    } catch (...) {
    }
    ::_exit(Code);
  }
  return Supervise(Pid, Fds, Options);
}
