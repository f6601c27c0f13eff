// The curve writers: the exact inverse of the curve decoders, one set of operations per storage format.
#include "granny_curve_encode.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <vector>

#include "granny_curve.h"
#include "granny_curve_internal.h"

namespace granny
{

namespace
{

// Arrays of file records may sit at any address: element access goes through memcpy.
template <typename T> T Get(const T* array, int64 index)
{
    T value;
    memcpy(&value, array + index, sizeof(value));
    return value;
}
// Writes go through memcpy for the same reason as Get, so a record array at an odd address is
// never accessed through a misaligned pointer.
template <typename T> void Put(T* array, int64 index, T value)
{
    memcpy(array + index, &value, sizeof(value));
}

int32 SmallerInt(int32 a, int32 b)
{
    return a < b ? a : b;
}

// Yields 65535 for 16-bit storage and 255 for anything else; 32-bit floats never reach it, because
// Stored and QuantizedD3 handle them separately.
template <typename T> constexpr uint32 MaximumOf()
{
    return sizeof(T) == 2 ? 65535u : 255u;
}

// Clamped to 0 .. maximum, then rounded.
uint32 Quantize(real32 value, uint32 maximum)
{
    // The negated test also catches NaN, so NaN and negative inputs both store 0.
    if (!(value >= 0.0f))
        return 0;
    // Inputs at or above the maximum, including +infinity, return before the float-to-integer
    // conversion, so that conversion only ever sees values in range.
    if (value >= real32(maximum))
        return maximum;
    // Adds a half and truncates, rounding halves upward: 2.5 stores 3 and 2.49 stores 2.
    uint32 rounded = uint32(value + 0.5f);
    return rounded > maximum ? maximum : rounded;
}

template <typename T> T Stored(real32 value)
{
    // A 4-byte element is a real32 and keeps the value unquantized; 1- and 2-byte elements are
    // clamped and rounded to 0..255 or 0..65535.
    if constexpr (sizeof(T) == 4)
        return value;
    else
        return T(Quantize(value, MaximumOf<T>()));
}

// The knot scale: the largest key over the last knot time.
real32 KnotScale(int32 knotCount, const real32* knots, uint32 maximum)
{
    // Maps the last knot time onto the top key: a last knot of 2.0 with maximum 65535 gives
    // 32767.5. Without knots, or with a last time of zero or below, the scale is 1.
    real32 last = knotCount > 0 ? knots[knotCount - 1] : 0.0f;
    return last > 0.0f ? real32(maximum) / last : 1.0f;
}

uint16 TruncatedBits(real32 scale)
{
    // Keeps the upper 16 bits of the IEEE single: sign, exponent and the top 7 mantissa bits. The
    // rest of the precision is dropped.
    uint32 bits;
    memcpy(&bits, &scale, sizeof(bits));
    return uint16(bits >> 16);
}

template <typename T> void QuantizeKnots(T* out, int32 knotCount, const real32* knots, real32 scale)
{
    // Each key is knot time times scale, clamped and rounded to T's range, so the last knot lands
    // at or near the top key.
    for (int32 i = 0; i < knotCount; ++i)
        Put(out, i, T(Quantize(knots[i] * scale, MaximumOf<T>())));
}

// Minimum and maximum of one component over all knots, then its scale and offset.
void ComponentRange(int32 knotCount, const real32* controls, int32 stride, int32 element, uint32 maximum,
                    real32* scale, real32* offset)
{
    // Reads component element of knot i at i*stride+element and seeds both bounds from knot 0, so
    // knotCount must be at least 1. Example: values 1, 2 and 3 with maximum 255 give scale 2/255
    // and offset 1, and the value 2 later stores round(127.5) = 128.
    real32 low = controls[element], high = controls[element];
    for (int32 i = 1; i < knotCount; ++i)
    {
        real32 v = controls[int64(i) * stride + element];
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    *scale = (high - low) / real32(maximum);
    // A component that never changes would get scale 0; scale 1 keeps the later division by the
    // scale finite, and every value then stores 0.
    if (*scale == 0.0f)
        *scale = 1.0f;
    *offset = low;
}

// Keeps the destination's arrays and counts while the scalar members come from the source.
template <typename R, typename Restore> void CopyScalars(R& to, const R& from, Restore restore)
{
    // Saves the whole destination, overwrites every byte with the source, then lets restore put
    // back the pointer and count members, so the destination keeps its own storage while taking
    // the source's scalars.
    R kept = to;
    memcpy(&to, &from, sizeof(R));
    restore(to, kept);
}

template <typename T> void CopyArray(T* to, int32 toCount, const T* from, int32 fromCount)
{
    // Copies only as many elements as both sides hold, treating negative counts as zero. A null
    // array or a zero count copies nothing, and memmove tolerates overlapping ranges.
    int32 count = SmallerInt(NonNegative(toCount), NonNegative(fromCount));
    if (count && to && from)
        memmove(to, from, size_t(count) * sizeof(T));
}

// c'[k] = scales[k] * c[swizzle[k]] + offsets[k] on one float vector; swizzles outside it keep the component.
void SwizzleVector(real32* vector, int32 size, int32 dimension, const real32* scales, const real32* offsets,
                   const int32* swizzle)
{
    // Works from a snapshot so every output reads original components, even when the swizzle reads
    // a component already rewritten. Only the first min(size, dimension, 64) components are
    // touched. Example: swizzle {1,0,2} with unit scales and zero offsets turns (a,b,c) into
    // (b,a,c).
    real32 copy[64];
    int32 count = SmallerInt(SmallerInt(size, dimension), 64);
    memcpy(copy, vector, size_t(count) * sizeof(real32));
    for (int32 k = 0; k < count; ++k)
    {
        int32 from = swizzle[k] >= 0 && swizzle[k] < count ? swizzle[k] : k;
        vector[k] = scales[k] * copy[from] + offsets[k];
    }
}

// Treats the array as vectors consecutive vectors of size floats each. Each one is staged in a
// local buffer of at most 64 floats, swizzled, and written back through memcpy.
void SwizzleFloats(real32* array, int32 vectors, int32 size, int32 dimension, const real32* scales,
                   const real32* offsets, const int32* swizzle)
{
    for (int32 i = 0; i < vectors; ++i)
    {
        real32 vector[64];
        int32 count = SmallerInt(size, 64);
        memcpy(vector, array + int64(i) * size, size_t(count) * sizeof(real32));
        SwizzleVector(vector, count, dimension, scales, offsets, swizzle);
        memcpy(array + int64(i) * size, vector, size_t(count) * sizeof(real32));
    }
}

// Per-component scale/offset pairs and the stored values of each knot permuted by the swizzle.
template <typename T>
void SwizzleQuantized(real32* scaleArray, real32* offsetArray, int32 components, T* values, int32 knotCount,
                      int32 dimension, const real32* scales, const real32* offsets, const int32* swizzle,
                      int32 elementStep)
{
    // For quantized layouts the stored integers stay as they are. Component k's scale becomes
    // oldScale[src]*s and its offset oldOffset[src]*s+o, so decoding q*scale+offset yields s*(old
    // decoded value)+o. At most 16 components are handled.
    real32 oldScales[16], oldOffsets[16];
    int32 count = SmallerInt(components, 16);
    for (int32 j = 0; j < count; ++j)
    {
        oldScales[j] = Get(scaleArray, j);
        oldOffsets[j] = Get(offsetArray, j);
    }
    int32 from[16];
    for (int32 k = 0; k < count; ++k)
    {
        // elementStep maps stored component k to element k*elementStep of the caller's vectors;
        // with step 4 the three components address elements 0, 4 and 8. Components whose element
        // reaches dimension are marked -1 and keep their scale, offset and stored values.
        int32 element = k * elementStep;
        if (element >= dimension)
        {
            from[k] = -1;
            continue;
        }
        // The source element is turned back into a component index. A negative or out-of-range
        // source keeps component k in place.
        int32 source = swizzle[element] / elementStep;
        from[k] = swizzle[element] >= 0 && source < count ? source : k;
        Put(scaleArray, k, oldScales[from[k]] * scales[element]);
        Put(offsetArray, k, oldOffsets[from[k]] * scales[element] + offsets[element]);
    }
    // Without a value array, as for line formats whose single stored parameter is shared by all
    // components, only the scale and offset vectors change.
    if (!values)
        return;
    for (int32 i = 0; i < knotCount; ++i)
    {
        // Each knot's stored values are snapshotted first, so a permutation never reads a value
        // already overwritten in the same knot.
        T old[16];
        for (int32 j = 0; j < count; ++j)
            old[j] = Get(values, int64(i) * components + j);
        for (int32 k = 0; k < count; ++k)
            if (from[k] >= 0)
                Put(values, int64(i) * components + k, old[from[k]]);
    }
}

// Format 0.
struct Keyframes
{
    typedef curve_data_da_keyframes32f R;
    static void Aggr(aggr_allocator& a, const curve_builder* b, void*& record)
    {
        // Reserves the record, then a Dimension*KnotCount float array whose count and pointer
        // members are named by the two offsets. The format stores no knot times.
        AggregateAllocate_(a, &record, sizeof(R));
        AggregateAllocate_(a, record, offsetof(R, ControlCount), offsetof(R, Controls),
                           b->Dimension * b->KnotCount, sizeof(real32));
    }
    static void Set(R& r, int32 k, int32 d, const real32*, const real32* controls)
    {
        r.CurveDataHeader.Format = 0;
        r.Dimension = int16(d);
        // Copies k*d floats, limited to what ControlCount holds.
        CopyArray(r.Controls, r.ControlCount, controls, k * d);
    }
    static void Copy(R& to, const R& from)
    {
        CopyScalars(to, from,
                    [](R& t, const R& kept)
                    {
                        t.ControlCount = kept.ControlCount;
                        t.Controls = kept.Controls;
                    });
        CopyArray(to.Controls, to.ControlCount, from.Controls, from.ControlCount);
    }
    static void Swizzle(R& r, int32 dimension, const real32* s, const real32* o, const int32* w)
    {
        // A zero dimension skips the swizzle, which would otherwise divide by zero; the vector
        // count is ControlCount/d.
        int32 d = NonNegative(r.Dimension);
        if (d)
            SwizzleFloats(r.Controls, NonNegative(r.ControlCount) / d, d, dimension, s, o, w);
    }
};

// Format 1.
struct Floats
{
    typedef curve_data_da_k32f_c32f R;
    static void Aggr(aggr_allocator& a, const curve_builder* b, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
        AggregateAllocate_(a, record, offsetof(R, KnotCount), offsetof(R, Knots), b->KnotCount,
                           sizeof(real32));
        AggregateAllocate_(a, record, offsetof(R, ControlCount), offsetof(R, Controls),
                           b->Dimension * b->KnotCount, sizeof(real32));
    }
    static void Set(R& r, int32 k, int32 d, const real32* knots, const real32* controls)
    {
        r.CurveDataHeader.Format = 1;
        // Knot times and control vectors are each copied raw, each limited to its allocated count.
        CopyArray(r.Knots, r.KnotCount, knots, k);
        CopyArray(r.Controls, r.ControlCount, controls, k * d);
    }
    static void Copy(R& to, const R& from)
    {
        CopyScalars(to, from,
                    [](R& t, const R& kept)
                    {
                        t.KnotCount = kept.KnotCount;
                        t.Knots = kept.Knots;
                        t.ControlCount = kept.ControlCount;
                        t.Controls = kept.Controls;
                    });
        CopyArray(to.Knots, to.KnotCount, from.Knots, from.KnotCount);
        CopyArray(to.Controls, to.ControlCount, from.Controls, from.ControlCount);
    }
    static void Swizzle(R& r, int32 dimension, const real32* s, const real32* o, const int32* w)
    {
        // The vector size is derived as ControlCount/KnotCount, so zero knots skip the swizzle
        // instead of dividing by zero.
        int32 k = NonNegative(r.KnotCount);
        if (k)
            SwizzleFloats(r.Controls, k, NonNegative(r.ControlCount) / k, dimension, s, o, w);
    }
};

// Format 2.
struct Identity
{
    typedef curve_data_da_identity R;
    static void Aggr(aggr_allocator& a, const curve_builder*, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
    }
    // Only the format and dimension are written; knot and control inputs are ignored.
    static void Set(R& r, int32, int32 d, const real32*, const real32*)
    {
        r.CurveDataHeader.Format = 2;
        r.Dimension = int16(d);
    }
    static void Copy(R& to, const R& from) { to = from; }
    static void Swizzle(R&, int32, const real32*, const real32*, const int32*) {}
};

// Format 3.
struct Constant
{
    typedef curve_data_da_constant32f R;
    static void Aggr(aggr_allocator& a, const curve_builder* b, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
        AggregateAllocate_(a, record, offsetof(R, ControlCount), offsetof(R, Controls), b->Dimension,
                           sizeof(real32));
    }
    static void Set(R& r, int32, int32, const real32*, const real32* controls)
    {
        r.CurveDataHeader.Format = 3;
        // Copies ControlCount floats from the start of controls, so the caller supplies at least
        // that many, for example the first knot's vector when ControlCount equals the dimension.
        CopyArray(r.Controls, r.ControlCount, controls, r.ControlCount);
    }
    static void Copy(R& to, const R& from)
    {
        CopyScalars(to, from,
                    [](R& t, const R& kept)
                    {
                        t.ControlCount = kept.ControlCount;
                        t.Controls = kept.Controls;
                    });
        CopyArray(to.Controls, to.ControlCount, from.Controls, from.ControlCount);
    }
    static void Swizzle(R& r, int32 dimension, const real32* s, const real32* o, const int32* w)
    {
        SwizzleFloats(r.Controls, 1, NonNegative(r.ControlCount), dimension, s, o, w);
    }
};

// Formats 4 and 5.
template <typename Rec, int D, uint8 F> struct FixedConstant
{
    typedef Rec R;
    static void Aggr(aggr_allocator& a, const curve_builder*, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
    }
    static void Set(R& r, int32, int32, const real32*, const real32* controls)
    {
        r.CurveDataHeader.Format = F;
        // The D floats live inside the record itself, so no array is allocated and Copy is a plain
        // assignment.
        memcpy(r.Controls, controls, D * sizeof(real32));
    }
    static void Copy(R& to, const R& from) { to = from; }
    static void Swizzle(R& r, int32 dimension, const real32* s, const real32* o, const int32* w)
    {
        real32 vector[D];
        memcpy(vector, r.Controls, sizeof(vector));
        SwizzleVector(vector, D, dimension, s, o, w);
        memcpy(r.Controls, vector, sizeof(vector));
    }
};

// Formats 6 and 7: D scales, D offsets, then K knots and K vectors of D values.
template <typename T, uint8 F> struct QuantizedDa
{
    typedef curve_data_da_quantized<T> R;
    static void Aggr(aggr_allocator& a, const curve_builder* b, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
        AggregateAllocate_(a, record, offsetof(R, ControlScaleOffsetCount), offsetof(R, ControlScaleOffsets),
                           2 * b->Dimension, sizeof(real32));
        // One array holds K knot keys followed by K vectors of D quantized values, hence K*(D+1)
        // elements.
        AggregateAllocate_(a, record, offsetof(R, KnotControlCount), offsetof(R, KnotsControls),
                           b->KnotCount * (b->Dimension + 1), sizeof(T));
    }
    static void Set(R& r, int32 k, int32, const real32* knots, const real32* controls)
    {
        r.CurveDataHeader.Format = F;
        // The dimension comes from the allocated scale/offset count, not from the argument, and k
        // is clamped to the knots the array can hold, each knot taking d+1 slots.
        int32 d = NonNegative(r.ControlScaleOffsetCount) / 2;
        k = SmallerInt(k, NonNegative(r.KnotControlCount) / (d + 1));
        r.OneOverKnotScaleTrunc = TruncatedBits(KnotScale(k, knots, MaximumOf<T>()));
        // Keys are computed with the scale rebuilt from the truncated field rather than the exact
        // one, so encoding uses the same reduced-precision scale that the stored field carries.
        QuantizeKnots(r.KnotsControls, k, knots, KnotScaleFromTrunc(r.OneOverKnotScaleTrunc));
        // With no knots nothing is stored, and ComponentRange, which needs at least one knot, is
        // never reached.
        if (k == 0)
            return;
        for (int32 j = 0; j < d; ++j)
        {
            real32 scale, offset;
            ComponentRange(k, controls, d, j, MaximumOf<T>(), &scale, &offset);
            // Scales fill the first d entries and offsets the next d; Swizzle relies on the same
            // split.
            Put(r.ControlScaleOffsets, j, scale);
            Put(r.ControlScaleOffsets, d + j, offset);
            for (int32 i = 0; i < k; ++i)
                Put(r.KnotsControls, k + int64(i) * d + j,
                    T(Quantize((controls[int64(i) * d + j] - offset) / scale, MaximumOf<T>())));
        }
    }
    static void Copy(R& to, const R& from)
    {
        CopyScalars(to, from,
                    [](R& t, const R& kept)
                    {
                        t.ControlScaleOffsetCount = kept.ControlScaleOffsetCount;
                        t.ControlScaleOffsets = kept.ControlScaleOffsets;
                        t.KnotControlCount = kept.KnotControlCount;
                        t.KnotsControls = kept.KnotsControls;
                    });
        CopyArray(to.ControlScaleOffsets, to.ControlScaleOffsetCount, from.ControlScaleOffsets,
                  from.ControlScaleOffsetCount);
        CopyArray(to.KnotsControls, to.KnotControlCount, from.KnotsControls, from.KnotControlCount);
    }
    static void Swizzle(R& r, int32 dimension, const real32* s, const real32* o, const int32* w)
    {
        int32 d = NonNegative(r.ControlScaleOffsetCount) / 2;
        int32 k = NonNegative(r.KnotControlCount) / (d + 1);
        // Passes the offsets as the second half of the scale/offset array and the values as the
        // part after the k knot keys.
        SwizzleQuantized(r.ControlScaleOffsets, r.ControlScaleOffsets + d, d, r.KnotsControls + k, k,
                         dimension, s, o, w, 1);
    }
};

// Formats 8 and 9: unit quaternions with the largest component left out.
template <typename T, uint8 F> struct Quaternion
{
    typedef curve_data_d4n_quantized<T> R;
    // Top is the high bit of T, used as a flag, and Max covers the remaining 15 or 7 value bits.
    static constexpr uint32 Top = sizeof(T) == 2 ? 0x8000u : 0x80u;
    static constexpr uint32 Max = Top - 1;
    static void Aggr(aggr_allocator& a, const curve_builder* b, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
        AggregateAllocate_(a, record, offsetof(R, KnotControlCount), offsetof(R, KnotsControls),
                           4 * b->KnotCount, sizeof(T));
    }
    static int32 Omitted(const real32* q)
    {
        // Picks the component with the largest magnitude; on a tie the lowest index wins.
        int32 m = 0;
        for (int32 c = 1; c < 4; ++c)
            if (fabsf(q[c]) > fabsf(q[m]))
                m = c;
        return m;
    }
    static void Normalized(const real32* from, real32* q)
    {
        real32 length = sqrtf(from[0] * from[0] + from[1] * from[1] + from[2] * from[2] + from[3] * from[3]);
        // Vectors shorter than 0.00001 become the quaternion (0,0,0,1) instead of dividing by a
        // near-zero length.
        if (length > 0.00001f)
            for (int32 c = 0; c < 4; ++c)
                q[c] = from[c] / length;
        else
        {
            q[0] = q[1] = q[2] = 0.0f;
            q[3] = 1.0f;
        }
    }
    static void Set(R& r, int32 k, int32, const real32* knots, const real32* controls)
    {
        r.CurveDataHeader.Format = F;
        // Unlike formats 6 and 7, this record keeps the knot scale as a full real32, and keys are
        // quantized with that exact value.
        k = SmallerInt(k, NonNegative(r.KnotControlCount) / 4);
        r.OneOverKnotScale = KnotScale(k, knots, sizeof(T) == 2 ? 65535u : 255u);
        QuantizeKnots(r.KnotsControls, k, knots, r.OneOverKnotScale);
        // Normalized components lie in -1..1, so 2 and -2 serve as sentinels. A component that is
        // omitted in every knot, or any component when k is zero, keeps them.
        real32 low[4] = {2, 2, 2, 2}, high[4] = {-2, -2, -2, -2};
        for (int32 i = 0; i < k; ++i)
        {
            real32 q[4];
            Normalized(controls + int64(i) * 4, q);
            int32 m = Omitted(q);
            for (int32 c = 0; c < 4; ++c)
                if (c != m)
                {
                    low[c] = q[c] < low[c] ? q[c] : low[c];
                    high[c] = q[c] > high[c] ? q[c] : high[c];
                }
        }
        real32 scale[4], offset[4];
        uint16 entries = 0;
        for (int32 c = 0; c < 4; ++c)
        {
            uint32 row = 0;
            // A component that was never stored gets table row 0 with scale 1 and offset 0, which
            // keeps the later division harmless.
            if (low[c] == 2.0f && high[c] == -2.0f)
            {
                scale[c] = 1.0f;
                offset[c] = 0.0f;
            }
            else
            {
                // Searches rows 7 down to 0 for the first interval Offset..Offset+Scale that
                // covers the component's whole range; if none does, row stays 0.
                for (int32 n = 7; n >= 0; --n)
                {
                    const quaternion_scale_offset& entry = QuaternionCurveScaleOffsetTable[n];
                    if (low[c] >= entry.Offset && high[c] <= entry.Offset + entry.Scale)
                    {
                        row = uint32(n);
                        break;
                    }
                }
                // The row's span is spread over Max steps, so a stored 0 decodes to Offset and a
                // stored Max decodes to Offset+Scale.
                scale[c] = QuaternionCurveScaleOffsetTable[row].Scale / real32(Max);
                offset[c] = QuaternionCurveScaleOffsetTable[row].Offset;
            }
            // Component c's row number goes into nibble c, component 0 in the lowest four bits.
            // Rows here are at most 7, so bit 3 of each nibble stays clear.
            entries = uint16(entries | (row << (4 * c)));
        }
        r.ScaleOffsetTableEntries = entries;
        for (int32 i = 0; i < k; ++i)
        {
            real32 q[4];
            Normalized(controls + int64(i) * 4, q);
            int32 m = Omitted(q);
            uint32 u[4] = {};
            for (int32 c = 0; c < 4; ++c)
                if (c != m)
                    u[c] = Quantize((q[c] - offset[c]) / scale[c], Max);
            T* words = r.KnotsControls + k + int64(i) * 3;
            // The three kept components are written in cyclic order after the omitted index m.
            // w0's flag carries the omitted component's sign, and the flags of w1 and w2 carry
            // bits 1 and 0 of m. Example: m = 2 stores components 3, 0 and 1, sets w1's flag and
            // clears w2's.
            Put(words, 0, T(u[(m + 1) & 3] | (q[m] < 0.0f ? Top : 0)));
            Put(words, 1, T(u[(m + 2) & 3] | ((m & 2) ? Top : 0)));
            Put(words, 2, T(u[(m + 3) & 3] | ((m & 1) ? Top : 0)));
        }
    }
    static void Copy(R& to, const R& from)
    {
        CopyScalars(to, from,
                    [](R& t, const R& kept)
                    {
                        t.KnotControlCount = kept.KnotControlCount;
                        t.KnotsControls = kept.KnotsControls;
                    });
        CopyArray(to.KnotsControls, to.KnotControlCount, from.KnotsControls, from.KnotControlCount);
    }
    // Only permutations and sign changes: scales count as +1 or -1, offsets are ignored.
    static void Swizzle(R& r, int32 dimension, const real32* s, const real32*, const int32* w)
    {
        int32 from[4];
        for (int32 k = 0; k < 4; ++k)
            from[k] = k < dimension && w[k] >= 0 && w[k] < 4 ? w[k] : k;
        auto negative = [&](int32 k) { return k < dimension && s[k] < 0.0f; };
        uint16 old = r.ScaleOffsetTableEntries, entries = 0;
        for (int32 k = 0; k < 4; ++k)
        {
            uint32 nibble = (old >> (4 * from[k])) & 15;
            if (negative(k))
                nibble ^= 8;
            entries = uint16(entries | (nibble << (4 * k)));
        }
        r.ScaleOffsetTableEntries = entries;
        int32 knots = NonNegative(r.KnotControlCount) / 4;
        for (int32 i = 0; i < knots; ++i)
        {
            T* words = r.KnotsControls + knots + int64(i) * 3;
            uint32 w0 = Get(words, 0), w1 = Get(words, 1), w2 = Get(words, 2);
            // Recovers the omitted index as 2*(w1 flag) + (w2 flag), the inverse of Set's packing,
            // and spreads the three values back to their component slots. The omitted slot holds
            // 0.
            int32 m = int32(((w1 & Top) ? 2 : 0) + ((w2 & Top) ? 1 : 0));
            bool sign = (w0 & Top) != 0;
            uint32 slots[4] = {}, moved[4];
            slots[(m + 1) & 3] = w0 & Max;
            slots[(m + 2) & 3] = w1 & Max;
            slots[(m + 3) & 3] = w2 & Max;
            for (int32 k = 0; k < 4; ++k)
                moved[k] = slots[from[k]];
            // The omitted component moves to whichever position now reads from m; if none does, it
            // stays at m. Its sign flips when that new position is negated.
            int32 omitted = m;
            for (int32 k = 0; k < 4; ++k)
                if (from[k] == m)
                {
                    omitted = k;
                    break;
                }
            if (negative(omitted))
                sign = !sign;
            Put(words, 0, T(moved[(omitted + 1) & 3] | (sign ? Top : 0)));
            Put(words, 1, T(moved[(omitted + 2) & 3] | ((omitted & 2) ? Top : 0)));
            Put(words, 2, T(moved[(omitted + 3) & 3] | ((omitted & 1) ? Top : 0)));
        }
    }
};

enum d3_kind
{
    KindVector,
    KindDiagonal,
    KindLine,
};

void Subtract(const real32* a, const real32* b, real32* out)
{
    for (int32 j = 0; j < 3; ++j)
        out[j] = a[j] - b[j];
}
real32 Dot(const real32* a, const real32* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Formats 10, 11, 13, 15 (three values per knot) and 16, 17, 18 (one value on a line).
template <typename T, d3_kind Kind, uint8 F> struct QuantizedD3
{
    typedef curve_data_d3_quantized<T> R;
    // Line formats store one parameter per knot; vector and diagonal formats store three values
    // per knot.
    static constexpr int32 PerKnot = Kind == KindLine ? 1 : 3;
    // A real32 element uses Max 1, so its values stay unquantized fractions and its scales are not
    // spread over integer steps.
    static constexpr uint32 Max = sizeof(T) == 4 ? 1u : MaximumOf<T>();
    static void Aggr(aggr_allocator& a, const curve_builder* b, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
        AggregateAllocate_(a, record, offsetof(R, KnotControlCount), offsetof(R, KnotsControls),
                           (PerKnot + 1) * b->KnotCount, sizeof(T));
    }
    static void Set(R& r, int32 k, int32 dimension, const real32* knots, const real32* controls)
    {
        r.CurveDataHeader.Format = F;
        k = SmallerInt(k, NonNegative(r.KnotControlCount) / (PerKnot + 1));
        if constexpr (sizeof(T) == 4)
        {
            // Float knots are stored as raw times, and the truncated scale field is set to zero.
            r.OneOverKnotScaleTrunc = 0;
            for (int32 i = 0; i < k; ++i)
                Put(r.KnotsControls, i, knots[i]);
        }
        else
        {
            r.OneOverKnotScaleTrunc = TruncatedBits(KnotScale(k, knots, MaximumOf<T>()));
            QuantizeKnots(r.KnotsControls, k, knots, KnotScaleFromTrunc(r.OneOverKnotScaleTrunc));
        }
        if (k == 0)
            return;
        // A diagonal reads 9-float vectors, a 3x3 block, and other kinds read 3 floats. A larger
        // dimension widens the stride, so only the leading elements of each knot's vector are
        // used.
        int32 stride = Kind == KindDiagonal ? 9 : 3;
        if (dimension > stride)
            stride = dimension;
        if constexpr (Kind == KindLine)
        {
            // The points as packed triples for the line fit.
            std::vector<real32> packed(3 * size_t(k));
            real32* points = packed.data();
            for (int32 i = 0; i < k; ++i)
                memcpy(points + int64(i) * 3, controls + int64(i) * stride, 3 * sizeof(real32));
            real32 origin[3], direction[3];
            // Fits a line through the points. The returned origin and direction span the points'
            // projections: origin + t*direction for t in 0..1.
            ExtractPCALine3Dim(k, points, origin, direction);
            real32 length = Dot(direction, direction);
            for (int32 i = 0; i < k; ++i)
            {
                real32 delta[3];
                Subtract(points + int64(i) * 3, origin, delta);
                // t is the projection parameter dot(delta, direction)/|direction|^2. Example: for
                // the points (0,0,0) and (2,0,0) the fit gives origin (0,0,0) and direction
                // (2,0,0), so the second point gets t = 1 and stores 65535 in 16-bit form.
                real32 along = length > 0.0f ? Dot(delta, direction) / length : 0.0f;
                Put(r.KnotsControls, k + int64(i), Stored<T>(along * real32(Max)));
            }
            for (int32 j = 0; j < 3; ++j)
            {
                r.ControlOffsets[j] = origin[j];
                // Decoding as offset + scale*stored reproduces origin + t*direction, because the
                // stored value is t*Max.
                r.ControlScales[j] = direction[j] / real32(Max);
            }
            return;
        }
        else
        {
            for (int32 j = 0; j < 3; ++j)
            {
                // Diagonal components come from elements 0, 4 and 8, the diagonal of the 3x3
                // block; vector components come from elements 0, 1 and 2.
                int32 element = Kind == KindDiagonal ? 4 * j : j;
                real32 scale, offset;
                ComponentRange(k, controls, stride, element, Max, &scale, &offset);
                r.ControlScales[j] = scale;
                r.ControlOffsets[j] = offset;
                for (int32 i = 0; i < k; ++i)
                    Put(r.KnotsControls, k + int64(i) * 3 + j,
                        Stored<T>((controls[int64(i) * stride + element] - offset) / scale));
            }
        }
    }
    static void Copy(R& to, const R& from)
    {
        CopyScalars(to, from,
                    [](R& t, const R& kept)
                    {
                        t.KnotControlCount = kept.KnotControlCount;
                        t.KnotsControls = kept.KnotsControls;
                    });
        CopyArray(to.KnotsControls, to.KnotControlCount, from.KnotsControls, from.KnotControlCount);
    }
    static void Swizzle(R& r, int32 dimension, const real32* s, const real32* o, const int32* w)
    {
        int32 k = NonNegative(r.KnotControlCount) / (PerKnot + 1);
        // Line records have no per-component values to permute, so only their scale and offset
        // vectors change. Diagonal records use element step 4 so the swizzle is read at elements
        // 0, 4 and 8.
        SwizzleQuantized(r.ControlScales, r.ControlOffsets, 3,
                         Kind == KindLine ? static_cast<T*>(nullptr) : r.KnotsControls + k, k, dimension, s,
                         o, w, Kind == KindDiagonal ? 4 : 1);
    }
};

// Formats 12 and 14: one scale and offset for the whole diagonal.
template <typename T, uint8 F> struct QuantizedD9I1
{
    typedef curve_data_d9i1_quantized<T> R;
    static void Aggr(aggr_allocator& a, const curve_builder* b, void*& record)
    {
        AggregateAllocate_(a, &record, sizeof(R));
        AggregateAllocate_(a, record, offsetof(R, KnotControlCount), offsetof(R, KnotsControls),
                           2 * b->KnotCount, sizeof(T));
    }
    static void Set(R& r, int32 k, int32 dimension, const real32* knots, const real32* controls)
    {
        r.CurveDataHeader.Format = F;
        k = SmallerInt(k, NonNegative(r.KnotControlCount) / 2);
        r.OneOverKnotScaleTrunc = TruncatedBits(KnotScale(k, knots, MaximumOf<T>()));
        QuantizeKnots(r.KnotsControls, k, knots, KnotScaleFromTrunc(r.OneOverKnotScaleTrunc));
        if (k == 0)
            return;
        // One scale and offset come from element 0 of each knot's vector, which is at least 9
        // floats long, and each knot stores only that element's value.
        int32 stride = dimension > 9 ? dimension : 9;
        ComponentRange(k, controls, stride, 0, MaximumOf<T>(), &r.ControlScale, &r.ControlOffset);
        for (int32 i = 0; i < k; ++i)
            Put(r.KnotsControls, k + int64(i),
                T(Quantize((controls[int64(i) * stride] - r.ControlOffset) / r.ControlScale,
                           MaximumOf<T>())));
    }
    static void Copy(R& to, const R& from)
    {
        CopyScalars(to, from,
                    [](R& t, const R& kept)
                    {
                        t.KnotControlCount = kept.KnotControlCount;
                        t.KnotsControls = kept.KnotsControls;
                    });
        CopyArray(to.KnotsControls, to.KnotControlCount, from.KnotsControls, from.KnotControlCount);
    }
    static void Swizzle(R& r, int32, const real32* s, const real32* o, const int32*)
    {
        // Only the first scale and offset apply; with a single shared component there is nothing
        // for the swizzle to permute.
        r.ControlScale = r.ControlScale * s[0];
        r.ControlOffset = r.ControlOffset * s[0] + o[0];
    }
};

} // namespace

void ExtractPCALine3Dim(int32 count, const real32* points, real32 offset[3], real32 scale[3])
{
    real32 mean[3] = {0, 0, 0};
    // For zero or negative counts there are no points, and the result is a zero offset with unit
    // scale.
    if (count <= 0)
    {
        offset[0] = offset[1] = offset[2] = 0.0f;
        scale[0] = scale[1] = scale[2] = 1.0f;
        return;
    }
    for (int32 i = 0; i < count; ++i)
        for (int32 j = 0; j < 3; ++j)
            mean[j] += points[int64(i) * 3 + j];
    for (real32& m : mean)
        m /= real32(count);
    // Accumulates the 3x3 covariance of the points about their mean, divided by the count.
    real32 xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (int32 i = 0; i < count; ++i)
    {
        real32 d[3];
        Subtract(points + int64(i) * 3, mean, d);
        xx += d[0] * d[0];
        xy += d[0] * d[1];
        xz += d[0] * d[2];
        yy += d[1] * d[1];
        yz += d[1] * d[2];
        zz += d[2] * d[2];
    }
    real32 n = real32(count);
    xx /= n, xy /= n, xz /= n, yy /= n, yz /= n, zz /= n;
    // Power iteration: 25 multiplications by the covariance, each normalized, turn the start
    // vector toward the dominant axis. If a product collapses below length 0.00001, the direction
    // becomes zero and stays zero.
    real32 direction[3] = {1.0f, 2.0f, 3.0f};
    for (int32 round = 0; round < 25; ++round)
    {
        real32 next[3] = {xx * direction[0] + xy * direction[1] + xz * direction[2],
                          xy * direction[0] + yy * direction[1] + yz * direction[2],
                          xz * direction[0] + yz * direction[1] + zz * direction[2]};
        real32 length = sqrtf(Dot(next, next));
        for (int32 j = 0; j < 3; ++j)
            direction[j] = length > 0.00001f ? next[j] / length : 0.0f;
    }
    real32 low = 1.9140881e38f, high = -1.9140881e38f;
    for (int32 i = 0; i < count; ++i)
    {
        real32 projection = Dot(points + int64(i) * 3, direction);
        low = projection < low ? projection : low;
        high = projection > high ? projection : high;
    }
    // A single point, identical points, or a zero direction make every projection equal. Then the
    // first point becomes the offset and the scale is 1 in each component.
    if (low == high)
    {
        memcpy(offset, points, 3 * sizeof(real32));
        scale[0] = scale[1] = scale[2] = 1.0f;
        return;
    }
    // Moves from the mean back along the direction to the point whose projection is low. The scale
    // covers low..high, so offset + t*scale sweeps the fitted points' extent for t in 0..1.
    real32 back = Dot(mean, direction) - low;
    for (int32 j = 0; j < 3; ++j)
    {
        scale[j] = (high - low) * direction[j];
        offset[j] = mean[j] - back * direction[j];
    }
}

// Each format gets the same six named entry points, forwarding to its traits with the curve's
// record reached through Record. Every format's sample-transform hooks are empty.
#define GRANNY_CURVE_WRITERS(Name, Traits)                                                                   \
    void CurveAggrCurveData##Name(aggr_allocator& allocator, const curve_builder* builder, void*& record)    \
    {                                                                                                        \
        Traits::Aggr(allocator, builder, record);                                                            \
    }                                                                                                        \
    void CurveSetAllKnotValues##Name(curve2& curve, int32 knotCount, int32 dimension, const real32* knots,   \
                                     const real32* controls)                                                 \
    {                                                                                                        \
        Traits::Set(Record<Traits::R>(curve), knotCount, dimension, knots, controls);                        \
    }                                                                                                        \
    void CurveCopyCurve##Name(curve2& to, const curve2& from)                                                \
    {                                                                                                        \
        Traits::Copy(Record<Traits::R>(to), Record<Traits::R>(from));                                        \
    }                                                                                                        \
    void CurveScaleOffsetSwizzle##Name(curve2& curve, int32 dimension, const real32* scales,                 \
                                       const real32* offsets, const int32* swizzle)                          \
    {                                                                                                        \
        Traits::Swizzle(Record<Traits::R>(curve), dimension, scales, offsets, swizzle);                      \
    }                                                                                                        \
    void CurveTransformSamples##Name(int32, int32, real32*, real32*) {}                                      \
    void CurveNoteSampleTransform##Name(curve2&) {}

// The template arguments fix each writer's record type, element width, and the format number
// written into the record header. Format 16 uses real32 elements, so its knots and parameters stay
// unquantized.
typedef FixedConstant<curve_data_d3_constant32f, 3, 4> D3ConstantWriter;
typedef FixedConstant<curve_data_d4_constant32f, 4, 5> D4ConstantWriter;
typedef QuantizedDa<uint16, 6> DaK16uWriter;
typedef QuantizedDa<uint8, 7> DaK8uWriter;
typedef Quaternion<uint16, 8> D4n16Writer;
typedef Quaternion<uint8, 9> D4n8Writer;
typedef QuantizedD3<uint16, KindVector, 10> D3K16uWriter;
typedef QuantizedD3<uint8, KindVector, 11> D3K8uWriter;
typedef QuantizedD9I1<uint16, 12> D9I1K16uWriter;
typedef QuantizedD3<uint16, KindDiagonal, 13> D9I3K16uWriter;
typedef QuantizedD9I1<uint8, 14> D9I1K8uWriter;
typedef QuantizedD3<uint8, KindDiagonal, 15> D9I3K8uWriter;
typedef QuantizedD3<real32, KindLine, 16> D3I1K32fWriter;
typedef QuantizedD3<uint16, KindLine, 17> D3I1K16uWriter;
typedef QuantizedD3<uint8, KindLine, 18> D3I1K8uWriter;

// One expansion per format, 0 through 18 in order.
GRANNY_CURVE_WRITERS(DaKeyframes32f, Keyframes)
GRANNY_CURVE_WRITERS(DaK32fC32f, Floats)
GRANNY_CURVE_WRITERS(DaIdentity, Identity)
GRANNY_CURVE_WRITERS(DaConstant32f, Constant)
GRANNY_CURVE_WRITERS(D3Constant32f, D3ConstantWriter)
GRANNY_CURVE_WRITERS(D4Constant32f, D4ConstantWriter)
GRANNY_CURVE_WRITERS(DaK16uC16u, DaK16uWriter)
GRANNY_CURVE_WRITERS(DaK8uC8u, DaK8uWriter)
GRANNY_CURVE_WRITERS(D4nK16uC15u, D4n16Writer)
GRANNY_CURVE_WRITERS(D4nK8uC7u, D4n8Writer)
GRANNY_CURVE_WRITERS(D3K16uC16u, D3K16uWriter)
GRANNY_CURVE_WRITERS(D3K8uC8u, D3K8uWriter)
GRANNY_CURVE_WRITERS(D9I1K16uC16u, D9I1K16uWriter)
GRANNY_CURVE_WRITERS(D9I3K16uC16u, D9I3K16uWriter)
GRANNY_CURVE_WRITERS(D9I1K8uC8u, D9I1K8uWriter)
GRANNY_CURVE_WRITERS(D9I3K8uC8u, D9I3K8uWriter)
GRANNY_CURVE_WRITERS(D3I1K32fC32f, D3I1K32fWriter)
GRANNY_CURVE_WRITERS(D3I1K16uC16u, D3I1K16uWriter)
GRANNY_CURVE_WRITERS(D3I1K8uC8u, D3I1K8uWriter)
#undef GRANNY_CURVE_WRITERS

} // namespace granny
