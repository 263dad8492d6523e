/*
 * Adds the screen query to the bounds declarations.
 */
#pragma once
#include "forms/Bounds.h"
namespace vexo {
/* Empty without a QGuiApplication. */
std::vector<TBounds> ScreenAreas();
}
