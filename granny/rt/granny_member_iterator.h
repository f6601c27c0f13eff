// A cursor over the values of a data tree: the members of a record, the elements of an array of records, or
// the records an array of pointers leads to.
#pragma once

#include "granny_data_type_definition.h"

namespace granny
{

enum member_iterator_type
{
    MemberIteratorMembers = 0,
    MemberIteratorArrayElements = 1,
    MemberIteratorReferenceElements = 2,
};

struct member_iterator
{
    int32 IteratorType;
    // Members: the current member of the definition. Arrays: the element definition.
    const data_type_definition* Type;
    uint8* Data;
    // Members: 1 until the definition ends. Arrays: elements left.
    int32 Count;
    int32 ElementSize;

    // What the current position holds.
    uint32 MemberType;
    const data_type_definition* ReferenceType;
    int32 ArrayCount;
    void* PointerField;
    int32* CountField;
};

void IterateOverMembers(const data_type_definition* type, void* data, member_iterator& iterator);
bool MemberIteratorIsValid(const member_iterator& iterator);
void AdvanceMemberIterator(member_iterator& iterator);
// The members of the current inline member, or of the record the current reference points at.
void IterateOverSubMembers(const member_iterator& iterator, member_iterator& sub);
// The elements of the current array member.
void IterateOverSubArray(const member_iterator& iterator, member_iterator& sub);
// The members of the current array element.
void IterateOverElement(const member_iterator& iterator, member_iterator& sub);

} // namespace granny
