// Parsing of one command's arguments.
#include "cli/CliArgs.h"

#include <cerrno>
#include <cstdlib>

namespace tarn::cli {

// The arguments are read in one pass. An argument shorter than two characters or not starting with
// '-' is positional, so "-" alone is one. After "--" every argument is positional. "--help" and
// "-h" become the "--help" flag whatever sets the command passes.
TCliArgs::TCliArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                   const std::set<std::string>& flags) {
  bool onlyPositionals = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyPositionals || arg.size() < 2 || arg[0] != '-') {
      positionals_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositionals = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      flags_.insert("--help");
      continue;
    }
    // The name ends at the first '=', so "--filter=a=b" gives the value "a=b". Without an '=' the
    // whole argument is the name.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    if (valueOptions.count(name)) {
      if (values_.count(name)) throw EUsageError(name + " given twice");
      if (eq != std::string::npos) {
        values_[name] = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value even when it starts with '-'.
        values_[name] = args[++i];
      } else {
        throw EUsageError(name + " needs a value");
      }
    } else if (flags.count(name) && eq == std::string::npos) {
      flags_.insert(name);
    } else {
      throw EUsageError("unknown option " + arg);
    }
  }
}

std::optional<std::string> TCliArgs::Value(const std::string& option) const {
  const auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Only plain decimal digits pass, so a sign, spaces or an empty text throw. A value above the
// unsigned long long range sets ERANGE and throws, and so does 0. For example, "007" gives 7.
uint64_t PositiveNumber(const std::string& option, const std::string& text) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  errno = 0;
  const unsigned long long n = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  if (!digits || errno == ERANGE || n == 0) {
    throw EUsageError(option + " needs a whole number from 1 up, not '" + text + "'");
  }
  return n;
}

}  // namespace tarn::cli
