// Curve references and the record definitions of the curve storage formats.
#pragma once

#include "granny_data_type_definition.h"

namespace granny
{

const int32 CurveFormatCount = 19;
const uint8 UnknownCurveFormat = 255;

#pragma pack(push, 4)
struct curve2
{
    variant CurveData;
};

struct curve_data_header
{
    uint8 Format;
    uint8 Degree;
};

struct curve_data_da_k32f_c32f
{
    curve_data_header CurveDataHeader;
    int16 Padding;
    int32 KnotCount;
    real32* Knots;
    int32 ControlCount;
    real32* Controls;
};

struct old_curve
{
    int32 Degree;
    int32 KnotCount;
    real32* Knots;
    int32 ControlCount;
    real32* Controls;
};
#pragma pack(pop)
static_assert(sizeof(curve2) == 16, "curve2 is 16 bytes at 64 bits");
static_assert(sizeof(curve_data_da_k32f_c32f) == 28, "DaK32fC32f is 28 bytes at 64 bits");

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
    data_type_definition* Type;
    const char* Name;
};
extern const curve_format_type CurveFormatTypes[CurveFormatCount];

// Stores in the record's header the format whose definition matches the curve's, or 255.
void CurveInitializeFormat(curve2* curve);
void CurveMakeStaticDaK32fC32f(curve2* curve, curve_data_da_k32f_c32f* record, int32 knotCount, int32 degree,
                               int32 dimension, const real32* knots, const real32* controls);

} // namespace granny
