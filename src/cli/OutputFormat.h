// The output forms of the tool ("text", "tsv", "jsonl", see logs/RowFormat.h) by name.
#pragma once

#include <string>

#include "logs/RowFormat.h"

namespace tarn::cli {

using TFormat = TRowFormat;

// "text", "tsv" or "jsonl"; EUsageError otherwise.
TFormat ParseFormat(const std::string& name);

}  // namespace tarn::cli
