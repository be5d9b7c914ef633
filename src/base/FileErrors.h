// Errors of the operating system while opening, reading or writing one of the system's files.
// They are raised, not returned: the result codes of the rule set files cover only damaged
// content and short writes.
#pragma once

#include <stdexcept>
#include <string>

namespace tarn {

class EInOutError : public std::runtime_error {
 public:
  // what: the failed step ("Cannot open"), path: the file, err: the errno value.
  EInOutError(const std::string& what, const std::string& path, int err);

  const std::string& Path() const { return path_; }
  int ErrorCode() const { return err_; }

 private:
  std::string path_;
  int err_;
};

// A path that holds something other than a regular file (a device, a FIFO, a socket): the
// programs read only regular files, so that nothing at a path can hang them or feed them
// without end.
class ENotRegularFile : public EInOutError {
 public:
  explicit ENotRegularFile(const std::string& path);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace tarn
