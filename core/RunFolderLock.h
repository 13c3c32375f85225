// The life lock of a run's temporary folder: how a process tells, from the folder alone, whether the run
// that made it still goes on, also when that run is in another PID namespace that shares the temporary
// folder (a container or sandbox with the host's /tmp), where the process id in a folder's name names
// another process or none.
//
// The maker opens the folder itself (O_RDONLY | O_DIRECTORY | O_CLOEXEC) and takes an exclusive flock on
// it, which it keeps while the folder is there. The kernel drops the lock when the last descriptor of that
// open file goes: when the maker ends, however it ends (a zombie holds none), or when the last child it
// forked without exec ends (such a child works for the run, and the folder is kept while it lives); a
// program started with exec does not get the descriptor. A sweep opens the folder and tries the exclusive
// lock without waiting: while the run holds it the folder stays; when the sweep gets it the run has ended,
// and the sweep removes the folder while it holds the lock, so that two sweeps never remove one folder
// together and no maker takes a folder that a sweep is removing.
//
// A folder that carries such a lock has a name that ends in kLockedFolderSuffix. The maker makes it under
// that name and locks it at once; a sweep that comes in between finds the lock free and removes the empty
// folder, which the maker notices (once it holds the lock, its path must still name the folder it locked)
// and makes another. A folder killed in between is empty and unlocked, and the next sweep takes it. A
// folder whose name lacks the suffix was made by an older version that held no lock: its owner is gone only
// when the process id in its name no longer runs (ProcessHasEnded), as those versions judged it, so that a
// run of such a version that goes on keeps its folder. On a file system without flock (the lock cannot be
// taken at all) the process id decides as well.
//
// Paths name a folder with or without a "/" at the end.
//
// Threads: every routine may be called on any thread. The held locks are a process-wide list that is never
// destroyed, so that the clean-up of an ending process may use it while the process exits; a child made by
// fork inherits the descriptors (and so holds the locks with its parent) but owns none of the folders.
#pragma once

#include <string>
#include <vector>

// The end of the name of a folder that carries a life lock.
inline constexpr const char* kLockedFolderSuffix = ".lk";

// True when the folder name Name (no path) ends in kLockedFolderSuffix after at least one character.
bool IsLockedFolderName(const std::string& Name);
// Name without kLockedFolderSuffix at its end; Name itself when it does not end so.
std::string WithoutLockedSuffix(const std::string& Name);

// Makes the folder at Folder (mode 0700; its name should end in kLockedFolderSuffix) and takes its life lock.
// False with errno on failure: EEXIST when the name is taken, EAGAIN when a sweep removed the new folder
// before it was locked (the caller tries another name), or the error of mkdir or open.
bool MakeLockedFolder(const std::string& Folder);
// MakeLockedFolder on Template with its last "XXXXXX" replaced by six random letters and digits, tried
// again with others while the name is taken or the folder lost. Template receives the folder's path.
// False with errno (EINVAL: Template holds no "XXXXXX").
bool MakeLockedTempFolder(std::string& Template);

// True while Folder names the folder whose life lock this process took, or its parent before it forked
// this process, and it is neither done with nor removed or replaced.
bool HoldsFolderLock(const std::string& Folder);
// The maker is done with the folder at Folder (it removed it, or tried to). Its lock goes once the folder is
// gone. A folder that is still there (it holds a file that was handed out and is still in use) keeps its
// lock, so that no sweep takes it while this process runs; it is removed, and its lock dropped, once it is
// found empty at a later call. Nothing for a folder whose lock this process does not hold.
void ReleaseFolderLock(const std::string& Folder);
// The folders whose life lock this process took (not its parent's, for a child made by fork) and holds,
// done with or not: what an ending's clean-up removes.
std::vector<std::string> HeldLockedFolders();

// A sweep of one folder: removes Folder (links inside it are removed, not followed) when it is a folder of
// this user and no symbolic link, and the run that made it has ended: its life lock can be taken and, for a
// name without kLockedFolderSuffix (or where flock is not supported), the process OwnerPid has ended (and
// is not this one). The lock is held while the folder is removed. True when it was removed. A lock that is
// held is waited for up to WaitMs: for a caller that knows the run's process has ended, whose children made
// by fork end with it a moment later.
bool RemoveFolderOfEndedRun(const std::string& Folder, int OwnerPid, int WaitMs = 0);
// Removes the folder Path and everything below it (links are removed, not followed), trying again a few
// times while a program that ends at that moment may still write into it; whether it is gone.
bool RemoveFolderTree(const std::string& Path);
