#pragma once

// Constants shared by the interface layer's sources.

#include "crPoint.h"

#include <cstdint>

namespace QV
{

inline constexpr int32_t kUnset = YOK::kUnsetZ;

} // namespace QV
