// Reading and writing rule set files (.isf) with their result codes.
#pragma once

#include <string>

#include "base/AtomicFile.h"
#include "rules/AIds.h"

namespace tarn {

// Result codes of LoadRuleset and SaveRuleset.
constexpr int rfOk = -1;
constexpr int rfBroken = 1;      // header or record shorter than its size
constexpr int rfVersion = 2;     // format byte is not 0x69
constexpr int rfSize = 3;        // file size is not 156 + 544 * count
constexpr int rfWriteError = 4;  // written short; the previous file is left as it was
constexpr int rfNotFound = 5;    // no file at the path (a folder counts as none)

// Appends the file's rules to set.Rules (never clears them) and sets name, description, ReadOnly
// and Rulesetfilename (the path as given). For codes 2, 3 and 5 the set is untouched; for code 1
// it keeps what was read before the short read. The file is opened for reading only. Throws
// EInOutError when the operating system refuses to open or read an existing file, and
// ENotRegularFile, without reading, when the path holds a device, FIFO or socket.
int LoadRuleset(TIdsRuleset& set, const std::string& path);

// Writes the set, replacing any file at the path only once everything was written. Returns rfOk
// or rfWriteError; throws EInOutError when the file cannot be created or replaced.
int SaveRuleset(const TIdsRuleset& set, const std::string& path);
// The same through a given write call, so that short writes can be provoked.
int SaveRuleset(const TIdsRuleset& set, const std::string& path, TWriteFn write);

// The message shown for a result code; empty for the codes that show nothing (-1, 5, others).
const char* RulesetFileErrorText(int code);

}  // namespace tarn
