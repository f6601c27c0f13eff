/*
 * Converts data described by one data_type_definition into the layout of another, matching members
 * by name, either for one flat object or for a whole pointer tree copied into a single buffer.
 * Tree conversion runs the same code twice: a size pass with Writing off only advances the offset
 * through Reserve, then a write pass over a buffer of that size lays out each object, its values
 * through ConvertData and its references through ConvertPointers. A visit set keyed by source
 * address and destination type makes shared or cyclic objects convert once, and a final
 * RemapPointers walk redirects references still aimed at converted source records. Old-style
 * curves are rebuilt as DaK32fC32f records, and converted curves get their format byte set.
 */
#include "granny_data_type_conversion.h"

#include <math.h>
#include <string.h>

#include "granny_bytes_internal.h"
#include "granny_curve_types.h"
#include "granny_float16.h"
#include "granny_log.h"
#include "granny_memory.h"
#include "granny_string.h"
#include "granny_string_formatting.h"
#include "granny_visit_set.h"

namespace granny
{

namespace
{

// Nesting cap for ConvertObjectInTree and RemapPointers; reaching it fails the conversion instead
// of recursing further.
const int32 MaximumConversionDepth = 1024;

// State of one conversion pass, shared by every recursive call; the size pass and the write pass
// each build their own.
struct conversion_context
{
    // False in the size pass: Reserve then hands out placeholders and nothing is written, but
    // offsets advance exactly as they will when writing.
    bool Writing;
    // BeginContext sets it; ConvertSingleObject zeroes it, so single-object conversion formats
    // numbers into text but stores no string.
    bool HasStringSpace;
    // Sticky failure flag: once set, the walks return early and the public entry points report -1
    // or null.
    bool Failed;
    uint8* Buffer;
    uint64 Limit;
    // Bytes handed out so far; the size pass's final value is the buffer size, and while writing
    // it bounds InsideTree.
    uint64 Offset;
    int32 Depth;
    // Maps a source address plus destination type to the converted address, so an object reached
    // twice, or through a cycle, is converted once.
    visit_set Converted;
    member_conversion_callback* MemberCallback;
    // Chooses the destination type of each variant reference; while it is set, Shareable never
    // shares.
    variant_type_callback* VariantCallback;
};

// memcpy reads and writes values at any alignment, since packed records can place an 8-byte
// pointer at a 4-byte offset.
template <typename T>
T LoadValue(const void* at)
{
    T value;
    memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void StoreValue(void* at, T value)
{
    memcpy(at, &value, sizeof(T));
}

// A real rounded the conversion's way, kept inside the target's range (NaN gives 0).
int64 RoundedInto(real64 value, real64 low, real64 high)
{
    // Truncates toward zero; callers add 0.5 first, so 63.5 + 0.5 becomes 64 while −0.7 + 0.5
    // becomes 0.
    value = trunc(value);
    // A NaN fails every comparison, so this test catches both values below low and NaN, which the
    // inner test then tells apart.
    if (!(value >= low))
        return value != value ? 0 : int64(low);
    // Too large values clamp: 1.2 as NormalUInt8 gives 306.5, truncated to 306, stored as 255.
    if (value > high)
        return int64(high);
    return int64(value);
}

// Hands out the next piece of the tree, advancing Offset in both passes so the size pass measures
// exactly what the write pass will use.
uint8* Reserve(conversion_context& context, uint64 size)
{
    // Pieces start on 8 bytes so pointer arrays in the tree are aligned for their element type.
    uint64 at = AlignN(context.Offset, 8);
    // Start aligned to 8, length rounded up to 4: at offset 13 a 5-byte request starts at 16 and
    // ends at 24.
    uint64 end = at + AlignN(size, 4);
    // Fails on wrap-around, on totals beyond INT32_MAX and on anything past the limit, which in
    // ConvertTreeWithin's write pass is the measured size.
    if (end < at || end > uint64(INT32_MAX) || end > context.Limit)
    {
        context.Failed = true;
        return nullptr;
    }
    context.Offset = end;
    if (context.Writing)
        return context.Buffer + at;
    // Size pass: a distinct placeholder that is never written through.
    return reinterpret_cast<uint8*>(uintaddrx(at + 1));
}

// A reference may keep pointing at the source object when source and destination types compare
// equal and no variant callback is set; ConvertData's raw copy has already put the source pointer
// in place.
bool Shareable(const conversion_context& context, const data_type_definition* source,
               const data_type_definition* dest)
{
    return !context.VariantCallback && DataTypesAreEqualAndBDoesntInclude(source, dest, Curve2Type);
}

// Reals and normalized kinds go through one real64 reading; plain integers are read as int64 and
// truncated to their width, so 300 into UInt8Member stores 44. Signed and unsigned of one width
// share a store because only the bits matter.
void WriteNumber(uint32 destType, uint8* out, uint32 sourceType, const uint8* source)
{
    real64 real = ReadMemberAsReal(sourceType, source);
    switch (destType)
    {
    case Real32Member: StoreValue(out, real32(real)); break;
    // Scale, add 0.5, truncate and clamp: 0.5 becomes 63.5 + 0.5 = 64.
    case BinormalInt8Member: StoreValue(out, int8(RoundedInto(real * 127.0 + 0.5, -128, 127))); break;
    case NormalUInt8Member: StoreValue(out, uint8(RoundedInto(real * 255.0 + 0.5, 0, 255))); break;
    case BinormalInt16Member: StoreValue(out, int16(RoundedInto(real * 32767.0 + 0.5, -32768, 32767))); break;
    case NormalUInt16Member: StoreValue(out, uint16(RoundedInto(real * 65535.0 + 0.5, 0, 65535))); break;
    case Int8Member:
    case UInt8Member: StoreValue(out, uint8(ReadMemberAsInteger(sourceType, source))); break;
    case Int16Member:
    case UInt16Member: StoreValue(out, uint16(ReadMemberAsInteger(sourceType, source))); break;
    case Int32Member:
    case UInt32Member: StoreValue(out, uint32(ReadMemberAsInteger(sourceType, source))); break;
    case Real16Member:
        // Real16 to Real16 copies the bits rather than rounding through real32.
        if (sourceType == Real16Member)
            StoreValue(out, LoadValue<uint16>(source));
        else
            StoreValue(out, Real32ToReal16(real32(real)));
        break;
    default: break;
    }
}

bool IsRealKind(uint32 type)
{
    // Counts as real every member kind whose number lies between BinormalInt8Member and
    // NormalUInt8Member.
    return type == Real32Member || type == Real16Member || (type >= BinormalInt8Member && type <= NormalUInt8Member) ||
           type == BinormalInt16Member || type == NormalUInt16Member;
}

bool IsIntegerKind(uint32 type)
{
    return type == Int8Member || type == UInt8Member || type == Int16Member || type == UInt16Member ||
           type == Int32Member || type == UInt32Member;
}

// Turns a number into decimal text stored in the tree and points the string member at it; other
// source kinds leave the member empty.
void WriteText(conversion_context& context, uint8* out, uint32 sourceType, const uint8* source)
{
    char text[64];
    uint32 length;
    if (IsRealKind(sourceType))
        length = ConvertReal64ToString(sizeof(text) - 1, text, 6, LowerCaseDigitTable,
                                       ReadMemberAsReal(sourceType, source), 10.0);
    else if (IsIntegerKind(sourceType))
        length = ConvertInt32ToString(sizeof(text) - 1, text, int32(ReadMemberAsInteger(sourceType, source)), 10,
                                      LowerCaseDigitTable);
    else
        return;
    text[length] = 0;
    // Without string space, as in single-object conversion, the text is formatted but the member
    // keeps its empty value.
    if (!context.HasStringSpace)
        return;
    // Reserved in the size pass too, so strings are counted: "42" needs 3 bytes, rounded up to 4.
    uint8* space = Reserve(context, uint64(length) + 1);
    if (space && context.Writing)
    {
        memcpy(space, text, length + 1);
        StorePointer(out, space);
    }
}

// Fills the value members of one destination object, matching each to the source's member of the
// same name; pointers are copied raw only when both kinds agree, and ConvertPointers then replaces
// them unless the target is shared.
void ConvertData(conversion_context& context, const data_type_definition* sourceType, const uint8* source,
                 const data_type_definition* destType, uint8* dest)
{
    uint8* out = dest;
    for (const data_type_definition* member = destType; member && member->Type != EndMember; ++member)
    {
        int32 size = GetMemberTypeSize(*member);
        // Each member starts empty, so destination members with no source counterpart keep the
        // empty value.
        if (context.Writing)
            MakeEmptyDataTypeMember(*member, out);
        int32 sourceOffset = 0;
        const data_type_definition* sourceMember = FindMatchingMember(sourceType, member->Name, &sourceOffset);
        if (!sourceMember)
        {
            // When the remaining destination members form a curve2 and the source has no
            // CurveData, the loop stops here, leaving the variant empty for ConvertOldCurve to
            // fill.
            if (DataTypesAreEqualWithNames(member, Curve2Type))
                break;
            out += size;
            continue;
        }
        const uint8* value = source + sourceOffset;
        if (sourceMember->Type == InlineMember)
        {
            if (member->Type == InlineMember)
            {
                // Converts as many elements as the narrower side has; extra destination elements
                // stay empty.
                int32 count = GetMemberArrayWidth(*sourceMember) < GetMemberArrayWidth(*member)
                                  ? GetMemberArrayWidth(*sourceMember)
                                  : GetMemberArrayWidth(*member);
                int32 sourceSize = GetTotalObjectSize(sourceMember->ReferenceType);
                int32 destSize = GetTotalObjectSize(member->ReferenceType);
                for (int32 i = 0; i < count; ++i)
                    ConvertData(context, sourceMember->ReferenceType, value + int64(i) * sourceSize,
                                member->ReferenceType, out + int64(i) * destSize);
            }
            out += size;
            continue;
        }
        // The member callback, set only by ConvertSingleObject, gets the first go; returning true
        // means it wrote the member itself.
        if (context.MemberCallback && context.Writing && context.MemberCallback(*sourceMember, value, *member, out))
        {
            out += size;
            continue;
        }
        if (sourceMember->Type == member->Type)
        {
            int32 sourceSize = GetMemberTypeSize(*sourceMember);
            // Same kind: raw copy of the smaller of the two sizes, so a narrower destination array
            // keeps the leading elements.
            if (context.Writing)
                memcpy(out, value, size_t(sourceSize < size ? sourceSize : size));
        }
        else if (member->Type == StringMember)
            WriteText(context, out, sourceMember->Type, value);
        else if (IsRealKind(member->Type) || IsIntegerKind(member->Type))
        {
            // A reference-kind source counts as one element, which both readers turn into 0
            // through their default case.
            int32 sourceWidth = IsReferenceKind(sourceMember->Type) ? 1 : GetMemberArrayWidth(*sourceMember);
            int32 destWidth = GetMemberArrayWidth(*member);
            int32 count = sourceWidth < destWidth ? sourceWidth : destWidth;
            int32 sourceUnit = GetMemberUnitSize(*sourceMember);
            int32 destUnit = GetMemberUnitSize(*member);
            for (int32 i = 0; context.Writing && i < count; ++i)
                WriteNumber(member->Type, out + int64(i) * destUnit, sourceMember->Type,
                            value + int64(i) * sourceUnit);
        }
        out += size;
    }
}

void* ConvertObjectInTree(conversion_context& context, const data_type_definition* sourceType, const void* source,
                          const data_type_definition* destType);

void ConvertOldCurve(conversion_context& context, const data_type_definition* sourceType, const uint8* source,
                     uint8* dest)
{
    // Reserved before anything is read so both passes take the same space; only the write pass
    // fills it.
    uint8* record = Reserve(context, sizeof(curve_data_da_k32f_c32f));
    if (!record || !context.Writing)
        return;
    int32 degree = 0, knotCount = 0, controlCount = 0;
    real32 *knots = nullptr, *controls = nullptr;
    int32 offset;
    if (const data_type_definition* member = FindMatchingMember(sourceType, "Degree", &offset))
        degree = int32(ReadMemberAsInteger(member->Type, source + offset));
    const data_type_definition* member = FindMatchingMember(sourceType, "Knots", &offset);
    if (member && member->Type == ReferenceToArrayMember)
    {
        // A reference-to-array member is an int32 count followed, at offset 4, by the pointer.
        knotCount = LoadInt32(source + offset);
        knots = static_cast<real32*>(LoadPointer(source + offset + 4));
    }
    member = FindMatchingMember(sourceType, "Controls", &offset);
    if (member && member->Type == ReferenceToArrayMember)
    {
        controlCount = LoadInt32(source + offset);
        controls = static_cast<real32*>(LoadPointer(source + offset + 4));
    }
    // Integer division: 12 controls over 4 knots gives dimension 3, 10 over 4 gives 2, and no
    // knots gives 0 rather than a division by zero.
    int32 dimension = knotCount > 0 ? controlCount / knotCount : 0;
    curve2 curve;
    memcpy(&curve, dest, sizeof(curve));
    // The new record points at the source curve's knot and control arrays; they are not copied
    // into the tree.
    CurveMakeStaticDaK32fC32f(&curve, reinterpret_cast<curve_data_da_k32f_c32f*>(record), knotCount, degree,
                              dimension, knots, controls);
    memcpy(dest, &curve, sizeof(curve));
}

// Second half of converting one object: follows its references, converting pointed-to objects into
// the tree and storing their new addresses, and sets up curves.
void ConvertPointers(conversion_context& context, const data_type_definition* sourceType, const uint8* source,
                     const data_type_definition* destType, uint8* dest)
{
    if (context.Failed)
        return;
    // Matched by pointer identity with Curve2Type, not by structure.
    bool isCurve = destType == Curve2Type;
    if (isCurve && !FindMatchingMember(sourceType, "CurveData", nullptr))
    {
        ConvertOldCurve(context, sourceType, source, dest);
        return;
    }
    uint8* out = dest;
    for (const data_type_definition* member = destType; member && member->Type != EndMember && !context.Failed;
         ++member)
    {
        int32 size = GetMemberTypeSize(*member);
        int32 sourceOffset = 0;
        const data_type_definition* sourceMember = FindMatchingMember(sourceType, member->Name, &sourceOffset);
        // Members missing from the source or of another kind keep what ConvertData gave them.
        if (!sourceMember || sourceMember->Type != member->Type)
        {
            out += size;
            continue;
        }
        const uint8* value = source + sourceOffset;
        const data_type_definition* sourceRef = sourceMember->ReferenceType;
        const data_type_definition* destRef = member->ReferenceType;
        switch (member->Type)
        {
        case InlineMember:
            // Shared inline elements need nothing more; otherwise each element's references are
            // converted in place.
            if (!Shareable(context, sourceRef, destRef))
            {
                int32 count = GetMemberArrayWidth(*sourceMember) < GetMemberArrayWidth(*member)
                                  ? GetMemberArrayWidth(*sourceMember)
                                  : GetMemberArrayWidth(*member);
                int32 sourceSize = GetTotalObjectSize(sourceRef);
                int32 destSize = GetTotalObjectSize(destRef);
                for (int32 i = 0; i < count; ++i)
                    ConvertPointers(context, sourceRef, value + int64(i) * sourceSize, destRef,
                                    out + int64(i) * destSize);
            }
            break;
        case ReferenceMember:
            // ConvertObjectInTree returns the earlier copy of an object already converted, so
            // shared targets stay shared in the new tree.
            if (destRef && !Shareable(context, sourceRef, destRef))
            {
                void* converted = ConvertObjectInTree(context, sourceRef, LoadPointer(value), destRef);
                if (context.Writing)
                    StorePointer(out, converted);
            }
            break;
        case ReferenceToArrayMember:
        {
            int32 count = LoadInt32(value);
            const uint8* array = static_cast<const uint8*>(LoadPointer(value + 4));
            // In the skipped cases the destination keeps the count and pointer that ConvertData
            // copied from the source.
            if (!destRef || Shareable(context, sourceRef, destRef) || count <= 0 || !array)
                break;
            int32 sourceSize = GetTotalObjectSize(sourceRef);
            int32 destSize = GetTotalObjectSize(destRef);
            // Elements are converted back to back; the product is taken in 64 bits before Reserve
            // checks it.
            uint8* space = Reserve(context, uint64(count) * uint64(destSize));
            if (!space)
                break;
            if (context.Writing)
                StorePointer(out + 4, space);
            for (int32 i = 0; i < count && !context.Failed; ++i)
            {
                const uint8* element = array + int64(i) * sourceSize;
                uint8* converted = space + int64(i) * destSize;
                // Each element is registered so references to it from elsewhere map onto its copy;
                // a registration failure fails the conversion.
                if (AddVisit(context.Converted, element, destRef, converted) < 0)
                    context.Failed = true;
                ConvertData(context, sourceRef, element, destRef, converted);
                ConvertPointers(context, sourceRef, element, destRef, converted);
            }
            break;
        }
        case ArrayOfReferencesMember:
        {
            int32 count = LoadInt32(value);
            const uint8* array = static_cast<const uint8*>(LoadPointer(value + 4));
            if (!destRef || Shareable(context, sourceRef, destRef) || count <= 0 || !array)
                break;
            // One 8-byte slot per pointer; each slot then receives the converted object's address.
            uint8* space = Reserve(context, uint64(count) * 8);
            if (!space)
                break;
            if (context.Writing)
                StorePointer(out + 4, space);
            for (int32 i = 0; i < count && !context.Failed; ++i)
            {
                void* converted = ConvertObjectInTree(context, sourceRef, LoadPointer(array + int64(i) * 8), destRef);
                if (context.Writing)
                    StorePointer(space + int64(i) * 8, converted);
            }
            break;
        }
        case VariantReferenceMember:
        {
            // Without a callback the variant keeps the source pointers that ConvertData copied.
            if (!context.VariantCallback)
                break;
            const data_type_definition* storedType = static_cast<const data_type_definition*>(LoadPointer(value));
            const void* object = LoadPointer(value + 8);
            if (!storedType || !object)
                break;
            const data_type_definition* newType = context.VariantCallback(storedType, object);
            // A null answer, or one equal to the stored type, keeps the stored type, but the
            // object is still copied.
            if (!newType || DataTypesAreEqualWithNames(newType, storedType))
                newType = storedType;
            void* converted = ConvertObjectInTree(context, storedType, object, newType);
            if (context.Writing)
            {
                // The variant holds its definition pointer at offset 0 and its object pointer at
                // offset 8.
                StorePointer(out, newType);
                StorePointer(out + 8, converted);
            }
            break;
        }
        default:
            break;
        }
        out += size;
    }
    // Once the curve's variant points at its converted record, the record's format byte is set
    // from its definition through a local copy of the curve.
    if (isCurve && context.Writing && !context.Failed)
    {
        curve2 curve;
        memcpy(&curve, dest, sizeof(curve));
        CurveInitializeFormat(&curve);
    }
}

// Returns the destination copy of source, converting it on first sight: reserve, register, then
// fill values and references.
void* ConvertObjectInTree(conversion_context& context, const data_type_definition* sourceType, const void* source,
                          const data_type_definition* destType)
{
    if (!source || context.Failed)
        return nullptr;
    void* earlier;
    // Checked before the depth limit and the reservation, so cycles and shared objects end here.
    if (FindVisit(context.Converted, source, destType, &earlier))
        return earlier;
    if (context.Depth >= MaximumConversionDepth)
    {
        context.Failed = true;
        return nullptr;
    }
    uint8* dest = Reserve(context, uint64(GetTotalObjectSize(destType)));
    // Registered before recursing, so a reference back to this object during its own conversion
    // finds it.
    if (!dest || AddVisit(context.Converted, source, destType, dest) < 0)
    {
        context.Failed = true;
        return nullptr;
    }
    ++context.Depth;
    ConvertData(context, sourceType, static_cast<const uint8*>(source), destType, dest);
    ConvertPointers(context, sourceType, static_cast<const uint8*>(source), destType, dest);
    --context.Depth;
    return dest;
}

// True for addresses within the part of the buffer handed out so far.
bool InsideTree(const conversion_context& context, const void* pointer)
{
    const uint8* at = static_cast<const uint8*>(pointer);
    return at >= context.Buffer && at < context.Buffer + context.Offset;
}

// Redirects references to source records that were converted to their copies. Only records inside the new
// tree are walked; shared source records are left as they are.
bool RemapPointers(conversion_context& context, visit_set& remapped, const data_type_definition* type, uint8* record,
                   int32 depth)
{
    if (depth > MaximumConversionDepth)
        return false;
    // Redirects a pointer field whose target was converted, then, if the target lies in the new
    // tree, walks that target once.
    auto remap = [&](uint8* field, const data_type_definition* targetType) -> bool {
        void* pointer = LoadPointer(field);
        void* converted;
        // A pointer to a source object converted to this type is replaced by the copy's address.
        if (pointer && targetType && FindVisit(context.Converted, pointer, targetType, &converted))
        {
            StorePointer(field, converted);
            pointer = converted;
        }
        // Pointers outside the new tree, shared source records among them, are not followed.
        if (!pointer || !targetType || !InsideTree(context, pointer))
            return true;
        int32 added = AddVisit(remapped, pointer, targetType, nullptr);
        if (added < 0)
        {
            GrannyLog(ErrorLogMessage, DataTypeLogMessage, "RemapPointers: unable to add pointer to hash");
            return false;
        }
        // A result of 0 stops the walk at a record seen before, which also ends cycles.
        return added == 0 || RemapPointers(context, remapped, targetType, static_cast<uint8*>(pointer), depth + 1);
    };
    uint8* at = record;
    for (const data_type_definition* member = type; member && member->Type != EndMember; ++member)
    {
        int32 size = GetMemberTypeSize(*member);
        switch (member->Type)
        {
        case InlineMember:
        {
            int32 unit = GetTotalObjectSize(member->ReferenceType);
            for (int32 i = 0; i < GetMemberArrayWidth(*member); ++i)
                if (!RemapPointers(context, remapped, member->ReferenceType, at + int64(i) * unit, depth + 1))
                    return false;
            break;
        }
        case ReferenceMember:
            if (!remap(at, member->ReferenceType))
                return false;
            break;
        case VariantReferenceMember:
            // A variant's target type is its own stored definition at offset 0; its object pointer
            // is at offset 8.
            if (!remap(at + 8, static_cast<const data_type_definition*>(LoadPointer(at))))
                return false;
            break;
        case ArrayOfReferencesMember:
        {
            int32 count = LoadInt32(at);
            uint8* array = static_cast<uint8*>(LoadPointer(at + 4));
            // Only pointer arrays inside the new tree are rewritten; an array still shared with
            // the source is left alone.
            if (count > 0 && array && InsideTree(context, array))
                for (int32 i = 0; i < count; ++i)
                    if (!remap(array + int64(i) * 8, member->ReferenceType))
                        return false;
            break;
        }
        case ReferenceToArrayMember:
        {
            int32 count = LoadInt32(at);
            uint8* array = static_cast<uint8*>(LoadPointer(at + 4));
            // Inline element arrays are walked only when their element type has pointers to remap.
            if (count > 0 && array && member->ReferenceType && InsideTree(context, array) &&
                TypeHasPointers(member->ReferenceType))
            {
                int32 unit = GetTotalObjectSize(member->ReferenceType);
                for (int32 i = 0; i < count; ++i)
                    if (!RemapPointers(context, remapped, member->ReferenceType, array + int64(i) * unit, depth + 1))
                        return false;
            }
            break;
        }
        default:
            break;
        }
        at += size;
    }
    return true;
}

bool BeginContext(conversion_context& context, bool writing, uint8* buffer, uint64 limit,
                  variant_type_callback* callback)
{
    // Zeroing first leaves Failed, Offset, Depth and MemberCallback cleared for tree conversion.
    memset(&context, 0, sizeof(context));
    context.Writing = writing;
    context.HasStringSpace = true;
    context.Buffer = buffer;
    context.Limit = limit;
    context.VariantCallback = callback;
    return InitializeVisitSet(context.Converted);
}

// Size pass: runs the full conversion with no buffer and reports the bytes it would reserve, or -1
// on failure.
int64 SizeTree(const data_type_definition* sourceType, const void* source, const data_type_definition* destType,
               variant_type_callback* callback, uint64 limit)
{
    conversion_context context;
    if (!BeginContext(context, false, nullptr, limit, callback))
    {
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "GetConvertedTreeSize: unable to allocate pointer hash");
        return -1;
    }
    ConvertObjectInTree(context, sourceType, source, destType);
    FreeVisitSet(context.Converted);
    return context.Failed ? -1 : int64(context.Offset);
}

// Write pass into buffer; returns the root only if both the conversion and the remap that follows
// succeed.
void* ConvertTreeInto(const data_type_definition* sourceType, const void* source,
                      const data_type_definition* destType, void* buffer, uint64 limit,
                      variant_type_callback* callback)
{
    conversion_context context;
    visit_set remapped;
    if (!BeginContext(context, true, static_cast<uint8*>(buffer), limit, callback))
    {
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "ConvertTreeInPlace: unable to allocate pointer hashes");
        return nullptr;
    }
    if (!InitializeVisitSet(remapped))
    {
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "ConvertTreeInPlace: unable to allocate pointer hashes");
        FreeVisitSet(context.Converted);
        return nullptr;
    }
    // The root is the first reservation, at offset 0, so it lands at the start of buffer.
    void* root = ConvertObjectInTree(context, sourceType, source, destType);
    bool ok = !context.Failed && root;
    if (ok && !RemapPointers(context, remapped, destType, static_cast<uint8*>(root), 0))
    {
        GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                  "ConvertTreeInPlace: pointer remap failed, probably out of memory");
        ok = false;
    }
    FreeVisitSet(remapped);
    FreeVisitSet(context.Converted);
    return ok ? root : nullptr;
}

} // namespace

