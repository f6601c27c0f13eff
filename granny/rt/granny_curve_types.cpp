/*
 * Describes in data_type_definition lists the curve reference, the older degree-knots-controls
 * curve and the record of each storage format, and gathers the format records in CurveFormatTypes,
 * where a row's index is the format number. CurveInitializeFormat finds a curve's stored
 * definition in that table by a name-aware comparison and writes the row index into the record's
 * first byte, the header's Format field. CurveMakeStaticDaK32fC32f wraps caller-owned knot and
 * control arrays in a format-1 record without copying them. Each definition has to match its
 * packed struct member for member, since the converter lays records out from the definitions while
 * the structs are used to fill them.
 */
#include "granny_curve_types.h"

#include "granny_log.h"

namespace granny
{

// Format comes first in every record, which lets CurveInitializeFormat write it as byte 0 without
// knowing the record's type; Degree follows as a single byte.
data_type_definition CurveDataHeaderType[] = {{UInt8Member, "Format"}, {UInt8Member, "Degree"}, {EndMember}};
// A curve is only a variant reference, a definition pointer plus an object; the converter treats a
// source with no CurveData member as an old curve.
data_type_definition Curve2Type[] = {{VariantReferenceMember, "CurveData"}, {EndMember}};
// The layout ConvertOldCurve reads by member name and rebuilds as a DaK32fC32f record, taking the
// dimension as the Controls count over the Knots count.
data_type_definition OldCurveType[] = {
    {Int32Member, "Degree"},
    {ReferenceToArrayMember, "Knots", Real32Type},
    {ReferenceToArrayMember, "Controls", Real32Type},
    {EndMember},
};

// Each record inlines the header under a name carrying its format, so definitions with otherwise
// identical members, such as D3K16uC16u, D9I3K16uC16u and D3I1K16uC16u, still compare unequal
// under the name-aware comparison used to find a format.
data_type_definition CurveDataDaKeyframes32fType[] = {
    {InlineMember, "CurveDataHeader_DaKeyframes32f", CurveDataHeaderType},
    {Int16Member, "Dimension", nullptr, 0},
    {ReferenceToArrayMember, "Controls", Real32Type, 0},
    {EndMember},
};
// The two-byte Padding member keeps the knot array at offset 4, matching the packed struct's 28
// bytes: header 2, padding 2, then two 12-byte count-and-pointer arrays.
data_type_definition CurveDataDaK32fC32fType[] = {
    {InlineMember, "CurveDataHeader_DaK32fC32f", CurveDataHeaderType},
    {Int16Member, "Padding", nullptr, 0},
    {ReferenceToArrayMember, "Knots", Real32Type, 0},
    {ReferenceToArrayMember, "Controls", Real32Type, 0},
    {EndMember},
};
data_type_definition CurveDataDaIdentityType[] = {
    {InlineMember, "CurveDataHeader_DaIdentity", CurveDataHeaderType},
    {Int16Member, "Dimension", nullptr, 0},
    {EndMember},
};
data_type_definition CurveDataDaConstant32fType[] = {
    {InlineMember, "CurveDataHeader_DaConstant32f", CurveDataHeaderType},
    {Int16Member, "Padding", nullptr, 0},
    {ReferenceToArrayMember, "Controls", Real32Type, 0},
    {EndMember},
};
data_type_definition CurveDataD3Constant32fType[] = {
    {InlineMember, "CurveDataHeader_D3Constant32f", CurveDataHeaderType},
    {Int16Member, "Padding", nullptr, 0},
    {Real32Member, "Controls", nullptr, 3},
    {EndMember},
};
data_type_definition CurveDataD4Constant32fType[] = {
    {InlineMember, "CurveDataHeader_D4Constant32f", CurveDataHeaderType},
    {Int16Member, "Padding", nullptr, 0},
    {Real32Member, "Controls", nullptr, 4},
    {EndMember},
};
// A real-valued ControlScaleOffsets array is followed by one 16-bit KnotsControls array; the
// DaK8uC8u record below differs only in its 8-bit element type.
data_type_definition CurveDataDaK16uC16uType[] = {
    {InlineMember, "CurveDataHeader_DaK16uC16u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {ReferenceToArrayMember, "ControlScaleOffsets", Real32Type, 0},
    {ReferenceToArrayMember, "KnotsControls", UInt16Type, 0},
    {EndMember},
};
data_type_definition CurveDataDaK8uC8uType[] = {
    {InlineMember, "CurveDataHeader_DaK8uC8u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {ReferenceToArrayMember, "ControlScaleOffsets", Real32Type, 0},
    {ReferenceToArrayMember, "KnotsControls", UInt8Type, 0},
    {EndMember},
};
// Here the 16-bit field holds the four table indices passed to the quaternion decoder, and the
// knot scale is a full real rather than the 16-bit field of the other quantized records.
data_type_definition CurveDataD4nK16uC15uType[] = {
    {InlineMember, "CurveDataHeader_D4nK16uC15u", CurveDataHeaderType},
    {UInt16Member, "ScaleOffsetTableEntries", nullptr, 0},
    {Real32Member, "OneOverKnotScale", nullptr, 0},
    {ReferenceToArrayMember, "KnotsControls", UInt16Type, 0},
    {EndMember},
};
data_type_definition CurveDataD4nK8uC7uType[] = {
    {InlineMember, "CurveDataHeader_D4nK8uC7u", CurveDataHeaderType},
    {UInt16Member, "ScaleOffsetTableEntries", nullptr, 0},
    {Real32Member, "OneOverKnotScale", nullptr, 0},
    {ReferenceToArrayMember, "KnotsControls", UInt8Type, 0},
    {EndMember},
};
data_type_definition CurveDataD3K16uC16uType[] = {
    {InlineMember, "CurveDataHeader_D3K16uC16u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScales", nullptr, 3},
    {Real32Member, "ControlOffsets", nullptr, 3},
    {ReferenceToArrayMember, "KnotsControls", UInt16Type, 0},
    {EndMember},
};
data_type_definition CurveDataD3K8uC8uType[] = {
    {InlineMember, "CurveDataHeader_D3K8uC8u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScales", nullptr, 3},
    {Real32Member, "ControlOffsets", nullptr, 3},
    {ReferenceToArrayMember, "KnotsControls", UInt8Type, 0},
    {EndMember},
};
// The trailing 0 or 3 is the member's array width, matching the struct: a single real32
// ControlScale here against real32[3] in the I3 and D3 records.
data_type_definition CurveDataD9I1K16uC16uType[] = {
    {InlineMember, "CurveDataHeader_D9I1K16uC16u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScale", nullptr, 0},
    {Real32Member, "ControlOffset", nullptr, 0},
    {ReferenceToArrayMember, "KnotsControls", UInt16Type, 0},
    {EndMember},
};
data_type_definition CurveDataD9I3K16uC16uType[] = {
    {InlineMember, "CurveDataHeader_D9I3K16uC16u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScales", nullptr, 3},
    {Real32Member, "ControlOffsets", nullptr, 3},
    {ReferenceToArrayMember, "KnotsControls", UInt16Type, 0},
    {EndMember},
};
data_type_definition CurveDataD9I1K8uC8uType[] = {
    {InlineMember, "CurveDataHeader_D9I1K8uC8u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScale", nullptr, 0},
    {Real32Member, "ControlOffset", nullptr, 0},
    {ReferenceToArrayMember, "KnotsControls", UInt8Type, 0},
    {EndMember},
};
data_type_definition CurveDataD9I3K8uC8uType[] = {
    {InlineMember, "CurveDataHeader_D9I3K8uC8u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScales", nullptr, 3},
    {Real32Member, "ControlOffsets", nullptr, 3},
    {ReferenceToArrayMember, "KnotsControls", UInt8Type, 0},
    {EndMember},
};
// The 16-bit field that the other three-axis records use for the knot scale is Padding here, and
// KnotsControls holds reals instead of integers.
data_type_definition CurveDataD3I1K32fC32fType[] = {
    {InlineMember, "CurveDataHeader_D3I1K32fC32f", CurveDataHeaderType},
    {UInt16Member, "Padding", nullptr, 0},
    {Real32Member, "ControlScales", nullptr, 3},
    {Real32Member, "ControlOffsets", nullptr, 3},
    {ReferenceToArrayMember, "KnotsControls", Real32Type, 0},
    {EndMember},
};
data_type_definition CurveDataD3I1K16uC16uType[] = {
    {InlineMember, "CurveDataHeader_D3I1K16uC16u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScales", nullptr, 3},
    {Real32Member, "ControlOffsets", nullptr, 3},
    {ReferenceToArrayMember, "KnotsControls", UInt16Type, 0},
    {EndMember},
};
data_type_definition CurveDataD3I1K8uC8uType[] = {
    {InlineMember, "CurveDataHeader_D3I1K8uC8u", CurveDataHeaderType},
    {UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0},
    {Real32Member, "ControlScales", nullptr, 3},
    {Real32Member, "ControlOffsets", nullptr, 3},
    {ReferenceToArrayMember, "KnotsControls", UInt8Type, 0},
    {EndMember},
};

// Row order defines the format numbers: the header byte is a row index, so reordering rows changes
// the meaning of Format in existing records, and the 1 hard-coded in CurveMakeStaticDaK32fC32f
// must stay the DaK32fC32f row.
const curve_format_type CurveFormatTypes[CurveFormatCount] = {
    {CurveDataDaKeyframes32fType, "DaKeyframes32f"},
    {CurveDataDaK32fC32fType, "DaK32fC32f"},
    {CurveDataDaIdentityType, "DaIdentity"},
    {CurveDataDaConstant32fType, "DaConstant32f"},
    {CurveDataD3Constant32fType, "D3Constant32f"},
    {CurveDataD4Constant32fType, "D4Constant32f"},
    {CurveDataDaK16uC16uType, "DaK16uC16u"},
    {CurveDataDaK8uC8uType, "DaK8uC8u"},
    {CurveDataD4nK16uC15uType, "D4nK16uC15u"},
    {CurveDataD4nK8uC7uType, "D4nK8uC7u"},
    {CurveDataD3K16uC16uType, "D3K16uC16u"},
    {CurveDataD3K8uC8uType, "D3K8uC8u"},
    {CurveDataD9I1K16uC16uType, "D9I1K16uC16u"},
    {CurveDataD9I3K16uC16uType, "D9I3K16uC16u"},
    {CurveDataD9I1K8uC8uType, "D9I1K8uC8u"},
    {CurveDataD9I3K8uC8uType, "D9I3K8uC8u"},
    {CurveDataD3I1K32fC32fType, "D3I1K32fC32f"},
    {CurveDataD3I1K16uC16uType, "D3I1K16uC16u"},
    {CurveDataD3I1K8uC8uType, "D3I1K8uC8u"},
};

// A curve with no record or no definition is left untouched; otherwise the first matching row wins
// and 255 marks no match.
void CurveInitializeFormat(curve2* curve)
{
    GrannyCheck(curve, DataTypeLogMessage);
    uint8* record = static_cast<uint8*>(curve->CurveData.Object);
    if (!record || !curve->CurveData.Type)
        return;
    uint8 format = UnknownCurveFormat;
    for (int32 row = 0; row < CurveFormatCount; ++row)
    {
        // Names take part in the comparison because several records share one layout; a purely
        // structural match would stop at the first of them.
        if (DataTypesAreEqualWithNames(curve->CurveData.Type, CurveFormatTypes[row].Type))
        {
            format = uint8(row);
            break;
        }
    }
    // Written through a byte pointer because Format is byte 0 of every record, whichever struct
    // the definition describes.
    record[0] = format;
}

// Does not copy the arrays: the record keeps the caller's pointers, so knots, controls and the
// record itself must outlive the curve. ControlCount is knotCount × dimension, 40 for 10 knots of
// dimension 4.
void CurveMakeStaticDaK32fC32f(curve2* curve, curve_data_da_k32f_c32f* record, int32 knotCount, int32 degree,
                               int32 dimension, const real32* knots, const real32* controls)
{
    GrannyCheck(curve && record, DataTypeLogMessage);
    curve->CurveData.Type = CurveDataDaK32fC32fType;
    curve->CurveData.Object = record;
    // 1 is the DaK32fC32f row of CurveFormatTypes, so no table search is needed here.
    record->CurveDataHeader.Format = 1;
    record->CurveDataHeader.Degree = uint8(degree);
    record->Padding = 0;
    record->KnotCount = knotCount;
    record->Knots = const_cast<real32*>(knots);
    record->ControlCount = knotCount * dimension;
    record->Controls = const_cast<real32*>(controls);
}

} // namespace granny
