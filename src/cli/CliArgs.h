// Command-line arguments of one command: options with a value ("--home DIR" or "--home=DIR"),
// flags, and the remaining positional arguments. Unknown options are errors.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::cli {

// Wrong use of the command line: the tool prints the message and exits with status 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCliArgs {
 public:
  // valueOptions and flags: names with their leading "--". "--help"/"-h" is always a flag.
  TCliArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags);

  bool Has(const std::string& flag) const { return flags_.count(flag) > 0; }
  std::optional<std::string> Value(const std::string& option) const;
  const std::vector<std::string>& Positionals() const { return positionals_; }

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
  std::vector<std::string> positionals_;
};

// A decimal number from 1 up; EUsageError naming the option otherwise.
uint64_t PositiveNumber(const std::string& option, const std::string& text);

}  // namespace tarn::cli
