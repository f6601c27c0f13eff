// Level-of-detail numbers shared by animation sampling, local poses and skeletons.
#pragma once

#include "granny_types.h"

namespace granny
{

// Below this share of the allowed error a track is replaced outright; above it, it is faded.
extern real32 Global_AllowedLODErrorFadingFactor;

void FindAllowedErrorNumbers(real32 allowedError, real32& errorEnd, real32& errorScaler);

} // namespace granny
