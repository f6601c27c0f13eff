// Curve references and the record definitions of the curve storage formats.
#pragma once

#include "granny_data_type_definition.h"

namespace granny
{

// Must equal the number of rows in CurveFormatTypes and of writer declarations; the table's size
// is declared from it.
const int32 CurveFormatCount = 19;
// Written to a record's Format byte when its definition matches no row, outside the row range 0 to
// 18.
const uint8 UnknownCurveFormat = 255;

#pragma pack(push, 4)
// Under pack 4 a curve is just the variant: a definition pointer and an object pointer, 16 bytes
// with 8-byte pointers.
struct curve2
{
    variant CurveData;
};

// The first two bytes of every record; CurveInitializeFormat writes Format through a raw byte
// pointer relying on that position.
struct curve_data_header
{
    uint8 Format;
    uint8 Degree;
};

// With pack 4 the layout is header at 0, Padding at 2, KnotCount at 4, Knots at 8, ControlCount at
// 16 and Controls at 20, 28 bytes; the dimension is not stored, only ControlCount = KnotCount ×
// dimension.
struct curve_data_da_k32f_c32f
{
    curve_data_header CurveDataHeader;
    int16 Padding;
    int32 KnotCount;
    real32* Knots;
    int32 ControlCount;
    real32* Controls;
};

struct curve_data_da_keyframes32f
{
    curve_data_header CurveDataHeader;
    // Unlike the padded records, the 16-bit slot after the header holds the dimension; this record
    // has no knot array.
    int16 Dimension;
    int32 ControlCount;
    real32* Controls;
};

struct curve_data_da_identity
{
    curve_data_header CurveDataHeader;
    int16 Dimension;
};

struct curve_data_da_constant32f
{
    curve_data_header CurveDataHeader;
    int16 Padding;
    int32 ControlCount;
    real32* Controls;
};

struct curve_data_d3_constant32f
{
    curve_data_header CurveDataHeader;
    int16 Padding;
    real32 Controls[3];
};

struct curve_data_d4_constant32f
{
    curve_data_header CurveDataHeader;
    int16 Padding;
    real32 Controls[4];
};

// Formats 6 (uint16) and 7 (uint8): scales then offsets, D of each.
template <typename T>
struct curve_data_da_quantized
{
    curve_data_header CurveDataHeader;
    uint16 OneOverKnotScaleTrunc;
    int32 ControlScaleOffsetCount;
    real32* ControlScaleOffsets;
    int32 KnotControlCount;
    T* KnotsControls;
};
typedef curve_data_da_quantized<uint16> curve_data_da_k16u_c16u;
typedef curve_data_da_quantized<uint8> curve_data_da_k8u_c8u;

// Formats 8 (uint16, 15-bit values) and 9 (uint8, 7-bit values).
template <typename T>
struct curve_data_d4n_quantized
{
    curve_data_header CurveDataHeader;
    // Four four-bit indices into QuaternionCurveScaleOffsetTable, lowest group for component 0, in
    // the form DecodeQuaternion15 and DecodeQuaternion7 take them.
    uint16 ScaleOffsetTableEntries;
    // A full real, where the other quantized records keep a 16-bit knot field.
    real32 OneOverKnotScale;
    int32 KnotControlCount;
    T* KnotsControls;
};
typedef curve_data_d4n_quantized<uint16> curve_data_d4n_k16u_c15u;
typedef curve_data_d4n_quantized<uint8> curve_data_d4n_k8u_c7u;

// Formats 10, 11, 13, 15, 16, 17, 18: three scales and offsets. Format 16 holds its knots as reals and calls
// the knot scale field padding.
template <typename T>
struct curve_data_d3_quantized
{
    curve_data_header CurveDataHeader;
    uint16 OneOverKnotScaleTrunc;
    // Scale and offset per axis, three of each, inline in the record; the layout totals 40 bytes:
    // 4, 12, 12, 4, then an 8-byte pointer.
    real32 ControlScales[3];
    real32 ControlOffsets[3];
    int32 KnotControlCount;
    T* KnotsControls;
};
typedef curve_data_d3_quantized<uint16> curve_data_d3_k16u_c16u;
typedef curve_data_d3_quantized<uint8> curve_data_d3_k8u_c8u;
typedef curve_data_d3_quantized<real32> curve_data_d3i1_k32f_c32f;

// Formats 12 and 14: one scale and offset for the diagonal.
template <typename T>
struct curve_data_d9i1_quantized
{
    curve_data_header CurveDataHeader;
    uint16 OneOverKnotScaleTrunc;
    // A single scale and offset instead of three, giving 24 bytes: 2 + 2 + 4 + 4 + 4 + 8.
    real32 ControlScale;
    real32 ControlOffset;
    int32 KnotControlCount;
    T* KnotsControls;
};
typedef curve_data_d9i1_quantized<uint16> curve_data_d9i1_k16u_c16u;
typedef curve_data_d9i1_quantized<uint8> curve_data_d9i1_k8u_c8u;

// Mirrors OldCurveType, whose arrays are count-and-pointer pairs; the converter turns such a curve
// into a DaK32fC32f record.
struct old_curve
{
    int32 Degree;
    int32 KnotCount;
    real32* Knots;
    int32 ControlCount;
    real32* Controls;
};
#pragma pack(pop)
// These sizes assume 8-byte pointers and pack 4, and stop the build if a field change moves any
// record away from its file layout.
static_assert(sizeof(curve2) == 16, "curve2 is 16 bytes at 64 bits");
static_assert(sizeof(curve_data_da_k32f_c32f) == 28, "DaK32fC32f is 28 bytes at 64 bits");
static_assert(sizeof(curve_data_da_keyframes32f) == 16 && sizeof(curve_data_da_identity) == 4 &&
                  sizeof(curve_data_da_constant32f) == 16 && sizeof(curve_data_d3_constant32f) == 16 &&
                  sizeof(curve_data_d4_constant32f) == 20 && sizeof(curve_data_da_k16u_c16u) == 28 &&
                  sizeof(curve_data_da_k8u_c8u) == 28 && sizeof(curve_data_d4n_k16u_c15u) == 20 &&
                  sizeof(curve_data_d4n_k8u_c7u) == 20 && sizeof(curve_data_d3_k16u_c16u) == 40 &&
                  sizeof(curve_data_d3_k8u_c8u) == 40 && sizeof(curve_data_d9i1_k16u_c16u) == 24 &&
                  sizeof(curve_data_d9i1_k8u_c8u) == 24 && sizeof(curve_data_d3i1_k32f_c32f) == 40,
              "curve-data records have their file layouts at 64 bits");

extern data_type_definition Curve2Type[];
extern data_type_definition OldCurveType[];
extern data_type_definition CurveDataHeaderType[];
extern data_type_definition CurveDataDaKeyframes32fType[];
extern data_type_definition CurveDataDaK32fC32fType[];
extern data_type_definition CurveDataDaIdentityType[];
extern data_type_definition CurveDataDaConstant32fType[];
extern data_type_definition CurveDataD3Constant32fType[];
extern data_type_definition CurveDataD4Constant32fType[];
extern data_type_definition CurveDataDaK16uC16uType[];
extern data_type_definition CurveDataDaK8uC8uType[];
extern data_type_definition CurveDataD4nK16uC15uType[];
extern data_type_definition CurveDataD4nK8uC7uType[];
extern data_type_definition CurveDataD3K16uC16uType[];
extern data_type_definition CurveDataD3K8uC8uType[];
extern data_type_definition CurveDataD9I1K16uC16uType[];
extern data_type_definition CurveDataD9I3K16uC16uType[];
extern data_type_definition CurveDataD9I1K8uC8uType[];
extern data_type_definition CurveDataD9I3K8uC8uType[];
extern data_type_definition CurveDataD3I1K32fC32fType[];
extern data_type_definition CurveDataD3I1K16uC16uType[];
extern data_type_definition CurveDataD3I1K8uC8uType[];

// The curve-data definitions in format order, with their format names.
struct curve_format_type
{
    // Compared, names included, against a curve's stored definition by CurveInitializeFormat.
    data_type_definition* Type;
    const char* Name;
};
extern const curve_format_type CurveFormatTypes[CurveFormatCount];

// Stores in the record's header the format whose definition matches the curve's, or 255.
void CurveInitializeFormat(curve2* curve);
// Points the curve at record and fills the record as format 1 over the caller's arrays, which are
// not copied.
void CurveMakeStaticDaK32fC32f(curve2* curve, curve_data_da_k32f_c32f* record, int32 knotCount, int32 degree,
                               int32 dimension, const real32* knots, const real32* controls);

} // namespace granny
