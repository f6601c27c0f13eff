#pragma once

#include "crPoint.h"

// Short name for an unset height in the geometry tests' point tables.
namespace TestPoints
{
inline constexpr int32_t U = YOK::kUnsetZ;
}
