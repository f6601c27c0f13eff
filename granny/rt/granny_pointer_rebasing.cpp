/*
 * Adds a fixed offset to every pointer in a typed record tree stored in one memory body, and
 * checks that each rebased pointer lands inside that body. RebasePointers seeds an explicit work
 * stack with the root record. RebaseRecord rewrites each popped record's pointer fields through
 * RebaseField and pushes the records they reach. Type definitions met on the way are rebased and
 * validated by RebaseDefinition before they are used to read records. Two visit sets keep records
 * and definitions from being walked twice, and two bitmaps over the body keep any pointer field
 * from being rewritten twice.
 */
#include "granny_pointer_rebasing.h"

#include <string.h>

#include "granny_bytes_internal.h"
#include "granny_log.h"
#include "granny_memory.h"
#include "granny_stack_allocator.h"
#include "granny_tree_check.h"
#include "granny_visit_set.h"

namespace granny
{

namespace
{

struct rebase_work
{
    const data_type_definition* Type;
    uint8* Record;
};

// Bounds covers only Body, so every record, definition and pointer target must lie inside the one
// body.
struct rebase_context
{
    memory_range Body;
    tree_bounds Bounds;
    int64 Offset;
    bool RebaseStrings;
    visit_set Records;
    visit_set Definitions;
    stack_allocator Work;
    // One bit per body byte that is settled (a rebased pointer, or a definition already checked), and one per
    // byte where a rebased pointer starts. Records that overlap would otherwise rebase a pointer twice or rewrite
    // a definition that was checked.
    uint8* Settled;
    uint8* PointerStarts;
};

// Byte at/8, bit at%8 of the map; for example, at 19 reads bit 3 of byte 2.
bool BitAt(const uint8* bits, uint64 at)
{
    return (bits[at >> 3] >> (at & 7)) & 1;
}

void SetBit(uint8* bits, uint64 at)
{
    bits[at >> 3] |= uint8(1u << (at & 7));
}

void Settle(rebase_context& context, uint64 at, uint64 size)
{
    for (uint64 i = at; i < at + size; ++i)
        SetBit(context.Settled, i);
}

enum field_claim
{
    ClaimRefused,
    ClaimNew,
    ClaimRebased,
};

// A pointer field is rewritten once. One that was rebased already is taken as it stands (two records at one
// address); a field over part of a rebased pointer or of a checked definition is refused.
field_claim ClaimField(rebase_context& context, const uint8* field)
{
    // The field's own sizeof(void*) bytes must lie in the body before its offset into the maps is
    // taken.
    if (!BoundsContain(context.Bounds, field, sizeof(void*)))
        return ClaimRefused;
    uint64 at = uint64(field - context.Body.Start);
    // The start bit is tested first, so a second record reading the same field sees the pointer
    // already rebased. A field starting one byte into a rebased pointer still meets settled bits
    // and is refused.
    if (BitAt(context.PointerStarts, at))
        return ClaimRebased;
    for (uint64 i = at; i < at + sizeof(void*); ++i)
        if (BitAt(context.Settled, i))
            return ClaimRefused;
    Settle(context, at, sizeof(void*));
    SetBit(context.PointerStarts, at);
    return ClaimNew;
}

// Rebases the pointer stored at `field`; null stays null. The result must hold `size` bytes of the body.
bool RebaseField(rebase_context& context, uint8* field, uint64 size, uint8** result)
{
    field_claim claim = ClaimField(context, field);
    if (claim == ClaimRefused)
        return false;
    uint8* pointer;
    memcpy(&pointer, field, sizeof(pointer));
    // Only a newly claimed non-null pointer gets the offset. One already rebased keeps its value
    // but is still checked against bounds below.
    if (pointer && claim == ClaimNew)
    {
        pointer = reinterpret_cast<uint8*>(uintaddrx(pointer) + uintaddrx(context.Offset));
        memcpy(field, &pointer, sizeof(pointer));
    }
    // A size of zero, as from a reference with no target type, is checked as one byte so the
    // pointer must still point into the body.
    if (pointer && !BoundsContain(context.Bounds, pointer, size ? size : 1))
        return false;
    *result = pointer;
    return true;
}

bool RebaseString(rebase_context& context, uint8* field)
{
    // When strings are not rebased the field is left untouched and unchecked here.
    if (!context.RebaseStrings)
        return true;
    uint8* text;
    // A rebased string pointer must also pass BoundsContainString from its first character.
    return RebaseField(context, field, 1, &text) &&
           (!text || BoundsContainString(context.Bounds, reinterpret_cast<const char*>(text)));
}

bool RebaseDefinition(rebase_context& context, data_type_definition* type, int32 depth)
{
    if (depth > MaximumDefinitionDepth)
        return false;
    // Definitions are read in place, as the tree check reads them: one at an odd address is damage.
    if (reinterpret_cast<uintaddrx>(type) % alignof(data_type_definition) != 0)
        return false;
    // A negative result from AddVisit fails the rebase. Zero means the definition was seen before
    // and is accepted without another walk, which also ends cycles between definitions.
    int32 added = AddVisit(context.Definitions, type, nullptr, nullptr);
    if (added <= 0)
        return added == 0;
    data_type_definition* member = type;
    // Each member, including the EndMember terminator, must fit in the body before its fields are
    // read.
    for (;; ++member)
    {
        if (!BoundsContain(context.Bounds, member, sizeof(data_type_definition)))
            return false;
        if (member->Type == EndMember)
            break;
        if (member->Type >= OnePastLastMemberType)
            return false;
        uint8* field = reinterpret_cast<uint8*>(member);
        if (!RebaseString(context, field + offsetof(data_type_definition, Name)))
            return false;
        uint8* reference;
        if (!RebaseField(context, field + offsetof(data_type_definition, ReferenceType), sizeof(data_type_definition),
                         &reference))
            return false;
        if (reference && !RebaseDefinition(context, reinterpret_cast<data_type_definition*>(reference), depth + 1))
            return false;
        // An inline member must name the type it embeds, since RebaseRecord pushes its elements by
        // that type.
        if (member->Type == InlineMember && !reference)
            return false;
    }
    int64 size;
    if (!BoundedObjectSize(type, &size))
        return false;
    // Checked and in use from here on: nothing may rewrite it.
    Settle(context, uint64(reinterpret_cast<uint8*>(type) - context.Body.Start),
           uint64(member + 1 - type) * sizeof(data_type_definition));
    return true;
}

bool Push(rebase_context& context, const data_type_definition* type, uint8* record)
{
    // A failed stack allocation ends the whole rebase as a failure.
    rebase_work* unit = static_cast<rebase_work*>(NewStackUnit(context.Work, nullptr));
    if (!unit)
        return false;
    unit->Type = type;
    unit->Record = record;
    return true;
}

bool ObjectSize(const data_type_definition* type, uint64* size)
{
    // A null type has size zero.
    int64 bytes = 0;
    if (type && !BoundedObjectSize(type, &bytes))
        return false;
    *size = uint64(bytes);
    return true;
}

bool RebaseVariantType(rebase_context& context, uint8* field, data_type_definition** type)
{
    uint8* stored;
    if (!RebaseField(context, field, sizeof(data_type_definition), &stored))
        return false;
    *type = reinterpret_cast<data_type_definition*>(stored);
    return !stored || RebaseDefinition(context, *type, 0);
}

bool RebaseRecord(rebase_context& context, const data_type_definition* type, uint8* record)
{
    // at advances by each member's stored size, so each field is read at its offset within the
    // record.
    uint8* at = record;
    for (const data_type_definition* member = type; member->Type != EndMember; ++member)
    {
        int32 size = GetMemberTypeSize(*member);
        const data_type_definition* target = member->ReferenceType;
        uint64 targetSize;
        if (!ObjectSize(target, &targetSize))
            return false;
        switch (member->Type)
        {
        case InlineMember:
            // Inline elements lie inside this record at consecutive targetSize steps. They are
            // bounds checked when popped from the work stack, not here.
            for (int32 i = 0; i < GetMemberArrayWidth(*member); ++i)
                if (!Push(context, target, at + int64(i) * int64(targetSize)))
                    return false;
            break;
        case ReferenceMember:
        {
            uint8* pointer;
            if (!RebaseField(context, at, targetSize, &pointer) || (pointer && target && !Push(context, target, pointer)))
                return false;
            break;
        }
        case VariantReferenceMember:
        {
            data_type_definition* variantType;
            uint8* object;
            uint64 objectSize;
            // A variant reference holds its type pointer at byte 0 and its object pointer at byte
            // 8; the object is checked against the variant type's size.
            if (!RebaseVariantType(context, at, &variantType) || !ObjectSize(variantType, &objectSize) ||
                !RebaseField(context, at + 8, objectSize, &object))
                return false;
            if (object && variantType && !Push(context, variantType, object))
                return false;
            break;
        }
        case ReferenceToArrayMember:
        case ReferenceToVariantArrayMember:
        {
            const data_type_definition* elementType = target;
            uint8* field = at;
            if (member->Type == ReferenceToVariantArrayMember)
            {
                data_type_definition* variantType;
                if (!RebaseVariantType(context, at, &variantType) || !ObjectSize(variantType, &targetSize))
                    return false;
                elementType = variantType;
                field = at + 8;
            }
            int32 count;
            // The array form stores a 4-byte count with the pointer 4 bytes after it. The variant
            // form places both after the 8-byte type pointer, at bytes 8 and 12. The whole array
            // must fit in the body: for example, count 3 with 16-byte elements needs 48 bytes.
            memcpy(&count, field, 4);
            if (count < 0)
                return false;
            uint8* array;
            if (!RebaseField(context, field + 4, uint64(count) * targetSize, &array))
                return false;
            // Elements are pushed only when their type holds addresses, since arrays of plain data
            // have nothing to rebase.
            if (array && elementType && TypeHoldsAddresses(elementType))
                for (int32 i = 0; i < count; ++i)
                    if (!Push(context, elementType, array + int64(i) * int64(targetSize)))
                        return false;
            break;
        }
        case ArrayOfReferencesMember:
        {
            int32 count;
            memcpy(&count, at, 4);
            uint8* array;
            // The array holds count 8-byte pointers. Each one is rebased and checked on its own,
            // and each non-null one pushes its target record.
            if (count < 0 || !RebaseField(context, at + 4, uint64(count) * 8, &array))
                return false;
            for (int32 i = 0; array && i < count; ++i)
            {
                uint8* element;
                if (!RebaseField(context, array + int64(i) * 8, targetSize, &element) ||
                    (element && target && !Push(context, target, element)))
                    return false;
            }
            break;
        }
        case StringMember:
            if (!RebaseString(context, at))
                return false;
            break;
        // Other member types hold no addresses and are skipped.
        default:
            break;
        }
        at += size;
    }
    return true;
}

} // namespace

// On any failure it logs and returns false. Fields rewritten before the failure stay rewritten.
bool RebasePointers(const data_type_definition* definition, void* data, int64 offset, bool rebaseStrings,
                    uint64 bodySize)
{
    GrannyCheck(definition && data, DataTypeLogMessage, false);
    rebase_context context;
    context.Body = {static_cast<const uint8*>(data), bodySize};
    context.Bounds = {&context.Body, 1};
    context.Bounds.StringsAsStored = !rebaseStrings;
    context.Offset = offset;
    context.RebaseStrings = rebaseStrings;
    // One bit per body byte: for example, a 100-byte body gives a 13-byte map of 104 bits. Both
    // maps share one zeroed allocation, with PointerStarts starting mapSize bytes in.
    uint64 mapSize = bodySize / 8 + 1;
    context.Settled = nullptr;
    // Bodies of 2^62 bytes or more get no map and fail as an allocation failure would.
    if (bodySize < (uint64(1) << 62))
        context.Settled = static_cast<uint8*>(GrannyAllocate(1, 2 * mapSize, AllocationTemporary));
    if (!context.Settled)
    {
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "RebasePointers: unable to allocate the record map");
        return false;
    }
    memset(context.Settled, 0, size_t(2 * mapSize));
    context.PointerStarts = context.Settled + mapSize;
    // Setup failures release what was already set up, in reverse order.
    if (!InitializeVisitSet(context.Records))
    {
        GrannyDeallocate(context.Settled);
        return false;
    }
    if (!InitializeVisitSet(context.Definitions))
    {
        FreeVisitSet(context.Records);
        GrannyDeallocate(context.Settled);
        return false;
    }
    StackInitialize(context.Work, sizeof(rebase_work), 1024);

