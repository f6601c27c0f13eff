// Run-time descriptions of packed records: member kinds, sizes, empty values, equality and byte reversal.
#pragma once

#include "granny_types.h"

namespace granny
{

enum member_type
{
    EndMember = 0,
    InlineMember = 1,
    ReferenceMember = 2,
    ReferenceToArrayMember = 3,
    ArrayOfReferencesMember = 4,
    VariantReferenceMember = 5,
    UnsupportedMemberType = 6,
    ReferenceToVariantArrayMember = 7,
    StringMember = 8,
    TransformMember = 9,
    Real32Member = 10,
    Int8Member = 11,
    UInt8Member = 12,
    BinormalInt8Member = 13,
    NormalUInt8Member = 14,
    Int16Member = 15,
    UInt16Member = 16,
    BinormalInt16Member = 17,
    NormalUInt16Member = 18,
    Int32Member = 19,
    UInt32Member = 20,
    Real16Member = 21,
    EmptyReferenceMember = 22,
    OnePastLastMemberType = 23,
};

#pragma pack(push, 4)
// One member; a definition is an array of them ended by an EndMember. Files store the same layout.
struct data_type_definition
{
    uint32 Type;
    const char* Name = nullptr;
    data_type_definition* ReferenceType = nullptr;
    int32 ArrayWidth = 0;
    int32 Extra[3] = {};
    void* Ignored = nullptr;
};

struct variant
{
    data_type_definition* Type;
    void* Object;
};
#pragma pack(pop)
static_assert(sizeof(data_type_definition) == 44, "definitions are 44 bytes at 64 bits");
static_assert(sizeof(variant) == 16, "variants are 16 bytes at 64 bits");

struct member_type_info
{
    const char* Name;
    int32 Size32;
    int32 Size64;
    uint32 Marshalling;
    const char* ValueTypeName;
};
extern const member_type_info MemberTypeInfo[OnePastLastMemberType];

extern data_type_definition StringType[];
extern data_type_definition Int16Type[];
extern data_type_definition Int32Type[];
extern data_type_definition UInt8Type[];
extern data_type_definition UInt16Type[];
extern data_type_definition Real32Type[];

int32 GetMemberUnitSize(const data_type_definition& member);
int32 GetMemberTypeSize(const data_type_definition& member);
int32 GetMemberArrayWidth(const data_type_definition& member);
int32 GetTotalObjectSize(const data_type_definition* type);
int32 GetMemberUnitSizePlatform(uint32 memberType, int32 pointerBits);
bool IsReferenceKind(uint32 memberType);

bool MemberHasPointers(const data_type_definition& member);
bool TypeHasPointers(const data_type_definition* type);
// Whether a member (a type) holds an address anyone may follow, with or without a definition of what it leads
// to: what a walk over outside data must check. Empty references are never followed and do not count.
bool MemberHoldsAddresses(const data_type_definition& member);
bool TypeHoldsAddresses(const data_type_definition* type);
uint32 GetMemberMarshalling(const data_type_definition& member);
uint32 GetObjectMarshalling(const data_type_definition* type);
bool IsMixedMarshalling(uint32 marshalling);

// Writes the member's empty value (identity transforms, zeros) and returns its type size.
int32 MakeEmptyDataTypeMember(const data_type_definition& member, void* dest);
void MakeEmptyDataTypeObject(const data_type_definition* type, void* dest);

bool DataTypesAreEqualWithNames(const data_type_definition* a, const data_type_definition* b);
bool DataTypesAreEqualAndBDoesntInclude(const data_type_definition* a, const data_type_definition* b,
                                        const data_type_definition* excluded);

void ReverseTypeArray(const data_type_definition* type, uint32 count, void* data);

// Finds a member by name (ASCII case ignored) and its byte offset in the record.
const data_type_definition* FindMatchingMember(const data_type_definition* type, const char* name,
                                               int32* offset);

} // namespace granny
