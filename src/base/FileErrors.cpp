// Message building for the file errors.
#include "base/FileErrors.h"

#include <cerrno>
#include <cstring>

namespace tarn {

// The message is what, the quoted path, then the system's text for err.
EInOutError::EInOutError(const std::string& what, const std::string& path, int err)
    : std::runtime_error(what + " '" + path + "': " + std::strerror(err)), path_(path), err_(err) {}

// The code stays EINVAL while what() returns its own text, naming the file kind instead.
ENotRegularFile::ENotRegularFile(const std::string& path)
    : EInOutError("Cannot open", path, EINVAL),
      text_("Cannot open '" + path + "': not a regular file") {}

}  // namespace tarn