    bool ok = Push(context, definition, static_cast<uint8*>(data));
    // Work is taken last in, first out, and the loop stops at the first failure. Units still on
    // the stack are released by StackCleanUp.
    while (ok && GetStackUnitCount(context.Work) > 0)
    {
        rebase_work item = *static_cast<rebase_work*>(GetStackUnit(context.Work, GetStackUnitCount(context.Work) - 1));
        PopStackUnits(context.Work, 1);
        if (!TypeHoldsAddresses(item.Type))
            continue;
        // A record reached through several pointers is rewritten once. Zero from AddVisit is
        // accepted as already done, while a negative result fails.
        int32 added = AddVisit(context.Records, item.Record, item.Type, nullptr);
        if (added <= 0)
        {
            ok = added == 0;
            continue;
        }
        uint64 size;
        // The record's full size must lie in the body before any field is read, which covers the
        // inline elements pushed without a check.
        ok = ObjectSize(item.Type, &size) && BoundsContain(context.Bounds, item.Record, size) &&
             RebaseRecord(context, item.Type, item.Record);
    }
    // A record rewritten in part by another that overlaps it shows here: the rebased tree as a whole must still
    // stay inside the body.
    if (ok)
        ok = CheckTree(context.Bounds, definition, true, data);
    if (!ok)
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "RebasePointers: a pointer leads outside the record body");

    StackCleanUp(context.Work);
    FreeVisitSet(context.Definitions);
    FreeVisitSet(context.Records);
    GrannyDeallocate(context.Settled);
    return ok;
}

} // namespace granny
