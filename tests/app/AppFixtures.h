// Fixtures of the application tests: a per-user registry in a temporary folder, and helpers for files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "archive/Archiver.h"
#include "core/FileLayer.h"
#include "core/WinUtils.h"
#include "tests/core/FileFixtures.h"

// Points $XDG_CONFIG_HOME at a fresh folder and makes the program's registry store follow it; both are
// restored when the test ends.
class TRegistrySandbox {
 public:
  TRegistrySandbox() {
    if (const char* Old = std::getenv("XDG_CONFIG_HOME")) Saved_ = Old;
    setenv("XDG_CONFIG_HOME", Folder.Path.c_str(), 1);
    SetRegStore(nullptr);  // taken again from the environment
  }
  ~TRegistrySandbox() {
    if (Saved_)
      setenv("XDG_CONFIG_HOME", Saved_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    SetRegStore(nullptr);
  }
  TRegistrySandbox(const TRegistrySandbox&) = delete;
  TRegistrySandbox& operator=(const TRegistrySandbox&) = delete;

  // The folder of the program's key.
  std::string ProgramKeyFolder() const { return Folder.Path + "/Quorvane/QVSearch"; }

  TTempFolder Folder;

 private:
  std::optional<std::string> Saved_;
};

// The folder of the application's test fixtures.
inline std::string AppTestData(const std::string& Name) {
  return std::string(SCRYLINE_TEST_DATA) + "/" + Name;
}

// The command line of a program in ProgramDir that searches Tree for Text in its "*.txt" files.
inline TMainCommandLine TreeSearchCommandLine(const std::string& ProgramDir, const std::string& Tree,
                                              const std::string& Text) {
  TMainCommandLine L;
  L.ProgramPath = Utf8ToUtf16(ProgramDir + "/Scryline");
  L.Text = Utf8ToUtf16(Text);
  L.Path = Utf8ToUtf16(Tree);
  L.Mask = u"*.txt";
  return L;
}

// What searches killed outright leave in the temporary folder, for the tests of its removal: $TMPDIR points
// at a fresh folder (restored when the object goes) that holds, for a process that has ended and for one
// that runs (the test's parent), the conversion server's folder, a converter's run folder and an archive
// walk's extracted item, each with a file in it.
class TEndedRunFolders {
 public:
  TEndedRunFolders() {
    if (const char* Old = std::getenv("TMPDIR")) Saved_ = Old;
    setenv("TMPDIR", Temp_.Path.c_str(), 1);
    Ended_ = ::fork();
    if (Ended_ == 0) ::_exit(0);
    EXPECT_EQ(::waitpid(Ended_, nullptr, 0), Ended_);
    for (const pid_t Owner : {Ended_, ::getppid()})
      for (const std::string& Folder : FoldersOf(Owner)) {
        std::filesystem::create_directories(Folder);
        WriteFileBytes(std::filesystem::path(Folder) / "left.txt", "a person's text");
      }
  }
  ~TEndedRunFolders() {
    if (Saved_)
      setenv("TMPDIR", Saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  TEndedRunFolders(const TEndedRunFolders&) = delete;
  TEndedRunFolders& operator=(const TEndedRunFolders&) = delete;

  std::vector<std::string> EndedFolders() const { return FoldersOf(Ended_); }
  std::vector<std::string> LiveFolders() const { return FoldersOf(::getppid()); }

 private:
  // The folders of the process Pid: the server's, a converter's run and an archive walk's (its id in six
  // base-16 digits "a" to "p").
  std::vector<std::string> FoldersOf(pid_t Pid) const {
    std::string Tag(6, 'a');
    for (int I = 5, P = Pid; I >= 0; --I, P >>= 4)
      Tag[static_cast<size_t>(I)] = static_cast<char>('a' + (P & 15));
    return {Temp_.Path + "/qvcnvsrv-" + std::to_string(Pid) + "-a1B2c3",
            Temp_.Path + "/qvcnvcli-" + std::to_string(Pid) + "-d4E5f6",
            Temp_.Path + "/" + kTempArchiveRootName + "/" + Tag + "aa"};
  }

  TTempFolder Temp_;
  std::optional<std::string> Saved_;
  pid_t Ended_ = -1;
};
