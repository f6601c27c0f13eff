#include "granny_controlled_animation.h"

namespace granny
{

real32 Global_AllowedLODErrorFadingFactor = 0.8f;

void FindAllowedErrorNumbers(real32 allowedError, real32& errorEnd, real32& errorScaler)
{
    if (!(allowedError > 0.0f))
    {
        errorEnd = 0.0f;
        errorScaler = 0.0f;
        return;
    }
    errorEnd = Global_AllowedLODErrorFadingFactor * allowedError;
    errorScaler = 1.0f / (allowedError - errorEnd);
}

} // namespace granny
