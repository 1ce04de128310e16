/*
 * Builds "<what> '<path>': " plus strerror of the given error number and throws it as EInOutError.
 */
#include "support/FileError.h"

#include <cstring>

namespace vx {

void RaiseInOutError(const std::string& What, const std::string& Path, int ErrorNumber) {
  throw EInOutError(What + " '" + Path + "': " + std::strerror(ErrorNumber));
}

} // namespace vx
