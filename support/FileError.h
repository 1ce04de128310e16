#pragma once
// The input/output error that the key table and the pack archive let reach their callers.
#include <stdexcept>
#include <string>

namespace vx {

class EInOutError : public std::runtime_error {
public:
  explicit EInOutError(const std::string& Message) : std::runtime_error(Message) {}
};

// "<what> '<path>': <strerror(errno)>"
[[noreturn]] void RaiseInOutError(const std::string& What, const std::string& Path, int ErrorNumber);

} // namespace vx
