// Reading and writing ruleset.rlf.
#include "rules/RulesetList.h"

#include <cerrno>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "base/FileErrors.h"
#include "rules/TextFile.h"

namespace tarn {

std::vector<std::string> ReadRulesetList(const std::string& path) {
  try {
    return SplitTextLines(ReadWholeFile(path));
  } catch (const ENotRegularFile&) {
    // A device or FIFO names no sets; read, it would never end or hang the start.
    return {};
  } catch (const EInOutError& e) {
    if (e.ErrorCode() == ENOENT || e.ErrorCode() == ENOTDIR) return {};
    throw;
  }
}

void WriteRulesetList(const std::string& path, const std::vector<std::string>& entries) {
  std::string text;
  for (const auto& entry : entries) {
    if (entry.find_first_of("\r\n") != std::string::npos)
      throw std::invalid_argument("A rule set name holds a line break");
    text += entry;
    text += "\r\n";
  }
  WriteFileAtomically(path, text);
}

}  // namespace tarn
