// Private-profile INI files (tarn.ini, the protocol names file): section and key names compared
// without regard to ASCII case, values trimmed of surrounding blanks and then of one pair of
// matching double or single quotes around them, a missing file, section or key gives the default,
// and writing one key keeps every other line of the file as it was.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn {

// An INI file could not be written. The message names the path and the system's reason.
class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parsed content of one INI file, for many lookups without touching the disk again.
// A file that is missing, not a regular file or not readable loads as empty.
class TIniFile {
 public:
  TIniFile() = default;
  static TIniFile Load(const std::string& path);
  static TIniFile Parse(std::string_view text);

  // The value of the first matching key in the first matching section, trimmed and unquoted,
  // else def.
  std::string Read(std::string_view section, std::string_view key, const std::string& def) const;
  // Whether the key exists (an empty value counts as present).
  bool Contains(std::string_view section, std::string_view key) const;

  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Entries;  // key, value as read; file order
  };
  const std::vector<TSection>& Sections() const { return sections_; }

 private:
  const TSection* FindSection(std::string_view section) const;
  std::vector<TSection> sections_;
};

// The longest value a lookup returns by default (the platform's buffer of 2048 with its NUL).
inline constexpr size_t kMaxProfileValue = 2047;

// One lookup; the value is cut to maxLen bytes.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, const std::string& def,
                              size_t maxLen = kMaxProfileValue);

// Sets section/key to value: replaces the key's line in place, or adds the key at the end of its
// section, or adds the section at the end of the file, or creates the file. The file is replaced
// whole as TAtomicFileWriter does it (in place when only the file, not its folder, may be
// written), so a failed write never leaves a half-written file. Throws EIniFileError on an I/O
// failure and for names or values that could not be read back as written (a line break anywhere,
// "]" in a section, "=" in a key).
void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// Equality of ASCII text without regard to case, as INI names are compared.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tarn
