// The temporary folders of the conversion server's runs, by name: a server's own folder
// ("qvcnvsrv-<process id>-" and a unique tail) and a client's folder for one conversion ("qvcnvcli-<process
// id>-" and a unique tail), both private to their user (mode 0700) and below the server's temporary root.
// A process killed outright leaves its folder; the process id in the name tells a later process that the
// owner is gone, so that the folder can go without touching one of a run that goes on.
//
// Kept apart from the server's other temporary-folder code (ConvTemp.h), which only the server and its
// client converters use, so that the program and the scan driver can clear what ended runs left at the
// start of every search. Every routine may be called on any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The name prefixes of a server's own folder and of a client's folder; the process id in decimal, "-" and
// the six characters that mkdtemp puts in place of its "XXXXXX" follow.
inline constexpr const char* kServerFolderPrefix = "qvcnvsrv-";
inline constexpr const char* kClientFolderPrefix = "qvcnvcli-";
inline constexpr size_t kFolderUniqueTail = 6;
// The server program's file name; it lies in the program folder, beside the converters that start it.
inline constexpr const char* kServerProgramName = "qvcnvsrv";

// The folder of the file Path, with a trailing "/"; empty for a bare name.
std::string RunFolderOf(const std::string& Path);
// Removes Folder and everything below it (links are removed, not followed), trying again a few times while
// a killed server's interpreter copy may still write into it.
void RemoveRunFolder(const std::string& Folder);
// True for a folder of this user that is no symbolic link.
bool IsOwnRunFolder(const std::string& Path);
// The "Temp" folder beside ProgramFile, else beside the path that the machine key
// "Software\Quorvane\Scopewise\1.0" holds as its default value, when it exists; else empty.
std::string InstallTempFolder(const std::string& ProgramFile);
// The temporary root that the server program ProgramFile uses when it runs with this process's
// environment (as InitPluginTempFolder chooses it); with a trailing "/". For the server's clients.
std::string ServerTempRoot(const std::string& ProgramFile);
// The process id that a server's own folder, or a client's folder (MakeClientFolder), named Name belongs
// to; -1 for any other name.
pid_t ServerFolderOwner(const std::string& Name);
// Makes a private folder (mode 0700) below Root for a client's conversion: "qvcnvcli-<process id>-" and a
// unique tail, so that RemoveEndedServerFolders removes it when the client was killed outright. Folder
// receives its path without a trailing "/"; false (errno set) on failure.
bool MakeClientFolder(const std::string& Root, std::string& Folder);
// Removes the server and client folders below Root (of this user) whose process no longer runs (none is
// left, or only a zombie that waits to be reaped).
void RemoveEndedServerFolders(const std::string& Root);
// Removes the server folders below Root of the process Pid: for a client that ended its server and has
// not reaped it yet (so that the id cannot have passed to another process).
void RemoveServerFolders(const std::string& Root, pid_t Pid);
// RemoveEndedServerFolders in the temporary root of the server program ProgramFile (ServerTempRoot) and
// in the system's temporary folder, where the client converters make their folders.
void RemoveEndedRunFolders(const std::string& ProgramFile);
