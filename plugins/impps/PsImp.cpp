// The PostScript converter library (impps.so): the text of a PostScript document from the conversion
// server qvcnvsrv (server/), which lies in the program folder beside this library and is run once per
// document with the "ps" server type. The server's text is 8-bit text in the system's ANSI code page; it
// is widened when the host asks for UTF-16. The pages the server left out of the text, or kept though they
// may be unreadable, come back as the conversion's warning; a failed run's error text is the failure.
//
// A conversion that is stopped (the host cancels, or the time-out passes) asks the server to end
// (SIGTERM), which then removes its temporary folder and ends; a server that has not ended after
// kServerStopGraceMs is killed, and its folder removed here. A process killed outright takes its server
// with it (the server gets SIGTERM and ends as asked). The folders of servers, and the run folders of
// processes, that were killed outright before go at this process's first conversion with their
// temporary root, and at the start of every search of the program. A server ended by an ending signal
// that this process is being ended by too (sent to the process group) fails nothing: the conversion is
// given up as a stopped one is.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "core/Exception.h"
#include "core/VFileSys.h"
#include "plugins/common/AnsiText.h"
#include "plugins/frame/ConverterFrame.h"
#include "server/AsyncComm.h"  // TickCount
#include "server/ChildProcess.h"
#include "server/ConvTemp.h"
#include "server/PSConv.h"

