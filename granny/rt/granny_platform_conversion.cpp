// Pointer-width conversion: walks the stored tree from the root and copies every reached record once into new
// section parts at the destination sizes, writing the pointer fixups and marshalling records they need.
#include "granny_platform_conversion.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <vector>

#include "granny_log.h"
#include "granny_memory.h"
#include "granny_oodle1.h"

namespace granny
{

namespace
{

// Depth cap for copying types and walking the object tree. RecordSize, Marshalling and
// CopyObjectData use a tighter cap of 32.
const int32 MaximumDepth = 256;

// A place in the rebuilt output: a section, one of its three part vectors, and a byte offset in
// that part. Locations are stored instead of raw pointers because Reserve resizes the vectors,
// which can move their bytes.
struct location
{
    uint32 Section;
    uint32 Part;
    uint32 Offset;
};

// After flattening, the pointer field at From must point at To.
struct new_fixup
{
    location From;
    location To;
};

// Count records of the copied definition at Type, starting at At, whose members mix byte-swap
// widths.
struct new_marshalling
{
    location At;
    location Type;
    uint32 Count;
};

// Type tag and ArrayWidth read from one stored member definition.
struct stored_member
{
    uint32 Type;
    int32 ArrayWidth;
};

// Reads the loaded sections using the source pointer size and byte order. Writes records laid out
// for 8-byte pointers into per-section part vectors, and lists the pointer fixups and
// mixed-marshalling records for that output. Pointer fields are written as zero; only the fixups
// give them values.
class converter
{
  public:
    // m_Pointer is the source pointer size, 4 or 8. m_Parts holds one entry per section.
    converter(file& f, int32 sourceBits, bool swap, grn_pointer_fixup** fixups)
        : m_File(f), m_Pointer(uint32(sourceBits / 8)), m_Swap(swap), m_Fixups(fixups),
          m_Parts(size_t(f.SectionCount))
    {
    }

    // The root type must have at least one member before EndMember. The type is copied before the
    // object tree is walked from the root object.
    bool Convert(location* rootType, location* rootObject)
    {
        const grn_file_header& header = *m_File.Header;
        grn_reference type = header.RootType, object = header.RootObject;
        stored_member first;
        if (!Inside(type.SectionIndex, type.Offset, DefinitionSize()) || !Member(type, 0, &first) ||
            first.Type == EndMember)
        {
            GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                      "PlatformConversion: Cannot convert Raw File types (empty type as root object type "
                      "detected)");
            return false;
        }
        if (!CopyType(type, rootType) || !TraverseTree(object, type, rootObject, 0))
        {
            GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                      "PlatformConversion: Initial tree traversal failed");
            return false;
        }
        return true;
    }

    std::vector<std::vector<uint8>>& Parts(uint32 section) { return m_Parts[section].Bytes; }
    const std::vector<new_fixup>& Fixups() const { return m_NewFixups; }
    const std::vector<new_marshalling>& Marshalling() const { return m_NewMarshalling; }

  private:
    struct section_parts
    {
        // Each section gets three parts. Part 0 takes record blocks whose marshalling is exactly 4
        // and part 1 those whose marshalling is exactly 2. Part 2 takes other record blocks, texts
        // and pointer-slot arrays. Type definitions always go to part 0.
        std::vector<std::vector<uint8>> Bytes = std::vector<std::vector<uint8>>(3);
    };

    file& m_File;
    uint32 m_Pointer;
    bool m_Swap;
    grn_pointer_fixup** m_Fixups;
    std::vector<section_parts> m_Parts;
    // What each copied source location became: a definition, a text, or a block of records of some count.
    struct remap_entry
    {
        location Copy;
        uint32 Kind;
        uint32 Count;
        uint64 Type;
    };
    enum
    {
        TypeCopy,
        TextCopy,
        RecordCopy,
    };
    // Keyed by Key of the source location. Entries are added before a copy recurses, so cycles
    // find them.
    std::map<uint64, remap_entry> m_Remap;
    // Record sizes of stored definitions at 4- and 8-byte pointers, found once each.
    mutable std::map<uint64, uint64> m_Sizes[2];
    // Memo of each definition's combined marshalling bits, filled by Marshalling.
    mutable std::map<uint64, uint32> m_Classes;

    // A location copied before must be reused as what it was, never as more records than were copied.
    bool Remapped(grn_reference at, uint32 kind, uint32 count, location* copy, bool* found,
                  uint64 type = 0) const
    {
        // Example: if 3 records were copied from X, a later request for 2 records at X reuses that
        // block, while a request for 5, or for a text at X, fails the conversion.
        auto entry = m_Remap.find(Key(at));
        *found = entry != m_Remap.end();
        if (!*found)
            return true;
        *copy = entry->second.Copy;
        return entry->second.Kind == kind && count <= entry->second.Count && entry->second.Type == type;
    }
    std::vector<new_fixup> m_NewFixups;
    std::vector<new_marshalling> m_NewMarshalling;

