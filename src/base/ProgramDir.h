// The program directory: the folder of the running executable. Every file of the system is
// addressed as this folder plus a fixed name; the current directory is never used.
#pragma once

#include <string>

namespace tarn {

// Directory of the running executable, without a trailing '/'. Falls back to "." only when
// /proc/self/exe cannot be read.
std::string ProgramDirectory();

// dir + "/" + name, without doubling the separator.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace tarn
