/*
 * Validates data that comes from outside against a list of memory ranges before the runtime reads
 * it in place. Definitions are walked recursively, and a visit set makes each shared or cyclic
 * definition get checked only once. Object trees are walked with an explicit work stack of
 * (definition, record) pairs. Each pair is recorded so that repeats and cycles stop, its whole
 * record is bounded, and every referenced or address-holding record it leads to is pushed. Variant
 * definitions found in the data are checked on demand against the same set of checked types. Fixed
 * caps on depth, size, width and visits bound the work on damaged input.
 */
#include "granny_tree_check.h"

#include "granny_bytes_internal.h"

#include <stdint.h>
#include <string.h>

namespace granny
{

namespace
{
// InlineSize fails past 32 nested inline levels, and RecordAlignment stops recursing there and
// assumes 4.
const int32 MaximumInlineDepth = 32;
// No record may exceed 2^28 bytes. Because each member adds at most 2^28 × 2^20 bytes before the
// total is tested, the int64 sum never overflows.
const int64 MaximumObjectSize = int64(1) << 28;
// A fixed array wider than 2^20 elements is refused.
const int32 MaximumArrayWidth = 1 << 20;
// CheckTree fails once it has popped more than 2^24 work items, repeats included.
const int64 MaximumTreeVisits = int64(1) << 24;

// This is a linear search that returns the first range holding the address. A range with a null
// Start is skipped, and Start + Size itself lies outside, so a zero-size range matches nothing.
const memory_range* RangeOf(const tree_bounds& bounds, const void* address)
{
    const uint8* at = static_cast<const uint8*>(address);
    for (int32 i = 0; i < bounds.Count; ++i)
    {
        const memory_range& range = bounds.Ranges[i];
        if (range.Start && at >= range.Start && at < range.Start + range.Size)
            return &range;
    }
    return nullptr;
}

// Sums unit size × array width over the members up to EndMember, recursing into inline members.
// For example, a 4-byte member with ArrayWidth 3 followed by a 12-byte inline member gives 24. A
// null type gives 0.
bool InlineSize(const data_type_definition* type, int32 depth, int64* size)
{
    if (depth > MaximumInlineDepth)
        return false;
    int64 total = 0;
    for (; type && type->Type != EndMember; ++type)
    {
        int64 unit;
        int64 width = 1;
        // A kind past the table would index MemberTypeInfo out of range.
        if (type->Type >= OnePastLastMemberType)
            return false;
        if (type->Type == InlineMember)
        {
            if (!type->ReferenceType || !InlineSize(type->ReferenceType, depth + 1, &unit))
                return false;
        }
        else
            unit = MemberTypeInfo[type->Type].Size64;
        // Reference kinds count once whatever their ArrayWidth. For the other kinds, a width of 0
        // counts as a single element.
        if (!IsReferenceKind(type->Type))
        {
            if (type->ArrayWidth < 0 || type->ArrayWidth > MaximumArrayWidth)
                return false;
            width = type->ArrayWidth ? type->ArrayWidth : 1;
        }
        total += unit * width;
        if (total > MaximumObjectSize)
            return false;
    }
    *size = total;
    return true;
}

// Every entry, the EndMember terminator included, must lie in the bounds before any of its fields
// is read. Names must end inside a range, and referenced definitions are checked recursively.
// Finally the size limits are applied through InlineSize.
bool CheckDefinitionAt(const tree_bounds& bounds, const data_type_definition* type, visit_set& checked,
                       int32 depth)
{
    if (depth > MaximumDefinitionDepth)
        return false;
    // Definitions are read in place: one at an odd address is damage, not something to read.
    if (reinterpret_cast<uintptr_t>(type) % alignof(data_type_definition) != 0)
        return false;
    // The definition's address is recorded before its members are walked, so a definition that
    // refers to itself ends at 0 (already seen, so true) instead of recursing forever. A result of
    // -1 means out of memory and gives false.
    int32 added = AddVisit(checked, type, nullptr, nullptr);
    if (added <= 0)
        return added == 0;
    for (const data_type_definition* member = type;; ++member)
    {
        if (!BoundsContain(bounds, member, sizeof(data_type_definition)))
            return false;
        uint32 kind = member->Type;
        if (kind == EndMember)
            break;
        if (kind >= OnePastLastMemberType)
            return false;
        // The name is read only after the entry itself has passed the bounds test above.
        if (member->Name && !bounds.StringsAsStored && !BoundsContainString(bounds, member->Name))
            return false;
        if (member->ReferenceType && !CheckDefinitionAt(bounds, member->ReferenceType, checked, depth + 1))
            return false;
        if (kind == InlineMember && !member->ReferenceType)
            return false;
    }
    // Every member has been bounded by now, so this fails only on the depth, width or size caps.
    int64 size;
    return InlineSize(type, 0, &size);
}

// The alignment the runtime reads a record with: its widest member, at most the 4 bytes records are packed to.
uint64 RecordAlignment(const data_type_definition* type, int32 depth)
{
    // The loop stops as soon as the alignment reaches 4. For example, a 2-byte member followed by
    // an 8-byte member gives 4, and a record of only 1-byte members gives 1. Unknown kinds count
    // as 4, so a damaged definition asks for the strictest alignment.
    uint64 alignment = 1;
    for (; type && type->Type != EndMember && alignment < 4; ++type)
    {
        uint64 member;
        if (type->Type == InlineMember)
            member = depth < MaximumInlineDepth ? RecordAlignment(type->ReferenceType, depth + 1) : 4;
        else if (type->Type >= OnePastLastMemberType)
            member = 4;
        else
            member = MemberTypeInfo[type->Type].Size64 >= 4 ? 4 : uint64(MemberTypeInfo[type->Type].Size64);
        if (member > alignment)
            alignment = member;
    }
    return alignment;
}

// For example, a record needing 4 at an address that leaves remainder 2 fails.
bool IsAlignedFor(const data_type_definition* type, const void* address)
{
    return reinterpret_cast<uintaddrx>(address) % RecordAlignment(type, 0) == 0;
}

// One pending record on CheckTree's stack, read through the definition stored with it.
struct check_work
{
    const data_type_definition* Type;
    const uint8* Object;
};

// The pointer is copied byte-wise because the field may sit at any address. The call always
// reports success.
bool LoadPointerInto(const uint8* at, const void** value)
{
    memcpy(value, at, sizeof(void*));
    return true;
}

} // namespace

// True when [address, address + size) lies inside one range. A size of 0 only needs the address
// itself inside. Comparing against Size − offset avoids overflowing address + size.
bool BoundsContain(const tree_bounds& bounds, const void* address, uint64 size)
{
    if (!address)
        return false;
    const memory_range* range = RangeOf(bounds, address);
    if (!range)
        return false;
    uint64 offset = uint64(static_cast<const uint8*>(address) - range->Start);
    return size <= range->Size - offset;
}

// The string counts as contained only when a zero byte occurs before the end of its range. memchr
// scans no further than the range's remaining bytes.
bool BoundsContainString(const tree_bounds& bounds, const char* text)
{
    const memory_range* range = RangeOf(bounds, text);
    if (!range)
        return false;
    uint64 offset = uint64(reinterpret_cast<const uint8*>(text) - range->Start);
    return memchr(text, 0, size_t(range->Size - offset)) != nullptr;
}

// There is no bounds check here: the members are read directly, so the definition must already
// have passed CheckDefinition.
bool BoundedObjectSize(const data_type_definition* type, int64* size)
{
    return InlineSize(type, 0, size);
}

bool CheckDefinition(const tree_bounds& bounds, const data_type_definition* type, visit_set& checked)
{
    return CheckDefinitionAt(bounds, type, checked, 0);
}

// Uses a fresh visit set for a single definition, and fails if the set cannot be made.
bool CheckDefinition(const tree_bounds& bounds, const data_type_definition* type)
{
    visit_set checked;
    if (!InitializeVisitSet(checked))
        return false;
    bool ok = CheckDefinition(bounds, type, checked);
    FreeVisitSet(checked);
    return ok;
}

bool CheckTree(const tree_bounds& bounds, const data_type_definition* type, bool typeTrusted, const void* object)
{
    // A null object is accepted without the type being checked.
    if (!object)
        return true;
    visit_set checkedTypes, visited;
    if (!InitializeVisitSet(checkedTypes))
        return false;
    if (!InitializeVisitSet(visited))
    {
        FreeVisitSet(checkedTypes);
        return false;
    }
    stack_allocator work;
    StackInitialize(work, sizeof(check_work), 1024);

    // If the root definition fails, the walk never starts.
    bool ok = typeTrusted || CheckDefinition(bounds, type, checkedTypes);
    int64 visits = 0;
    auto push = [&](const data_type_definition* t, const void* o) {
        check_work* unit = static_cast<check_work*>(NewStackUnit(work, nullptr));
        if (!unit)
            return false;
        unit->Type = t;
        unit->Object = static_cast<const uint8*>(o);
        return true;
    };
    // A record reached through a pointer is read in place as a structure: it must sit at its alignment.
    auto pushReferenced = [&](const data_type_definition* t, const void* o) {
        // Only records reached through a pointer are alignment-checked. Inline records are pushed
        // with plain push, because their address follows from a parent already accepted.
        return IsAlignedFor(t, o) && push(t, o);
    };
    auto checkVariantType = [&](const data_type_definition* t) {
        // A null variant type is allowed; the pointer then only has to land in the bounds.
        return !t || CheckDefinition(bounds, t, checkedTypes);
    };
    if (ok)
        ok = pushReferenced(type, object);

    while (ok && GetStackUnitCount(work) > 0)
    {
        // The unit is copied out before popping, because later pushes reuse its slot.
        check_work item = *static_cast<check_work*>(GetStackUnit(work, GetStackUnitCount(work) - 1));
        PopStackUnits(work, 1);
        // The key is (address, definition), so one address read through two definitions is checked
        // under both, while a repeated pair is skipped.
        int32 added = AddVisit(visited, item.Object, item.Type, nullptr);
        if (added < 0 || ++visits > MaximumTreeVisits)
        {
            ok = false;
            break;
        }
        if (added == 0)
            continue;
        int64 recordSize;
        // The whole record must lie in one range before any member is read from it.
        if (!BoundedObjectSize(item.Type, &recordSize) || !BoundsContain(bounds, item.Object, uint64(recordSize)))
        {
            ok = false;
            break;
        }
        const uint8* at = item.Object;
        for (const data_type_definition* member = item.Type; ok && member->Type != EndMember; ++member)
        {
            int64 memberSize;
            // Wrapping the member in a one-entry definition with its own EndMember gets its size
            // from the same routine. The whole record already passed, so the result is not tested.
            data_type_definition single[2] = {*member, {EndMember}};
            BoundedObjectSize(single, &memberSize);
            const data_type_definition* target = member->ReferenceType;
            switch (member->Type)
            {
            case InlineMember:
            {
                // memberSize is unit × width, so dividing gives the element size. For example, a
                // 12-byte inline record with width 3 has memberSize 36 and pushes at, at + 12 and
                // at + 24.
                int64 unit = memberSize / GetMemberArrayWidth(*member);
                // Inline records with no addresses need no walk, because their bytes were bounded
                // with the parent.
                if (TypeHoldsAddresses(target))
                    for (int32 i = 0; ok && i < GetMemberArrayWidth(*member); ++i)
                        ok = push(target, at + i * unit);
                break;
            }
            case ReferenceMember:
            {
                const void* pointer;
                LoadPointerInto(at, &pointer);
                if (pointer)
                    ok = target ? pushReferenced(target, pointer) : BoundsContain(bounds, pointer, 0);
                break;
            }
            case ReferenceToArrayMember:
            case ArrayOfReferencesMember:
            // Field layout is an int32 count then the array pointer at +4. The variant form first
            // holds an 8-byte definition pointer, which moves the count to +8 and the pointer to
            // +12.
            case ReferenceToVariantArrayMember:
            {
                const data_type_definition* elementType = target;
                const uint8* field = at;
                if (member->Type == ReferenceToVariantArrayMember)
                {
                    const void* storedType;
                    LoadPointerInto(at, &storedType);
                    elementType = static_cast<const data_type_definition*>(storedType);
                    if (!checkVariantType(elementType))
                    {
                        ok = false;
                        break;
                    }
                    field = at + 8;
                }
                int32 count = LoadInt32(field);
                const void* array;
                LoadPointerInto(field + 4, &array);
                // A negative count, or a non-empty array with a null pointer, fails. An empty
                // array is never followed.
                if (count < 0 || (count > 0 && !array))
                {
                    ok = false;
                    break;
                }
                if (count == 0)
                    break;
                if (member->Type == ArrayOfReferencesMember)
                {
                    // Pointers are 8 bytes each here. Because count is below 2^31, count × 8
                    // cannot overflow.
                    if (!BoundsContain(bounds, array, uint64(count) * 8))
                    {
                        ok = false;
                        break;
                    }
                    for (int32 i = 0; ok && i < count; ++i)
                    {
                        const void* element;
                        LoadPointerInto(static_cast<const uint8*>(array) + int64(i) * 8, &element);
                        if (element)
                            ok = elementType ? pushReferenced(elementType, element)
                                             : BoundsContain(bounds, element, 0);
                    }
                    break;
                }
                // Elements of no size take no bytes, so nothing would bound their count: such an array is damage.
                int64 elementSize = 0;
                // An untyped array keeps elementSize 0, so the bounds test below only checks that
                // the array's start lies in a range.
                if (elementType && (!BoundedObjectSize(elementType, &elementSize) || elementSize == 0))
                {
                    ok = false;
                    break;
                }
                // count < 2^31 and elementSize ≤ 2^28, so the product fits in uint64.
                if (!BoundsContain(bounds, array, uint64(count) * uint64(elementSize)) ||
                    (elementType && !IsAlignedFor(elementType, array)))
                {
                    ok = false;
                    break;
                }
                if (elementType && TypeHoldsAddresses(elementType))
                    for (int32 i = 0; ok && i < count; ++i)
                        ok = push(elementType, static_cast<const uint8*>(array) + i * elementSize);
                break;
            }
            case VariantReferenceMember:
            {
                const void* storedType;
                const void* pointer;
                LoadPointerInto(at, &storedType);
                // The variant reference holds its definition pointer at +0 and the object pointer
                // at +8.
                LoadPointerInto(at + 8, &pointer);
                const data_type_definition* variantType = static_cast<const data_type_definition*>(storedType);
                if (!checkVariantType(variantType))
                    ok = false;
                else if (pointer)
                    ok = variantType ? pushReferenced(variantType, pointer) : BoundsContain(bounds, pointer, 0);
                break;
            }
            case StringMember:
            {
                const void* text;
                LoadPointerInto(at, &text);
                // Strings are skipped while they are still stored as offsets, as with member
                // names.
                if (text && !bounds.StringsAsStored && !BoundsContainString(bounds, static_cast<const char*>(text)))
                    ok = false;
                break;
            }
            default:
                break;
            }
            // Members are packed with no padding, matching the sum InlineSize computes.
            at += memberSize;
        }
    }

    // Every failure leaves the loop with break, so these releases run on all paths.
    StackCleanUp(work);
    FreeVisitSet(visited);
    FreeVisitSet(checkedTypes);
    return ok;
}

} // namespace granny