// Normalized kinds divide by their maximum: NormalUInt8 255 gives 1.0 and BinormalInt16 −16384
// gives about −0.5; strings are parsed and unknown kinds give 0.
real64 ReadMemberAsReal(uint32 memberType, const void* value)
{
    switch (memberType)
    {
    case StringMember:
    {
        const char* text = LoadValue<const char*>(value);
        return text ? ConvertToReal32(text, true) : 0.0;
    }
    case Real32Member: return LoadValue<real32>(value);
    case Int8Member: return LoadValue<int8>(value);
    case UInt8Member: return LoadValue<uint8>(value);
    case BinormalInt8Member: return LoadValue<int8>(value) / 127.0;
    case NormalUInt8Member: return LoadValue<uint8>(value) / 255.0;
    case BinormalInt16Member: return LoadValue<int16>(value) / 32767.0;
    case NormalUInt16Member: return LoadValue<uint16>(value) / 65535.0;
    case Int16Member: return LoadValue<int16>(value);
    case UInt16Member: return LoadValue<uint16>(value);
    case Int32Member: return LoadValue<int32>(value);
    case UInt32Member: return LoadValue<uint32>(value);
    case Real16Member:
    {
        real32 result;
        Real16ToReal32(LoadValue<uint16>(value), &result);
        return result;
    }
    default: return 0.0;
    }
}