    // Example: section 2 at offset 64 gives 2·2^32 + 64.
    static uint64 Key(grn_reference at) { return uint64(at.SectionIndex) << 32 | at.Offset; }
    // Bytes in one stored member definition: 32 with 4-byte pointers and 44 with 8-byte pointers,
    // which matches destSize in CopyType.
    uint32 DefinitionSize() const { return 20 + 3 * m_Pointer; }
    const grn_section& Section(uint32 index) const { return GetGRNSectionArray(*m_File.Header)[index]; }

    // The section must be loaded, and the range must end within ExpandedSize. A size of 0 accepts
    // an offset equal to the end.
    bool Inside(uint32 section, uint64 offset, uint64 size) const
    {
        return section < uint32(m_File.SectionCount) && m_File.Sections[section] &&
               offset + size <= Section(section).ExpandedSize && offset <= Section(section).ExpandedSize;
    }

    const uint8* At(grn_reference at) const
    {
        return static_cast<const uint8*>(m_File.Sections[at.SectionIndex]) + at.Offset;
    }

    // memcpy allows unaligned reads. The value is reversed when source and destination byte orders
    // differ.
    uint32 U32(grn_reference at) const
    {
        uint32 value;
        memcpy(&value, At(at), 4);
        return m_Swap ? Reverse32(value) : value;
    }

    // The target of the pointer field at `field`: the section's fixup whose source is that field.
    bool Target(grn_reference field, grn_reference* target) const
    {
        // The binary search needs the section's fixups sorted by FromOffset, which
        // PlatformConversion does before building the converter. A field with no fixup is a null
        // pointer: the result is false, and callers treat that as no target.
        const grn_pointer_fixup* fixups = m_Fixups[field.SectionIndex];
        uint32 count = Section(field.SectionIndex).FixupCount;
        if (!fixups)
            return false;
        const grn_pointer_fixup* end = fixups + count;
        const grn_pointer_fixup* found =
            std::lower_bound(fixups, end, field.Offset,
                             [](const grn_pointer_fixup& f, uint32 offset) { return f.FromOffset < offset; });
        if (found == end || found->FromOffset != field.Offset)
            return false;
        *target = found->To;
        return true;
    }

    static grn_reference Offset(grn_reference at, uint64 delta)
    {
        return {at.SectionIndex, uint32(at.Offset + delta)};
    }

    bool Member(grn_reference type, uint32 index, stored_member* member) const
    {
        // Member i starts at i·DefinitionSize. ArrayWidth sits at 4+2p, which is 12 with 4-byte
        // pointers. The result is false past the section's end or for an unknown type tag.
        grn_reference at = Offset(type, uint64(index) * DefinitionSize());
        if (!Inside(at.SectionIndex, at.Offset, DefinitionSize()))
            return false;
        member->Type = U32(at);
        member->ArrayWidth = int32(U32(Offset(at, 4 + 2 * m_Pointer)));
        return member->Type < OnePastLastMemberType;
    }

    grn_reference MemberField(grn_reference type, uint32 index, uint32 field) const
    {
        return Offset(type, uint64(index) * DefinitionSize() + field);
    }

    bool ReferenceType(grn_reference type, uint32 index, grn_reference* target) const
    {
        // The referenced type's pointer follows the name pointer, at offset 4+p in the member.
        return Target(MemberField(type, index, 4 + m_Pointer), target);
    }

    // A stored member's unit size at a pointer size (4 or 8); inline members are sized by their definition.
    static uint64 UnitSize(uint32 kind, uint32 pointer)
    {
        return uint64(pointer == 8 ? MemberTypeInfo[kind].Size64 : MemberTypeInfo[kind].Size32);
    }

    static uint32 Width(const stored_member& member)
    {
        // Example: ArrayWidth 0 or -1 counts as 1, and a reference member with ArrayWidth 5 also
        // counts as 1.
        return IsReferenceKind(member.Type) || member.ArrayWidth <= 0 ? 1 : uint32(member.ArrayWidth);
    }

