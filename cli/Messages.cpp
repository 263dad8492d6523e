/*
 * Prints messages as an argument, so percent signs stay literal.
 */
#include "cli/Messages.h"

#include <cstdio>

namespace vexo {

void Complain(const std::string& Line) {
    std::fprintf(stderr, "%s: %s\n", Program, Line.c_str());
}

} // namespace vexo
