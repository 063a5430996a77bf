#pragma once
// The version of this build, the same in every program, the plug-in and the packages: the
// project's version, and in a build from a git checkout the commits since it and the commit
// ("1.0.0~git119.g450d9f0" on the way to 1.0.0, "1.0.0+git5.g1a2b3c4" after its tag).
#include <string>

namespace version {

// "1.0.0~git119.g450d9f0"
const char* text();
// "korav-host 1.0.0~git119.g450d9f0": what --version prints.
std::string line(const char* program);

}  // namespace version