    // Record size of a stored definition at a pointer size, inline members followed through their fixups.
    bool RecordSize(grn_reference type, uint32 pointer, uint64* size, int32 depth) const
    {
        // Sizes are memoized separately per pointer size because pointer members differ in size.
        // Recursion deeper than 32 fails, and so does any total above 2^31 bytes. Example: a
        // member with unit size 4 and ArrayWidth 3 adds 12.
        std::map<uint64, uint64>& known = m_Sizes[pointer == 8 ? 1 : 0];
        auto found = known.find(Key(type));
        if (found != known.end())
        {
            *size = found->second;
            return true;
        }
        if (depth > 32)
            return false;
        *size = 0;
        stored_member member;
        for (uint32 i = 0;; ++i)
        {
            if (!Member(type, i, &member))
                return false;
            if (member.Type == EndMember)
            {
                // The memo is written only when the whole definition was read.
                known[Key(type)] = *size;
                return true;
            }
            uint64 unit = UnitSize(member.Type, pointer);
            grn_reference inner;
            if (member.Type == InlineMember &&
                (!ReferenceType(type, i, &inner) || !RecordSize(inner, pointer, &unit, depth + 1)))
                return false;
            *size += unit * Width(member);
            if (*size > (uint64(1) << 31))
                return false;
        }
    }

    // ORs together the MemberTypeInfo marshalling bits of every member, recursing into inline
    // members, and memoizes the result per definition. The result is ORed into *result so callers
    // can accumulate across types.
    bool Marshalling(grn_reference type, uint32* result, int32 depth) const
    {
        auto found = m_Classes.find(Key(type));
        if (found != m_Classes.end())
        {
            *result |= found->second;
            return true;
        }
        if (depth > 32)
            return false;
        uint32 own = 0;
        stored_member member;
        for (uint32 i = 0;; ++i)
        {
            if (!Member(type, i, &member))
                return false;
            if (member.Type == EndMember)
                break;
            grn_reference inner;
            if (member.Type == InlineMember)
            {
                if (!ReferenceType(type, i, &inner) || !Marshalling(inner, &own, depth + 1))
                    return false;
            }
            else
                own |= MemberTypeInfo[member.Type].Marshalling;
        }
        m_Classes[Key(type)] = own;
        *result |= own;
        return true;
    }

    // The pointer stays valid only until the next Reserve on the same part, so every write
    // computes it fresh.
    uint8* Dest(location at) { return m_Parts[at.Section].Bytes[at.Part].data() + at.Offset; }

    location Reserve(uint32 section, uint32 part, uint64 size, bool align)
    {
        std::vector<uint8>& bytes = m_Parts[section].Bytes[part];
        uint64 alignment = Section(section).Alignment ? Section(section).Alignment : 4;
        // Example: with 10 bytes already in the part and alignment 8, the new block starts at 16
        // and bytes 10 to 15 are zero.
        uint64 start = align ? (bytes.size() + alignment - 1) / alignment * alignment : bytes.size();
        bytes.resize(size_t(start + size), 0);
        return {section, part, uint32(start)};
    }

    void AddFixup(location from, location to) { m_NewFixups.push_back({from, to}); }

    static location Plus(location at, uint64 delta)
    {
        return {at.Section, at.Part, uint32(at.Offset + delta)};
    }

    // A field with no fixup leaves the destination zero and still succeeds. Each text is copied
    // once, with its terminator, unaligned into part 2, and every later field that points to the
    // same text reuses that copy.
    bool HandleStringCopy(grn_reference field, location dest)
    {
        grn_reference text;
        if (!Target(field, &text))
            return true;
        location copy;
        bool found;
        if (!Remapped(text, TextCopy, 0, &copy, &found))
            return false;
        if (!found)
        {
            if (!Inside(text.SectionIndex, text.Offset, 1))
                return false;
            // memchr searches only up to the end of the section, so a text with no terminator
            // fails.
            uint64 room = Section(text.SectionIndex).ExpandedSize - text.Offset;
            const void* end = memchr(At(text), 0, size_t(room));
            if (!end)
                return false;
            uint64 length = uint64(static_cast<const uint8*>(end) - At(text)) + 1;
            copy = Reserve(text.SectionIndex, 2, length, false);
            memcpy(Dest(copy), At(text), size_t(length));
            m_Remap[Key(text)] = {copy, TextCopy, 0, 0};
        }
        AddFixup(dest, copy);
        return true;
    }

