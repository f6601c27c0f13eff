/*
 * Walks a record's EndMember-terminated definition in step with its bytes, or walks the elements
 * of an array of records or of pointers. LoadPosition refreshes the fields that describe the
 * current position after every start or advance. Count reaching 0 turns the position into
 * EndMember. The sub-iterator functions open nested walks from the current position. Any illegal
 * request logs an error and leaves the sub-iterator invalid.
 */
#include "granny_member_iterator.h"

#include <string.h>

#include "granny_bytes_internal.h"
#include "granny_log.h"

namespace granny
{

namespace
{

int32 LoadCount(const uint8* at)
{
    // The count is copied out with memcpy because the field inside packed data may be unaligned.
    int32 count;
    memcpy(&count, at, sizeof(count));
    return count;
}

void MakeInvalid(member_iterator& iterator)
{
    // Zeroing every field and setting EndMember makes MemberIteratorIsValid fail on this iterator.
    memset(&iterator, 0, sizeof(iterator));
    iterator.MemberType = EndMember;
}

// Fills in what the current position holds.
void LoadPosition(member_iterator& iterator)
{
    // These defaults hold unless a case below sets them: a single value with no pointer and no
    // count field.
    iterator.PointerField = nullptr;
    iterator.CountField = nullptr;
    iterator.ArrayCount = 1;
    if (!iterator.Type || !iterator.Data || iterator.Count <= 0)
    {
        iterator.MemberType = EndMember;
        iterator.ReferenceType = nullptr;
        return;
    }
    uint8* at = iterator.Data;
    // An array element is either an inline record (ArrayElements) or a pointer slot
    // (ReferenceElements). Either way, PointerField is the element itself.
    if (iterator.IteratorType != MemberIteratorMembers)
    {
        iterator.MemberType =
            iterator.IteratorType == MemberIteratorArrayElements ? InlineMember : ReferenceMember;
        iterator.ReferenceType = iterator.Type;
        iterator.PointerField = at;
        return;
    }
    const data_type_definition& member = *iterator.Type;
    iterator.MemberType = member.Type;
    iterator.ReferenceType = member.ReferenceType;
    switch (member.Type)
    {
    case ReferenceMember:
    case StringMember:
    case EmptyReferenceMember:
        iterator.PointerField = at;
        break;
    // The layout is an int32 count followed by the pointer at offset 4.
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
        iterator.CountField = reinterpret_cast<int32*>(at);
        iterator.PointerField = at + 4;
        iterator.ArrayCount = LoadCount(at);
        break;
    // The type pointer occupies 8 bytes and the data pointer follows it.
    case VariantReferenceMember:
        iterator.ReferenceType = static_cast<const data_type_definition*>(LoadPointer(at));
        iterator.PointerField = at + 8;
        break;
    // The layout is the type pointer, then the count at offset 8, then the data pointer at offset
    // 12.
    case ReferenceToVariantArrayMember:
        iterator.ReferenceType = static_cast<const data_type_definition*>(LoadPointer(at));
        iterator.CountField = reinterpret_cast<int32*>(at + 8);
        iterator.PointerField = at + 12;
        iterator.ArrayCount = LoadCount(at + 8);
        break;
    default:
        // Plain members report their array width as ArrayCount.
        iterator.ArrayCount = GetMemberArrayWidth(member);
        break;
    }
}

void IterateOverArray(int32 kind, const data_type_definition* type, void* data, int32 count,
                      member_iterator& iterator)
{
    MakeInvalid(iterator);
    iterator.IteratorType = kind;
    iterator.Type = type;
    iterator.Data = static_cast<uint8*>(data);
    iterator.Count = count;
    // The stride is the full record size for inline elements and the size of a pointer for
    // reference elements.
    iterator.ElementSize = kind == MemberIteratorArrayElements ? GetTotalObjectSize(type) : int32(sizeof(void*));
    LoadPosition(iterator);
}

void LogIllegal(int32 type, member_iterator& sub)
{
    GrannyLog(ErrorLogMessage, DataTypeLogMessage, "Illegal iterator type (%d) in IterateOverSubMembers", type);
    MakeInvalid(sub);
}

} // namespace

void IterateOverMembers(const data_type_definition* type, void* data, member_iterator& iterator)
{
    MakeInvalid(iterator);
    iterator.IteratorType = MemberIteratorMembers;
    iterator.Type = type;
    iterator.Data = static_cast<uint8*>(data);
    // A null type, or a definition whose first entry is already EndMember, starts the iterator as
    // ended.
    iterator.Count = type && type->Type != EndMember ? 1 : 0;
    LoadPosition(iterator);
}

bool MemberIteratorIsValid(const member_iterator& iterator)
{
    return iterator.Type && iterator.MemberType != EndMember && iterator.Data && iterator.Count > 0;
}

void AdvanceMemberIterator(member_iterator& iterator)
{
    if (!MemberIteratorIsValid(iterator))
        return;
    if (iterator.IteratorType == MemberIteratorMembers)
    {
        // In member mode, the data advances by the current member's size and the definition moves
        // to its next entry. Reaching EndMember ends the walk.
        iterator.Data += GetMemberTypeSize(*iterator.Type);
        ++iterator.Type;
        if (iterator.Type->Type == EndMember)
            iterator.Count = 0;
    }
    else
    {
        // In array mode, one element is used up and the data steps by the element size.
        --iterator.Count;
        iterator.Data += iterator.ElementSize;
    }
    LoadPosition(iterator);
}

void IterateOverSubMembers(const member_iterator& iterator, member_iterator& sub)
{
    if (!MemberIteratorIsValid(iterator))
        return LogIllegal(int32(iterator.MemberType), sub);
    switch (iterator.MemberType)
    {
    case InlineMember:
        // A member walk holds the inline record at Data. An array element walk holds it at
        // PointerField, which is the same element.
        if (iterator.IteratorType == MemberIteratorMembers)
            return IterateOverMembers(iterator.ReferenceType, iterator.Data, sub);
        return IterateOverMembers(iterator.ReferenceType, iterator.PointerField, sub);
    case ReferenceMember:
    case VariantReferenceMember:
        // References are followed by loading the pointer stored in the field.
        return IterateOverMembers(iterator.ReferenceType,
                                  LoadPointer(static_cast<const uint8*>(iterator.PointerField)), sub);
    default:
        return LogIllegal(int32(iterator.MemberType), sub);
    }
}

void IterateOverSubArray(const member_iterator& iterator, member_iterator& sub)
{
    // Only member walks have array fields, so an element walk cannot open a sub-array.
    if (!MemberIteratorIsValid(iterator) || iterator.IteratorType != MemberIteratorMembers)
        return LogIllegal(int32(iterator.MemberType), sub);
    void* array = LoadPointer(static_cast<const uint8*>(iterator.PointerField));
    switch (iterator.MemberType)
    {
    case ReferenceToArrayMember:
    case ReferenceToVariantArrayMember:
        // Elements are inline records here. For ArrayOfReferencesMember below, each element is a
        // pointer to a record.
        return IterateOverArray(MemberIteratorArrayElements, iterator.ReferenceType, array, iterator.ArrayCount,
                                sub);
    case ArrayOfReferencesMember:
        return IterateOverArray(MemberIteratorReferenceElements, iterator.ReferenceType, array, iterator.ArrayCount,
                                sub);
    default:
        return LogIllegal(int32(iterator.MemberType), sub);
    }
}

void IterateOverElement(const member_iterator& iterator, member_iterator& sub)
{
    if (!MemberIteratorIsValid(iterator))
        return LogIllegal(iterator.IteratorType, sub);
    // An inline element is read in place. A reference element first loads the pointer it holds.
    if (iterator.IteratorType == MemberIteratorArrayElements)
        return IterateOverMembers(iterator.Type, iterator.Data, sub);
    if (iterator.IteratorType == MemberIteratorReferenceElements)
        return IterateOverMembers(iterator.Type, LoadPointer(iterator.Data), sub);
    return LogIllegal(iterator.IteratorType, sub);
}

} // namespace granny
