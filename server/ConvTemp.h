// The conversion server's temporary folder and files.
//
// The temporary root is a folder "Temp" beside the program (or beside the installation that the machine
// settings name) when it exists, else the system's temporary folder. Everything the server writes for
// itself goes into one folder of its own below that root, made at first need and private to its user
// (mode 0700; its files 0600): "qvcnvsrv-<process id>-", a unique tail and ".lk" (RunFolders.h). The
// server removes it at its end, and so does the ending of a server asked to end by a signal (an ending
// clean-up). A server killed outright leaves it; its life lock, which the server holds while it runs, is
// then free, which tells the next server, or the client that ended it, that its owner is gone
// (RemoveEndedServerFolders, RemoveServerFolders).
//
// Every routine answers false on failure and leaves the reason in the error text (GetLastErrorText).
// The state is process-wide; the server's one thread uses it, and the ending's clean-up may remove the
// own folder from the signal thread.
#pragma once

#include <sys/types.h>

#include <string>

#include "server/RunFolders.h"  // the folders by name, for the server and its clients

// Remembers Folder as the temporary root when it is an existing directory; answers whether it did.
bool SetTempFolderOverride(const std::string& Folder);
// Forgets the override (program end, tests).
void ClearTempFolderOverride();
// The override when it is set and still exists, else the system's temporary folder; always with a
// trailing "/".
bool GetTempRoot(std::string& Folder);
// The server's own folder below the temporary root (see above), made when missing; always with a
// trailing "/". Making it first removes the folders that ended servers left in that root. Fails once the
// process is ending.
bool GetPluginTempFolder(std::string& Folder);
// Removes the own folder with everything in it (program end; tests; the ending's clean-up).
void RemovePluginTempFolder();
// Creates a new empty file (mode 0600) in Folder whose name starts with Prefix; FileName receives its path.
bool MakeTempFileNameIn(const std::string& Folder, const std::string& Prefix, std::string& FileName);
// MakeTempFileNameIn(GetPluginTempFolder, "QV").
bool MakePluginTempFile(std::string& FileName);
// At program start: the folder "Temp" beside the program, else "Temp" beside the path that the machine
// key "Software\Quorvane\Scopewise\1.0" holds as its default value, becomes the override when it exists.
void InitPluginTempFolder();

// For a server run: when Target lies in a client's folder (MakeClientFolder) made by the process that
// started this one (or by a process that has ended: the client died while this one started), that folder
// goes with this process if it is ended by a signal. The conversion is then
// given up, and the client may be ending too, by the same signal sent to its process group or killed
// outright (which ends its server so): a client ended without winding up (a second signal) would leave
// the text and error file there until the next conversion.
void WatchClientFolder(const std::string& Target);

// A temporary file that is deleted when its owner goes, on every path.
class TTempFile {
 public:
  TTempFile() = default;
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  // Makes the file with MakePluginTempFile; false (error text set) when that failed.
  bool Make();
  const std::string& Name() const { return Name_; }

 private:
  std::string Name_;
};
