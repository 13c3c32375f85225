#include "core/RunFolderLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>

#include "core/EndingSignals.h"

namespace {

// Names tried by MakeLockedTempFolder before it gives up, as mkdtemp does with its own.
constexpr int kMaxNameTries = 100;
// Removals of a folder that a program ending at that moment may still write into (a killed server's
// interpreter copy ends with the server, but not in the same instant).
constexpr int kRemoveAttempts = 3;
// The characters of a random name part: letters and digits, as mkdtemp uses.
constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kNameCharCount = sizeof kNameChars - 1;
constexpr size_t kRandomPartLength = 6;
// How often a sweep that may wait looks again at a lock that is held.
constexpr int kHeldLockPollMs = 5;

// A folder whose lock this process took.
struct THeldFolder {
  std::string Path;
  int Fd = -1;
  dev_t Dev = 0;
  ino_t Ino = 0;
  pid_t Maker = 0;    // the process that took it (a child made by fork inherits the list)
  bool Done = false;  // the maker is done with it; it stays while it holds a file in use
};

struct THeld {
  std::mutex Guard;
  std::vector<THeldFolder> Folders;
};

// Never destroyed: the ending's clean-up may use it while the process exits. It lives in static storage,
// and the list gives its memory back whenever it is empty, so that a library that holds this code (a
// converter plug-in) leaves nothing behind when it is unloaded.
THeld& Held() {
  alignas(THeld) static unsigned char Storage[sizeof(THeld)];
  static THeld* const List = [] {
    auto* Made = new (Storage) THeld;
    // A fork while another thread holds the guard would leave it locked in the child.
    ::pthread_atfork([] { Held().Guard.lock(); }, [] { Held().Guard.unlock(); },
                     [] { Held().Guard.unlock(); });
    return Made;
  }();
  return *List;
}

// Whether Path names the folder that St describes, as lstat sees it now (no link, same folder).
bool NamesFolder(const std::string& Path, const struct stat& St) {
  struct stat Now {};
  return ::lstat(Path.c_str(), &Now) == 0 && S_ISDIR(Now.st_mode) && Now.st_dev == St.st_dev &&
         Now.st_ino == St.st_ino;
}

bool StillThere(const THeldFolder& Folder) {
  struct stat St {};
  St.st_dev = Folder.Dev;
  St.st_ino = Folder.Ino;
  return NamesFolder(Folder.Path, St);
}

// Guard held. Drops the locks of the folders their maker is done with that are gone, and removes those
// that are found empty (rmdir fails on any other).
void DropDone(std::vector<THeldFolder>& Folders) {
  for (size_t I = Folders.size(); I-- > 0;) {
    THeldFolder& Folder = Folders[I];
    if (!Folder.Done) continue;
    if (StillThere(Folder) && ::rmdir(Folder.Path.c_str()) != 0) continue;
    ::close(Folder.Fd);
    Folders.erase(Folders.begin() + static_cast<ptrdiff_t>(I));
  }
  if (Folders.empty()) std::vector<THeldFolder>().swap(Folders);
}

// Path without the "/" at its end, as the held list keeps it.
std::string Unslashed(const std::string& Path) {
  std::string Out = Path;
  while (Out.size() > 1 && Out.back() == '/') Out.pop_back();
  return Out;
}

// Six random name characters.
std::string RandomPart() {
  unsigned char Bytes[kRandomPartLength] = {};
  if (::getrandom(Bytes, sizeof Bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof Bytes)) {
    // No random source yet (early boot): a count, the process and the clock, as a unique-name seed.
    static std::atomic<uint64_t> Count{0};
    uint64_t Seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<uint64_t>(::getpid()) << 32) ^ (Count++ * 0x9E3779B97F4A7C15ULL);
    for (unsigned char& Byte : Bytes) {
      Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
      Byte = static_cast<unsigned char>(Seed >> 56);
    }
  }
  std::string Part(kRandomPartLength, 'a');
  for (size_t I = 0; I < kRandomPartLength; ++I) Part[I] = kNameChars[Bytes[I] % kNameCharCount];
  return Part;
}

// An open descriptor of the folder Path when it is a folder of this user and no link, with its identity in
// St; -1 otherwise.
int OpenOwnFolder(const std::string& Path, struct stat& St) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return -1;
  if (::fstat(Fd, &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != ::geteuid()) {
    ::close(Fd);
    errno = ENOENT;  // no folder of this user there
    return -1;
  }
  return Fd;
}

}  // namespace

bool IsLockedFolderName(const std::string& Name) {
  const size_t SuffixLength = std::strlen(kLockedFolderSuffix);
  return Name.size() > SuffixLength &&
         Name.compare(Name.size() - SuffixLength, SuffixLength, kLockedFolderSuffix) == 0;
}