// Normalized kinds collapse to −1, 0 or 1 at half range: BinormalInt8 64 to 127 gives 1, −128 to
// −64 gives −1, and NormalUInt8 128 or more gives 1.
int64 ReadMemberAsInteger(uint32 memberType, const void* value)
{
    switch (memberType)
    {
    case StringMember:
    {
        const char* text = LoadValue<const char*>(value);
        return text ? ConvertToInt32(text) : 0;
    }
    case Int8Member: return LoadValue<int8>(value);
    case UInt8Member: return LoadValue<uint8>(value);
    case Int16Member: return LoadValue<int16>(value);
    case UInt16Member: return LoadValue<uint16>(value);
    case Int32Member: return LoadValue<int32>(value);
    case UInt32Member: return LoadValue<uint32>(value);
    case BinormalInt8Member:
    {
        int8 v = LoadValue<int8>(value);
        return v >= 64 ? 1 : (v < -63 ? -1 : 0);
    }
    case BinormalInt16Member:
    {
        int16 v = LoadValue<int16>(value);
        return v >= 0x4000 ? 1 : (v < -0x3FFF ? -1 : 0);
    }
    case NormalUInt8Member: return LoadValue<uint8>(value) >> 7;
    case NormalUInt16Member: return LoadValue<uint16>(value) >> 15;
    // Reals round by adding 0.5 and truncating, so 2.5 gives 3 and −2.5 gives −2, clamped to about
    // ±9.2e18 to stay inside int64.
    case Real32Member: return RoundedInto(real64(LoadValue<real32>(value)) + 0.5, -9.2e18, 9.2e18);
    case Real16Member:
    {
        real32 result;
        Real16ToReal32(LoadValue<uint16>(value), &result);
        return RoundedInto(real64(result) + 0.5, -9.2e18, 9.2e18);
    }
    default: return 0;
    }
}

