#include "server/RunFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/RunFolderLock.h"
#include "core/VFileSys.h"
#include "platform/registry/RegStore.h"
#include "server/OfficeSocket.h"

namespace {

// The key whose default value names the installed program; its folder may hold a "Temp" folder.
constexpr const char* kInstallKey = "Software\\Quorvane\\Scopewise\\1.0";
// The longest installation path taken from that value, as the buffer that reads it allows.
constexpr size_t kMaxInstallPath = 261;
// A process id has at most 10 decimal digits (pid_t is 32 bits).
constexpr size_t kMaxPidDigits = 10;
// How long the lock of an ended server's folder may stay held by the copies it forked (the interpreter's
// copy), which a parent-death signal ends a moment after the server.
constexpr int kForkedCopyEndMs = 2000;

// Removes the server and client folders below Root whose process id in the name Select takes and whose
// run has ended (RemoveFolderOfEndedRun: this user's, no link, its life lock free).
template <class F>
void RemoveEndedFoldersBelow(const std::string& Root, F Select, int WaitMs = 0) {
  std::vector<std::pair<std::string, pid_t>> Found;
  std::error_code Ec;
  for (const auto& Entry : std::filesystem::directory_iterator(Root, Ec)) {
    const pid_t Owner = ServerFolderOwner(Entry.path().filename().string());
    if (Owner > 0 && Select(Owner)) Found.emplace_back(Entry.path().string(), Owner);
  }
  for (const auto& [Folder, Owner] : Found) {
    // The profiles' names are read before the folder goes; their offices' sockets lie outside it.
    const std::vector<std::string> Profiles = OfficeProfilesIn(Folder);
    if (RemoveFolderOfEndedRun(Folder, Owner, WaitMs)) RemoveStaleOfficeSockets(Profiles);
  }
}

}  // namespace

std::string RunFolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

void RemoveRunFolder(const std::string& Folder) {
  RemoveFolderTree(Folder);
  ReleaseFolderLock(Folder);
}

bool IsOwnRunFolder(const std::string& Path) {
  struct stat St {};
  return ::lstat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid == ::geteuid();
}

// The "Temp" folder of the installation that ProgramFile belongs to, when it exists; else empty.
std::string InstallTempFolder(const std::string& ProgramFile) {
  const std::string ProgramFolder = RunFolderOf(ProgramFile);
  if (!ProgramFolder.empty() && DirExists(ProgramFolder + "Temp")) return ProgramFolder + "Temp";
  TRegKey Key;
  TRegValue Value;
  if (RegStore().OpenKey(TRegRoot::LocalMachine, kInstallKey, false, Key) != TRegStatus::Ok ||
      RegStore().ReadValue(Key, "", Value) != TRegStatus::Ok || Value.Type != REG_SZ)
    return std::string();
  std::string Path = Value.Data.substr(0, std::min(Value.Data.size(), kMaxInstallPath));
  Path = Path.substr(0, Path.find('\0'));
  const std::string Folder = RunFolderOf(Path);
  return !Folder.empty() && DirExists(Folder + "Temp") ? Folder + "Temp" : std::string();
}

std::string ServerTempRoot(const std::string& ProgramFile) {
  const std::string Folder = InstallTempFolder(ProgramFile);
  return IncludeTrailingSlash(Folder.empty() ? GetTempDir() : Folder);
}

pid_t ServerFolderOwner(const std::string& FolderName) {
  const std::string Name = WithoutLockedSuffix(FolderName);
  const char* const Prefix = Name.compare(0, std::strlen(kClientFolderPrefix), kClientFolderPrefix) == 0
                                 ? kClientFolderPrefix
                                 : kServerFolderPrefix;
  const size_t PrefixLength = std::strlen(Prefix);
  if (Name.compare(0, PrefixLength, Prefix) != 0) return -1;
  const size_t Dash = Name.find('-', PrefixLength);
  if (Dash == std::string::npos || Dash == PrefixLength || Dash - PrefixLength > kMaxPidDigits ||
      Name.size() != Dash + 1 + kFolderUniqueTail)
    return -1;
  int64_t Pid = 0;
  for (size_t I = PrefixLength; I < Dash; ++I) {
    if (Name[I] < '0' || Name[I] > '9') return -1;
    Pid = Pid * 10 + (Name[I] - '0');
  }
  for (size_t I = Dash + 1; I < Name.size(); ++I) {
    const char C = Name[I];
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'))) return -1;
  }
  return Pid > 0 && Pid <= INT32_MAX ? static_cast<pid_t>(Pid) : -1;
}

bool MakeRunFolder(const std::string& Root, const char* Prefix, std::string& Folder) {
  std::string Pattern = IncludeTrailingSlash(Root) + Prefix + std::to_string(::getpid()) + "-" +
                        std::string(kFolderUniqueTail, 'X') + kLockedFolderSuffix;
  if (!MakeLockedTempFolder(Pattern)) return false;  // mode 0700
  Folder = Pattern;
  return true;
}

bool MakeClientFolder(const std::string& Root, std::string& Folder) {
  return MakeRunFolder(Root, kClientFolderPrefix, Folder);
}

void RemoveEndedServerFolders(const std::string& Root) {
  RemoveEndedFoldersBelow(Root, [](pid_t) { return true; });
}

void RemoveServerFolders(const std::string& Root, pid_t Pid) {
  RemoveEndedFoldersBelow(
      Root, [Pid](pid_t Owner) { return Owner == Pid; }, kForkedCopyEndMs);
}

void RemoveEndedRunFolders(const std::string& ProgramFile) {
  const std::string ServerRoot = ServerTempRoot(ProgramFile);
  const std::string ClientRoot = IncludeTrailingSlash(GetTempDir());
  RemoveEndedServerFolders(ServerRoot);
  if (ClientRoot != ServerRoot) RemoveEndedServerFolders(ClientRoot);
}
