// The names an office run on a private profile goes by outside the server's folder: the URL of its profile
// and the socket by which later starts on that profile find it. The socket lies in the shared temporary
// folder, so an office killed outright together with its keeper and server leaves it there; the sweep of an
// ended server's folder removes it. A library of the run folders' (scry_run_folders), so that the program's
// sweeps can use it without the server.
#pragma once

#include <string>
#include <vector>

// The name of the folders below a server's folder that hold an office's private profile: the prefix
// followed by a unique tail.
inline constexpr const char* kOfficeProfilePrefix = "qvlo-";

// The URL the office is given for its profile folder Profile: the path in the office's reading (below),
// only the unreserved characters of URLs and the slash left as they are (a "$" would start a variable of
// the office's settings). Empty when the office cannot read the path.
std::string OfficeProfileUrl(const std::string& Profile);

// The socket by which an office run on the profile folder Profile is found by later starts on that
// profile: "OSL_PIPE_<user id>_SingleOfficeIPC_<digest>" in /tmp (in /var/tmp when /tmp cannot be
// written), the digest being the MD5 of the profile's URL as the office makes it, in UTF-16, each byte in
// hexadecimal without a leading zero. The office reads the path in its locale's character set (the C
// locale's as ISO-8859-1) and escapes in UTF-8 what is not a letter, a digit or one of "-._~/!$&'()*+,=:@".
// Empty when the path is no text in that character set. The office removes the socket when it ends by
// itself; after an office killed outright, its keeper does, the server after a killed keeper, and the sweep
// of an ended server's folder (RemoveStaleOfficeSockets) after a server killed with its keeper.
std::string OfficeSocketName(const std::string& Profile);

// Whether Path names a socket of this user's on which no one listens (a connection is refused): what an
// office killed outright left.
bool IsStaleOwnSocket(const std::string& Path);

// The profile folders (kOfficeProfilePrefix) in the server's folder ServerFolder, as paths.
std::vector<std::string> OfficeProfilesIn(const std::string& ServerFolder);

// Removes the stale sockets (IsStaleOwnSocket) of the offices run on the profile folders Profiles, which
// may be gone: what an ended server's offices left outside its folder.
void RemoveStaleOfficeSockets(const std::vector<std::string>& Profiles);
