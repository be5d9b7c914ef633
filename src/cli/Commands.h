// The commands of the tool. Each takes the arguments after its name and returns the exit status;
// wrong use throws EUsageError (status 2), other failures are reported by the command itself.
#pragma once

#include <string>
#include <vector>

namespace tarn::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a file, an adapter, an import or a read failed
inline constexpr int kExitUsage = 2;    // the command line was wrong

int RunScan(const std::vector<std::string>& args);
int RunImport(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunShow(const std::vector<std::string>& args);
int RunAdapters(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);

extern const char* const kScanUsage;
extern const char* const kImportUsage;
extern const char* const kExportUsage;
extern const char* const kShowUsage;
extern const char* const kAdaptersUsage;
extern const char* const kCheckUsage;

// "tarn CMD: message" on standard error.
void ReportError(const std::string& command, const std::string& message);

// Gives up the capabilities a tarn started with file capabilities holds, for good; root keeps
// its rights. False, after saying why, when they could not be given up.
bool GiveUpCaptureRights(const std::string& command);

}  // namespace tarn::cli