// Converts the value members of one object only; references are never followed and, with no string
// space, Reserve is never reached, so the null buffer is never used.
bool ConvertSingleObject(const data_type_definition* sourceType, const void* source,
                         const data_type_definition* destType, void* dest, member_conversion_callback* callback)
{
    GrannyCheck(sourceType && source && destType && dest, DataTypeLogMessage, false);
    conversion_context context;
    memset(&context, 0, sizeof(context));
    context.Writing = true;
    context.Limit = ~uint64(0);
    context.MemberCallback = callback;
    ConvertData(context, sourceType, static_cast<const uint8*>(source), destType, static_cast<uint8*>(dest));
    // Returns true whenever the argument check passes, whatever each member's conversion did.
    return true;
}

int32 GetConvertedTreeSize(const data_type_definition* sourceType, const void* source,
                           const data_type_definition* destType, variant_type_callback* callback)
{
    GrannyCheck(sourceType && source && destType, DataTypeLogMessage, -1);
    int64 size = SizeTree(sourceType, source, destType, callback, uint64(INT32_MAX));
    // Sizes beyond int32, or a failed pass, give -1.
    return size < 0 || size > INT32_MAX ? -1 : int32(size);
}

void* ConvertTreeInPlace(const data_type_definition* sourceType, const void* source,
                         const data_type_definition* destType, void* buffer, variant_type_callback* callback)
{
    // Reserve is unbounded here, so buffer must hold at least GetConvertedTreeSize bytes for the
    // same arguments and callback.
    GrannyCheck(sourceType && source && destType && buffer, DataTypeLogMessage, nullptr);
    return ConvertTreeInto(sourceType, source, destType, buffer, ~uint64(0), callback);
}

