// Message building for the file errors.
#include "base/FileErrors.h"

#include <cstring>

namespace tarn {

EInOutError::EInOutError(const std::string& what, const std::string& path, int err)
    : std::runtime_error(what + " '" + path + "': " + std::strerror(err)), path_(path), err_(err) {}

}  // namespace tarn
