#include "granny_pointer_rebasing.h"

#include <string.h>

#include "granny_log.h"
#include "granny_stack_allocator.h"
#include "granny_tree_check.h"
#include "granny_visit_set.h"

namespace granny
{

namespace
{

const int32 MaximumDefinitionDepth = 256;

struct rebase_work
{
    const data_type_definition* Type;
    uint8* Record;
};

struct rebase_context
{
    tree_bounds Bounds;
    int64 Offset;
    bool RebaseStrings;
    visit_set Records;
    visit_set Definitions;
    stack_allocator Work;
};

// Rebases the pointer stored at `field`; null stays null. The result must hold `size` bytes of the body.
bool RebaseField(rebase_context& context, uint8* field, uint64 size, uint8** result)
{
    uint8* pointer;
    memcpy(&pointer, field, sizeof(pointer));
    if (pointer)
    {
        pointer = reinterpret_cast<uint8*>(uintaddrx(pointer) + uintaddrx(context.Offset));
        memcpy(field, &pointer, sizeof(pointer));
        if (!BoundsContain(context.Bounds, pointer, size ? size : 1))
            return false;
    }
    *result = pointer;
    return true;
}

bool RebaseString(rebase_context& context, uint8* field)
{
    if (!context.RebaseStrings)
        return true;
    uint8* text;
    return RebaseField(context, field, 1, &text) &&
           (!text || BoundsContainString(context.Bounds, reinterpret_cast<const char*>(text)));
}

bool RebaseDefinition(rebase_context& context, data_type_definition* type, int32 depth)
{
    if (depth > MaximumDefinitionDepth)
        return false;
    int32 added = AddVisit(context.Definitions, type, nullptr, nullptr);
    if (added <= 0)
        return added == 0;
    for (data_type_definition* member = type;; ++member)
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
        if (member->Type == InlineMember && !reference)
            return false;
    }
    int64 size;
    return BoundedObjectSize(type, &size);
}

bool Push(rebase_context& context, const data_type_definition* type, uint8* record)
{
    rebase_work* unit = static_cast<rebase_work*>(NewStackUnit(context.Work, nullptr));
    if (!unit)
        return false;
    unit->Type = type;
    unit->Record = record;
    return true;
}

bool ObjectSize(const data_type_definition* type, uint64* size)
{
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
            memcpy(&count, field, 4);
            if (count < 0)
                return false;
            uint8* array;
            if (!RebaseField(context, field + 4, uint64(count) * targetSize, &array))
                return false;
            if (array && elementType && TypeHasPointers(elementType))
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
        default:
            break;
        }
        at += size;
    }
    return true;
}

} // namespace

bool RebasePointers(const data_type_definition* definition, void* data, int64 offset, bool rebaseStrings,
                    uint64 bodySize)
{
    GrannyCheck(definition && data, DataTypeLogMessage, false);
    memory_range body = {static_cast<const uint8*>(data), bodySize};
    rebase_context context;
    context.Bounds = {&body, 1};
    context.Offset = offset;
    context.RebaseStrings = rebaseStrings;
    if (!InitializeVisitSet(context.Records))
        return false;
    if (!InitializeVisitSet(context.Definitions))
    {
        FreeVisitSet(context.Records);
        return false;
    }
    StackInitialize(context.Work, sizeof(rebase_work), 1024);

    bool ok = Push(context, definition, static_cast<uint8*>(data));
    while (ok && GetStackUnitCount(context.Work) > 0)
    {
        rebase_work item = *static_cast<rebase_work*>(GetStackUnit(context.Work, GetStackUnitCount(context.Work) - 1));
        PopStackUnits(context.Work, 1);
        if (!TypeHasPointers(item.Type))
            continue;
        int32 added = AddVisit(context.Records, item.Record, item.Type, nullptr);
        if (added <= 0)
        {
            ok = added == 0;
            continue;
        }
        uint64 size;
        ok = ObjectSize(item.Type, &size) && BoundsContain(context.Bounds, item.Record, size) &&
             RebaseRecord(context, item.Type, item.Record);
    }
    if (!ok)
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "RebasePointers: a pointer leads outside the record body");

    StackCleanUp(context.Work);
    FreeVisitSet(context.Definitions);
    FreeVisitSet(context.Records);
    return ok;
}

} // namespace granny
