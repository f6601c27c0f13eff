// Copying records and whole trees from a stored layout into another one, matching members by name.
#pragma once

#include "granny_data_type_definition.h"

namespace granny
{

// Returns true when it has converted the member itself.
typedef bool member_conversion_callback(const data_type_definition& sourceMember, const void* sourceValue,
                                        const data_type_definition& destMember, void* destValue);
// The definition a converted variant is to have, or null to keep its own.
typedef data_type_definition* variant_type_callback(const data_type_definition* type, const void* object);

bool ConvertSingleObject(const data_type_definition* sourceType, const void* source,
                         const data_type_definition* destType, void* dest, member_conversion_callback* callback);
int32 GetConvertedTreeSize(const data_type_definition* sourceType, const void* source,
                           const data_type_definition* destType, variant_type_callback* callback);
void* ConvertTreeInPlace(const data_type_definition* sourceType, const void* source,
                         const data_type_definition* destType, void* buffer, variant_type_callback* callback);
// One block (alignment 4) the caller frees; shared parts of the source must outlive it.
void* ConvertTree(const data_type_definition* sourceType, const void* source, const data_type_definition* destType,
                  variant_type_callback* callback, uint64* sizeOut);
// The same, refused (null) before anything is allocated when the converted tree would pass maximumSize bytes.
void* ConvertTreeWithin(const data_type_definition* sourceType, const void* source,
                        const data_type_definition* destType, variant_type_callback* callback, uint64 maximumSize,
                        uint64* sizeOut);

// Reading any number-like member value as a real or an integer, by the conversion's rules.
real64 ReadMemberAsReal(uint32 memberType, const void* value);
int64 ReadMemberAsInteger(uint32 memberType, const void* value);

} // namespace granny
