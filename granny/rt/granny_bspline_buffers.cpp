/*
 * Fills the knot and control window that a B-spline evaluator needs around one knot of a curve,
 * and returns in P and Q pointers to the window's centre slot. When the window lies inside the
 * curve, it either points straight into the curve's float arrays or copies the knots out of them.
 * When it runs past either end, the missing slots come from a neighbouring curve shifted in time,
 * from repeated identity values, or from copies of the edge slot. The return value tells the
 * caller whether the window lives in its own buffers because an end was crossed.
 */
#include "granny_bspline_buffers.h"

#include <string.h>

#include "granny_bspline.h"

namespace granny
{

namespace
{
// Fills one control vector with the identity vector, or with zeros when no identity vector is
// given.
void CopyIdentity(int32 dimension, const real32* identityVector, real32* out)
{
    if (identityVector)
        memcpy(out, identityVector, size_t(dimension) * sizeof(real32));
    else
        memset(out, 0, size_t(dimension) * sizeof(real32));
}

// Copies a knot and its control vector from slot from to slot to. This clamps an open end by
// repeating the edge slot.
void CopySlot(int32 dimension, real32* knots, real32* controls, int32 from, int32 to)
{
    knots[to] = knots[from];
    memcpy(controls + to * dimension, controls + from * dimension, size_t(dimension) * sizeof(real32));
}
} // namespace

bool ConstructBSplineBuffers(int32 dimension, const curve2* prevCurve, const curve2& curve, const curve2* nextCurve,
                             real32 prevCurveDuration, real32 curveDuration, real32 nextCurveDuration,
                             int32 knotIndex, real32* knotBuffer, real32* controlBuffer, real32*& P, real32*& Q,
                             const real32* identityVector)
{
    int32 d = CurveGetDegree(curve);
    if (d > MaximumBSplineDegree)
        d = MaximumBSplineDegree;
    const int32 D = dimension;
    int32 K = CurveGetKnotCount(curve);
    // W is the window width: 2d slots, d on each side of the centre, and degree 0 still needs one
    // slot. Example: degree 3 gives 6, which is BSplineKnotBufferSize.
    int32 W = d ? 2 * d : 1;
    // Slot d holds knot knotIndex, because the window starts at knotIndex - d. Only the in-place
    // path below moves P and Q elsewhere.
    P = knotBuffer + d;
    Q = controlBuffer + d * D;
    if (K <= 0)
    {
        // Nothing to sample: a window of the identity at time 0.
        for (int32 s = 0; s < W; ++s)
        {
            knotBuffer[s] = 0.0f;
            CopyIdentity(D, identityVector, controlBuffer + s * D);
        }
        return true;
    }
    // An out-of-range index is clamped to the first or last knot instead of being rejected.
    if (knotIndex < 0)
        knotIndex = 0;
    if (knotIndex > K - 1)
        knotIndex = K - 1;
    int32 first = knotIndex - d;
    // The last knot of a looping curve repeats its first; a single knot is kept.
    int32 usable = (nextCurve && K > 1) ? K - 1 : K;
    // The window [first, first + W) underflows when it starts before knot 0 and overflows when it
    // reaches past the usable knots. Example: degree 1, K 3 with a next curve and knotIndex 2 give
    // first 1 and usable 2; since 1 + 2 > 2, it overflows by one slot.
    bool underflow = first < 0;
    bool overflow = first + W > usable;
    if (!underflow && !overflow)
    {
        curve_data_da_k32f_c32f* raw = CurveGetContentsOfDaK32fC32f(curve);
        // The curve's arrays are used in place only when they hold real32 values of the requested
        // dimension and are aligned for real32. P and Q then point at knot knotIndex itself, so
        // the window's earlier slots are the preceding knots in the curve.
        if (raw && CurveGetDimension(curve) == D && uintaddrx(raw->Knots) % alignof(real32) == 0 &&
            uintaddrx(raw->Controls) % alignof(real32) == 0)
        {
            P = raw->Knots + knotIndex;
            Q = raw->Controls + int64(knotIndex) * D;
            return false;
        }
        // Other curve formats are decoded into the buffers.
        CurveExtractKnotValues(curve, first, W, knotBuffer, controlBuffer, identityVector);
        return false;
    }

    // n counts the slots before knot 0 and g counts the slots that come from the curve itself.
    // When both ends are crossed, g is all usable knots. In the example above, n is 0 and g is 2 -
    // 1 = 1, so only slot 0 comes from the curve.
    int32 n = underflow ? -first : 0;
    int32 g = (underflow && overflow) ? usable : (overflow ? usable - first : W + first);
    if (g > 0)
        CurveExtractKnotValues(curve, first > 0 ? first : 0, g, knotBuffer + n, controlBuffer + n * D,
                               identityVector);
    else
        g = 0;

    if (underflow)
    {
        // Without a previous curve the start is clamped: every slot before n repeats slot n.
        if (!prevCurve)
        {
            for (int32 s = n - 1; s >= 0; --s)
                CopySlot(D, knotBuffer, controlBuffer, n, s);
        }
        else if (!CurveIsIdentity(*prevCurve))
        {
            // last skips the previous curve's final knot when it has more than one, because that
            // knot repeats its first. Walking backwards, each wrap through the previous curve
            // moves the times one more prevCurveDuration earlier.
            int32 kp = CurveGetKnotCount(*prevCurve);
            int32 last = kp - 1 - (kp > 1 ? 1 : 0);
            int32 index = last;
            real32 shift = -prevCurveDuration;
            for (int32 s = n - 1; s >= 0; --s)
            {
                knotBuffer[s] =
                    CurveExtractKnotValue(*prevCurve, index, controlBuffer + s * D, identityVector) + shift;
                if (--index < 0)
                {
                    index = last;
                    shift -= prevCurveDuration;
                }
            }
        }
        else
        {
            // An identity previous curve supplies identity controls placed one prevCurveDuration
            // apart, counting back from slot n.
            for (int32 s = n - 1; s >= 0; --s)
            {
                knotBuffer[s] = knotBuffer[n] - real32(n - s) * prevCurveDuration;
                CopyIdentity(D, identityVector, controlBuffer + s * D);
            }
        }
    }

    if (overflow)
    {
        // start is the first slot past the curve's own knots.
        int32 start = n + g;
        int32 remaining = W - start;
        if (!nextCurve)
        {
            for (int32 s = start; s < W; ++s)
                CopySlot(D, knotBuffer, controlBuffer, start - 1, s);
        }
        else if (!CurveIsIdentity(*nextCurve))
        {
            // The next curve is read from its knot 0 onward, offset by curveDuration, plus another
            // nextCurveDuration each time it wraps; its final knot is skipped like the previous
            // curve's. In the example, slot 1 gets the next curve's knot 0 time plus
            // curveDuration.
            int32 kn = CurveGetKnotCount(*nextCurve);
            int32 end = kn - (kn > 1 ? 1 : 0);
            int32 index = 0;
            real32 shift = curveDuration;
            for (int32 s = start; s < W; ++s)
            {
                knotBuffer[s] =
                    CurveExtractKnotValue(*nextCurve, index, controlBuffer + s * D, identityVector) + shift;
                if (++index >= end)
                {
                    index = 0;
                    shift += nextCurveDuration;
                }
            }
        }
        else
        {
            // Without a slot of its own before them, the times follow the curve's last usable knot.
            real32 base = start > 0 ? knotBuffer[start - 1]
                                    : CurveExtractKnotValue(curve, usable - 1, nullptr, identityVector);
            // Identity slots follow base at steps of one nextCurveDuration.
            for (int32 k = 1; k <= remaining; ++k)
            {
                knotBuffer[start - 1 + k] = base + real32(k) * nextCurveDuration;
                CopyIdentity(D, identityVector, controlBuffer + (start - 1 + k) * D);
            }
        }
    }
    // An end was crossed, so the window always lives in the caller's buffers.
    return true;
}

} // namespace granny
