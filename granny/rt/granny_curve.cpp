/*
 * Reads animation curves stored in many record layouts through one interface. A record's first
 * byte selects a row of CurveTypeTable, and each public Curve* function looks that row up and
 * calls its dimension, knot-count, knot-search or extract function. The format traits say where
 * knots and controls sit in each record and how quantized values are scaled back to reals, and
 * ExtractOf turns any of them into flat knot and control arrays. InitializeCurveFormats drops
 * records whose type cannot be checked and hands the rest to CurveInitializeFormat.
 * CurveFormatsAreInitialized then confirms that each record's first byte matches the table row of
 * its type definition.
 */
#include "granny_curve.h"

#include <math.h>
#include <string.h>

#include "granny_curve_internal.h"
#include "granny_file_info.h"
#include "granny_find_knot.h"

namespace granny
{

// Identity values for position, orientation (unit quaternion with w last) and a row-major 3x3
// scale/shear.
const real32 CurveIdentityPosition[3] = {0.0f, 0.0f, 0.0f};
const real32 CurveIdentityOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const real32 CurveIdentityScaleShear[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

namespace
{

// Arrays of file records may sit at any address: element reads go through memcpy.
template <typename T>
T Load(const T* array, int64 index)
{
    T value;
    memcpy(&value, array + index, sizeof(value));
    return value;
}

// Pins index into [0, count-1]; e.g. count 5 maps 7 to 4 and -2 to 0. A count of 0 also yields 0,
// so callers handle empty curves before reading.
int32 Clamp(int32 index, int32 count)
{
    if (index >= count)
        index = count - 1;
    return index < 0 ? 0 : index;
}

// A 16-bit value is two table lookups, the high byte's weighted by 256 plus the low byte's. 8-bit
// values take one lookup and real32 values pass through, so the traits can call Quantized whatever
// T is.
real32 Quantized(uint16 value)
{
    return ByteToFloatTable[value >> 8] * 256.0f + ByteToFloatTable[value & 255];
}
real32 Quantized(uint8 value)
{
    return ByteToFloatTable[value];
}
real32 Quantized(real32 value)
{
    return value;
}

// Quantized knot arrays are searched by integer key: QuantizedKnotKey scales t and cuts it to the
// array's bit width, so the stored knots are never converted back to reals during a search.
int32 SearchKnots(int32 count, const real32* knots, real32 t)
{
    return FindKnot(count, knots, t);
}
int32 SearchKnots(int32 count, const uint16* knots, real32 t, real32 scale)
{
    return FindKnotUint16(count, knots, uint16(QuantizedKnotKey(t, scale, 16)));
}
int32 SearchKnots(int32 count, const uint8* knots, real32 t, real32 scale)
{
    return FindKnotUint8(count, knots, uint8(QuantizedKnotKey(t, scale, 8)));
}

// Every format with real knots answers these; the table's functions wrap them.
// K knots, D components; Knot(i) and Control(i, out) for 0 <= i < K.

struct Format1
{
    typedef curve_data_da_k32f_c32f R;
    // Controls are stored knot after knot, so the dimension is ControlCount / KnotCount; e.g. 10
    // knots and 30 controls give 3. With no knots the dimension is 0.
    static int32 Dimension(const R& r)
    {
        int32 knots = NonNegative(r.KnotCount);
        return knots ? NonNegative(r.ControlCount) / knots : 0;
    }
    static int32 KnotCount(const R& r) { return NonNegative(r.KnotCount); }
    static int32 Find(const R& r, real32 t) { return SearchKnots(KnotCount(r), r.Knots, t); }
    // Real knots need no rescaling, so the inverse scale is 1 and Knot ignores it.
    static real32 InverseScale(const R&) { return 1.0f; }
    static real32 Knot(const R& r, int32 i, real32) { return Load(r.Knots, i); }
    static void Control(const R& r, int32 i, real32* out)
    {
        int32 d = Dimension(r);
        // Knot i's controls start at i * d; the offset is formed in int64 so large counts cannot
        // overflow int32.
        for (int32 j = 0; j < d; ++j)
            out[j] = Load(r.Controls, int64(i) * d + j);
    }
};

template <typename T>
struct FormatDa
{
    typedef curve_data_da_quantized<T> R;
    // ControlScaleOffsets holds d scales followed by d offsets, hence half its count.
    // KnotsControls holds k knots then k * d controls, so k = count / (d + 1); e.g. d = 3 and 40
    // entries give 10 knots, with controls from index 10.
    static int32 Dimension(const R& r) { return NonNegative(r.ControlScaleOffsetCount) / 2; }
    static int32 KnotCount(const R& r) { return NonNegative(r.KnotControlCount) / (Dimension(r) + 1); }
    static int32 Find(const R& r, real32 t)
    {
        // The knot scale is kept as the top 16 bits of a real32. The search multiplies t by it,
        // while Knot divides stored knots by it through InverseScale.
        return SearchKnots(KnotCount(r), r.KnotsControls, t, KnotScaleFromTrunc(r.OneOverKnotScaleTrunc));
    }
    static real32 InverseScale(const R& r) { return 1.0f / KnotScaleFromTrunc(r.OneOverKnotScaleTrunc); }
    static real32 Knot(const R& r, int32 i, real32 inverse) { return Quantized(Load(r.KnotsControls, i)) * inverse; }
    static void Control(const R& r, int32 i, real32* out)
    {
        int32 d = Dimension(r), k = KnotCount(r);
        // Each component is offset[j] + scale[j] * quantized value, with the offsets read from
        // index d + j.
        for (int32 j = 0; j < d; ++j)
            out[j] = Load(r.ControlScaleOffsets, d + j) +
                     Load(r.ControlScaleOffsets, j) * Quantized(Load(r.KnotsControls, k + int64(i) * d + j));
    }
};

template <typename T>
struct FormatD4n
{
    typedef curve_data_d4n_quantized<T> R;
    static int32 Dimension(const R&) { return 4; }
    // Each knot owns four entries: its knot among the first k, and three words after them that
    // decode into four components. So k = count / 4, and knot i's words start at k + 3i.
    static int32 KnotCount(const R& r) { return NonNegative(r.KnotControlCount) / 4; }
    // Unlike FormatDa, this record keeps OneOverKnotScale as a full real32.
    static int32 Find(const R& r, real32 t) { return SearchKnots(KnotCount(r), r.KnotsControls, t, r.OneOverKnotScale); }
    static real32 InverseScale(const R& r) { return 1.0f / r.OneOverKnotScale; }
    static real32 Knot(const R& r, int32 i, real32 inverse) { return Quantized(Load(r.KnotsControls, i)) * inverse; }
    static void Control(const R& r, int32 i, real32* out)
    {
        T words[3];
        for (int32 w = 0; w < 3; ++w)
            words[w] = Load(r.KnotsControls, KnotCount(r) + int64(i) * 3 + w);
        // The word size picks the decoder. 16-bit words go to DecodeQuaternion15 and 8-bit words
        // to DecodeQuaternion7, both reading the record's scale/offset table entries.
        if constexpr (sizeof(T) == 2)
            DecodeQuaternion15(r.ScaleOffsetTableEntries, words, out);
        else
            DecodeQuaternion7(r.ScaleOffsetTableEntries, words, out);
    }
};

// Shapes of the formats with three scales and offsets.
enum d3_shape
{
    D3Vector,   // 10, 11: one value per component
    D9Diagonal, // 13, 15: three values on the diagonal
    D3Line,     // 16, 17, 18: one value, a point on a line
};

template <typename T, d3_shape Shape>
struct FormatD3
{
    typedef curve_data_d3_quantized<T> R;
    // With a 4-byte T the knots are real32 and used as stored; only the 8- and 16-bit variants
    // search by quantized key and rescale.
    static constexpr bool RealKnots = sizeof(T) == 4;
    static int32 Dimension(const R&) { return Shape == D9Diagonal ? 9 : 3; }
    // A line stores one control per knot (2 entries each) and the other shapes store three (4
    // entries each); e.g. 20 entries hold 10 line knots or 5 vector knots.
    static int32 KnotCount(const R& r) { return NonNegative(r.KnotControlCount) / (Shape == D3Line ? 2 : 4); }
    static int32 Find(const R& r, real32 t)
    {
        if constexpr (RealKnots)
            return SearchKnots(KnotCount(r), r.KnotsControls, t);
        else
            return SearchKnots(KnotCount(r), r.KnotsControls, t, KnotScaleFromTrunc(r.OneOverKnotScaleTrunc));
    }
    static real32 InverseScale(const R& r)
    {
        return RealKnots ? 1.0f : 1.0f / KnotScaleFromTrunc(r.OneOverKnotScaleTrunc);
    }
    static real32 Knot(const R& r, int32 i, real32 inverse)
    {
        real32 value = Quantized(Load(r.KnotsControls, i));
        return RealKnots ? value : value * inverse;
    }
    static void Control(const R& r, int32 i, real32* out)
    {
        int32 k = KnotCount(r);
        // A line maps one stored value v to offset + scale * v on each of the three axes.
        if (Shape == D3Line)
        {
            real32 v = Quantized(Load(r.KnotsControls, k + int64(i)));
            for (int32 j = 0; j < 3; ++j)
                out[j] = r.ControlOffsets[j] + r.ControlScales[j] * v;
            return;
        }
        real32 values[3];
        for (int32 j = 0; j < 3; ++j)
            values[j] = r.ControlOffsets[j] + r.ControlScales[j] * Quantized(Load(r.KnotsControls, k + int64(i) * 3 + j));
        if (Shape == D3Vector)
        {
            memcpy(out, values, sizeof(values));
            return;
        }
        // The diagonal shape writes a 3x3 matrix row by row, with the three values at positions 0,
        // 4 and 8 and zeros elsewhere.
        memset(out, 0, 9 * sizeof(real32));
        out[0] = values[0];
        out[4] = values[1];
        out[8] = values[2];
    }
};

template <typename T>
struct FormatD9I1
{
    typedef curve_data_d9i1_quantized<T> R;
    static int32 Dimension(const R&) { return 9; }
    static int32 KnotCount(const R& r) { return NonNegative(r.KnotControlCount) / 2; }
    static int32 Find(const R& r, real32 t)
    {
        return SearchKnots(KnotCount(r), r.KnotsControls, t, KnotScaleFromTrunc(r.OneOverKnotScaleTrunc));
    }
    static real32 InverseScale(const R& r) { return 1.0f / KnotScaleFromTrunc(r.OneOverKnotScaleTrunc); }
    static real32 Knot(const R& r, int32 i, real32 inverse) { return Quantized(Load(r.KnotsControls, i)) * inverse; }
    static void Control(const R& r, int32 i, real32* out)
    {
        // One value, offset + scale * stored, fills all three diagonal entries, giving a uniform
        // diagonal.
        real32 v = r.ControlOffset + r.ControlScale * Quantized(Load(r.KnotsControls, KnotCount(r) + int64(i)));
        memset(out, 0, 9 * sizeof(real32));
        out[0] = out[4] = out[8] = v;
    }
};

template <typename F>
int32 GetDimensionOf(const curve2& curve)
{
    return F::Dimension(Record<typename F::R>(curve));
}
template <typename F>
int32 GetKnotCountOf(const curve2& curve)
{
    return F::KnotCount(Record<typename F::R>(curve));
}
template <typename F>
int32 FindKnotOf(const curve2& curve, real32 t)
{
    return F::Find(Record<typename F::R>(curve), t);
}
// The hint is ignored, so a close-knot search is the same full search as FindKnotOf.
template <typename F>
int32 FindCloseKnotOf(const curve2& curve, real32 t, int32)
{
    return F::Find(Record<typename F::R>(curve), t);
}
// Writes knotCount consecutive knots from knotIndex into knots and knotCount * d values into
// controls; either output may be null. Indices past either end are clamped, so asking for knots
// -1..2 of a 2-knot curve gives knots 0, 0, 1, 1. A curve with no knots yields zeros.
template <typename F>
void ExtractOf(const curve2& curve, int32 knotIndex, int32 knotCount, real32* knots, real32* controls, const real32*)
{
    const typename F::R& r = Record<typename F::R>(curve);
    int32 k = F::KnotCount(r), d = F::Dimension(r);
    // Taken once per call, since the reciprocal is the same for every knot.
    real32 inverse = F::InverseScale(r);
    for (int32 n = 0; n < knotCount; ++n)
    {
        if (k == 0)
        {
            if (knots)
                knots[n] = 0.0f;
            if (controls)
                memset(controls + int64(n) * d, 0, size_t(d) * sizeof(real32));
            continue;
        }
        int32 i = Clamp(knotIndex + n, k);
        if (knots)
            knots[n] = F::Knot(r, i, inverse);
        if (controls)
            F::Control(r, i, controls + int64(n) * d);
    }
}

// Formats without real knots.

int32 KeyframesDimension(const curve2& curve)
{
    // Keyframe records carry their dimension explicitly, and each keyframe is one group of
    // Dimension controls with no stored knot.
    return NonNegative(Record<curve_data_da_keyframes32f>(curve).Dimension);
}
int32 KeyframesKnotCount(const curve2& curve)
{
    const curve_data_da_keyframes32f& r = Record<curve_data_da_keyframes32f>(curve);
    int32 d = NonNegative(r.Dimension);
    // E.g. Dimension 4 with 12 controls gives 3 keyframes; a zero dimension gives none.
    return d ? NonNegative(r.ControlCount) / d : 0;
}
// The knot output is never written here. Callers get only controls, clamped as in ExtractOf.
void KeyframesExtract(const curve2& curve, int32 knotIndex, int32 knotCount, real32*, real32* controls, const real32*)
{
    const curve_data_da_keyframes32f& r = Record<curve_data_da_keyframes32f>(curve);
    int32 d = KeyframesDimension(curve), k = KeyframesKnotCount(curve);
    if (!controls)
        return;
    for (int32 n = 0; n < knotCount; ++n)
    {
        real32* out = controls + int64(n) * d;
        if (k == 0)
        {
            memset(out, 0, size_t(d) * sizeof(real32));
            continue;
        }
        int32 i = Clamp(knotIndex + n, k);
        for (int32 j = 0; j < d; ++j)
            out[j] = Load(r.Controls, int64(i) * d + j);
    }
}

int32 IdentityDimension(const curve2& curve)
{
    return NonNegative(Record<curve_data_da_identity>(curve).Dimension);
}
int32 NoKnots(const curve2&)
{
    return 0;
}
int32 OneKnot(const curve2&)
{
    return 1;
}
int32 KnotZero(const curve2&, real32)
{
    return 0;
}
int32 CloseKnotZero(const curve2&, real32, int32)
{
    return 0;
}
// Writes at most one knot, and only when exactly one is asked for. It writes a single group of d
// controls whatever knotCount is, taken from identityVector or zeroed when that is null.
void IdentityExtract(const curve2& curve, int32, int32 knotCount, real32* knots, real32* controls,
                     const real32* identityVector)
{
    if (knots && knotCount == 1)
        knots[0] = 0.0f;
    int32 d = IdentityDimension(curve);
    if (!controls)
        return;
    if (identityVector)
        memcpy(controls, identityVector, size_t(d) * sizeof(real32));
    else
        memset(controls, 0, size_t(d) * sizeof(real32));
}

int32 ConstantDimension(const curve2& curve)
{
    return NonNegative(Record<curve_data_da_constant32f>(curve).ControlCount);
}
// A constant curve has one knot at 0 and ControlCount components. knotIndex and knotCount are
// ignored, so only one group is written.
void ConstantExtract(const curve2& curve, int32, int32, real32* knots, real32* controls, const real32*)
{
    const curve_data_da_constant32f& r = Record<curve_data_da_constant32f>(curve);
    if (knots)
        knots[0] = 0.0f;
    if (controls)
        for (int32 j = 0; j < ConstantDimension(curve); ++j)
            controls[j] = Load(r.Controls, j);
}
template <int D>
int32 FixedDimension(const curve2&)
{
    return D;
}
template <typename R, int D>
void FixedConstantExtract(const curve2& curve, int32, int32, real32* knots, real32* controls, const real32*)
{
    if (knots)
        knots[0] = 0.0f;
    if (controls)
        memcpy(controls, Record<R>(curve).Controls, D * sizeof(real32));
}

} // namespace

// Generates the five per-format functions that the table rows point to, each forwarding to the
// template for the given traits.
#define GRANNY_CURVE_OPERATIONS(Name, Traits)                                                                    \
    int32 CurveGetDimensionUnchecked##Name(const curve2& curve) { return GetDimensionOf<Traits>(curve); }        \
    int32 CurveGetKnotCount##Name(const curve2& curve) { return GetKnotCountOf<Traits>(curve); }                 \
    int32 CurveFindKnot##Name(const curve2& curve, real32 t) { return FindKnotOf<Traits>(curve, t); }            \
    int32 CurveFindCloseKnot##Name(const curve2& curve, real32 t, int32 hint)                                   \
    {                                                                                                            \
        return FindCloseKnotOf<Traits>(curve, t, hint);                                                          \
    }                                                                                                            \
    void CurveExtractKnotValues##Name(const curve2& curve, int32 knotIndex, int32 knotCount, real32* knots,     \
                                      real32* controls, const real32* identity)                                 \
    {                                                                                                            \
        ExtractOf<Traits>(curve, knotIndex, knotCount, knots, controls, identity);                               \
    }

// These typedefs keep template arguments that contain commas out of the macro's argument list,
// where a comma would split them.
typedef FormatD3<uint16, D3Vector> FormatD3K16uC16u;
typedef FormatD3<uint8, D3Vector> FormatD3K8uC8u;
typedef FormatD3<uint16, D9Diagonal> FormatD9I3K16uC16u;
typedef FormatD3<uint8, D9Diagonal> FormatD9I3K8uC8u;
typedef FormatD3<real32, D3Line> FormatD3I1K32fC32f;
typedef FormatD3<uint16, D3Line> FormatD3I1K16uC16u;
typedef FormatD3<uint8, D3Line> FormatD3I1K8uC8u;

GRANNY_CURVE_OPERATIONS(DaK32fC32f, Format1)
GRANNY_CURVE_OPERATIONS(DaK16uC16u, FormatDa<uint16>)
GRANNY_CURVE_OPERATIONS(DaK8uC8u, FormatDa<uint8>)
GRANNY_CURVE_OPERATIONS(D4nK16uC15u, FormatD4n<uint16>)
GRANNY_CURVE_OPERATIONS(D4nK8uC7u, FormatD4n<uint8>)
GRANNY_CURVE_OPERATIONS(D3K16uC16u, FormatD3K16uC16u)
GRANNY_CURVE_OPERATIONS(D3K8uC8u, FormatD3K8uC8u)
GRANNY_CURVE_OPERATIONS(D9I1K16uC16u, FormatD9I1<uint16>)
GRANNY_CURVE_OPERATIONS(D9I3K16uC16u, FormatD9I3K16uC16u)
GRANNY_CURVE_OPERATIONS(D9I1K8uC8u, FormatD9I1<uint8>)
GRANNY_CURVE_OPERATIONS(D9I3K8uC8u, FormatD9I3K8uC8u)
GRANNY_CURVE_OPERATIONS(D3I1K32fC32f, FormatD3I1K32fC32f)
GRANNY_CURVE_OPERATIONS(D3I1K16uC16u, FormatD3I1K16uC16u)
GRANNY_CURVE_OPERATIONS(D3I1K8uC8u, FormatD3I1K8uC8u)
#undef GRANNY_CURVE_OPERATIONS

#define GRANNY_CURVE_ROW(Name) CurveData##Name##Type, #Name
#define GRANNY_CURVE_WRITE_OPS(Name)                                                                             \
    &CurveTransformSamples##Name, &CurveNoteSampleTransform##Name, &CurveSetAllKnotValues##Name,                   \
        &CurveAggrCurveData##Name, &CurveCopyCurve##Name, &CurveScaleOffsetSwizzle##Name
#define GRANNY_CURVE_OPS(Name)                                                                                   \
    &CurveGetDimensionUnchecked##Name, &CurveGetKnotCount##Name, &CurveFindKnot##Name, &CurveFindCloseKnot##Name, \
        &CurveExtractKnotValues##Name

const curve_type_entry CurveTypeTable[CurveFormatCount] = {
    {GRANNY_CURVE_ROW(DaKeyframes32f), &KeyframesDimension, &KeyframesKnotCount, &KnotZero, &CloseKnotZero,
     &KeyframesExtract, GRANNY_CURVE_WRITE_OPS(DaKeyframes32f)},
    {GRANNY_CURVE_ROW(DaK32fC32f), GRANNY_CURVE_OPS(DaK32fC32f), GRANNY_CURVE_WRITE_OPS(DaK32fC32f)},
    {GRANNY_CURVE_ROW(DaIdentity), &IdentityDimension, &NoKnots, &KnotZero, &CloseKnotZero, &IdentityExtract, GRANNY_CURVE_WRITE_OPS(DaIdentity)},
    {GRANNY_CURVE_ROW(DaConstant32f), &ConstantDimension, &OneKnot, &KnotZero, &CloseKnotZero, &ConstantExtract, GRANNY_CURVE_WRITE_OPS(DaConstant32f)},
    {GRANNY_CURVE_ROW(D3Constant32f), &FixedDimension<3>, &OneKnot, &KnotZero, &CloseKnotZero,
     &FixedConstantExtract<curve_data_d3_constant32f, 3>, GRANNY_CURVE_WRITE_OPS(D3Constant32f)},
    {GRANNY_CURVE_ROW(D4Constant32f), &FixedDimension<4>, &OneKnot, &KnotZero, &CloseKnotZero,
     &FixedConstantExtract<curve_data_d4_constant32f, 4>, GRANNY_CURVE_WRITE_OPS(D4Constant32f)},
    {GRANNY_CURVE_ROW(DaK16uC16u), GRANNY_CURVE_OPS(DaK16uC16u), GRANNY_CURVE_WRITE_OPS(DaK16uC16u)},
    {GRANNY_CURVE_ROW(DaK8uC8u), GRANNY_CURVE_OPS(DaK8uC8u), GRANNY_CURVE_WRITE_OPS(DaK8uC8u)},
    {GRANNY_CURVE_ROW(D4nK16uC15u), GRANNY_CURVE_OPS(D4nK16uC15u), GRANNY_CURVE_WRITE_OPS(D4nK16uC15u)},
    {GRANNY_CURVE_ROW(D4nK8uC7u), GRANNY_CURVE_OPS(D4nK8uC7u), GRANNY_CURVE_WRITE_OPS(D4nK8uC7u)},
    {GRANNY_CURVE_ROW(D3K16uC16u), GRANNY_CURVE_OPS(D3K16uC16u), GRANNY_CURVE_WRITE_OPS(D3K16uC16u)},
    {GRANNY_CURVE_ROW(D3K8uC8u), GRANNY_CURVE_OPS(D3K8uC8u), GRANNY_CURVE_WRITE_OPS(D3K8uC8u)},
    {GRANNY_CURVE_ROW(D9I1K16uC16u), GRANNY_CURVE_OPS(D9I1K16uC16u), GRANNY_CURVE_WRITE_OPS(D9I1K16uC16u)},
    {GRANNY_CURVE_ROW(D9I3K16uC16u), GRANNY_CURVE_OPS(D9I3K16uC16u), GRANNY_CURVE_WRITE_OPS(D9I3K16uC16u)},
    {GRANNY_CURVE_ROW(D9I1K8uC8u), GRANNY_CURVE_OPS(D9I1K8uC8u), GRANNY_CURVE_WRITE_OPS(D9I1K8uC8u)},
    {GRANNY_CURVE_ROW(D9I3K8uC8u), GRANNY_CURVE_OPS(D9I3K8uC8u), GRANNY_CURVE_WRITE_OPS(D9I3K8uC8u)},
    {GRANNY_CURVE_ROW(D3I1K32fC32f), GRANNY_CURVE_OPS(D3I1K32fC32f), GRANNY_CURVE_WRITE_OPS(D3I1K32fC32f)},
    {GRANNY_CURVE_ROW(D3I1K16uC16u), GRANNY_CURVE_OPS(D3I1K16uC16u), GRANNY_CURVE_WRITE_OPS(D3I1K16uC16u)},
    {GRANNY_CURVE_ROW(D3I1K8uC8u), GRANNY_CURVE_OPS(D3I1K8uC8u), GRANNY_CURVE_WRITE_OPS(D3I1K8uC8u)},
};
#undef GRANNY_CURVE_ROW
#undef GRANNY_CURVE_WRITE_OPS
#undef GRANNY_CURVE_OPS

// Builds a real32 whose high 16 bits are field and whose low 16 bits are zero; e.g. field 0x3F80
// gives 1.0f and 0x4000 gives 2.0f.
real32 KnotScaleFromTrunc(uint16 field)
{
    uint32 bits = uint32(field) << 16;
    real32 scale;
    memcpy(&scale, &bits, sizeof(scale));
    return scale;
}

// Maps t to the integer key that stored knots are compared with. x = t * scale is clamped to the
// int32 range, with NaN giving 0, then truncated toward zero. It is lowered by one when negative
// and masked to the low bits. E.g. t = 0.5 with scale 100 gives 50; x = -0.5 gives 0 - 1, which
// masks to 255 for 8 bits; a huge x masks to 65535 for 16 bits.
int32 QuantizedKnotKey(real32 t, real32 scale, int32 bits)
{
    real32 x = t * scale;
    int64 q;
    if (!(x == x))
        q = 0;
    else if (x >= 2147483647.0f)
        q = 2147483647;
    else if (x <= -2147483648.0f)
        q = -2147483647 - 1;
    else
        q = int64(x);
    if (x < 0.0f)
        q -= 1;
    return int32(uint64(q) & ((uint64(1) << bits) - 1));
}

// record[0] indexes CurveTypeTable directly, so the table's row order is the format numbering the
// predicates below compare with: 0 keyframes, 1 DaK32fC32f, 2 identity, 3 to 5 constants. A
// missing record, a missing type or an out-of-range byte gives UnknownCurveFormat.
uint8 CurveGetFormat(const curve2& curve)
{
    const uint8* record = static_cast<const uint8*>(curve.CurveData.Object);
    if (!record || !curve.CurveData.Type || record[0] >= CurveFormatCount)
        return UnknownCurveFormat;
    return record[0];
}

// The degree is the record's second byte, or 0 when there is no record or type.
int32 CurveGetDegree(const curve2& curve)
{
    const uint8* record = static_cast<const uint8*>(curve.CurveData.Object);
    return record && curve.CurveData.Type ? record[1] : 0;
}

// Unknown formats report dimension 0, 0 knots and knot index 0, so callers need not check the
// format first.
int32 CurveGetDimension(const curve2& curve)
{
    uint8 format = CurveGetFormat(curve);
    return format == UnknownCurveFormat ? 0 : CurveTypeTable[format].GetDimensionUnchecked(curve);
}

int32 CurveGetKnotCount(const curve2& curve)
{
    uint8 format = CurveGetFormat(curve);
    return format == UnknownCurveFormat ? 0 : CurveTypeTable[format].GetKnotCount(curve);
}

int32 CurveFindKnot(const curve2& curve, real32 t)
{
    uint8 format = CurveGetFormat(curve);
    return format == UnknownCurveFormat ? 0 : CurveTypeTable[format].FindKnot(curve, t);
}

int32 CurveFindCloseKnot(const curve2& curve, real32 t, int32 hint)
{
    uint8 format = CurveGetFormat(curve);
    return format == UnknownCurveFormat ? 0 : CurveTypeTable[format].FindCloseKnot(curve, t, hint);
}

void CurveExtractKnotValues(const curve2& curve, int32 knotIndex, int32 knotCount, real32* knotResults,
                            real32* controlResults, const real32* identityVector)
{
    uint8 format = CurveGetFormat(curve);
    if (format == UnknownCurveFormat)
    {
        // An unknown record has no values of its own; only its knots can be given.
        for (int32 n = 0; knotResults && n < knotCount; ++n)
            knotResults[n] = 0.0f;
        return;
    }
    CurveTypeTable[format].ExtractKnotValues(curve, knotIndex, knotCount, knotResults, controlResults,
                                             identityVector);
}

// Reads one knot and its controls. The returned knot stays 0 when the format is unknown or writes
// no knot, as with keyframes.
real32 CurveExtractKnotValue(const curve2& curve, int32 knotIndex, real32* controlResult,
                             const real32* identityVector)
{
    real32 knot = 0.0f;
    CurveExtractKnotValues(curve, knotIndex, 1, &knot, controlResult, identityVector);
    return knot;
}

// Keyframed means no knot array: either the keyframe row, or a DaK32fC32f record with controls but
// a knot count of 0.
bool CurveIsKeyframed(const curve2& curve)
{
    uint8 format = CurveGetFormat(curve);
    if (format == 0)
        return true;
    if (format != 1)
        return false;
    const curve_data_da_k32f_c32f& r = Record<curve_data_da_k32f_c32f>(curve);
    return r.KnotCount == 0 && r.ControlCount > 0;
}

// A missing record counts as identity, as do the identity row and a DaK32fC32f record with neither
// knots nor controls.
bool CurveIsIdentity(const curve2& curve)
{
    uint8 format = CurveGetFormat(curve);
    if (format == UnknownCurveFormat || format == 2)
        return true;
    if (format != 1)
        return false;
    const curve_data_da_k32f_c32f& r = Record<curve_data_da_k32f_c32f>(curve);
    return r.KnotCount == 0 && r.ControlCount == 0;
}

// Rows 2 to 5 are the identity row and the three constant rows. A DaK32fC32f record counts when it
// has exactly one knot or is empty.
bool CurveIsConstantOrIdentity(const curve2& curve)
{
    uint8 format = CurveGetFormat(curve);
    if (format == UnknownCurveFormat || (format >= 2 && format <= 5))
        return true;
    if (format != 1)
        return false;
    const curve_data_da_k32f_c32f& r = Record<curve_data_da_k32f_c32f>(curve);
    return r.KnotCount == 1 || (r.KnotCount == 0 && r.ControlCount == 0);
}

// Unlike the test above, neither an unknown format nor the identity row qualifies.
bool CurveIsConstantNotIdentity(const curve2& curve)
{
    uint8 format = CurveGetFormat(curve);
    if (format >= 3 && format <= 5)
        return true;
    return format == 1 && Record<curve_data_da_k32f_c32f>(curve).KnotCount == 1;
}

// Returns the writable DaK32fC32f record behind a const curve, or null for any other format,
// including unknown.
curve_data_da_k32f_c32f* CurveGetContentsOfDaK32fC32f(const curve2& curve)
{
    if (CurveGetFormat(curve) != 1)
        return nullptr;
    return static_cast<curve_data_da_k32f_c32f*>(curve.CurveData.Object);
}

namespace
{
// Visits each transform track's three curves and each vector track's curve, first in the file's
// own track groups and then in each animation's. Null groups and animations are skipped, and a
// group listed in both places is visited once per listing.
template <typename Visit>
void ForEachCurve(const file_info& info, Visit visit)
{
    auto group = [&](track_group* g) {
        if (!g)
            return;
        for (int32 i = 0; i < g->TransformTracksCount; ++i)
        {
            transform_track& track = g->TransformTracks[i];
            visit(track.PositionCurve);
            visit(track.OrientationCurve);
            visit(track.ScaleShearCurve);
        }
        for (int32 i = 0; i < g->VectorTracksCount; ++i)
            visit(g->VectorTracks[i].ValueCurve);
    };
    for (int32 i = 0; i < info.TrackGroupsCount; ++i)
        group(info.TrackGroups[i]);
    for (int32 i = 0; i < info.AnimationsCount; ++i)
        if (animation* a = info.Animations[i])
            for (int32 k = 0; k < a->TrackGroupsCount; ++k)
                group(a->TrackGroups[k]);
}
} // namespace

// Records whose type cannot be checked are dropped first, so CurveInitializeFormat is only handed
// records with a type at least as large as the header.
void InitializeCurveFormats(file_info& info)
{
    ForEachCurve(info, [](curve2& curve) {
        // Without a definition the record was never checked, and without room for the header it has none: such a
        // curve keeps no record (it is the identity).
        if (!curve.CurveData.Type || GetTotalObjectSize(curve.CurveData.Type) < int32(sizeof(curve_data_header)))
            curve.CurveData.Object = nullptr;
        if (curve.CurveData.Object)
            CurveInitializeFormat(&curve);
    });
}

// Reports false when a remaining record lacks a checkable type, or when its first byte differs
// from the first table row whose type definition equals its type. A record matching no row must
// carry UnknownCurveFormat, and curves without a record pass.
bool CurveFormatsAreInitialized(const file_info& info)
{
    bool all = true;
    ForEachCurve(info, [&all](curve2& curve) {
        const uint8* record = static_cast<const uint8*>(curve.CurveData.Object);
        if (!record)
            return;
        if (!curve.CurveData.Type || GetTotalObjectSize(curve.CurveData.Type) < int32(sizeof(curve_data_header)))
        {
            all = false;
            return;
        }
        uint8 format = UnknownCurveFormat;
        for (int32 row = 0; row < CurveFormatCount; ++row)
            if (DataTypesAreEqualWithNames(curve.CurveData.Type, CurveTypeTable[row].TypeDefinition))
            {
                format = uint8(row);
                break;
            }
        all = all && record[0] == format;
    });
    return all;
}

} // namespace granny
