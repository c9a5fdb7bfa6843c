#pragma once

#include <string>

namespace velnor {

// Where the hosts keep their files. The root is $XDG_DATA_HOME/Velnor, or
// $HOME/.local/share/Velnor when XDG_DATA_HOME is unset (the stand-in for the
// fixed Program Files folder); below it lie "Core Services", "var", "log" and
// "lib". Getters other than the root's create their folder (with parents) on
// every call; a folder that cannot be made ends the process with status 1.
std::string GetApplicationRootDir();
std::string GetApplicationDir();  // root/Core Services
std::string GetLibDir();          // root/Core Services/lib
std::string GetWorkDir();         // root/Core Services/var
std::string GetLogDir();          // root/Core Services/var/log

// The log folder's path, made if it can be; a failure is no error here (for
// the last lines of a process that is ending anyway).
std::string TryGetLogDir();

// Creates the folder and its missing parents; an existing one is fine. Ends
// the process with status 1 when it cannot.
std::string MakeDir(const std::string& path);

// Points the root at another folder (tests); an empty path restores the
// default.
void SetApplicationRootDir(const std::string& path);

}  // namespace velnor
