// tarn: the detection without windows, over a capture file or an interface, and the rule set
// tools (import of Snort rules, showing a rule set file, the adapter list).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "capture/Capabilities.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/StartupHeap.h"
#include "logs/LineFormat.h"

namespace tarn::cli {

void ReportError(const std::string& command, const std::string& message) {
  // Messages quote paths, arguments and file bytes: nothing of them may drive the terminal.
  std::fprintf(stderr, "tarn %s: %s\n", command.c_str(), TerminalText(message).c_str());
}

bool GiveUpCaptureRights(const std::string& command) {
  if (::getuid() == 0) return true;
  std::string reason;
  if (DropAllCapabilities(reason)) return true;
  ReportError(command, "the capture rights could not be given up: " + reason);
  return false;
}

namespace {

const char* const kUsage =
    "usage: tarn COMMAND [options]\n"
    "\n"
    "  scan       detect over a capture file (--read) or a live interface (--interface)\n"
    "  import     import Snort rule files as rule set files (.isf)\n"
    "  export     write a rule set file as Snort rules\n"
    "  show       show a rule set file and its rules\n"
    "  check      list the rules of rule files that can never match, and why\n"
    "  adapters   list the adapters that can be captured on\n"
    "\n"
    "tarn COMMAND --help tells more. Live capture needs root or the capabilities\n"
    "cap_net_raw,cap_net_admin on this executable; they serve only to open the adapter and are\n"
    "given up before any file is read.\n";

using TCommandFn = int (*)(const std::vector<std::string>&);

}  // namespace
}  // namespace tarn::cli

int main(int argc, char** argv) {
  using namespace tarn::cli;
  PrepareHeap();
  const std::map<std::string, TCommandFn> commands = {{"scan", &RunScan},
                                                      {"import", &RunImport},
                                                      {"export", &RunExport},
                                                      {"show", &RunShow},
                                                      {"adapters", &RunAdapters},
                                                      {"check", &RunCheck}};
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  const auto command = commands.find(name);
  if (command == commands.end()) {
    std::fprintf(stderr, "tarn: unknown command '%s' (see tarn --help)\n",
                 tarn::TerminalText(name).c_str());
    return kExitUsage;
  }
  // Only a live scan opens an adapter, and it gives up the rights itself once it has.
  if (name != "scan" && !GiveUpCaptureRights(name)) return kExitFailure;
  try {
    return command->second(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const EUsageError& e) {
    ReportError(name, std::string(e.what()) + " (see tarn " + name + " --help)");
    return kExitUsage;
  } catch (const std::exception& e) {
    ReportError(name, e.what());
    return kExitFailure;
  }
}