    bool CopyType(grn_reference type, location* result, int32 depth = 0)
    {
        if (depth > MaximumDepth)
            return false;
        bool found;
        if (!Remapped(type, TypeCopy, 0, result, &found))
            return false;
        if (found)
            return true;
        // The count includes the EndMember entry, which is also written so the copied list ends
        // the same way.
        uint32 count = 0;
        stored_member member;
        do
        {
            if (!Member(type, count++, &member))
                return false;
        } while (member.Type != EndMember);
        const uint32 destSize = 44;
        location copy = Reserve(type.SectionIndex, 0, uint64(count) * destSize, true);
        // Registered before any recursion, so a definition that refers back to itself finds its
        // own copy and stops.
        m_Remap[Key(type)] = {copy, TypeCopy, 0, 0};
        *result = copy;
        for (uint32 i = 0; i < count; ++i)
        {
            // Re-reads members that the counting loop already checked.
            Member(type, i, &member);
            location at = Plus(copy, uint64(i) * destSize);
            memcpy(Dest(at), &member.Type, 4);
            // In the 44-byte layout, the name pointer is at +4, the type pointer at +12 and
            // ArrayWidth at +20.
            memcpy(Dest(Plus(at, 20)), &member.ArrayWidth, 4);
            if (member.Type == EndMember)
                break;
            if (!HandleStringCopy(MemberField(type, i, 4), Plus(at, 4)))
                return false;
            grn_reference inner;
            // Only members whose kind lies from InlineMember to ArrayOfReferencesMember in enum
            // order, and that have a type fixup, get a copied type. Variant members carry their
            // type per object and are handled in CopySubObjects.
            if (member.Type >= InlineMember && member.Type <= ArrayOfReferencesMember &&
                ReferenceType(type, i, &inner))
            {
                location innerCopy;
                if (!CopyType(inner, &innerCopy, depth + 1))
                    return false;
                AddFixup(Plus(at, 12), innerCopy);
            }
        }
        return true;
    }

    // Reverses whole 4- or 2-byte words only. Example: 10 bytes with unit 4 reverses the first 8
    // and leaves the last 2 as copied.
    void CopyWords(const uint8* from, uint8* to, uint64 size, uint32 unit)
    {
        memcpy(to, from, size_t(size));
        if (!m_Swap || unit == 1)
            return;
        if (unit == 4)
            Reverse32(size & ~uint64(3), to);
        else
            Reverse16(size & ~uint64(1), to);
    }

    // First pass over one record: writes all non-pointer data into the destination and leaves
    // pointer fields zero for the fixups. Source and target offsets advance separately because
    // pointer-sized members differ in size.
    bool CopyObjectData(grn_reference object, grn_reference type, location dest, int32 depth)
    {
        if (depth > 32)
            return false;
        uint64 source = 0, target = 0;
        stored_member member;
        for (uint32 i = 0;; ++i)
        {
            if (!Member(type, i, &member))
                return false;
            if (member.Type == EndMember)
                return true;
            grn_reference field = Offset(object, source);
            location slot = Plus(dest, target);
            uint64 sourceSize = UnitSize(member.Type, m_Pointer) * Width(member);
            uint64 destSize = UnitSize(member.Type, 8) * Width(member);
            if (member.Type == InlineMember)
            {
                grn_reference inner;
                uint64 sourceUnit, destUnit;
                if (!ReferenceType(type, i, &inner) || !RecordSize(inner, m_Pointer, &sourceUnit, 0) ||
                    !RecordSize(inner, 8, &destUnit, 0))
                    return false;
                // When the inner record is 0 bytes at both pointer sizes, no element is visited.
                uint32 width = sourceUnit || destUnit ? Width(member) : 0;
                for (uint32 k = 0; k < width; ++k)
                    if (!CopyObjectData(Offset(field, k * sourceUnit), inner, Plus(slot, k * destUnit),
                                        depth + 1))
                        return false;
                // Inline sizes come from the definition, not from MemberTypeInfo, so these replace
                // the sizes computed above.
                sourceSize = sourceUnit * Width(member);
                destSize = destUnit * Width(member);
            }
            else
            {
                if (!Inside(field.SectionIndex, field.Offset, sourceSize))
                    return false;
                switch (member.Type)
                {
                    case ReferenceToArrayMember:
                    case ArrayOfReferencesMember:
                    {
                        // The count takes the first 4 bytes in both layouts, and the pointer
                        // follows it.
                        uint32 count = U32(field);
                        memcpy(Dest(slot), &count, 4);
                        break;
                    }
                    case ReferenceToVariantArrayMember:
                    {
                        // The source count follows the p-byte type pointer. The destination count
                        // goes at 8, after the 8-byte type pointer.
                        uint32 count = U32(Offset(field, m_Pointer));
                        memcpy(Dest(Plus(slot, 8)), &count, 4);
                        break;
                    }
                    case StringMember:
                    {
                        grn_reference text;
                        // A string with a fixup is left zero for its fixup. Otherwise the stored
                        // value is kept, widened from 4 bytes with zero-extension when the source
                        // pointers are 4 bytes.
                        if (!Target(field, &text))
                        {
                            uint64 value = m_Pointer == 4 ? U32(field) : 0;
                            if (m_Pointer == 8)
                                memcpy(&value, At(field), 8);
                            memcpy(Dest(slot), &value, 8);
                        }
                        break;
                    }
                    // Pointer-only members stay zero.
                    case ReferenceMember:
                    case EmptyReferenceMember:
                    case VariantReferenceMember:
                    case UnsupportedMemberType:
                        break;
                    default:
                        // Plain data is swapped in units of its member type's marshalling width.
                        CopyWords(At(field), Dest(slot), sourceSize, MemberTypeInfo[member.Type].Marshalling);
                        break;
                }
            }
            source += sourceSize;
            target += destSize;
        }
    }

