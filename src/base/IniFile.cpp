// Reading and writing INI files by the platform's private-profile rules.
#include "base/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/FileErrors.h"

namespace tarn {
namespace {

constexpr std::string_view kBlanks = " \t\r\f\v";
// Settings and names files are a few lines; a huge file put in their place is read only this far.
constexpr size_t kMaxIniFileBytes = 16u << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// One pair of matching quotes around a trimmed value is taken off, double or single, as the
// platform's profile reader does: INTERNAL="10.1.2" reads as 10.1.2, a lone quote stays.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string SystemReason(int err) {
  return std::strerror(err);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw EIniFileError(what + " '" + path + "': " + SystemReason(err));
}

// A line as the parser sees it: a section header, a key line, or something to keep untouched.
struct TLineKind {
  enum { Other, Section, Key } Kind = Other;
  std::string_view Name;   // section name or key
  std::string_view Value;  // key lines only
};

TLineKind ClassifyLine(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  const std::string_view line = Trim(raw);
  TLineKind out;
  if (line.empty() || line.front() == ';') return out;
  if (line.front() == '[') {
    // A header without its closing bracket is not a header; the lines after it stay in the
    // section before, as the platform does.
    const auto close = line.find(']');
    if (close == std::string_view::npos) return out;
    out.Kind = TLineKind::Section;
    out.Name = Trim(line.substr(1, close - 1));
    return out;
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return out;
  out.Kind = TLineKind::Key;
  out.Name = Trim(line.substr(0, eq));
  out.Value = Trim(line.substr(eq + 1));
  return out;
}

// Splits text into lines that keep their terminator, so that joining them gives the text back.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The file, up to limit bytes; false with err set when it is missing, unreadable or not a regular
// file.
bool ReadWholeFile(const std::string& path, std::string& out, int& err, size_t limit) {
  err = 0;
  // Non-blocking, so that a named pipe put in place of the file cannot stall the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return false;
  }
  out.clear();
  char buf[65536];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

void CheckNames(std::string_view section, std::string_view key, std::string_view value) {
  auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != s.npos; };
  if (hasBreak(section) || section.find(']') != section.npos)
    throw EIniFileError("Invalid INI section name '" + std::string(section) + "'");
  const std::string_view k = Trim(key);
  if (k.empty() || hasBreak(key) || key.find('=') != key.npos || k.front() == '[' ||
      k.front() == ';')
    throw EIniFileError("Invalid INI key name '" + std::string(key) + "'");
  if (hasBreak(value))
    throw EIniFileError("INI value for '" + std::string(key) + "' contains a line break");
}

}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

TIniFile TIniFile::Parse(std::string_view text) {
  // A UTF-8 byte order mark would otherwise hide the first section header.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  TIniFile ini;
  TSection* current = nullptr;
  for (const auto line : SplitLines(text)) {
    const TLineKind k = ClassifyLine(line);
    if (k.Kind == TLineKind::Section) {
      current = &ini.sections_.emplace_back();
      current->Name = k.Name;
    } else if (k.Kind == TLineKind::Key && current) {
      current->Entries.emplace_back(std::string(k.Name), std::string(Unquote(k.Value)));
    }
  }
  return ini;
}

TIniFile TIniFile::Load(const std::string& path) {
  std::string text;
  int err = 0;
  if (!ReadWholeFile(path, text, err, kMaxIniFileBytes)) return {};
  return Parse(text);
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const {
  for (const auto& s : sections_)
    if (SameTextIgnoringCase(s.Name, section)) return &s;
  return nullptr;
}

std::string TIniFile::Read(std::string_view section, std::string_view key,
                           const std::string& def) const {
  if (const TSection* s = FindSection(section))
    for (const auto& [k, v] : s->Entries)
      if (SameTextIgnoringCase(k, key)) return v;
  return def;
}

bool TIniFile::Contains(std::string_view section, std::string_view key) const {
  if (const TSection* s = FindSection(section))
    for (const auto& entry : s->Entries)
      if (SameTextIgnoringCase(entry.first, key)) return true;
  return false;
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, const std::string& def, size_t maxLen) {
  std::string value = TIniFile::Load(path).Read(section, key, def);
  if (value.size() > maxLen) value.resize(maxLen);
  return value;
}

void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  CheckNames(section, key, value);
  section = Trim(section);
  key = Trim(key);

  std::string old;
  int err = 0;
  // Rewriting must keep all of the file, however large.
  const bool existed = ReadWholeFile(path, old, err, SIZE_MAX);
  if (!existed && err != ENOENT) Fail("Cannot read", path, err);

  // The reader skips a byte order mark, so the writer must too: otherwise the first section
  // would not be found, and a second one added at the end would never be read.
  std::string_view body = old;
  const bool bom = body.starts_with(kByteOrderMark);
  if (bom) body.remove_prefix(kByteOrderMark.size());
  const auto lines = SplitLines(body);
  const std::string_view eol =
      !lines.empty() && lines[0].size() >= 2 && lines[0].substr(lines[0].size() - 2) == "\r\n"
          ? "\r\n"
          : "\n";

  // Locate the first matching section, the key inside it, and the last entry of the section
  // (new keys go right after it, before any blank lines or comments that precede the next one).
  ptrdiff_t keyLine = -1, lastEntry = -1;
  bool inSection = false, sectionSeen = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TLineKind k = ClassifyLine(lines[i]);
    if (k.Kind == TLineKind::Section) {
      if (sectionSeen) {
        inSection = false;
        continue;
      }
      inSection = SameTextIgnoringCase(k.Name, section);
      if (inSection) {
        sectionSeen = true;
        lastEntry = static_cast<ptrdiff_t>(i);
      }
    } else if (inSection && k.Kind == TLineKind::Key) {
      lastEntry = static_cast<ptrdiff_t>(i);
      if (SameTextIgnoringCase(k.Name, key)) {
        keyLine = static_cast<ptrdiff_t>(i);
        break;
      }
    }
  }

  std::string out(bom ? kByteOrderMark : std::string_view());
  out.reserve(old.size() + section.size() + key.size() + value.size() + 8);
  auto entryText = [&](std::string_view name) {
    return std::string(name) + "=" + std::string(value);
  };
  if (keyLine >= 0) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (static_cast<ptrdiff_t>(i) != keyLine) {
        out += lines[i];
        continue;
      }
      const std::string_view line = lines[i];
      const auto eq = line.find('=');
      const std::string_view lead = line.substr(0, line.find_first_not_of(kBlanks));
      const std::string_view term = line.ends_with("\r\n") ? "\r\n"
                                    : line.ends_with('\n') ? "\n"
                                                           : "";
      out += lead;
      out += entryText(Trim(line.substr(0, eq)));
      out += term;
    }
  } else if (lastEntry >= 0) {
    for (size_t i = 0; i < lines.size(); ++i) {
      out += lines[i];
      if (static_cast<ptrdiff_t>(i) == lastEntry) {
        if (!lines[i].ends_with('\n')) out += eol;
        out += entryText(key);
        out += eol;
      }
    }
  } else {
    out += body;
    if (!body.empty() && out.back() != '\n') out += eol;
    out += "[";
    out += section;
    out += "]";
    out += eol;
    out += entryText(key);
    out += eol;
  }

  try {
    // A link stays a link, and the file it points to keeps its owner and mode.
    WriteFileAtomically(path, out);
  } catch (const EInOutError& e) {
    throw EIniFileError(e.what());
  }
}

}  // namespace tarn
