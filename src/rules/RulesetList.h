// The rule set list ruleset.rlf: the file names of the sets to load, one per line, in load order.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// A carriage return, a line feed or the pair ends a line; a last line without an ending counts.
// A missing file is an empty list (a fresh installation has none), and so is a device or FIFO at
// the path, which is not read; a file that exists but cannot be read throws EInOutError.
std::vector<std::string> ReadRulesetList(const std::string& path);

// Replaces the file with the entries, each ended by CR LF. Throws EInOutError when it cannot be
// written (the old list then stays as it was) and std::invalid_argument for an entry holding a
// line break, which would read back as two entries.
void WriteRulesetList(const std::string& path, const std::vector<std::string>& entries);

}  // namespace tarn
