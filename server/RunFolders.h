// The temporary folders of the conversion server's runs, by name: a server's own folder
// ("qvcnvsrv-<process id>-", a unique tail and ".lk") and a client's folder for one conversion
// ("qvcnvcli-<process id>-", a unique tail and ".lk"), both private to their user (mode 0700) and below the
// server's temporary root. The process that makes one holds its life lock (core/RunFolderLock.h) as long
// as it runs: a process killed outright leaves its folder, and a later process removes it once the lock is
// free, but never while the run goes on, also when that run is in another PID namespace, where the process
// id in the name tells nothing. A folder named without ".lk" was left by an older version, which held no
// lock: it goes once the process its name gives has ended.
//
// Kept apart from the server's other temporary-folder code (ConvTemp.h), which only the server and its
// client converters use, so that the program and the scan driver can clear what ended runs left at the
// start of every search. Every routine may be called on any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The name prefixes of a server's own folder and of a client's folder; the process id in decimal, "-", six
// random letters and digits and kLockedFolderSuffix (none in a folder of an older version) follow.
inline constexpr const char* kServerFolderPrefix = "qvcnvsrv-";
inline constexpr const char* kClientFolderPrefix = "qvcnvcli-";
inline constexpr size_t kFolderUniqueTail = 6;
// The server program's file name; it lies in the program folder, beside the converters that start it.
inline constexpr const char* kServerProgramName = "qvcnvsrv";

// The folder of the file Path, with a trailing "/"; empty for a bare name.
std::string RunFolderOf(const std::string& Path);
// Removes Folder and everything below it (links are removed, not followed), trying again a few times while
// a killed server's interpreter copy may still write into it; this process then lets go of its life lock,
// when it made the folder.
void RemoveRunFolder(const std::string& Folder);
// True for a folder of this user that is no symbolic link.
bool IsOwnRunFolder(const std::string& Path);
// The "Temp" folder beside ProgramFile, else beside the path that the machine key
// "Software\Quorvane\Scopewise\1.0" holds as its default value, when it exists; else empty.
std::string InstallTempFolder(const std::string& ProgramFile);
// The temporary root that the server program ProgramFile uses when it runs with this process's
// environment (as InitPluginTempFolder chooses it); with a trailing "/". For the server's clients.
std::string ServerTempRoot(const std::string& ProgramFile);
// The process id that a server's own folder, or a client's folder (MakeClientFolder), named FolderName
// belongs to (with or without kLockedFolderSuffix); -1 for any other name.
pid_t ServerFolderOwner(const std::string& FolderName);
// Makes a private folder (mode 0700) below Root named Prefix (kServerFolderPrefix or kClientFolderPrefix),
// this process's id, "-", a unique tail and kLockedFolderSuffix, and takes its life lock, which this
// process holds until it removes the folder (RemoveRunFolder) or ends. Folder receives its path without a
// trailing "/"; false (errno set) on failure.
bool MakeRunFolder(const std::string& Root, const char* Prefix, std::string& Folder);
// MakeRunFolder for a client's conversion, so that RemoveEndedServerFolders removes the folder when the
// client was killed outright.
bool MakeClientFolder(const std::string& Root, std::string& Folder);
// Removes the server and client folders below Root (of this user, no links) whose run has ended: their
// life lock is free (a zombie holds none) or, for a folder of an older version, the process in its name
// no longer runs (none is left, or only a zombie that waits to be reaped).
void RemoveEndedServerFolders(const std::string& Root);
// Removes the server folders below Root that name the process Pid and whose run has ended, as
// RemoveEndedServerFolders judges it: for a client that ended its server and has not reaped it yet. The
// server's forked copies end with it, a moment later: the lock they hold is waited for, a little.
void RemoveServerFolders(const std::string& Root, pid_t Pid);
// RemoveEndedServerFolders in the temporary root of the server program ProgramFile (ServerTempRoot) and
// in the system's temporary folder, where the client converters make their folders.
void RemoveEndedRunFolders(const std::string& ProgramFile);
