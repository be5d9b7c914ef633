// Fuzz target: any bytes as a rule set file (.isf).
// The file as given must load with one of the reader's codes and leave the set untouched where
// the code says so. The same bytes fitted to a valid size (format byte and count set) must load,
// and what loaded must survive a save and a second load unchanged, byte for byte on disk.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rules/RulesetFile.h"
#include "rules/RulesetRecords.h"
#include "support/FuzzCheck.h"

namespace {

namespace fs = std::filesystem;

std::string Scratch(const char* name) {
  const fs::path dir =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return (dir / ("tarn-isf-fuzz-" + std::to_string(::getpid()) + "-" + name)).string();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Untouched(const tarn::TIdsRuleset& set) {
  return set.Rules.Count() == 0 && set.Rulesetname == "keep" && set.Rulesetfilename.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string raw = Scratch("raw.isf"), saved = Scratch("saved.isf"),
                           again = Scratch("again.isf");
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // 1. The bytes as they are.
  WriteBytes(raw, bytes);
  tarn::TIdsRuleset set;
  set.Rulesetname = "keep";
  const int code = tarn::LoadRuleset(set, raw);
  switch (code) {
    case tarn::rfOk:
      FUZZ_CHECK(size == tarn::kRulesetHeaderSize + tarn::kRuleRecordSize * set.Rules.Count());
      break;
    case tarn::rfBroken:
      FUZZ_CHECK(size < tarn::kRulesetHeaderSize);
      FUZZ_CHECK(Untouched(set));
      break;
    case tarn::rfVersion:
    case tarn::rfSize:
      FUZZ_CHECK(Untouched(set));
      break;
    default:
      FUZZ_CHECK(!"unexpected result code");
  }

  // 2. Fitted to a valid file: at most 8 records, so that every input stays cheap.
  bytes.resize(std::max(bytes.size(), tarn::kRulesetHeaderSize), '\0');
  const size_t count =
      std::min<size_t>((bytes.size() - tarn::kRulesetHeaderSize) / tarn::kRuleRecordSize, 8);
  bytes.resize(tarn::kRulesetHeaderSize + count * tarn::kRuleRecordSize);
  bytes[0] = static_cast<char>(tarn::kRulesetFormatByte);
  for (int i = 0; i < 4; ++i) bytes[148 + i] = static_cast<char>(i == 0 ? count : 0);
  WriteBytes(raw, bytes);
  tarn::TIdsRuleset loaded;
  FUZZ_CHECK(tarn::LoadRuleset(loaded, raw) == tarn::rfOk);
  FUZZ_CHECK(loaded.Rules.Count() == static_cast<int>(count));
  FUZZ_CHECK(loaded.Rulesetname.size() <= 16 && loaded.Rulesetdescription.size() <= 128);
  for (const tarn::TIdsRule& r : loaded.Rules)
    FUZZ_CHECK(r.Msg.size() <= 64 && r.Content.size() <= 128 && r.Classtype.size() <= 32 &&
               r.Reference.size() <= 255);

  // 3. Save and load again: the same set, except a Reference that the writer cuts to 64.
  FUZZ_CHECK(tarn::SaveRuleset(loaded, saved) == tarn::rfOk);
  tarn::TIdsRuleset reread;
  FUZZ_CHECK(tarn::LoadRuleset(reread, saved) == tarn::rfOk);
  FUZZ_CHECK(reread.Rulesetname == loaded.Rulesetname);
  FUZZ_CHECK(reread.Rulesetdescription == loaded.Rulesetdescription);
  FUZZ_CHECK(reread.ReadOnly == loaded.ReadOnly);
  FUZZ_CHECK(reread.Rules.Count() == loaded.Rules.Count());
  for (int i = 0; i < loaded.Rules.Count(); ++i) {
    tarn::TIdsRule expected = loaded.Rules[i];
    if (expected.Reference.size() > 64) expected.Reference.resize(64);
    FUZZ_CHECK(reread.Rules[i] == expected);
  }
  FUZZ_CHECK(tarn::SaveRuleset(reread, again) == tarn::rfOk);
  FUZZ_CHECK(ReadBytes(again) == ReadBytes(saved));
  return 0;
}
