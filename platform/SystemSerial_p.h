#pragma once
// For the serial sources only: what the system files provide to SerialApi_common.cpp and what
// they share.
#include "platform/SerialApi.h"

#include <string>

namespace vexo::detail {

TSerialApi& SystemSerialApi();

// The serial calls in use. Set statically to the system's, so that they are right before any
// other static object's start-up code may use them.
extern TSerialApi* ActiveSerialApi;

// Whether Name is "COM" (in any case) followed by something.
bool HasComPrefix(const std::string& Name);

} // namespace vexo::detail
