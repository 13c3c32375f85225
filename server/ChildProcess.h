// Runs an outside program (or a piece of the server itself) as a child process without a shell: argv as
// given, the working folder chosen, standard input from /dev/null, standard output and standard error caught
// in memory (up to a cap each) or sent to /dev/null. The run is bounded: a time-out or a poll that answers
// false ends the child (SIGTERM, which asks it to stop, then SIGKILL after a grace period), and the child is
// always reaped before RunChild returns. A child that did not end by exiting (ended by us or killed) may
// have left files behind: the caller's Leftovers removes them, while the child is gone but not yet reaped.
// A program that starts helpers of its own may run under a keeper (EndsWithDescendants), so that they end
// with it.
//
// The child starts with every signal at its default action and none blocked, except that an ending signal
// (SIGINT, SIGTERM, SIGHUP) that this process ignores stays ignored in the child (nohup, a script's
// background job), unless it is the parent-death signal.
//
// Used by the server's one thread; the child inherits no descriptor but its three standard ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/VFileSys.h"  // FindOnPath

enum class TChildEnd : uint8_t {
  Exited,     // ended by itself; ExitCode holds its code
  Signalled,  // killed by a signal it did not get from us
  TimedOut,   // ran past the time-out and was ended
  Cancelled,  // the poll answered false and it was ended
  StartFailed,
};

struct TChildResult {
  TChildEnd End = TChildEnd::StartFailed;
  int ExitCode = -1;
  int Signal = 0;  // the signal that ended a child Signalled
  int Error = 0;   // errno of a failed start
  // Under a keeper (EndsWithDescendants): the program was still there LingerMs after its keeper ended.
  bool Lingered = false;
  std::string Stdout;
  std::string Stderr;
};

struct TChildOptions {
  std::string WorkDir;          // empty: the server's current folder
  int32_t TimeoutMs = -1;       // -1: no limit
  bool CaptureStdout = false;   // else /dev/null
  bool CaptureStderr = true;    // else /dev/null
  size_t MaxCapture = 1 << 20;  // bytes kept of each caught stream; the rest is read and dropped
  std::function<bool()> Poll;   // asked at the start and about every PollMs; false ends the child
  int32_t PollMs = 100;
  int32_t GraceMs = 2000;  // between SIGTERM and SIGKILL
  // Run with the child's process id once the child has ended other than by exiting, before it is reaped:
  // the id then still names that child and no other process.
  std::function<void(int Pid)> Leftovers;
  // RunChild: the signal the program gets when the thread that started it ends (its process killed
  // outright), 0 for none. A server whose client was killed then ends too, instead of converting on for
  // no one and leaving the text behind.
  int ParentDeathSignal = 0;
  // RunChild with a ParentDeathSignal: the program runs in a process group of its own under a keeper (a
  // forked copy of this process that waits for it and takes the processes it leaves without a parent), so
  // that what the program starts in turn ends with it too: the parent-death signal, a request to stop and
  // the kill after the grace go to the whole group, and what is left of it (and what the keeper took in)
  // is killed once the program has ended. The keeper leaves this process's group and lives in the
  // program's: a kill of this process's group (or of its starter's, which it shares) leaves the keeper to
  // end the program, and a kill of the program's group ends the keeper with it. The keeper holds no
  // descriptor of this process but the pipes it hands on. For programs that start helpers of their own
  // (the office program).
  //
  // The program also ends with its keeper killed outright (its own parent-death signal), and RunChild comes
  // back only once it is gone, however the keeper ended: the program holds, across its exec, a pipe whose
  // other end RunChild watches, so that a run that follows on the program's files (a retry) never meets
  // it. What the program starts in turn is ended by the keeper; with the keeper killed outright it is left
  // to itself, so that a program whose work lies in a process of its own should be run as that process
  // (the office proper, not a launcher that starts it).
  bool EndsWithDescendants = false;
  // How long RunChild waits for the program's end after its keeper's; past it, the result tells Lingered.
  int32_t LingerMs = 10000;
  // Variables ("NAME=value") set in the program's environment over this process's own.
  std::vector<std::string> Environment;
  // With EndsWithDescendants: a socket that the program makes outside the folders it is given, under a
  // name of its own, and removes when it ends by itself. The keeper removes it (when it is one of this
  // user's) once the program and what it started have ended, so that a program killed outright does not
  // leave it behind either; RunChild does after a keeper killed outright, once the program is gone.
  std::string OwnSocket;
};

TChildResult RunChild(const std::vector<std::string>& Argv, const TChildOptions& Options);

// Runs Body in a forked copy of this process, its standard output and error caught or dropped as for a
// program, and ends the copy with Body's answer as exit code, running no destructor or exit handler.
// Work that may hang or crash on hostile input runs this way, so that neither can take the server with
// it. Body must not use the resident channel: the copy would share it with the server.
TChildResult RunForked(const std::function<int()>& Body, const TChildOptions& Options);

// Program beside the server's own program file, else on $PATH; empty when neither has it.
std::string FindProgram(const std::string& Program);
// Name as an absolute path (a child may run in another folder).
std::string AbsoluteFileName(const std::string& Name);

// Sets the error text of a run that did not end by itself: "Can't start <Name>: <reason>", "User
// canceled", or "<Name> did not finish in <n> s and was ended". Answers true (nothing set) for a run
// that ended by itself, whose outcome the caller judges.
bool ChildEndedByItself(const TChildResult& Run, const std::string& Name, int32_t TimeoutMs);

// Whether a run that an ending signal (SIGINT, SIGTERM, SIGHUP) ended went with this process's own ending:
// the signal was sent to the process group, and this process is ending on it too. The child may end on it
// before this process's signal thread (core/EndingSignals.h) has taken it: the answer waits until the
// ending is marked, within the grace of an ending when the signal is seen pending here, and a moment
// otherwise. For the server, whose caller then reports a stop ("User canceled") rather than a failure, and
// which then ends on the signal. A run that ended otherwise answers false at once.
bool ChildEndedWithThisProcess(const TChildResult& Run);
