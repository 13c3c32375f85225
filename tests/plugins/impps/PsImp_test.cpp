// The PostScript converter through the converter host: it runs the conversion server beside it, hands on
// the text of the pages kept and the server's warning of the pages left out, and fails with the server's
// error text.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "search/QVConvIntf.h"
#include "tests/plugins/TestLibraries.h"

namespace {

// Three pages: prose, two lines of prose in a Type 3 font whose glyphs are named g33, g34, ... and
// numbered from 33 in order of first use, as some PDF writers make them (the interpreter writes the codes,
// which are no text), and a URL.
constexpr const char* kThreePages = R"(%!PS
/NumberedGlyphs 10 dict begin
  /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 500 700] def
  /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
  33 1 120 { Encoding exch dup 3 string cvs (g) exch 2 copy length exch length add string dup 0 4 index
    putinterval dup 3 index length 4 -1 roll putinterval exch pop cvn put } for
  /BuildGlyph { pop pop 500 0 0 0 500 700 setcachedevice 0 0 moveto 500 0 lineto 250 700 lineto
    closepath fill } def
  /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind def
currentdict end definefont pop
/Helvetica findfont 12 scalefont setfont
40 740 moveto (Quarterly figures of the northern depots) show showpage
/NumberedGlyphs findfont 12 scalefont setfont
40 740 moveto
<21222324252026272524202829202a2b24202927262a2b202c2b282324202a2b242025272d2a2b202b24232e20252a24222e2f202a2b26272d302b202a2b24202c28292a2426>
show 40 724 moveto
<3127292a2b253220332b28252026243427262a20352736242625202a2b242025243527292e20372d22262a24262022292e202a2b2420272d2a2327273820392726202a2b24202624252a>
show
showpage
/Courier findfont 10 scalefont setfont
40 740 moveto (https://www.example.org/depots/north?year=2024&q=figures#summary) show showpage
)";

class PostScriptConverter : public ::testing::Test {
 protected:
  void SetUp() override {
    void* Gs = ::dlopen("libgs.so.10", RTLD_NOW | RTLD_LOCAL);
    if (Gs == nullptr) GTEST_SKIP() << "Ghostscript's library is not installed";
    ::dlclose(Gs);
    ASSERT_EQ(Converter_.Load(SCRYLINE_IMPPS), kConverterLoaded) << Converter_.LoadErrorText;
  }
  // Converts PostScript text; Error receives the error text.
  std::string Convert(const std::string& Ps, bool Unicode, std::string& Error) {
    const std::string File = Folder_.Write("doc.ps", Ps);
    int32_t Size = 0;
    TResultBlock Block = Converter_.ConvertFile(File, Unicode, nullptr, Error, Size);
    return Block ? std::string(static_cast<const char*>(Block.get()), static_cast<size_t>(Size)) : "(failed)";
  }
  TTestFolder Folder_;
  TQVConverter Converter_;
};

