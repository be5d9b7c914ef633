// The output forms by name.
#include "cli/OutputFormat.h"

#include "cli/CliArgs.h"

namespace tarn::cli {

TFormat ParseFormat(const std::string& name) {
  if (name == "text") return TFormat::Text;
  if (name == "tsv") return TFormat::Tsv;
  if (name == "jsonl") return TFormat::Jsonl;
  throw EUsageError("--format must be text, tsv or jsonl, not '" + name + "'");
}

}  // namespace tarn::cli