namespace {

constexpr const char* kServer = kServerProgramName;
// The server ends its interpreter after kDefaultPsTimeoutMs; the server itself gets some more.
constexpr int32_t kServerTimeoutMs = kDefaultPsTimeoutMs + 30000;
// How long a server asked to end may take to stop its interpreter and remove its folder: it looks at the
// request every tenth of a second and kills its interpreter at once.
constexpr int32_t kServerStopGraceMs = 2000;
// How often a converter whose server a signal ended looks whether the host is ending too.
constexpr useconds_t kHostEndingPollUs = 10000;

// The server beside this library, else beside the program or on $PATH.
std::string ServerProgram() {
  const std::string Library = ModuleFileName(reinterpret_cast<const void*>(&ServerProgram));
  const std::string Beside = std::filesystem::path(Library).parent_path().string() + "/" + kServer;
  if (::access(Beside.c_str(), X_OK) == 0) return Beside;
  return FindProgram(kServer);
}

// Whether this process is being ended by a signal, asked when its server was ended by one of the ending
// signals that did not come from here. A signal sent to the process group reaches both, and the server may
// end on it before the host has taken it: the signal is then still pending here, or the host's progress
// answers stop once its signal thread has taken it. A server ended alone finds neither within the grace.
// A pending signal alone does not settle it while the host has a progress to ask: the host learns of its
// ending only when its signal thread takes the signal, and a conversion given up before then would reach a
// host that does not know it is stopping as a failed one ("User canceled"). So the answer waits for the
// host's progress to answer stop as well, within the grace.
bool HostIsEnding(int ServerSignal, IConvProgress* Progress) {
  if (ServerSignal != SIGINT && ServerSignal != SIGTERM && ServerSignal != SIGHUP) return false;
  const uint32_t Start = TickCount();
  bool SeenPending = false;
  for (;;) {
    sigset_t Pending;
    sigemptyset(&Pending);
    if (::sigpending(&Pending) == 0)
      for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
        SeenPending = SeenPending || sigismember(&Pending, Signal) == 1;
    if (SeenPending && Progress == nullptr) return true;
    if (Progress != nullptr && !Progress->Check()) return true;
    if (TickCount() - Start >= static_cast<uint32_t>(kServerStopGraceMs)) return SeenPending;
    ::usleep(kHostEndingPollUs);
  }
}

// What is left to read in In; empty when it did not open.
std::string ReadWhole(std::ifstream& In) {
  if (!In.is_open()) return std::string();
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

// The server's error file as lines ending in LF, without a line break at the end.
std::string ErrorFileText(std::ifstream& In) {
  std::string Text = ReadWhole(In);
  for (size_t At = 0; (At = Text.find("\r\n", At)) != std::string::npos;) Text.erase(At, 1);
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
  return Text;
}

// A folder of its own for the server's text and error file, removed with them on every path; one that a
// process killed outright left is removed by the next process's first conversion.
struct TRunFolder {
  explicit TRunFolder(const std::string& Root) {
    if (!MakeClientFolder(Root, Path))
      throw Exception("Can't make a temporary folder: " + std::string(std::strerror(errno)));
  }
  ~TRunFolder() { Remove(); }
  void Remove() { RemoveRunFolder(Path); }
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;
  std::string Path;
};

bool ConvertPostScriptFile(const std::string& FileName, bool Unicode, IConvProgress* Progress,
                           std::string& Text) {
  const std::string Server = ServerProgram();
  if (Server.empty()) throw Exception("Can't find the conversion server \"qvcnvsrv\"");
  const std::string ServerRoot = ServerTempRoot(Server);
  const std::string ClientRoot = IncludeTrailingSlash(GetTempDir());
  {
    // Folders of servers and clients that died are cleared once a temporary root, whichever thread
    // converts first.
    static std::mutex RootsLock;
    static std::set<std::string> RootsCleared;
    const std::lock_guard<std::mutex> Hold(RootsLock);
    for (const std::string& Root : {ServerRoot, ClientRoot})
      if (RootsCleared.insert(Root).second) RemoveEndedServerFolders(Root);
  }
  TRunFolder Folder(ClientRoot);
  const std::string Target = Folder.Path + "/text.txt", Errors = Folder.Path + "/errors.txt";
  TChildOptions Options;
  Options.CaptureStderr = false;  // the server's notes are in its error file
  Options.TimeoutMs = kServerTimeoutMs;
  Options.GraceMs = kServerStopGraceMs;
  Options.Leftovers = [ServerRoot](int Pid) { RemoveServerFolders(ServerRoot, Pid); };
  // A client killed outright takes its server with it: the server ends as on a request to stop.
  Options.ParentDeathSignal = SIGTERM;
  if (Progress != nullptr) {
    Options.Poll = [Progress, &Folder] {
      if (Progress->Check()) return true;
      // Stopped: nothing of the run is read any more. Its folder goes before the wait for the server, so
      // that a process ended outright while it waits leaves none of the text behind; the server can no
      // longer write there.
      Folder.Remove();
      return false;
    };
  }
  const TChildResult Run =
      RunChild({Server, "-srv:ps", AbsoluteFileName(FileName), Target, "-err:" + Errors}, Options);
  // The server has ended. What it left is opened and its folder goes before anything is read: reading
  // and widening a long text takes a while, and a process ended without winding up meanwhile (a second
  // signal) would leave the text behind.
  std::ifstream TextIn(Target, std::ios::binary), ErrorsIn(Errors, std::ios::binary);
  Folder.Remove();
  // Stopped, or ended with the host: the document is not reported as failed.
  if (Run.End == TChildEnd::Cancelled ||
      (Run.End == TChildEnd::Signalled && HostIsEnding(Run.Signal, Progress)))
    return false;
  if (!ChildEndedByItself(Run, "The conversion server", kServerTimeoutMs))
    throw Exception(std::string(GetLastErrorText()));
  const std::string Message = ErrorFileText(ErrorsIn);
  // A server ended by a signal removes the run folder with its error file.
  if (Run.End == TChildEnd::Signalled && Message.empty()) throw Exception("The conversion server was ended");
  if (Run.End != TChildEnd::Exited || Run.ExitCode != 0)
    throw Exception(Message.empty() ? "The conversion server failed" : Message);
  const std::string Ansi = ReadWhole(TextIn);
  if (Unicode) {
    const std::u16string Wide = AnsiToWide(Ansi);
    Text.assign(reinterpret_cast<const char*>(Wide.data()), Wide.size() * sizeof(char16_t));
  } else {
    Text = Ansi;
  }
  SetWarningText(Message);
  return true;
}

}  // namespace

const TConverterDefinition& ConverterDefinition() {
  static const char* const kTypes[] = {"ps", "eps"};
  static const char* const kDescriptions[] = {"PostScript Document (PS)", "Encapsulated PostScript (EPS)"};
  static const TConverterDefinition Definition = [] {
    TConverterDefinition D;
    D.DllInfo = "Quorvane Library v.021010";
    D.DllVersion = 5378562;
    D.TypeList = "ps;eps";
    D.Types = kTypes;
    D.Descriptions = kDescriptions;
    D.OutOfRange = "-";
    D.ConvertFile = ConvertPostScriptFile;
    return D;
  }();
  return Definition;
}
