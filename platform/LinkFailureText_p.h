#pragma once
// The words each system has for itself, used by the shared DescribeLinkFailure.
#include "platform/LinkFailure.h"

#include <string>

namespace vexo::detail {

// The system's text for one of its error numbers.
std::string SystemErrorText(int Code);

// The reason of a failed call (TLinkCause::System), with a hint where one helps.
std::string SystemReason(const TLinkFailure& Failure);

// Limits whose wording depends on how the system sets a line.
extern const char* const OneAndAHalfStopBitsText;
extern const char* const RateWithoutConstantText;

} // namespace vexo::detail
