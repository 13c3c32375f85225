#include "server/Soffice.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

// The MD5 digest of Data (RFC 1321).
std::array<uint8_t, 16> Md5(const std::string& Data) {
  static constexpr uint32_t kSines[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::string Message = Data;
  Message += '\x80';
  while (Message.size() % 64 != 56) Message += '\0';
  const uint64_t Bits = static_cast<uint64_t>(Data.size()) * 8;
  for (int I = 0; I < 8; ++I) Message += static_cast<char>((Bits >> (8 * I)) & 0xFF);
  uint32_t State[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t Block = 0; Block < Message.size(); Block += 64) {
    uint32_t Words[16];
    for (int I = 0; I < 16; ++I) {
      Words[I] = 0;
      for (int Byte = 3; Byte >= 0; --Byte)
        Words[I] = (Words[I] << 8) | static_cast<uint8_t>(Message[Block + static_cast<size_t>(I * 4 + Byte)]);
    }
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
    for (int I = 0; I < 64; ++I) {
      const int Round = I / 16;
      uint32_t F;
      int G;
      if (Round == 0) {
        F = (B & C) | (~B & D);
        G = I;
      } else if (Round == 1) {
        F = (D & B) | (~D & C);
        G = (5 * I + 1) % 16;
      } else if (Round == 2) {
        F = B ^ C ^ D;
        G = (3 * I + 5) % 16;
      } else {
        F = C ^ (B | ~D);
        G = (7 * I) % 16;
      }
      const uint32_t Sum = A + F + kSines[I] + Words[G];
      const int Shift = kShifts[Round][I % 4];
      A = D;
      D = C;
      C = B;
      B += (Sum << Shift) | (Sum >> (32 - Shift));
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
  }
  std::array<uint8_t, 16> Digest{};
  for (size_t I = 0; I < 16; ++I) Digest[I] = static_cast<uint8_t>(State[I / 4] >> (8 * (I % 4)));
  return Digest;
}

// The path Path as the office reads the name of a file, as UTF-8 text: in the character set of its locale
// (the C library's choice from LC_ALL, LC_CTYPE and LANG, which the office shares with this process), the C
// locale's bytes above 127 taken as ISO-8859-1. Empty when Path is no text in that character set.
std::string OfficePathText(const std::string& Path) {
  std::string Codeset = "ANSI_X3.4-1968";
  if (const locale_t Locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    Codeset = ::nl_langinfo_l(CODESET, Locale);
    ::freelocale(Locale);
  }
  if (Codeset == "ANSI_X3.4-1968") Codeset = "ISO-8859-1";
  const iconv_t Converter = ::iconv_open("UTF-8", Codeset.c_str());
  if (Converter == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string In = Path;
  std::string Text(Path.size() * 4, '\0');  // UTF-8 takes at most 4 bytes for a byte of any character set
  char* From = In.data();
  char* To = Text.data();
  size_t FromLeft = In.size(), ToLeft = Text.size();
  const bool Whole = ::iconv(Converter, &From, &FromLeft, &To, &ToLeft) != static_cast<size_t>(-1) &&
                     ::iconv(Converter, nullptr, nullptr, &To, &ToLeft) != static_cast<size_t>(-1);
  ::iconv_close(Converter);
  if (!Whole || FromLeft != 0) return std::string();
  Text.resize(Text.size() - ToLeft);
  return Text;
}

// Text (UTF-8) as the path of a file URL: each byte of a character but those of Plain in "%" and two
// upper-case hexadecimal digits.
std::string FileUrl(const std::string& Text, const char* Plain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string Url = "file://";
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if ((Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9') ||
        (Byte != 0 && std::strchr(Plain, C) != nullptr)) {
      Url += C;
    } else {
      Url += '%';
      Url += kHex[Byte >> 4];
      Url += kHex[Byte & 15];
    }
  }
  return Url;
}

// The URL the office is given for its profile: only the unreserved characters of URLs and the slash stay
// as they are (a "$" would start a variable of the office's settings). Empty when the office cannot read
// the path.
std::string ProfileUrl(const std::string& Profile) {
  const std::string Text = OfficePathText(Profile);
  return Text.empty() ? std::string() : FileUrl(Text, "-._~/");
}

// The URL the office itself makes of the profile's path, whose digest names its socket: it leaves more
// characters as they are.
std::string OfficeOwnUrl(const std::string& Profile) {
  const std::string Text = OfficePathText(Profile);
  return Text.empty() ? std::string() : FileUrl(Text, "-._~/!$&'()*+,=:@");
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
  if (g_profile.empty() && (g_profile = MakeFolder("qvlo-")).empty()) return false;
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

std::string OfficeSocketName(const std::string& Profile) {
  const std::string OwnUrl = OfficeOwnUrl(Profile);
  if (OwnUrl.empty()) return std::string();
  const std::u16string Url = Utf8ToUtf16(OwnUrl);
  std::string Bytes;
  for (const char16_t Unit : Url) {
    Bytes += static_cast<char>(Unit & 0xFF);
    Bytes += static_cast<char>(Unit >> 8);
  }
  std::string Name = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
  Name += "/OSL_PIPE_" + std::to_string(::getuid()) + "_SingleOfficeIPC_";
  static constexpr char kHex[] = "0123456789abcdef";
  for (const uint8_t Byte : Md5(Bytes)) {
    if (Byte >= 16) Name += kHex[Byte >> 4];
    Name += kHex[Byte & 15];
  }
  return Name;
}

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
    const std::string Profile = ProfileUrl(g_profile);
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
