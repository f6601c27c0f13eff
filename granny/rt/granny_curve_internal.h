#pragma once

// Helpers shared by the curve sources.

#include "granny_curve.h"

namespace granny
{

template <typename R> R& Record(curve2& curve)
{
    return *static_cast<R*>(curve.CurveData.Object);
}
template <typename R> const R& Record(const curve2& curve)
{
    return *static_cast<const R*>(curve.CurveData.Object);
}

inline int32 NonNegative(int32 value)
{
    return value > 0 ? value : 0;
}

} // namespace granny