TEST_F(PostScriptConverter, KeepsTheReadablePagesAndWarnsOfTheOthers) {
  const std::string Warning =
      "Page 2 left out: its converted text is unreadable (the document's fonts do not say which characters "
      "they show)";
  std::string Error;
  const std::string Text = Convert(kThreePages, false, Error);
  EXPECT_EQ(Error, "");
  EXPECT_NE(Text.find("Quarterly figures of the northern depots\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("https://www.example.org/depots/north?year=2024&q=figures#summary"), std::string::npos)
      << Text;
  EXPECT_EQ(Text.find("*+$"), std::string::npos) << Text;
  EXPECT_EQ(Converter_.Warning, Warning);

  // UTF-16 on request: the same text, widened.
  const std::string Wide = Convert(kThreePages, true, Error);
  std::string Narrow;
  for (size_t I = 0; I + 1 < Wide.size(); I += 2) Narrow += Wide[I + 1] == '\0' ? Wide[I] : '?';
  EXPECT_EQ(Narrow, Text);
  EXPECT_EQ(Converter_.Warning, Warning);

  // A document without unreadable pages has no warning.
  Convert("%!PS\n/Helvetica findfont 12 scalefont setfont 40 740 moveto (plain) show showpage\n", false,
          Error);
  EXPECT_EQ(Converter_.Warning, "");
}

TEST_F(PostScriptConverter, TheServersErrorIsTheFailure) {
  std::string Error;
  EXPECT_EQ(Convert("%!PS\n72 700 moveto no_such_operator showpage\n", false, Error), "(failed)");
  EXPECT_EQ(Error, "Error: /undefined in no_such_operator");
  EXPECT_EQ(Converter_.Warning, "");
}

// TMPDIR pointed at a folder of the test's own while it lives.
class TTempDirScope {
 public:
  explicit TTempDirScope(const std::string& Folder) {
    const char* Old = std::getenv("TMPDIR");
    Had_ = Old != nullptr;
    if (Had_) Old_ = Old;
    ::setenv("TMPDIR", Folder.c_str(), 1);
  }
  ~TTempDirScope() {
    if (Had_)
      ::setenv("TMPDIR", Old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TTempDirScope(const TTempDirScope&) = delete;
  TTempDirScope& operator=(const TTempDirScope&) = delete;

 private:
  bool Had_ = false;
  std::string Old_;
};

// Whether a conversion server has written a first page (a "-1" file with text) into its folder below Temp.
bool FirstPageWritten(const std::string& Temp) {
  std::error_code Ec;
  for (auto It = std::filesystem::recursive_directory_iterator(Temp, Ec);
       !Ec && It != std::filesystem::recursive_directory_iterator(); It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    if (Name.size() > 2 && Name.compare(Name.size() - 2, 2, "-1") == 0 &&
        std::filesystem::file_size(It->path(), Ec) > 0)
      return true;
  }
  return false;
}

// Stop in the middle of a conversion: the server is asked to end, and nothing of the conversion stays in
// the temporary folder. The folder that a server killed outright left before goes at the program's first
// conversion there.
TEST_F(PostScriptConverter, AStoppedConversionLeavesNothingBehind) {
  const std::string Temp = Folder_.Path + "/tmp";
  std::filesystem::create_directory(Temp);
  TTempDirScope Scope(Temp);
  // The folder of a server that has ended: the id of a process that ran and was reaped.
  const pid_t Ended = ::fork();
  if (Ended == 0) ::_exit(0);
  ::waitpid(Ended, nullptr, 0);
  const std::string Killed = Temp + "/qvcnvsrv-" + std::to_string(Ended) + "-a1B2c3";
  std::filesystem::create_directory(Killed);
  std::ofstream(Killed + "/QVa1B2c3") << "someone's text";

  const std::string File =
      Folder_.Write("endless.ps",
                    "%!PS\n/Helvetica findfont 12 scalefont setfont\n"
                    "72 700 moveto (The first page of a document that never ends) show showpage\n"
                    "72 700 moveto (The second page) show { } loop\n");
  bool Stopped = false;
  const TConvertProgressEvent Stop = [&Temp, &Stopped](TQVConverter*, int32_t, int32_t) {
    Stopped = Stopped || FirstPageWritten(Temp);
    return !Stopped;
  };
  std::string Error;
  int32_t Size = 0;
  TResultBlock Block = Converter_.ConvertFile(File, false, Stop, Error, Size);
  EXPECT_FALSE(Block);
  EXPECT_TRUE(Stopped);
  EXPECT_EQ(Error, "User canceled");
  EXPECT_TRUE(std::filesystem::is_empty(Temp));
}

// A stopped conversion's run folder goes before the converter waits for its server to end: a host ended
// outright while it waits leaves none of the server's text behind. A stand-in server beside a copy of the
// library writes its text, answers the request to end only after a while (as a server in the middle of a
// page does) and notes whether its target's folder was still there when the request came.
TEST(PostScriptConverterStop, TheRunFolderGoesBeforeTheWaitForTheServer) {
  TTestFolder Folder;
  const std::string Lib = Folder.Path + "/lib", Temp = Folder.Path + "/tmp";
  std::filesystem::create_directory(Lib);
  std::filesystem::create_directory(Temp);
  std::filesystem::copy_file(SCRYLINE_IMPPS, Lib + "/impps.so");
  // Its arguments: -srv:ps SOURCE TARGET -err:ERRORS; its notes go beside the library's folder.
  const std::string Server = Folder.Write(
      "lib/qvcnvsrv",
      "#!/bin/sh\n"
      "notes=$(dirname \"$0\")/..; dir=$(dirname \"$3\")\n"
      "trap 'if [ -d \"$dir\" ]; then echo kept; else echo removed; fi > \"$notes/log\"; exit 1' TERM\n"
      "echo \"a person's text\" > \"$3\"\n"
      ": > \"$notes/ready\"\n"
      "while :; do sleep 0.05; done\n");
  std::filesystem::permissions(Server, std::filesystem::perms::owner_all);
  TQVConverter Converter;
  ASSERT_EQ(Converter.Load(Lib + "/impps.so"), kConverterLoaded) << Converter.LoadErrorText;
  TTempDirScope Scope(Temp);
  const std::string Ready = Folder.Path + "/ready";
  const TConvertProgressEvent Stop = [&Ready](TQVConverter*, int32_t, int32_t) {
    return !TestFileExists(Ready);
  };
  std::string Error;
  int32_t Size = 0;
  const TResultBlock Block =
      Converter.ConvertFile(Folder.Write("doc.ps", "%!PS\n"), false, Stop, Error, Size);
  EXPECT_FALSE(Block);
  EXPECT_EQ(Error, "User canceled");
  std::ifstream In(Folder.Path + "/log");
  std::string Seen;
  std::getline(In, Seen);
  EXPECT_EQ(Seen, "removed");
  EXPECT_TRUE(std::filesystem::is_empty(Temp));
}

// A server ended by an ending signal that the converter did not send: when the host is being ended too
// (the signal went to the whole process group, and the server ended on it first), the document is not
// reported as failed, as a stopped one is not; a server ended alone is the conversion's failure. The
// stand-in server beside a copy of the library ends itself with the signal once the host may see it.
TEST(PostScriptConverterStop, AServerEndedWithItsHostIsNoFailure) {
  struct TCase {
    bool HostEnding;
    const char* Error;
  };
  for (const TCase& C : {TCase{true, "User canceled"}, TCase{false, "The conversion server was ended"}}) {
    TTestFolder Folder;
    const std::string Lib = Folder.Path + "/lib", Temp = Folder.Path + "/tmp";
    std::filesystem::create_directory(Lib);
    std::filesystem::create_directory(Temp);
    std::filesystem::copy_file(SCRYLINE_IMPPS, Lib + "/impps.so");
    const std::string Server = Folder.Write("lib/qvcnvsrv",
                                            "#!/bin/sh\n"
                                            ": > \"$(dirname \"$0\")/../ending\"\n"
                                            "kill -TERM $$\n"
                                            "sleep 30\n");
    std::filesystem::permissions(Server, std::filesystem::perms::owner_all);
    TQVConverter Converter;
    ASSERT_EQ(Converter.Load(Lib + "/impps.so"), kConverterLoaded) << Converter.LoadErrorText;
    TTempDirScope Scope(Temp);
    const std::string Ending = Folder.Path + "/ending";
    const TConvertProgressEvent Host = [&Ending, &C](TQVConverter*, int32_t, int32_t) {
      return !(C.HostEnding && TestFileExists(Ending));
    };
    std::string Error;
    int32_t Size = 0;
    const TResultBlock Block =
        Converter.ConvertFile(Folder.Write("doc.ps", "%!PS\n"), false, Host, Error, Size);
    EXPECT_FALSE(Block) << C.HostEnding;
    EXPECT_EQ(Error, C.Error) << C.HostEnding;
    EXPECT_TRUE(std::filesystem::is_empty(Temp)) << C.HostEnding;
  }
}

// The signal sent to the process group is pending in the host when its server has already ended on it, and
// the host's signal thread takes it only after a while: until then the host's progress still answers go
// on. The converter gives the conversion up only once the host's progress answers stop, so that the host
// knows it is stopping when the conversion comes back without a text (a host that does not know reports
// "User canceled" as a failed document). The host runs in a forked copy of one thread, where the signal it
// blocks stays pending for it; its progress plays the signal thread, which takes the signal at its first
// call and marks the ending only at the next.
TEST(PostScriptConverterStop, AHostWhoseSignalIsStillPendingIsWaitedFor) {
  TTestFolder Folder;
  const std::string Lib = Folder.Path + "/lib", Temp = Folder.Path + "/tmp";
  std::filesystem::create_directory(Lib);
  std::filesystem::create_directory(Temp);
  std::filesystem::copy_file(SCRYLINE_IMPPS, Lib + "/impps.so");
  const std::string Server =
      Folder.Write("lib/qvcnvsrv", "#!/bin/sh\nkill -TERM $PPID\nkill -TERM $$\nsleep 30\n");
  std::filesystem::permissions(Server, std::filesystem::perms::owner_all);
  const std::string Document = Folder.Write("doc.ps", "%!PS\n");
  const pid_t Host = ::fork();
  ASSERT_GE(Host, 0);
  if (Host == 0) {
    sigset_t Term;
    sigemptyset(&Term);
    sigaddset(&Term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &Term, nullptr);
    ::setenv("TMPDIR", Temp.c_str(), 1);
    TQVConverter Converter;
    if (Converter.Load(Lib + "/impps.so") != kConverterLoaded) ::_exit(2);
    bool Taken = false, Ending = false, StopAnswered = false;
    const TConvertProgressEvent Progress = [&](TQVConverter*, int32_t, int32_t) {
      if (Taken) Ending = true;
      const timespec Now{0, 0};
      if (!Taken && ::sigtimedwait(&Term, nullptr, &Now) == SIGTERM) Taken = true;
      StopAnswered = StopAnswered || Ending;
      return !Ending;
    };
    std::string Error;
    int32_t Size = 0;
    const TResultBlock Block = Converter.ConvertFile(Document, false, Progress, Error, Size);
    // 0: given up as stopped once the host knew; 3: given up before; 4: reported otherwise.
    ::_exit(Block || Error != "User canceled" ? 4 : StopAnswered ? 0 : 3);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Host, &Status, 0), Host);
  ASSERT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 0)
      << "3: the conversion was given up before the host's progress answered stop; 4: not as stopped";
  EXPECT_TRUE(std::filesystem::is_empty(Temp));
}

}  // namespace
