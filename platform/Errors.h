#pragma once
// The input/output error that file operations raise to the default error handling.
#include <stdexcept>
#include <string>

namespace vexo {

class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string& What, int Errno) : std::runtime_error(What), ErrorCode(Errno) {}
    int ErrorCode;
};

// "<action> <path>: <strerror(err)>"
[[noreturn]] void RaiseInOutError(const std::string& Action, const std::string& Path, int Err);

} // namespace vexo
