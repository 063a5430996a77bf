#pragma once
// Where the programs and the plug-in find their files. Installed from the packages they follow the
// Filesystem Hierarchy Standard: settings in /etc/korav, logs in /var/log/korav, local state in
// /var/lib/korav, the plug-in and the OPC library's folder under /usr/lib/<multiarch>/korav. Run
// from the build tree they keep today's places: korav.ini and the plug-in beside the executable,
// no log file.
//
// A tree unpacked somewhere else (dpkg -x ROOT) is found relative to the running file: a program
// in ROOT/usr/bin uses ROOT/etc/korav, ROOT/var/log/korav and ROOT/usr/lib/<multiarch>/korav.
#include <string>
#include <vector>

namespace paths {

// True when the running program or plug-in is not a file of the build tree it was built in.
bool installed();
// The file this code was loaded from (the program, or the plug-in when it runs inside a host).
std::string moduleFile();

// The settings file used when KORAV_SETTINGS names none: installed ROOT/etc/korav/korav.ini,
// else korav.ini in the running executable's folder.
std::string defaultSettingsFile();
// Where the host loads libkorav_station.so from: ROOT/usr/lib/<multiarch>/korav installed, else
// the host's own folder.
std::string pluginFolder();
// Other places a plug-in file could be found by a host or left by hand (the executable's folder,
// /usr/local): a copy there is a second installed version.
std::vector<std::string> otherPluginFolders();
// The folder of WTClient.DLL: opc/folder of the settings, else the plug-in folder's opc/ when
// installed, else the host's own folder.
std::string opcFolder();
// The folder of the log files: log/folder of the settings, else ROOT/var/log/korav installed,
// else "" (the build tree logs on standard error only).
std::string logFolder();
// The folder of local state (the embedded database): ROOT/var/lib/korav installed, else "".
std::string stateFolder();

}  // namespace paths
