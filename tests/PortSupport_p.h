#pragma once
// Between the parts of the port's test support: what each system gives in its own way.
#include <string>

namespace vexo::test::detail {

// The symbolic name of an error number of <errno.h> ("ENOENT").
std::string ErrnoName(int Errno);

} // namespace vexo::test::detail
