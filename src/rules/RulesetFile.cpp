// The rule set file reader and writer.
#include "rules/RulesetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/FileErrors.h"
#include "rules/RulesetRecords.h"

namespace tarn {
namespace {

// Owns the descriptor so that it is closed on every way out of LoadRuleset: the early returns for
// a folder, a short header, a size or format mismatch, a short record read, and any throw.
class TReadFile {
 public:
  explicit TReadFile(int fd) : fd_(fd) {}
  ~TReadFile() { ::close(fd_); }
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Reads up to size bytes; fewer only at the end of the file.
size_t ReadUpTo(int fd, uint8_t* buf, size_t size, const std::string& path) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      // A read interrupted by a signal is retried instead of being reported as an error.
      if (errno == EINTR) continue;
      throw EInOutError("Cannot read", path, errno);
    }
    // End of file stops the loop; the caller compares the returned count with what it asked for.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

int LoadRuleset(TIdsRuleset& set, const std::string& path) {
  // O_NONBLOCK keeps a FIFO or device at the path from hanging the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only these two errors mean nothing is at the path; any other refusal to open, such as a
    // permission error, throws.
    if (errno == ENOENT || errno == ENOTDIR) return rfNotFound;
    throw EInOutError("Cannot open", path, errno);
  }
  TReadFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EInOutError("Cannot open", path, errno);
  if (S_ISDIR(st.st_mode)) return rfNotFound;
  if (!S_ISREG(st.st_mode)) throw ENotRegularFile(path);

  uint8_t head[kRulesetHeaderSize];
  // A file shorter than the header returns rfBroken before any field is decoded.
  if (ReadUpTo(fd, head, sizeof head, path) < sizeof head) return rfBroken;
  const TRulesetHeader header = DecodeRulesetHeader(head);
  // Computed in 64 bits so 544 times an int32 count cannot overflow: a count of 3 expects 156 +
  // 1632 = 1788 bytes. A negative count expects fewer than 156 bytes, and the file is already
  // known to hold 156, so it always ends in rfSize and never reaches the loop.
  const int64_t expected = static_cast<int64_t>(kRulesetHeaderSize) +
                           static_cast<int64_t>(kRuleRecordSize) * header.Count;
  // The size is checked before the format byte, so a file failing both returns rfSize.
  if (static_cast<int64_t>(st.st_size) != expected) return rfSize;
  if (header.Format != kRulesetFormatByte) return rfVersion;

  // The set is changed only after both checks pass, which keeps it untouched for rfSize and
  // rfVersion.
  set.Rulesetname = header.Name;
  set.Rulesetdescription = header.Description;
  set.Rulesetfilename = path;
  set.ReadOnly = header.ReadOnly;

  // Read in blocks: a buffer the size of a large file would be zeroed and paged in just to be
  // copied out once, which costs more than decoding the rules.
  constexpr size_t kBlockRecords = 64;
  size_t left = static_cast<size_t>(header.Count);
  // Sized for at most 64 records. A count of 0 gives an empty buffer and skips the loop.
  std::vector<uint8_t> block(std::min(left, kBlockRecords) * kRuleRecordSize);
  while (left > 0) {
    const size_t want = std::min(left, kBlockRecords) * kRuleRecordSize;
    const size_t got = ReadUpTo(fd, block.data(), want, path);
    // Whole records are decoded even after a short read, so rfBroken keeps the rules read before
    // it and drops only a partial tail record.
    const size_t whole = got / kRuleRecordSize;
    for (size_t i = 0; i < whole; ++i)
      DecodeRuleRecord(block.data() + i * kRuleRecordSize, set.Rules.Add());
    if (got < want) return rfBroken;  // the file shrank while it was read
    left -= whole;
  }
  return rfOk;
}

int SaveRuleset(const TIdsRuleset& set, const std::string& path) {
  return SaveRuleset(set, path, TWriteFn());
}

int SaveRuleset(const TIdsRuleset& set, const std::string& path, TWriteFn write) {
  const int count = set.Rules.Count();
  // The whole file is encoded in memory before the writer creates its temporary file.
  std::vector<uint8_t> bytes(kRulesetHeaderSize + static_cast<size_t>(count) * kRuleRecordSize);
  EncodeRulesetHeader(set, count, bytes.data());
  uint8_t* at = bytes.data() + kRulesetHeaderSize;
  for (const TIdsRule& rule : set.Rules) {
    EncodeRuleRecord(rule, at);
    at += kRuleRecordSize;
  }
  TAtomicFileWriter writer(path, std::move(write));
  // On a false return the writer's destructor discards the temporary file, leaving any earlier
  // file at the path as it was.
  if (!writer.Write(bytes.data(), bytes.size())) return rfWriteError;
  if (!writer.Commit()) return rfWriteError;
  return rfOk;
}

const char* RulesetFileErrorText(int code) {
  // rfOk, rfNotFound and unknown codes fall to the empty default.
  switch (code) {
    case rfBroken:
      return "The file is broken and was not loaded.";
    case rfVersion:
      return "The file is in a different version and not useable for this version of Marlowgrain "
             "IDS.";
    case rfSize:
      return "The size of the file does not match (CRC failed).";
    case rfWriteError:
      return "The file encountered a write error. Data was not saved.";
    default:
      return "";
  }
}

}  // namespace tarn
