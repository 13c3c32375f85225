#include "server/ConvServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/CmdLine.h"
#include "core/EndingSignals.h"
#include "core/FileLayer.h"
#include "core/StrUtils.h"
#include "core/VFileSys.h"
#include "plugins/frame/ConvCmmn.h"
#include "server/ConvTemp.h"
#include "server/MSConvIntf.h"
#include "server/OLEPPTConv.h"
#include "server/OLEWordConv.h"
#include "server/OLEXLSConv.h"
#include "server/PDFConv.h"
#include "server/PSConv.h"
#include "server/RTFConv.h"
#include "server/Resident.h"
#include "server/Soffice.h"

std::string ErrorFileName;
int32_t RequestFlags = 0;
std::string ConversionWarning;

namespace {

constexpr const char* kServerTypeNames[kServerTypeCount] = {"rtf",        "msconv", "winword", "excel",
                                                            "powerpoint", "ps",     "pdf"};

// The usage text shown for a command line that is no request. Written to standard error: the server
// has no window.
constexpr const char* kUsageCaption = "Quorvane Conversion Server";
constexpr const char* kUsageText =
    "This program is used internally by Quorvane Converters.\n\n"
    "Command line syntax:\n"
    "\"qvmsosrv -srv:ServerType FromFile ToFile [-err:ErrorFile] [-unicode]\".\n"
    "Supported server types: RTF, MSConv, WinWord, Excel, PowerPoint, PS, PDF.\n\n";

std::array<TServerBackend, kServerTypeCount> DefaultBackends() {
  return {
      [](const std::string& S, const std::string& T, bool U) { return ConvertRTFFile(S, T, U); },
      [](const std::string& S, const std::string& T, bool) { return ConvertWithTextConverters(S, T); },
      [](const std::string& S, const std::string& T, bool U) { return ConvertWordDocument(S, T, U); },
      [](const std::string& S, const std::string& T, bool U) { return ConvertExcelWorkbook(S, T, U); },
      [](const std::string& S, const std::string& T, bool U) {
        return ConvertPowerPointPresentation(S, T, U);
      },
      [](const std::string& S, const std::string& T, bool) { return ConvertPostScript(S, T); },
      [](const std::string& S, const std::string& T, bool) { return ConvertPDF(S, T); },
  };
}

std::array<TServerBackend, kServerTypeCount>& Backends() {
  static std::array<TServerBackend, kServerTypeCount> Backends = DefaultBackends();
  return Backends;
}

std::string AsciiLower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

// The integer a "flags" value holds; 0 when it is no number.
int32_t FlagsValue(const std::string& S) {
  if (S.empty()) return 0;
  errno = 0;
  char* End = nullptr;
  const long long V = std::strtoll(S.c_str(), &End, 10);
  if (errno != 0 || End == S.c_str() || *End != '\0' || V < INT32_MIN || V > INT32_MAX) return 0;
  return static_cast<int32_t>(V);
}

// The target of the conversion under way, until its outcome is settled. A process that a signal ends
// before then, without winding up (a second signal, or a back-end that does not stop within the grace),
// has it removed by the ending's clean-up: a server ended by a signal leaves none of the text behind.
// Never destroyed: the clean-up may run while the process exits.
struct TPendingTarget {
  std::mutex Guard;
  std::string Name;
  // Set once the process exits by itself with its outcome settled (ExitServer): the target is then the
  // result, and a signal that comes meanwhile must neither remove it nor end the process in its place.
  bool Kept = false;
};

// Whether a one-shot run keeps its target pending until the process exits (the server program), rather
// than until its conversion returns (tests that run the server's main routine in their own process).
bool g_holdTargetUntilExit = false;

TPendingTarget& PendingTarget() {
  static TPendingTarget* const Pending = new TPendingTarget;
  return *Pending;
}

void SetPendingTarget(const std::string& Name) {
  TPendingTarget& Pending = PendingTarget();
  const std::lock_guard<std::mutex> Lock(Pending.Guard);
  Pending.Name = Name;
}

// The ending's clean-up; runs on the signal thread or at the end of main. When the process is already
// exiting by itself with its target kept, the signal came too late to stop anything: the clean-up leaves
// the target and waits for that exit, so that the process does not end with the signal's status (which
// tells its client that nothing was converted) while the text stays.
void RemovePendingTarget() {
  TPendingTarget& Pending = PendingTarget();
  {
    const std::lock_guard<std::mutex> Lock(Pending.Guard);
    if (!Pending.Kept) {
      if (!Pending.Name.empty()) ::unlink(Pending.Name.c_str());
      Pending.Name.clear();
      return;
    }
  }
  for (;;) ::pause();
}

// Settles the pending target on every path of a conversion; the target pending before (a one-shot run's,
// held until the process exits) is pending again afterwards.
struct TTargetScope {
  explicit TTargetScope(const std::string& Name) {
    AddEndingCleanup(RemovePendingTarget);
    TPendingTarget& Pending = PendingTarget();
    const std::lock_guard<std::mutex> Lock(Pending.Guard);
    Before_ = Pending.Name;
    Pending.Name = Name;
  }
  ~TTargetScope() { SetPendingTarget(Before_); }
  TTargetScope(const TTargetScope&) = delete;
  TTargetScope& operator=(const TTargetScope&) = delete;

