// Whole-file reading and line splitting shared by the rule set list and the Snort import.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// The whole content of a regular file. Throws EInOutError for every failure, a missing file too,
// and ENotRegularFile for a device, FIFO or socket, which is opened without waiting and not read.
std::string ReadWholeFile(const std::string& path);

// A carriage return, a line feed or the pair ends a line; a last line without an ending counts,
// an empty text has no lines.
std::vector<std::string> SplitTextLines(const std::string& text);

}  // namespace tarn
