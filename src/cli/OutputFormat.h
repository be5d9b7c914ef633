// The --format option of the tool; the forms themselves are the log lines' (logs/LineFormat).
#pragma once

#include <string>

#include "logs/LineFormat.h"

namespace tarn::cli {

// "text", "tsv" or "jsonl"; EUsageError otherwise.
TFormat ParseFormat(const std::string& name);

}  // namespace tarn::cli
