/*
 * Describes stored record layouts: a definition is an array of data_type_definition members ending
 * at EndMember, and record layout is packed, so each member's offset is the sum of the sizes
 * before it. The per-type table drives sizes, pointer detection and byte-swap units, while inline
 * members recurse into their referenced definition. On top of that sit builders of default-valued
 * records, a recursive definition comparison that survives cyclic definitions, an in-place byte
 * reverser for record arrays, and a lookup of a member by name with its offset.
 */
#include "granny_data_type_definition.h"

#include <string.h>

#include "granny_log.h"
#include "granny_memory.h"
#include "granny_string.h"
#include "granny_transform.h"

namespace granny
{

// Indexed directly by a member's Type value, so rows must follow the member type order; after the
// name come the size with 32-bit pointers, the size with 64-bit pointers and the marshalling
// (byte-swap) unit, where 0 means the bytes are never swapped.
const member_type_info MemberTypeInfo[OnePastLastMemberType] = {
    {"EndMember", 0, 0, 0, "ends a definition"},
    {"InlineMember", 0, 0, 0, "inline"},
    {"ReferenceMember", 4, 8, 0, "void*"},
    {"ReferenceToArrayMember", 8, 12, 4, "int32, void*"},
    {"ArrayOfReferencesMember", 8, 12, 4, "int32, void**"},
    {"VariantReferenceMember", 8, 16, 0, "data_type_definition*, void*"},
    {"__REMOVED", 0, 0, 0, "unsupported"},
    {"ReferenceToVariantArrayMember", 12, 20, 4, "data_type_definition*, int32, void*"},
    {"StringMember", 4, 8, 4, "char*"},
    {"TransformMember", 68, 68, 4, "granny_transform"},
    {"Real32Member", 4, 4, 4, "granny_real32"},
    {"Int8Member", 1, 1, 1, "granny_int8"},
    {"UInt8Member", 1, 1, 1, "granny_uint8"},
    {"BinormalInt8Member", 1, 1, 1, "granny_int8"},
    {"NormalUInt8Member", 1, 1, 1, "granny_uint8"},
    {"Int16Member", 2, 2, 2, "granny_int16"},
    {"UInt16Member", 2, 2, 2, "granny_uint16"},
    {"BinormalInt16Member", 2, 2, 2, "granny_int16"},
    {"NormalUInt16Member", 2, 2, 2, "granny_uint16"},
    {"Int32Member", 4, 4, 4, "granny_int32"},
    {"UInt32Member", 4, 4, 4, "granny_uint32"},
    {"Real16Member", 2, 2, 2, "granny_real16"},
    {"EmptyReferenceMember", 4, 8, 0, "void*"},
};

// Single-member definitions for describing a plain value as a whole record.
data_type_definition StringType[] = {{StringMember, "String"}, {EndMember}};
data_type_definition Int16Type[] = {{Int16Member, "Int16"}, {EndMember}};
data_type_definition Int32Type[] = {{Int32Member, "Int32"}, {EndMember}};
data_type_definition UInt8Type[] = {{UInt8Member, "UInt8"}, {EndMember}};
data_type_definition UInt16Type[] = {{UInt16Member, "UInt16"}, {EndMember}};
data_type_definition Real32Type[] = {{Real32Member, "Real32"}, {EndMember}};

// True for members whose stored value is or contains a pointer, including strings and empty
// references.
bool IsReferenceKind(uint32 memberType)
{
    switch (memberType)
    {
    case ReferenceMember:
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
    case VariantReferenceMember:
    case ReferenceToVariantArrayMember:
    case StringMember:
    case EmptyReferenceMember:
        return true;
    default:
        return false;
    }
}

// Sizes always come from the 64-bit column; an inline member weighs as much as one whole
// referenced record, and an unknown type weighs 0.
int32 GetMemberUnitSize(const data_type_definition& member)
{
    if (member.Type == InlineMember)
    {
        GrannyCheck(member.ReferenceType, DataTypeLogMessage, 0);
        return GetTotalObjectSize(member.ReferenceType);
    }
    if (member.Type >= OnePastLastMemberType)
        return 0;
    return MemberTypeInfo[member.Type].Size64;
}

int32 GetMemberArrayWidth(const data_type_definition& member)
{
    return member.ArrayWidth ? member.ArrayWidth : 1;
}

namespace
{
// Array width as used for sizes: reference kinds are single values.
int32 EffectiveWidth(const data_type_definition& member)
{
    if (IsReferenceKind(member.Type))
    {
        if (member.ArrayWidth != 0)
            GrannyLogParameterCheck(DataTypeLogMessage);
        return 1;
    }
    return GetMemberArrayWidth(member);
}
} // namespace

// Example: Int16Member with ArrayWidth 3 gives 2 * 3 = 6 bytes; a ReferenceToArrayMember gives 12
// whatever its width.
int32 GetMemberTypeSize(const data_type_definition& member)
{
    return GetMemberUnitSize(member) * EffectiveWidth(member);
}

// A null definition, or one starting with EndMember, has size 0.
int32 GetTotalObjectSize(const data_type_definition* type)
{
    int32 size = 0;
    for (; type && type->Type != EndMember; ++type)
        size += GetMemberTypeSize(*type);
    return size;
}

// Inline members are refused because their size depends on the referenced record; unknown types
// and pointer widths other than 32 or 64 give 0.
int32 GetMemberUnitSizePlatform(uint32 memberType, int32 pointerBits)
{
    GrannyCheck(memberType != InlineMember, DataTypeLogMessage, 0);
    if (memberType >= OnePastLastMemberType)
        return 0;
    if (pointerBits == 32)
        return MemberTypeInfo[memberType].Size32;
    if (pointerBits == 64)
        return MemberTypeInfo[memberType].Size64;
    return 0;
}

// Unlike MemberHoldsAddresses, untyped plain references (null ReferenceType) do not count here,
// while strings and variants always do.
bool MemberHasPointers(const data_type_definition& member)
{
    switch (member.Type)
    {
    case VariantReferenceMember:
    case ReferenceToVariantArrayMember:
    case StringMember:
        return true;
    case ReferenceMember:
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
        return member.ReferenceType != nullptr;
    case InlineMember:
        return TypeHasPointers(member.ReferenceType);
    default:
        return false;
    }
}

bool TypeHasPointers(const data_type_definition* type)
{
    for (; type && type->Type != EndMember; ++type)
        if (MemberHasPointers(*type))
            return true;
    return false;
}

// Counts every reference kind except EmptyReferenceMember, typed or not.
bool MemberHoldsAddresses(const data_type_definition& member)
{
    if (member.Type == InlineMember)
        return TypeHoldsAddresses(member.ReferenceType);
    return IsReferenceKind(member.Type) && member.Type != EmptyReferenceMember;
}

bool TypeHoldsAddresses(const data_type_definition* type)
{
    for (; type && type->Type != EndMember; ++type)
        if (MemberHoldsAddresses(*type))
            return true;
    return false;
}

// Inline members take the combined marshalling of their referenced record.
uint32 GetMemberMarshalling(const data_type_definition& member)
{
    if (member.Type == InlineMember)
        return GetObjectMarshalling(member.ReferenceType);
    if (member.Type >= OnePastLastMemberType)
        return 0;
    return MemberTypeInfo[member.Type].Marshalling;
}

// ORs the units of all members together; a record with an Int16 and an Int32 gives 2 | 4 = 6.
uint32 GetObjectMarshalling(const data_type_definition* type)
{
    uint32 marshalling = 0;
    for (; type && type->Type != EndMember; ++type)
        marshalling |= GetMemberMarshalling(*type);
    return marshalling;
}

// Mixed when more than one bit is set: 6 & 5 = 4 is mixed, 4 & 3 = 0 is not, and 0 is not.
bool IsMixedMarshalling(uint32 marshalling)
{
    return (marshalling & (marshalling - 1)) != 0;
}

// Writes the member's default value and returns the bytes written, so callers can advance by it;
// transforms become identity per element, inline records recurse per element, and everything else,
// references included, is zero-filled.
int32 MakeEmptyDataTypeMember(const data_type_definition& member, void* dest)
{
    uint8* out = static_cast<uint8*>(dest);
    int32 width = EffectiveWidth(member);
    if (member.Type == TransformMember)
    {
        for (int32 i = 0; i < width; ++i)
        {
            transform identity;
            MakeIdentity(identity);
            memcpy(out + int64(i) * sizeof(transform), &identity, sizeof(transform));
        }
        return width * int32(sizeof(transform));
    }
    if (member.Type == InlineMember)
    {
        int32 recordSize = GetTotalObjectSize(member.ReferenceType);
        for (int32 i = 0; i < width; ++i)
            MakeEmptyDataTypeObject(member.ReferenceType, out + int64(i) * recordSize);
        return recordSize * width;
    }
    int32 size = GetMemberTypeSize(member);
    memset(out, 0, size_t(size));
    return size;
}

// dest must hold GetTotalObjectSize(type) bytes.
void MakeEmptyDataTypeObject(const data_type_definition* type, void* dest)
{
    uint8* out = static_cast<uint8*>(dest);
    for (; type && type->Type != EndMember; ++type)
        out += MakeEmptyDataTypeMember(*type, out);
}

namespace
{

// One frame's pair in a stack-linked chain of comparisons in progress, used to stop recursion
// through cyclic definitions.
struct compared_pair
{
    const data_type_definition* A;
    const data_type_definition* B;
    const compared_pair* Next;
};

// The excluded check runs first, so b being the excluded definition fails even when a == b;
// identical pointers match and a single null fails.
bool DataTypesAreEqualUberRoutine(const data_type_definition* a, const data_type_definition* b, bool withNames,
                                  const data_type_definition* excluded, const compared_pair* chain)
{
    if (excluded && b == excluded)
        return false;
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // A pair already being compared higher up is assumed equal, which ends cycles.
    for (const compared_pair* pair = chain; pair; pair = pair->Next)
        if ((pair->A == a && pair->B == b) || (pair->A == b && pair->B == a))
            return true;

    // Pushed only for the nested calls below; it lives on this frame.
    compared_pair link = {a, b, chain};
    for (;; ++a, ++b)
    {
        // Both lists advance in step, so they must also end at the same index.
        if (a->Type != b->Type || a->ArrayWidth != b->ArrayWidth)
            return false;
        if (a->Type == EndMember)
            return true;
        // Names are compared only in the named variant.
        if (withNames && !StringsAreEqual(a->Name, b->Name))
            return false;
        if (a->Type == UnsupportedMemberType)
        {
            GrannyLog(WarningLogMessage, DataTypeDefinitionLogMessage,
                      "Switchable types no longer supported in Granny 2.7+");
            continue;
        }
        // Members without a referenced definition have null on both sides and pass through the a
        // == b test.
        if (!DataTypesAreEqualUberRoutine(a->ReferenceType, b->ReferenceType, withNames, excluded, &link))
            return false;
    }
}

} // namespace

bool DataTypesAreEqualWithNames(const data_type_definition* a, const data_type_definition* b)
{
    return DataTypesAreEqualUberRoutine(a, b, true, nullptr, nullptr);
}

bool DataTypesAreEqualAndBDoesntInclude(const data_type_definition* a, const data_type_definition* b,
                                        const data_type_definition* excluded)
{
    return DataTypesAreEqualUberRoutine(a, b, false, excluded, nullptr);
}

// Treats data as count consecutive packed records of type; inline members recurse with their width
// as the record count, and other members swap their whole size in 2- or 4-byte units, leaving
// units 0 and 1 untouched.
void ReverseTypeArray(const data_type_definition* type, uint32 count, void* data)
{
    uint8* at = static_cast<uint8*>(data);
    for (uint32 record = 0; record < count; ++record)
    {
        for (const data_type_definition* member = type; member && member->Type != EndMember; ++member)
        {
            int32 size = GetMemberTypeSize(*member);
            if (size == 0)
                continue; // nothing to swap; a huge width of an empty record would only spin
            if (member->Type == InlineMember)
                ReverseTypeArray(member->ReferenceType, uint32(GetMemberArrayWidth(*member)), at);
            else
            {
                uint32 marshalling = GetMemberMarshalling(*member);
                if (marshalling == 2)
                    Reverse16(uint64(size), at);
                else if (marshalling == 4)
                    Reverse32(uint64(size), at);
            }
            at += size;
        }
    }
}

// Returns the first member whose name matches under StringsAreEqualLowercaseOrCallback, storing
// its packed offset when offset is given; with no match it returns null and leaves offset
// unchanged.
const data_type_definition* FindMatchingMember(const data_type_definition* type, const char* name,
                                               int32* offset)
{
    int32 at = 0;
    for (; type && type->Type != EndMember; ++type)
    {
        if (StringsAreEqualLowercaseOrCallback(type->Name, name))
        {
            if (offset)
                *offset = at;
            return type;
        }
        at += GetMemberTypeSize(*type);
    }
    return nullptr;
}

} // namespace granny
