// Files installed with the programs, found from the running program's own location, so an
// installed or unpacked tree works from any working folder and without the build tree.
// Programs are installed in <prefix>/bin; the folders below are relative to <prefix> and
// match the install rules in packaging/CMakeLists.txt.
#pragma once

#include <string>

namespace platform {

// The loader agent image boardsim runs when no other image is named.
constexpr const char* kInstalledAgentImage = "lib/boardtools/firmware/loader_agent.elf";
// Romlift's user guide.
constexpr const char* kInstalledUserGuide = "share/boardtools/RomliftHelp.pdf";

// The folder of the running program's executable; empty when the system does not say.
std::string ProgramDirectory();

// `relative` under the prefix of the program in `programDirectory` (<prefix>/bin), when
// that file exists; empty otherwise.
std::string InstalledFile(const std::string& relative,
                          const std::string& programDirectory = ProgramDirectory());

// `localPath` when it exists (the working folder's copy wins), else the installed file when
// there is one, else `localPath` as it is.
std::string LocalOrInstalledFile(const std::string& localPath, const std::string& relative,
                                 const std::string& programDirectory = ProgramDirectory());

}  // namespace platform