    // Copies `count` records of `type` at `object` once, as one block; `result` is where they went.
    bool CopyRecords(grn_reference object, grn_reference type, uint32 count, location* result, int32 depth)
    {
        bool found;
        // The remap key includes the count and the type, so a later walk that reaches these
        // records through another field reuses the block only when the shapes agree.
        if (!Remapped(object, RecordCopy, count, result, &found, Key(type)))
            return false;
        if (found)
            return true;
        location typeCopy;
        uint64 sourceUnit, destUnit;
        uint32 marshalling = 0;
        // Checks that the source block fits in its section. Bounding count by the section size
        // limits it even when sourceUnit is 0. The destination block may be at most 2^30 bytes.
        if (!CopyType(type, &typeCopy) || !RecordSize(type, m_Pointer, &sourceUnit, 0) ||
            !RecordSize(type, 8, &destUnit, 0) || !Marshalling(type, &marshalling, 0) ||
            !Inside(object.SectionIndex, object.Offset, sourceUnit * count) ||
            uint64(count) > Section(object.SectionIndex).ExpandedSize || destUnit * count > (uint64(1) << 30))
            return false;
        // Example: marshalling 4 goes to part 0, marshalling 2 to part 1, and anything else, such
        // as 6, to part 2.
        uint32 part = marshalling == 4 ? 0 : marshalling == 2 ? 1 : 2;
        location copy = Reserve(object.SectionIndex, part, destUnit * count, true);
        // Registered before sub-objects are copied, so a pointer cycle back to these records
        // reuses the block.
        m_Remap[Key(object)] = {copy, RecordCopy, count, Key(type)};
        *result = copy;
        // All records' data is written before any sub-objects are walked. Sub-object copies may
        // call Reserve and grow parts, so Plus and Dest work from locations, not pointers.
        for (uint32 i = 0; i < count; ++i)
            if (!CopyObjectData(Offset(object, i * sourceUnit), type, Plus(copy, i * destUnit), 0))
                return false;
        // True when more than one bit is set. Example: 4|1 = 5 and 5&4 = 4, so a record is added;
        // with plain 4, 4&3 = 0, so none is.
        if (marshalling & (marshalling - 1))
            m_NewMarshalling.push_back({copy, typeCopy, count});
        for (uint32 i = 0; i < count; ++i)
            if (!CopySubObjects(Offset(object, i * sourceUnit), type, Plus(copy, i * destUnit), depth))
                return false;
        return true;
    }

    bool TraverseTree(grn_reference object, grn_reference type, location* result, int32 depth)
    {
        // A size of 0 checks only that both offsets fall within their sections; CopyRecords checks
        // the real extent.
        if (depth > MaximumDepth || !Inside(object.SectionIndex, object.Offset, 0) ||
            !Inside(type.SectionIndex, type.Offset, 0))
            return false;
        if (!CopyRecords(object, type, 1, result, depth + 1))
            return false;
        return true;
    }

