// Test helpers around the rows of real captures: a program directory whose rule sets are a set of
// the test's own and, where the shared test data is present, four of its rule files imported by
// `tarn import`; and the fields of a tab-separated row.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "rules/RulesetFile.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

namespace tarn::test {

// Writes rules/broad.isf (from own), imports the shared rule files when they are there and lists
// every set in ruleset.rlf. Returns what went wrong, empty when nothing did.
inline std::string MakeSharedRulesHome(const TTempDir& home, const TIdsRuleset& own) {
  namespace fs = std::filesystem;
  const fs::path shared = fs::path(TARN_SHARED_TESTDATA) / "rules";
  fs::create_directories(home.Path() / "rules");
  if (SaveRuleset(own, home.File("rules/broad.isf")) != rfOk) return "cannot save broad.isf";
  std::string list = "broad.isf\n";
  if (fs::is_directory(shared)) {
    for (const char* name : {"shellcode", "scan", "bad-traffic", "attack-responses"}) {
      const std::string file = home.File(std::string("rules/") + name + ".rules");
      fs::copy_file(shared / (std::string(name) + ".rules"), file,
                    fs::copy_options::overwrite_existing);
      if (TToolRun({"import", file}).Finish().Status != 0)
        return std::string("cannot import ") + name;
      list += std::string(name) + ".isf\n";
    }
  }
  home.Write("ruleset.rlf", list);
  return {};
}

// The fields of a tab-separated row; a trailing tab ends with an empty field.
inline std::vector<std::string> TsvFields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

}  // namespace tarn::test
