/*
 * Turns an errno into a readable exception that also carries the number.
 */
#include "platform/Errors.h"

#include <cstring>

namespace vexo {

void RaiseInOutError(const std::string& Action, const std::string& Path, int Err) {
    throw EInOutError(Action + " \"" + Path + "\": " + std::strerror(Err), Err);
}

} // namespace vexo