    // Second pass over one record: follows pointer fields, copies what they point to, and adds
    // fixups at the offsets of the 8-byte layout. Offsets advance exactly as in CopyObjectData.
    bool CopySubObjects(grn_reference object, grn_reference type, location dest, int32 depth)
    {
        if (depth > MaximumDepth)
            return false;
        uint64 source = 0, target = 0;
        stored_member member;
        for (uint32 i = 0;; ++i)
        {
            if (!Member(type, i, &member))
                return false;
            if (member.Type == EndMember)
                return true;
            grn_reference field = Offset(object, source);
            location slot = Plus(dest, target);
            uint64 sourceSize = UnitSize(member.Type, m_Pointer) * Width(member);
            uint64 destSize = UnitSize(member.Type, 8) * Width(member);
            grn_reference inner, pointee, innerType;
            // Read once per member. The variant cases overwrite innerType with the type stored in
            // the object itself.
            bool hasType = ReferenceType(type, i, &innerType);
            location copy;
            switch (member.Type)
            {
                case InlineMember:
                {
                    uint64 sourceUnit, destUnit;
                    if (!hasType || !RecordSize(innerType, m_Pointer, &sourceUnit, 0) ||
                        !RecordSize(innerType, 8, &destUnit, 0))
                        return false;
                    uint32 width = sourceUnit || destUnit ? Width(member) : 0;
                    for (uint32 k = 0; k < width; ++k)
                        if (!CopySubObjects(Offset(field, k * sourceUnit), innerType,
                                            Plus(slot, k * destUnit), depth + 1))
                            return false;
                    sourceSize = sourceUnit * Width(member);
                    destSize = destUnit * Width(member);
                    break;
                }
                case ReferenceMember:
                    // A null reference gets no fixup, so its slot stays zero.
                    if (Target(field, &pointee))
                    {
                        if (!hasType || !TraverseTree(pointee, innerType, &copy, depth + 1))
                            return false;
                        AddFixup(slot, copy);
                    }
                    break;
                case ReferenceToArrayMember:
                {
                    // A negative count fails. A zero count or a null array pointer gets no fixup.
                    int32 count = int32(U32(field));
                    if (count < 0)
                        return false;
                    if (count > 0 && Target(Offset(field, 4), &pointee))
                    {
                        if (!hasType || !CopyRecords(pointee, innerType, uint32(count), &copy, depth + 1))
                        {
                            GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                                      "PlatformConversion::CopySubObjects: Failed to copy "
                                      "ReferenceToArrayMember SubObjects");
                            return false;
                        }
                        AddFixup(Plus(slot, 4), copy);
                    }
                    break;
                }
                case ArrayOfReferencesMember:
                {
                    int32 count = int32(U32(field));
                    if (count < 0)
                        return false;
                    if (count > 0 && Target(Offset(field, 4), &pointee))
                    {
                        // Example: 3 entries with 4-byte pointers read 12 source bytes and reserve
                        // 24 bytes of 8-byte slots in part 2.
                        if (!Inside(pointee.SectionIndex, pointee.Offset, uint64(count) * m_Pointer))
                            return false;
                        location slots = Reserve(pointee.SectionIndex, 2, uint64(count) * 8, true);
                        AddFixup(Plus(slot, 4), slots);
                        // Each non-null entry is walked on its own and pointed to from its slot.
                        // Null entries stay zero.
                        for (uint32 k = 0; k < uint32(count); ++k)
                            if (Target(Offset(pointee, uint64(k) * m_Pointer), &inner))
                            {
                                if (!hasType || !TraverseTree(inner, innerType, &copy, depth + 1))
                                    return false;
                                AddFixup(Plus(slots, uint64(k) * 8), copy);
                            }
                    }
                    break;
                }
                case VariantReferenceMember:
                    // Needs both the type and the object pointer; otherwise the whole slot stays
                    // zero. In the destination the type pointer is at 0 and the object pointer at
                    // 8.
                    if (Target(field, &innerType) && Target(Offset(field, m_Pointer), &pointee))
                    {
                        location typeCopy;
                        if (!CopyType(innerType, &typeCopy) ||
                            !TraverseTree(pointee, innerType, &copy, depth + 1))
                            return false;
                        AddFixup(slot, typeCopy);
                        AddFixup(Plus(slot, 8), copy);
                    }
                    break;
                case ReferenceToVariantArrayMember:
                    // In the destination the type pointer is at 0, the count at 8 and the array
                    // pointer at 12. The type is linked even when the array is empty.
                    if (Target(field, &innerType))
                    {
                        location typeCopy;
                        if (!CopyType(innerType, &typeCopy))
                            return false;
                        AddFixup(slot, typeCopy);
                        int32 count = int32(U32(Offset(field, m_Pointer)));
                        if (count < 0)
                            return false;
                        if (count > 0 && Target(Offset(field, m_Pointer + 4), &pointee))
                        {
                            if (!CopyRecords(pointee, innerType, uint32(count), &copy, depth + 1))
                            {
                                GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                                          "PlatformConversion::CopySubObjects: Failed to copy "
                                          "ReferenceToVariantArrayMember SubObjects");
                                return false;
                            }
                            AddFixup(Plus(slot, 12), copy);
                        }
                    }
                    break;
                case StringMember:
                    if (!HandleStringCopy(field, slot))
                        return false;
                    break;
                default:
                    break;
            }
            source += sourceSize;
            target += destSize;
        }
    }
};