 private:
  std::string Before_;
};

// Holds the source's descriptor for the whole conversion.
class THeldFile {
 public:
  explicit THeldFile(int Fd) : Fd(Fd) {}
  ~THeldFile() { CloseFileHandle(Fd); }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  int Fd;
};

}  // namespace

TServerBackend& ServerBackend(TServerType Type) { return Backends().at(static_cast<size_t>(Type)); }

void ResetServerBackends() { Backends() = DefaultBackends(); }

bool ParseServerRequest(const TCommandLineParser& Parser, std::string& Source, std::string& Target,
                        int32_t& Flags, bool& Unicode, TServerType& ServerType) {
  const std::string Srv = AsciiLower(UnquoteStr(Parser.GetOption("srv")));
  int32_t Type = -1;
  for (int32_t I = 0; I < kServerTypeCount; ++I)
    if (Srv == kServerTypeNames[I]) Type = I;
  if (Type < 0) {
    SetLastErrorText("Illegal server type");
    return false;
  }
  ServerType = static_cast<TServerType>(Type);
  Source = UnquoteStr(Parser.GetParam(0));
  if (Source.empty()) {
    SetLastErrorText("No source file specified");
    return false;
  }
  Target = UnquoteStr(Parser.GetParam(1));
  if (Target.empty()) {
    SetLastErrorText("No target file specified");
    return false;
  }
  Unicode = Parser.HasOption("unicode");
  Flags = FlagsValue(UnquoteStr(Parser.GetOption("flags")));
  return true;
}

bool ConvertDocument(const std::string& Source, const std::string& Target, TServerType ServerType,
                     bool Unicode) {
  ConversionWarning.clear();
  if (Unicode && ServerType != stWinWord) {
    SetLastErrorText("Unicode not supported");
    return false;
  }
  THeldFile Held(OpenReadShared(Source));
  TTempFile Copy;
  std::string ReadFrom = Source;
  if (Held.Fd < 0) {
    // Another program keeps the source from us: convert a copy of it instead.
    if (!Copy.Make()) return false;
    if (!WideCopyFile(Utf8ToUtf16(Source), Utf8ToUtf16(Copy.Name()), false)) {
      const int Err = errno;
      SetLastErrorText("CopyFile error: " + std::string(std::strerror(Err != 0 ? Err : EIO)));
      return false;
    }
    ReadFrom = Copy.Name();
  }
  ReportProgress(0, 0, 0, nullptr);
  const TServerBackend& Backend = ServerBackend(ServerType);
  if (!Backend) {
    SetLastErrorText("Illegal server type");
    return false;
  }
  const TTargetScope Pending(Target);
  try {
    const bool TakesUnicode =
        ServerType == stRTF || ServerType == stWinWord || ServerType == stExcel || ServerType == stPowerPoint;
    if (!Backend(ReadFrom, Target, TakesUnicode && Unicode)) {
      // A stopped conversion leaves none of the text, also when its back-end had written it just before.
      if (GetLastErrorText() == kUserCanceled) ForceDeleteFile(Target);
      return false;
    }
    // A request to end that came while the back-end finished (its last step looks at it no more) still
    // ends the process on the signal: the result goes with it, as a stopped one does.
    if (EndingRequested()) {
      ForceDeleteFile(Target);
      SetLastErrorText(kUserCanceled);
      return false;
    }
    return true;
  } catch (...) {
    SetErrorFromCurrentException();
    return false;
  }
}

