#include "server/ConvTemp.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/EndingSignals.h"
#include "core/FileLayer.h"
#include "core/RunFolderLock.h"
#include "core/VFileSys.h"
#include "plugins/frame/ConvCmmn.h"

namespace {

std::string g_override;

// The own folder and the root it is in, empty while there is none. The clean-up of the ending may use
// them while the process exits: never destroyed.
struct TOwnFolder {
  std::mutex Guard;
  std::string Root;
  std::string Path;  // with a trailing "/"
};

TOwnFolder& Own() {
  static TOwnFolder* const Folder = new TOwnFolder;
  return *Folder;
}

// The client's folder that holds this server's target (WatchClientFolder); never destroyed, as the
// ending's clean-up uses it.
struct TClientFolder {
  std::mutex Guard;
  std::string Path;
};

TClientFolder& WatchedClientFolder() {
  static TClientFolder* const Folder = new TClientFolder;
  return *Folder;
}

// The ending's clean-up: the client's folder. The conversion it was made for is given up; the client
// reads nothing from it after a server that a signal ended.
void RemoveClientFolder() {
  TClientFolder& Watched = WatchedClientFolder();
  const std::lock_guard<std::mutex> Lock(Watched.Guard);
  if (!Watched.Path.empty()) RemoveRunFolder(Watched.Path);
}

}  // namespace

bool SetTempFolderOverride(const std::string& Folder) {
  if (!DirExists(Folder)) return false;
  g_override = Folder;
  return true;
}

void ClearTempFolderOverride() { g_override.clear(); }

bool GetTempRoot(std::string& Folder) {
  if (!g_override.empty() && DirExists(g_override)) {
    Folder = IncludeTrailingSlash(g_override);
    return true;
  }
  Folder = GetTempDir();
  if (Folder.empty()) {
    SetLastErrorText("GetTempPath error: " + std::string(std::strerror(ENOENT)));
    return false;
  }
  Folder = IncludeTrailingSlash(Folder);
  return true;
}

bool GetPluginTempFolder(std::string& Folder) {
  std::string Root;
  if (!GetTempRoot(Root)) return false;
  TOwnFolder& State = Own();
  std::lock_guard<std::mutex> Lock(State.Guard);
  if (State.Root == Root && HoldsFolderLock(State.Path)) {
    Folder = State.Path;
    return true;
  }
  // A folder of an earlier root (the override changed) or one removed from outside is given up.
  if (!State.Path.empty()) RemoveRunFolder(ExcludeTrailingSlash(State.Path));
  State.Root.clear();
  State.Path.clear();
  // The ending's clean-up takes the lock before it removes the folder: a folder made here either is
  // removed by it or, once the process is ending, not made at all.
  if (EndingRequested()) {
    SetLastErrorText("GetTempPath error: the conversion server is ending");
    return false;
  }
  RemoveEndedServerFolders(Root);
  std::string Made;
  if (!MakeRunFolder(Root, kServerFolderPrefix, Made)) {
    SetLastErrorText("GetTempPath error: " + std::string(std::strerror(errno)));
    return false;
  }
  AddEndingCleanup(RemovePluginTempFolder);
  State.Root = Root;
  State.Path = Made + "/";
  Folder = State.Path;
  return true;
}

void RemovePluginTempFolder() {
  TOwnFolder& State = Own();
  std::lock_guard<std::mutex> Lock(State.Guard);
  if (!State.Path.empty()) RemoveRunFolder(ExcludeTrailingSlash(State.Path));
  State.Root.clear();
  State.Path.clear();
}

bool MakeTempFileNameIn(const std::string& Folder, const std::string& Prefix, std::string& FileName) {
  std::string Name = IncludeTrailingSlash(Folder) + Prefix + "XXXXXX";
  const int Fd = FileLayer().MakeTemp(Name);  // mode 0600
  if (Fd < 0) {
    SetLastErrorText("GetTempFileName error: " + std::string(std::strerror(errno)));
    return false;
  }
  FileLayer().Close(Fd);
  FileName = Name;
  return true;
}

bool MakePluginTempFile(std::string& FileName) {
  std::string Folder;
  return GetPluginTempFolder(Folder) && MakeTempFileNameIn(Folder, "QV", FileName);
}

void InitPluginTempFolder() {
  const std::string Folder = InstallTempFolder(ModuleFileName(nullptr));
  if (!Folder.empty()) SetTempFolderOverride(Folder);
}

void WatchClientFolder(const std::string& Target) {
  const std::string Folder = ExcludeTrailingSlash(RunFolderOf(Target));
  const std::string Name = Folder.substr(Folder.rfind('/') + 1);
  // The client may have died already, while this process started: its folder is then no one's.
  const pid_t Client = ServerFolderOwner(Name);
  if (Name.compare(0, std::strlen(kClientFolderPrefix), kClientFolderPrefix) != 0 || Client <= 0 ||
      (Client != ::getppid() && !ProcessHasEnded(Client)) || !IsOwnRunFolder(Folder))
    return;
  TClientFolder& Watched = WatchedClientFolder();
  {
    const std::lock_guard<std::mutex> Lock(Watched.Guard);
    Watched.Path = Folder;
  }
  AddEndingCleanup(RemoveClientFolder);
}

TTempFile::~TTempFile() {
  if (!Name_.empty()) ForceDeleteFile(Name_);
}

bool TTempFile::Make() {
  if (!Name_.empty()) return true;
  return MakePluginTempFile(Name_);
}