// Example: RoundUp(30, 16) = 32.
uint64 RoundUp(uint64 value, uint64 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

// Accepts only 64-bit little-endian destinations from 32- or 64-bit sources, and ignores the
// unnamed int parameter. On success the file's sections, fixup arrays, marshalling arrays and root
// references are all replaced. A false return leaves them in place, except that each fixup array
// has already been sorted.
bool PlatformConversion(int32 sourceBits, bool sourceLittleEndian, int32 destBits, bool destLittleEndian,
                        int32, file* file, grn_pointer_fixup** fixups,
                        grn_mixed_marshalling_fixup** marshalling)
{
    if (!file || !file->Header || !fixups || !marshalling || (sourceBits != 32 && sourceBits != 64) ||
        destBits != 64 || !destLittleEndian)
        return false;
    int32 count = file->SectionCount;
    grn_section* sections = GetGRNSectionArray(*file->Header);
    // A ceiling on how many fixups or marshalling records the rebuilt data may list.
    uint64 totalFixups = 1;
    for (int32 i = 0; i < count; ++i)
    {
        totalFixups += sections[i].FixupCount;
        // Sorted in place so Target can use a binary search.
        if (fixups[i])
            std::sort(fixups[i], fixups[i] + sections[i].FixupCount,
                      [](const grn_pointer_fixup& a, const grn_pointer_fixup& b)
                      { return a.FromOffset < b.FromOffset; });
    }

    // Bytes are swapped exactly when the two byte orders differ.
    converter conversion(*file, sourceBits, sourceLittleEndian != destLittleEndian, fixups);
    location rootType, rootObject;
    if (!conversion.Convert(&rootType, &rootObject))
        return false;

    // Every pointer of the rebuilt data stands for one stored pointer of its section: other counts mean data
    // the root does not reach or arrays shared between fields, which this conversion cannot place.
    const std::vector<new_fixup>& newFixups = conversion.Fixups();
    const std::vector<new_marshalling>& newMarshalling = conversion.Marshalling();
    std::vector<uint32> fixupCounts(size_t(count), 0), marshallingCounts(size_t(count), 0);
    for (const new_fixup& fixup : newFixups)
        ++fixupCounts[fixup.From.Section];
    for (const new_marshalling& record : newMarshalling)
        ++marshallingCounts[record.At.Section];
    if (newFixups.size() > totalFixups || newMarshalling.size() > totalFixups)
    {
        GrannyLog(ErrorLogMessage, DataTypeLogMessage, "PlatformConversion: Secondary tree traversal failed");
        return false;
    }
    // Every section must receive exactly as many fixups and marshalling records as its stored
    // header lists.
    for (int32 i = 0; i < count; ++i)
        if (fixupCounts[size_t(i)] != sections[i].FixupCount ||
            marshallingCounts[size_t(i)] != sections[i].MarshallingCount)
        {
            GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                      "PlatformConversion: section %d needs %d fixups and %d marshalling records, its record "
                      "has %d "
                      "and %d",
                      i, int32(fixupCounts[size_t(i)]), int32(marshallingCounts[size_t(i)]),
                      int32(sections[i].FixupCount), int32(sections[i].MarshallingCount));
            return false;
        }

    // Flatten: part 0, then parts 1 and 2, each starting on the section's alignment.
    std::vector<uint8*> blocks(size_t(count), nullptr);
    std::vector<uint64> partOffsets(size_t(count) * 3, 0), sizes(size_t(count), 0);
    std::vector<grn_pointer_fixup*> fixupArrays(size_t(count), nullptr);
    std::vector<grn_mixed_marshalling_fixup*> marshallingArrays(size_t(count), nullptr);
    bool ok = true;
    for (int32 i = 0; ok && i < count; ++i)
    {
        std::vector<std::vector<uint8>>& parts = conversion.Parts(uint32(i));
        uint64 alignment = sections[i].Alignment ? sections[i].Alignment : 4;
        uint64* offsets = &partOffsets[size_t(i) * 3];
        // Example with alignment 16: part 0 of 30 bytes puts part 1 at 32; 6 bytes there reach 38,
        // so part 2 starts at 48; 5 bytes there reach 53, so the section size is 64.
        offsets[0] = 0;
        offsets[1] = RoundUp(parts[0].size(), alignment);
        offsets[2] = RoundUp(offsets[1] + parts[1].size(), alignment);
        uint64 size = RoundUp(offsets[2] + parts[2].size(), alignment);
        sizes[size_t(i)] = size;
        // Caps a flattened section at 0x7FFFFFFF bytes, so ExpandedSize and the uint32 offsets
        // that resolve produces cannot wrap.
        if (size > 0x7FFFFFFF)
            ok = false;
        else if (size)
        {
            // Allocates twice the Oodle1 padding size beyond the data and zeroes it along with the
            // gaps between parts.
            uint64 room = size + 2 * uint64(GetOodle1CompressBufferPaddingSize());
            blocks[size_t(i)] = static_cast<uint8*>(GrannyAllocate(alignment, room, AllocationLongTerm));
            if (!blocks[size_t(i)])
            {
                GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                          "WriteFixupsAndFlattenSections: Failed to create flattened array (attempting: %d",
                          int32(room));
                ok = false;
                break;
            }
            memset(blocks[size_t(i)], 0, size_t(room));
            for (int p = 0; p < 3; ++p)
                if (!parts[size_t(p)].empty())
                    memcpy(blocks[size_t(i)] + offsets[p], parts[size_t(p)].data(), parts[size_t(p)].size());
        }
        if (ok && fixupCounts[size_t(i)])
        {
            // Sized by counts that were just checked against the stored header, and filled exactly
            // below.
            fixupArrays[size_t(i)] = static_cast<grn_pointer_fixup*>(GrannyAllocate(
                4, sizeof(grn_pointer_fixup) * uint64(fixupCounts[size_t(i)]), AllocationTemporary));
            ok = fixupArrays[size_t(i)] != nullptr;
        }
        if (ok && marshallingCounts[size_t(i)])
        {
            marshallingArrays[size_t(i)] = static_cast<grn_mixed_marshalling_fixup*>(
                GrannyAllocate(4, sizeof(grn_mixed_marshalling_fixup) * uint64(marshallingCounts[size_t(i)]),
                               AllocationTemporary));
            ok = marshallingArrays[size_t(i)] != nullptr;
        }
    }
    if (!ok)
    {
        // Every section's new buffers are released, since the loop may stop partway.
        for (int32 i = 0; i < count; ++i)
        {
            GrannyDeallocate(blocks[size_t(i)]);
            GrannyDeallocate(fixupArrays[size_t(i)]);
            GrannyDeallocate(marshallingArrays[size_t(i)]);
        }
        GrannyLog(ErrorLogMessage, DataTypeLogMessage,
                  "PlatformConversion: Failed to write flattened sections and fixups");
        return false;
    }

    // Turns a part-relative location into a flat section offset. Example: part 1, offset 6, with
    // part 1 at 32, gives 38.
    auto resolve = [&](const location& at)
    { return uint32(partOffsets[size_t(at.Section) * 3 + at.Part] + at.Offset); };
    std::vector<uint32> filled(size_t(count), 0);
    // Entries are written per section in traversal order, using the counts computed from these
    // same vectors.
    for (const new_fixup& fixup : newFixups)
        fixupArrays[fixup.From.Section][filled[fixup.From.Section]++] = {
            resolve(fixup.From), {fixup.To.Section, resolve(fixup.To)}};
    std::fill(filled.begin(), filled.end(), 0);
    for (const new_marshalling& record : newMarshalling)
        marshallingArrays[record.At.Section][filled[record.At.Section]++] = {
            record.Count, resolve(record.At), {record.Type.Section, resolve(record.Type)}};

    for (int32 i = 0; i < count; ++i)
    {
        sections[i].ExpandedSize = uint32(sizes[size_t(i)]);
        // First16Bit and First8Bit mark where parts 1 and 2 begin. An empty section gets 0 for
        // both.
        sections[i].First16Bit = uint32(partOffsets[size_t(i) * 3 + 1]);
        sections[i].First8Bit = uint32(partOffsets[size_t(i) * 3 + 2]);
        if (!sizes[size_t(i)])
            sections[i].First16Bit = sections[i].First8Bit = 0;
        // Old section memory is freed unless the user owns it. The new blocks belong to the file.
        if (file->Sections[i] && !file->IsUserMemory[i])
            GrannyDeallocate(file->Sections[i]);
        file->Sections[i] = blocks[size_t(i)];
        file->IsUserMemory[i] = false;
        GrannyDeallocate(fixups[i]);
        fixups[i] = fixupArrays[size_t(i)];
        GrannyDeallocate(marshalling[i]);
        marshalling[i] = marshallingArrays[size_t(i)];
    }
    file->Header->RootType = {rootType.Section, resolve(rootType)};
    file->Header->RootObject = {rootObject.Section, resolve(rootObject)};
    // The data is now in destination byte order, and every section is flagged as marshalled.
    file->IsByteReversed = 0;
    for (int32 i = 0; i < count; ++i)
        file->Marshalled[i] = true;
    return true;
}

} // namespace granny