void WriteErrorFile() { WriteErrorFile(GetLastErrorText()); }

void WriteErrorFile(std::string_view Text) {
  if (ErrorFileName.empty()) return;
  std::string Out;
  Out.reserve(Text.size() + 16);
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\r') {
      Out += "\r\n";
      if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    } else if (C == '\n') {
      Out += "\r\n";
    } else {
      Out += C;
    }
  }
  IFileLayer& Fs = FileLayer();
  const int Fd = Fs.Open(ErrorFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Fd < 0) return;
  for (size_t Done = 0; Done < Out.size();) {
    const ssize_t N = Fs.PWrite(Fd, Out.data() + Done, Out.size() - Done, static_cast<off_t>(Done));
    if (N <= 0) break;
    Done += static_cast<size_t>(N);
  }
  Fs.Close(Fd);
}

int ServerMain(int Argc, const char* const* Argv) {
  InitPluginTempFolder();
  TCommandLineParser Parser;
  Parser.ParseArgs(Argc, Argv, 1);
  ErrorFileName = UnquoteStr(Parser.GetOption("err"));
  bool Result = false;
  if (Parser.HasOption("resident")) {
    Result = RunResidentLoop(Parser);
  } else {
    std::string Source, Target;
    bool Unicode = false;
    TServerType Type = stRTF;
    if (ParseServerRequest(Parser, Source, Target, RequestFlags, Unicode, Type)) {
      // The server program holds the target until it exits: a signal that comes after the conversion
      // but before the process is gone still ends it, and the text must not stay then. Its clean-up is
      // added first, so that it runs before that of the client's folder.
      if (g_holdTargetUntilExit) {
        AddEndingCleanup(RemovePendingTarget);
        SetPendingTarget(Target);
      }
      WatchClientFolder(Target);
      // The back-ends poll the progress routine, which stops them once the process is asked to end.
      PluginCallback = ReportProgress;
      PluginCallbackData = nullptr;
      Result = ConvertDocument(Source, Target, Type, Unicode);
      PluginCallback = nullptr;
      if (!Result) SetPendingTarget(std::string());
    } else {
      // The error file tells what was wrong with a request; a command line that names nothing but the
      // error file is no request at all.
      std::fprintf(stderr, "%s\n\n%s", kUsageCaption, kUsageText);
      if (Parser.Tokens.GetCount() == (Parser.HasOption("err") ? 1 : 0))
        SetLastErrorText("Error in parameters");
    }
  }
  if (Result && ConversionWarning.empty()) {
    if (!ErrorFileName.empty()) ForceDeleteFile(ErrorFileName);
  } else if (Result) {
    WriteErrorFile(ConversionWarning);
  } else {
    WriteErrorFile();
  }
  ErrorFileName.clear();
  ConversionWarning.clear();
  DoneOffice();
  RemovePluginTempFolder();
  ClearTempFolderOverride();
  return Result ? 0 : 1;
}

void ExitServer(int Argc, const char* const* Argv) {
  g_holdTargetUntilExit = true;
  const int Code = ServerMain(Argc, Argv);
  std::fflush(nullptr);
  EndProcessIfSignalled();
  // The outcome is settled here: a signal that came before takes the target with it and ends the
  // process (below), one that comes later finds the target kept and leaves the exit to this thread.
  bool Kept = false;
  {
    TPendingTarget& Pending = PendingTarget();
    const std::lock_guard<std::mutex> Lock(Pending.Guard);
    Kept = Pending.Kept = !EndingRequested();
  }
  if (!Kept) EndProcessIfSignalled();
  ::_exit(Code);
}