std::string WithoutLockedSuffix(const std::string& Name) {
  return IsLockedFolderName(Name) ? Name.substr(0, Name.size() - std::strlen(kLockedFolderSuffix)) : Name;
}

bool MakeLockedFolder(const std::string& Folder) {
  const std::string Path = Unslashed(Folder);
  if (::mkdir(Path.c_str(), 0700) != 0) return false;
  struct stat St {};
  const int Fd = OpenOwnFolder(Path, St);
  if (Fd < 0) {
    const int Error = errno;
    if (Error == ENOENT || Error == ELOOP || Error == ENOTDIR) {
      // A sweep removed it (and the name may already be another's): the caller tries another name.
      errno = EAGAIN;
      return false;
    }
    ::rmdir(Path.c_str());  // out of descriptors, for one: the folder made goes again
    errno = Error;
    return false;
  }
  // EWOULDBLOCK: a sweep holds it and is removing it. Any other failure: the file system has no flock;
  // the folder is kept without a lock, and sweeps judge it by the process id in its name.
  if (::flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(Fd);
    errno = EAGAIN;
    return false;
  }
  // Locked, but perhaps only after a sweep had removed it: the path must still name this folder.
  if (!NamesFolder(Path, St)) {
    ::close(Fd);
    errno = EAGAIN;
    return false;
  }
  THeld& List = Held();
  const std::lock_guard<std::mutex> Lock(List.Guard);
  DropDone(List.Folders);
  List.Folders.push_back({Path, Fd, St.st_dev, St.st_ino, ::getpid(), false});
  return true;
}

bool MakeLockedTempFolder(std::string& Template) {
  const size_t At = Template.rfind("XXXXXX");
  if (At == std::string::npos) {
    errno = EINVAL;
    return false;
  }
  for (int Try = 0; Try < kMaxNameTries; ++Try) {
    std::string Path = Template;
    Path.replace(At, kRandomPartLength, RandomPart());
    if (MakeLockedFolder(Path)) {
      Template = Path;
      return true;
    }
    if (errno != EEXIST && errno != EAGAIN) return false;
  }
  errno = EEXIST;
  return false;
}

bool HoldsFolderLock(const std::string& Folder) {
  const std::string Path = Unslashed(Folder);
  THeld& List = Held();
  const std::lock_guard<std::mutex> Lock(List.Guard);
  for (const THeldFolder& Entry : List.Folders)
    if (Entry.Path == Path && !Entry.Done && StillThere(Entry)) return true;
  return false;
}

void ReleaseFolderLock(const std::string& Folder) {
  const std::string Path = Unslashed(Folder);
  THeld& List = Held();
  const std::lock_guard<std::mutex> Lock(List.Guard);
  for (THeldFolder& Entry : List.Folders)
    if (Entry.Path == Path) Entry.Done = true;
  DropDone(List.Folders);
}

std::vector<std::string> HeldLockedFolders() {
  THeld& List = Held();
  const std::lock_guard<std::mutex> Lock(List.Guard);
  std::vector<std::string> Paths;
  for (const THeldFolder& Folder : List.Folders)
    if (Folder.Maker == ::getpid()) Paths.push_back(Folder.Path);
  return Paths;
}

bool RemoveFolderOfEndedRun(const std::string& Folder, int OwnerPid, int WaitMs) {
  const std::string Path = Unslashed(Folder);
  struct stat St {};
  const int Fd = OpenOwnFolder(Path, St);
  if (Fd < 0) return false;
  bool Ended = false;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  int Locked;
  while ((Locked = ::flock(Fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK &&
         std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(kHeldLockPollMs));
  if (Locked == 0) {
    // The run's lock is free (or there never was one). The folder must still be the one opened: a sweep
    // that removed it meanwhile let go of it, and the name may be another's by now.
    const std::string Name = Path.substr(Path.rfind('/') + 1);
    Ended = NamesFolder(Path, St) && (IsLockedFolderName(Name) ||
                                      (OwnerPid > 0 && OwnerPid != ::getpid() && ProcessHasEnded(OwnerPid)));
  } else if (errno != EWOULDBLOCK) {
    // No flock on this file system: the process id is all there is to go by.
    Ended = OwnerPid > 0 && OwnerPid != ::getpid() && ProcessHasEnded(OwnerPid);
  }
  const bool Removed = Ended && RemoveFolderTree(Path);
  ::close(Fd);
  return Removed;
}

bool RemoveFolderTree(const std::string& Path) {
  std::error_code Ec;
  for (int Attempt = 0; Attempt < kRemoveAttempts; ++Attempt) {
    std::filesystem::remove_all(Path, Ec);
    if (!std::filesystem::exists(std::filesystem::symlink_status(Path, Ec))) return true;
  }
  return false;
}
