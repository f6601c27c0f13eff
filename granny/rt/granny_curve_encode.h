// The curve writers: sizing a curve record, encoding float knots and controls into it, copying and remapping
// it.
#pragma once

#include "granny_aggr_alloc.h"
#include "granny_curve_types.h"

namespace granny
{

// What a format's sizing step receives: the number of components per control and the number of
// knots, from which it lays out the record.
struct curve_builder
{
    int32 Dimension;
    int32 KnotCount;
};

// Shape of the per-format step that places a record through the aggregate allocator using the
// builder's sizes and passes the record's address back through the reference.
typedef void curve_aggr_curve_data(aggr_allocator& allocator, const curve_builder* builder, void*& record);
typedef void curve_set_all_knot_values(curve2& curve, int32 knotCount, int32 dimension, const real32* knots,
                                       const real32* controls);
typedef void curve_copy_curve(curve2& to, const curve2& from);
// Shape of the per-format remap step: per-component scales, offsets and a swizzle of component
// indices, for a curve of the given dimension.
typedef void curve_scale_offset_swizzle(curve2& curve, int32 dimension, const real32* scales,
                                        const real32* offsets, const int32* swizzle);
// Works on bare knot and control arrays rather than on a curve; both pointers are non-const, so
// the step may rewrite the samples it is given.
typedef void curve_transform_samples(int32 dimension, int32 knotCount, real32* knots, real32* controls);
typedef void curve_note_sample_transform(curve2& curve);

// The line through a point cloud used by the line formats: offset is its start, offset + scale its end.
void ExtractPCALine3Dim(int32 count, const real32* points, real32 offset[3], real32 scale[3]);

// Declares one function of each shape above for a format, named by pasting the format name onto
// the shape's name, so CurveCopyCurveDaIdentity has the curve_copy_curve signature.
#define GRANNY_DECLARE_CURVE_WRITERS(Name)                                                                   \
    void CurveAggrCurveData##Name(aggr_allocator& allocator, const curve_builder* builder, void*& record);   \
    void CurveSetAllKnotValues##Name(curve2& curve, int32 knotCount, int32 dimension, const real32* knots,   \
                                     const real32* controls);                                                \
    void CurveCopyCurve##Name(curve2& to, const curve2& from);                                               \
    void CurveScaleOffsetSwizzle##Name(curve2& curve, int32 dimension, const real32* scales,                 \
                                       const real32* offsets, const int32* swizzle);                         \
    void CurveTransformSamples##Name(int32 dimension, int32 knotCount, real32* knots, real32* controls);     \
    void CurveNoteSampleTransform##Name(curve2& curve);

// Nineteen formats, listed in the same order as CurveFormatTypes, whose row index is the format
// number stored in a record header.
GRANNY_DECLARE_CURVE_WRITERS(DaKeyframes32f)
GRANNY_DECLARE_CURVE_WRITERS(DaK32fC32f)
GRANNY_DECLARE_CURVE_WRITERS(DaIdentity)
GRANNY_DECLARE_CURVE_WRITERS(DaConstant32f)
GRANNY_DECLARE_CURVE_WRITERS(D3Constant32f)
GRANNY_DECLARE_CURVE_WRITERS(D4Constant32f)
GRANNY_DECLARE_CURVE_WRITERS(DaK16uC16u)
GRANNY_DECLARE_CURVE_WRITERS(DaK8uC8u)
GRANNY_DECLARE_CURVE_WRITERS(D4nK16uC15u)
GRANNY_DECLARE_CURVE_WRITERS(D4nK8uC7u)
GRANNY_DECLARE_CURVE_WRITERS(D3K16uC16u)
GRANNY_DECLARE_CURVE_WRITERS(D3K8uC8u)
GRANNY_DECLARE_CURVE_WRITERS(D9I1K16uC16u)
GRANNY_DECLARE_CURVE_WRITERS(D9I3K16uC16u)
GRANNY_DECLARE_CURVE_WRITERS(D9I1K8uC8u)
GRANNY_DECLARE_CURVE_WRITERS(D9I3K8uC8u)
GRANNY_DECLARE_CURVE_WRITERS(D3I1K32fC32f)
GRANNY_DECLARE_CURVE_WRITERS(D3I1K16uC16u)
GRANNY_DECLARE_CURVE_WRITERS(D3I1K8uC8u)
#undef GRANNY_DECLARE_CURVE_WRITERS

} // namespace granny
