// The per-format curve operations, their table and the format-independent queries used by sampling.
#pragma once

#include "granny_curve_encode.h"
#include "granny_curve_types.h"

namespace granny
{

typedef int32 curve_get_dimension_unchecked(const curve2& curve);
typedef int32 curve_get_knot_count(const curve2& curve);
typedef int32 curve_find_knot(const curve2& curve, real32 t);
typedef int32 curve_find_close_knot(const curve2& curve, real32 t, int32 hint);
typedef void curve_extract_knot_values(const curve2& curve, int32 knotIndex, int32 knotCount, real32* knotResults,
                                       real32* controlResults, const real32* identityVector);

// One row per format: the reading operations, then the writing and editing ones.
struct curve_type_entry
{
    data_type_definition* TypeDefinition;
    const char* Name;
    curve_get_dimension_unchecked* GetDimensionUnchecked;
    curve_get_knot_count* GetKnotCount;
    curve_find_knot* FindKnot;
    curve_find_close_knot* FindCloseKnot;
    curve_extract_knot_values* ExtractKnotValues;
    curve_transform_samples* TransformSamples;
    curve_note_sample_transform* NoteSampleTransform;
    curve_set_all_knot_values* SetAllKnotValues;
    curve_aggr_curve_data* AggrCurveData;
    curve_copy_curve* CopyCurve;
    curve_scale_offset_swizzle* ScaleOffsetSwizzle;
};
extern const curve_type_entry CurveTypeTable[CurveFormatCount];

struct quaternion_scale_offset
{
    real32 Scale;
    real32 Offset;
};
extern const quaternion_scale_offset QuaternionCurveScaleOffsetTable[16];
extern const real32 ByteToFloatTable[256];

extern const real32 CurveIdentityPosition[3];
extern const real32 CurveIdentityOrientation[4];
extern const real32 CurveIdentityScaleShear[9];

// The format number of the curve's record; 255 for a missing record or a format outside the table, which the
// operations below treat as identity.
uint8 CurveGetFormat(const curve2& curve);
int32 CurveGetDegree(const curve2& curve);
int32 CurveGetDimension(const curve2& curve);
int32 CurveGetKnotCount(const curve2& curve);
int32 CurveFindKnot(const curve2& curve, real32 t);
int32 CurveFindCloseKnot(const curve2& curve, real32 t, int32 hint);
// Indices outside the curve are clamped to its first or last knot.
void CurveExtractKnotValues(const curve2& curve, int32 knotIndex, int32 knotCount, real32* knotResults,
                            real32* controlResults, const real32* identityVector);
real32 CurveExtractKnotValue(const curve2& curve, int32 knotIndex, real32* controlResult,
                             const real32* identityVector);
bool CurveIsKeyframed(const curve2& curve);
bool CurveIsIdentity(const curve2& curve);
bool CurveIsConstantOrIdentity(const curve2& curve);
bool CurveIsConstantNotIdentity(const curve2& curve);
curve_data_da_k32f_c32f* CurveGetContentsOfDaK32fC32f(const curve2& curve);

// The knot-scale single whose upper half a truncated field keeps.
real32 KnotScaleFromTrunc(uint16 field);
// The 16-bit or 8-bit knot key of a sample time; finite for any input.
int32 QuantizedKnotKey(real32 t, real32 scale, int32 bits);

// Quaternion decoding of formats 8 and 9 (control words w0, w1, w2 of one knot).
void DecodeQuaternion15(uint16 scaleOffsetTableEntries, const uint16* words, real32* result);
void DecodeQuaternion7(uint16 scaleOffsetTableEntries, const uint8* words, real32* result);

struct file_info;
// Sets the format byte of every curve record reachable from the track groups and animations from its type
// definition, so that a stored byte never claims a layout its record does not have.
void InitializeCurveFormats(file_info& info);
bool CurveFormatsAreInitialized(const file_info& info);

} // namespace granny
