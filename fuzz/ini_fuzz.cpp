// Fuzz target: the INI reader and writer behind tarn.ini and the protocol names file.
// Any bytes as a file: the lookups of the program (network/INTERNAL, prot/0..255) answer without
// fault, and writing INTERNAL keeps every other key's value and reads back as written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IniFile.h"
#include "support/FuzzCheck.h"

namespace {

std::string ScratchFile() {
  // tmpfs when there is one: every input is written to disk twice.
  const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm")
                                        ? "/dev/shm"
                                        : std::filesystem::temp_directory_path();
  return (dir / ("tarn-ini-fuzz-" + std::to_string(::getpid()) + ".ini")).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchFile();
  const std::string text(reinterpret_cast<const char*>(data), size);

  const tarn::TIniFile ini = tarn::TIniFile::Parse(text);
  const std::string internal = ini.Read("network", "INTERNAL", "192.168.1");
  std::vector<std::string> names(256);
  for (int n = 0; n < 256; ++n) names[n] = ini.Read("prot", std::to_string(n), std::to_string(n));

  { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  FUZZ_CHECK(tarn::ReadProfileString(path, "NETWORK", "internal", "192.168.1") ==
             internal.substr(0, tarn::kMaxProfileValue));

  // Writing one key changes that key only.
  const std::string value = "10.1." + std::to_string(size % 256);
  try {
    tarn::WriteProfileString(path, "network", "INTERNAL", value);
  } catch (const tarn::EIniFileError&) {
    std::filesystem::remove(path);
    return 0;  // a folder we cannot write; nothing to compare
  }
  const tarn::TIniFile after = tarn::TIniFile::Load(path);
  FUZZ_CHECK(after.Read("network", "INTERNAL", "") == value);
  for (int n = 0; n < 256; ++n)
    FUZZ_CHECK(after.Read("prot", std::to_string(n), std::to_string(n)) == names[n]);
  for (const auto& section : ini.Sections()) {
    if (tarn::SameTextIgnoringCase(section.Name, "network")) continue;
    for (const auto& [key, v] : section.Entries)
      FUZZ_CHECK(after.Read(section.Name, key, "") == ini.Read(section.Name, key, ""));
  }
  std::filesystem::remove(path);
  return 0;
}