void* ConvertTree(const data_type_definition* sourceType, const void* source, const data_type_definition* destType,
                  variant_type_callback* callback, uint64* sizeOut)
{
    return ConvertTreeWithin(sourceType, source, destType, callback, uint64(INT32_MAX), sizeOut);
}

void* ConvertTreeWithin(const data_type_definition* sourceType, const void* source,
                        const data_type_definition* destType, variant_type_callback* callback, uint64 maximumSize,
                        uint64* sizeOut)
{
    GrannyCheck(sourceType && source && destType, DataTypeLogMessage, nullptr);
    // The measured size becomes both the allocation and the write pass's limit, so a write pass
    // that reserves more fails instead of overrunning.
    int64 size = SizeTree(sourceType, source, destType, callback, maximumSize);
    if (size < 0)
    {
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "ConvertTree: unable to get tree size");
        return nullptr;
    }
    void* buffer = GrannyAllocate(8, uint64(size), AllocationLongTerm);
    if (!buffer)
        return nullptr;
    void* root = ConvertTreeInto(sourceType, source, destType, buffer, uint64(size), callback);
    if (!root)
    {
        GrannyDeallocate(buffer);
        return nullptr;
    }
    if (sizeOut)
        *sizeOut = uint64(size);
    return root;
}

} // namespace granny
