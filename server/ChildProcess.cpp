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
  int Pid = -1;
  ~TFds() {
    for (int Fd : {Out[0], Out[1], Err[0], Err[1], Pid})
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
// signals their start state (Defaults at their default action, none blocked) and executes Argv[0]. A failed
// start writes its errno to StatusFd. Only async-signal-safe calls.
[[noreturn]] void ExecInChild(char* const* Argv, const TFds& Fds, const TChildOptions& Options,
                              const sigset_t& Defaults, int StatusFd) {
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
    ::execve(Argv[0], Argv, environ);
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

// The keeper of a program run with EndsWithDescendants, in the child of the starter's fork: it starts the
// program in a process group of its own, takes the processes that the program leaves without a parent
// (a child subreaper), and waits. The group gets the starter's parent-death signal when the starter dies,
// an ending signal that the keeper gets (the starter's request to stop, or one sent to the starter's
// process group), and SIGKILL once the program has ended or has not stopped within half the grace; the
// keeper then ends as its program did. Only async-signal-safe calls.
[[noreturn]] void RunKeeper(char* const* Argv, const TFds& Fds, const TChildOptions& Options,
                            const sigset_t& Defaults, pid_t Parent, int StatusFd) {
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
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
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
    ExecInChild(Argv, Fds, Options, Defaults, StatusFd);
  }
  ::setpgid(Program, Program);
  ::close(StatusFd);
  // The stop's grace runs to one deadline, however many signals come meanwhile.
  timespec Deadline{};
  bool Stopping = false;
  for (;;) {
    siginfo_t Info{};
    int Signal;
    if (Stopping) {
      timespec Now{};
      ::clock_gettime(CLOCK_MONOTONIC, &Now);
      int64_t LeftNs = (Deadline.tv_sec - Now.tv_sec) * 1000000000LL + (Deadline.tv_nsec - Now.tv_nsec);
      LeftNs = std::max<int64_t>(LeftNs, 0);
      const timespec Left{static_cast<time_t>(LeftNs / 1000000000LL),
                          static_cast<long>(LeftNs % 1000000000LL)};
      Signal = ::sigtimedwait(&Waited, &Info, &Left);
    } else {
      Signal = ::sigwaitinfo(&Waited, &Info);
    }
    if (Signal == kKeeperDeathSignal) {
      ::kill(-Program, Options.ParentDeathSignal);
    } else if ((Signal == SIGINT || Signal == SIGTERM || Signal == SIGHUP) &&
               (sigismember(&Defaults, Signal) == 1 || Info.si_pid == Parent)) {
      // An ending signal that the starter ignores (run under nohup) is left alone, as the program would,
      // unless the starter itself sent it: its request to stop.
      ::kill(-Program, Signal);
      if (!Stopping) {
        ::clock_gettime(CLOCK_MONOTONIC, &Deadline);
        const int64_t HalfGraceNs = int64_t{Options.GraceMs} * 500000LL + Deadline.tv_nsec;
        Deadline.tv_sec += static_cast<time_t>(HalfGraceNs / 1000000000LL);
        Deadline.tv_nsec = static_cast<long>(HalfGraceNs % 1000000000LL);
      }
      Stopping = true;
    } else if (Signal < 0 && errno == EAGAIN) {
      ::kill(-Program, SIGKILL);  // it did not stop within the grace
    }
    // The orphans it took in are reaped as they end. The program is left unreaped until its group has been
    // killed, so that no other process can have taken the group's id meanwhile.
    bool ProgramEnded = false;
    for (siginfo_t Child{}; ::waitid(P_ALL, 0, &Child, WEXITED | WNOHANG | WNOWAIT) == 0 && Child.si_pid > 0;
         Child = {}) {
      if (Child.si_pid == Program) {
        ProgramEnded = true;
        break;
      }
      ::waitpid(Child.si_pid, nullptr, 0);
    }
    if (ProgramEnded) {
      ::kill(-Program, SIGKILL);  // what it started and left behind
      int Status = 0;
      ::waitpid(Program, &Status, 0);
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      EndKeeperAs(Status);
    }
  }
}

// Starts Argv[0] as posix_spawn does in RunChild, by fork and exec, so that the child can be given the
// signal of its parent's death first (or runs under a keeper, RunKeeper). Only async-signal-safe calls run
// in the child. Answers 0 with Pid set, or the errno of the failed start (the exec's errno comes back
// through a pipe that the exec closes).
int ForkExec(pid_t& Pid, char* const* Argv, const TFds& Fds, const TChildOptions& Options) {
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
    if (Options.EndsWithDescendants) RunKeeper(Argv, Fds, Options, Defaults, Parent, Status[1]);
    ::prctl(PR_SET_PDEATHSIG, Options.ParentDeathSignal);
    if (::getppid() != Parent) ::_exit(127);  // the parent is gone already: nothing to do
    ExecInChild(Argv, Fds, Options, Defaults, Status[1]);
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

TChildResult RunChild(const std::vector<std::string>& Argv, const TChildOptions& Options) {
  TChildResult Result;
  if (Argv.empty()) {
    Result.Error = EINVAL;
    return Result;
  }
  TFds Fds;
  if (!MakePipes(Fds, Options)) {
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
  pid_t Pid = -1;
  const int Rc = Options.ParentDeathSignal != 0
                     ? ForkExec(Pid, ArgPtrs.data(), Fds, Options)
                     : ::posix_spawn(&Pid, ArgPtrs[0], &Actions, &Attr, ArgPtrs.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attr);
  if (Rc != 0) {
    Result.Error = Rc;
    return Result;
  }
  return Supervise(Pid, Fds, Options);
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
