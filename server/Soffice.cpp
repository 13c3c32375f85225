#include "server/Soffice.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/FileLayer.h"
#include "core/VFileSys.h"
#include "plugins/frame/ConvCmmn.h"
#include "server/ChildProcess.h"
#include "server/ConvTemp.h"
#include "server/OfficeSocket.h"

std::string OfficeProgram;
int32_t OfficeTimeoutMs = kDefaultOfficeTimeoutMs;

namespace {

// Tries of one conversion: the first and one retry after an abnormal end.
constexpr int kOfficeAttempts = 2;
// The exit code by which the office asks to be started again with the same arguments: it does so once on a
// new profile, after setting it up. Such runs are not tries; a conversion makes at most kOfficeRestarts.
constexpr int kOfficeRestartCode = 81;
constexpr int kOfficeRestarts = 1;

std::string g_profile;  // the private profile's folder, empty until the first run

// What the office writes besides its output, all below the profile's folder: its home (the settings and
// caches of the libraries it loads, which follow HOME and the XDG folders) and its temporary folder.
std::string OfficeHome() { return g_profile + "/home"; }
std::string OfficeTemp() { return g_profile + "/tmp"; }
std::string OfficeRuntime() { return g_profile + "/run"; }

// The environment that keeps the office's files in the server's folder, so that they go with it (also
// with the folder of a server killed outright, at the next search): nothing in the user's home or
// temporary folder.
std::vector<std::string> OfficeEnvironment() {
  const std::string Home = OfficeHome();
  // File locking as the office's launcher script turns it on.
  return {"SAL_ENABLE_FILE_LOCKING=1",
          "HOME=" + Home,
          "TMPDIR=" + OfficeTemp(),
          "XDG_CONFIG_HOME=" + Home + "/.config",
          "XDG_CACHE_HOME=" + Home + "/.cache",
          "XDG_DATA_HOME=" + Home + "/.local/share",
          "XDG_STATE_HOME=" + Home + "/.local/state",
          "XDG_RUNTIME_DIR=" + OfficeRuntime()};
}

// The office proper: "soffice.bin" beside the launcher that FindOffice found (its links followed), which
// would otherwise start it as a child of its own, out of reach of the parent-death signal that ends it
// with its keeper. The launcher itself when there is none beside it.
std::string OfficeProper(const std::string& Launcher) {
  std::error_code Ec;
  const std::filesystem::path Real = std::filesystem::canonical(Launcher, Ec);
  if (Ec) return Launcher;
  const std::string Proper = (Real.parent_path() / "soffice.bin").string();
  return ::access(Proper.c_str(), X_OK) == 0 ? Proper : Launcher;
}

// A folder of the user's alone (mode 0700); false (error text set) when it cannot be made.
bool MakePrivateFolder(const std::string& Folder) {
  if (::mkdir(Folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  SetLastErrorText("Can't create a temporary folder: " + std::string(std::strerror(errno)));
  return false;
}

std::string FindOffice() {
  if (!OfficeProgram.empty()) return FileExists(OfficeProgram) ? OfficeProgram : std::string();
  return FindProgram("soffice");
}

void RemoveTree(const std::string& Folder) {
  std::error_code Ec;
  if (!Folder.empty()) std::filesystem::remove_all(Folder, Ec);
}

// A new folder below the server's temporary folder, Prefix + a unique tail; empty (error text set) on
// failure.
std::string MakeFolder(const std::string& Prefix) {
  std::string Temp;
  if (!GetPluginTempFolder(Temp)) return std::string();
  std::string Pattern = Temp + Prefix + "XXXXXX";
  if (::mkdtemp(Pattern.data()) == nullptr) {
    SetLastErrorText("Can't create a temporary folder: " + std::string(std::strerror(errno)));
    return std::string();
  }
  return Pattern;
}

// Makes the private profile's folders when there is no profile; false (error text set) on failure.
bool MakeProfile() {
  if (g_profile.empty() && (g_profile = MakeFolder(kOfficeProfilePrefix)).empty()) return false;
  if (!MakePrivateFolder(OfficeHome()) || !MakePrivateFolder(OfficeRuntime())) return false;
  return true;
}

// The office's complaint: its first line that starts with "Error:", else its first line.
std::string Complaint(const std::string& Messages) {
  std::string First;
  size_t Start = 0;
  while (Start < Messages.size()) {
    size_t End = Messages.find('\n', Start);
    if (End == std::string::npos) End = Messages.size();
    std::string Line = Messages.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.compare(0, 6, "Error:") == 0) return Line;
    if (First.empty() && !Line.empty() && Line.find("javaldx") == std::string::npos) First = Line;
    Start = End + 1;
  }
  return First;
}

}  // namespace

TOfficeOutput::~TOfficeOutput() { RemoveTree(Folder); }

bool OfficeProgress(int32_t Step) {
  if (PluginCallback == nullptr || PluginCallback(0, Step, 10, PluginCallbackData) != 0) return true;
  SetLastErrorText(kUserCanceled);
  return false;
}

bool OfficeConvert(const std::string& Source, const std::string& FilterSpec, TOfficeOutput& Output,
                   int32_t ProgressStep) {
  const std::string Launcher = FindOffice();
  if (Launcher.empty()) {
    SetLastErrorText(kOfficeNotFound);
    return false;
  }
  const std::string Program = OfficeProper(Launcher);
  const std::string AbsSource = AbsoluteFileName(Source);
  for (int Attempt = 1, Restarts = 0; Attempt <= kOfficeAttempts; ++Attempt) {
    if (!MakeProfile()) return false;
    RemoveTree(Output.Folder);
    Output.File.clear();
    // Each run starts with an empty temporary folder: what a run that was ended left there goes now.
    RemoveTree(OfficeTemp());
    if (!MakePrivateFolder(OfficeTemp())) return false;
    if ((Output.Folder = MakeFolder("qvout-")).empty()) return false;
    const std::string Profile = OfficeProfileUrl(g_profile);
    if (Profile.empty()) {
      SetLastErrorText("The office program can't use the temporary folder \"" + g_profile +
                       "\": its name is no text in the locale's character set");
      return false;
    }
    TChildOptions Options;
    Options.CaptureStdout = true;
    Options.MaxCapture = 65536;
    Options.TimeoutMs = OfficeTimeoutMs;
    // The office writes into its working folder ("--outdir ."): it would read a "%" and two hexadecimal
    // digits in the name of a folder given as a path as an escape, and a file URL of it in another
    // character set than the profile's in the C locale.
    Options.WorkDir = Output.Folder;
    // The office ends with the server, also with a server killed outright, instead of converting on into
    // the folder of a server that is gone; so do the processes it starts. It runs under a keeper, which it
    // ends with too when the keeper alone is killed; a run comes back only once the office is gone.
    Options.ParentDeathSignal = SIGKILL;
    Options.EndsWithDescendants = true;
    Options.Environment = OfficeEnvironment();
    // The socket by which later starts on its profile would find it is not in the server's folder: one
    // killed outright would leave it in the shared temporary folder.
    Options.OwnSocket = OfficeSocketName(g_profile);
    if (PluginCallback != nullptr) {
      const TPluginCallback Callback = PluginCallback;
      void* const Data = PluginCallbackData;
      Options.Poll = [Callback, Data, ProgressStep] { return Callback(0, ProgressStep, 10, Data) != 0; };
    }
    const TChildResult Run = RunChild(
        {Program, "--headless", "--invisible", "--nologo", "--norestore", "--nolockcheck", "--nodefault",
         "-env:UserInstallation=" + Profile, "--convert-to", FilterSpec, "--outdir", ".", AbsSource},
        Options);
    // An office that outlived its keeper keeps its profile: the next run makes another, so that no two
    // offices ever share one.
    if (Run.Lingered) g_profile.clear();
    if (!ChildEndedByItself(Run, "\"soffice\"", OfficeTimeoutMs)) return false;
    std::vector<std::string> Files;
    ListFileNames(Files, Output.Folder, "*", false);
    if (!Files.empty()) {
      Output.File = Files.front();
      return true;
    }
    if (Run.End == TChildEnd::Exited && Run.ExitCode == kOfficeRestartCode && Restarts < kOfficeRestarts) {
      ++Restarts;
      --Attempt;
      continue;
    }
    std::string Reason = Complaint(Run.Stderr + "\n" + Run.Stdout);
    if (Reason.empty()) Reason = "The office program could not convert \"" + Source + "\"";
    SetLastErrorText(Reason);
    const bool Abnormal = Run.End == TChildEnd::Signalled || Run.ExitCode != 0;
    if (!Abnormal) return false;
  }
  return false;
}

void DoneOffice() {
  RemoveTree(g_profile);
  g_profile.clear();
}
