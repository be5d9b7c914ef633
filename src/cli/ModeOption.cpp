/*
 * Turns the --mode option into a detection mode in two steps: GivenDetectionMode checks the
 * option's text as soon as it is parsed, and ChosenDetectionMode later takes that value over the
 * settings file and warns when the file's value had a problem.
 */
#include "cli/ModeOption.h"

#include <cstdio>

#include "cli/CliArgs.h"
#include "logs/LineFormat.h"

namespace tarn::cli {

std::optional<TDetectionMode> GivenDetectionMode(const std::optional<std::string>& option) {
  if (!option) return std::nullopt;
  if (const std::optional<TDetectionMode> mode = ParseDetectionMode(*option)) return mode;
  throw EUsageError("--mode takes classic or snort, not '" + *option + "'");
}

TDetectionMode ChosenDetectionMode(std::optional<TDetectionMode> given, const std::string& iniPath,
                                   const char* warningPrefix) {
  if (given) return *given;
  std::string problem;
  const TDetectionMode mode = LoadDetectionMode(iniPath, &problem);
  if (!problem.empty())
    std::fprintf(stderr, "%s: warning: %s\n", warningPrefix, EscapeField(problem).c_str());
  return mode;
}

}  // namespace tarn::cli
