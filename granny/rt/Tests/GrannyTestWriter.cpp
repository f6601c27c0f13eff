/*
 * Lays a graph of records out as a test file. Layout walks records from a root by their member
 * definitions, copies each record with its pointers cleared into one of three regions chosen by
 * the byte-swap classes of its members, and records a fixup for every pointer, string and type
 * definition it reaches. WriteTestFile joins the regions (4-byte-swapped, 2-byte-swapped, then
 * unswapped), swaps them for big-endian output, and writes magic, header, a two-entry section
 * table, the section, its fixup array and a marshalling table for records that mix swap classes.
 * WriteInPlaceRecord reuses the same layout but patches the fixups straight into the bytes as
 * 64-bit offsets. Layout's maps memoize strings, definitions and records, so shared or cyclic
 * references are placed once.
 */
#include "GrannyTestWriter.h"

#include <string.h>

#include <map>
#include <string>
#include <utility>

namespace granny_test
{
namespace writer_detail
{

using granny::data_type_definition;

// Unit size at 64 bits and byte-swap class of each member kind, kept apart from the runtime's own table.
const int kUnitSize[] = {0, 0, 8, 12, 12, 16, 0, 20, 8, 68, 4, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 2, 8};
// Swap classes are bit flags (0 contributes nothing, 1 needs no swap, 2 swaps byte pairs, 4 swaps
// byte quads in SwapRecord), so SwapClass can OR them across members.
const unsigned kSwapClass[] = {0, 0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 2, 0};

// These kinds are stored as a single pointer-bearing field, so MemberSize ignores their
// ArrayWidth.
bool IsPointerKind(uint32_t kind)
{
    return kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 7 || kind == 8 || kind == 22;
}

// Declared ahead because RecordSize and MemberSize recurse into each other through inline records
// of kind 1.
int MemberSize(const data_type_definition& member);

// Sums member sizes up to the kind-0 terminator; e.g. members of kinds 19 and 15 with ArrayWidth 0
// give 4 + 2 = 6.
int RecordSize(const data_type_definition* type)
{
    int size = 0;
    for (; type->Type != 0; ++type)
        size += MemberSize(*type);
    return size;
}

int MemberSize(const data_type_definition& member)
{
    // Pointer kinds and ArrayWidth 0 count once; e.g. kind 15 with ArrayWidth 3 is 2 * 3 = 6
    // bytes, while kind 2 with ArrayWidth 3 stays 8.
    int width = IsPointerKind(member.Type) || member.ArrayWidth == 0 ? 1 : member.ArrayWidth;
    int unit = member.Type == 1 ? RecordSize(member.ReferenceType) : kUnitSize[member.Type];
    return unit * width;
}

// A result with more than one bit set marks a record whose members need swapping one by one.
unsigned SwapClass(const data_type_definition* type)
{
    unsigned result = 0;
    for (; type->Type != 0; ++type)
        result |= type->Type == 1 ? SwapClass(type->ReferenceType) : kSwapClass[type->Type];
    return result;
}

// Walks inline records element by element; members of class 0 or 1 are only stepped over.
void SwapRecord(const data_type_definition* type, unsigned char* at)
{
    for (; type->Type != 0; ++type)
    {
        int size = MemberSize(*type);
        if (type->Type == 1)
        {
            int unit = RecordSize(type->ReferenceType);
            for (int i = 0; i * unit < size; ++i)
                SwapRecord(type->ReferenceType, at + i * unit);
        }
        else if (kSwapClass[type->Type] == 4)
            for (int i = 0; i + 4 <= size; i += 4)
                std::swap(at[i], at[i + 3]), std::swap(at[i + 1], at[i + 2]);
        else if (kSwapClass[type->Type] == 2)
            for (int i = 0; i + 2 <= size; i += 2)
                std::swap(at[i], at[i + 1]);
        at += size;
    }
}

// An enum value indexes regions and base; the regions are joined in this order.
enum Region
{
    Region32,
    Region16,
    Region8,
};

// An offset from its region's start, turned into a section offset only once every region is sized.
struct Place
{
    Region Where;
    uint32_t Offset;
};

// The section slot at From receives the resolved offset of To.
struct Fixup
{
    Place From;
    Place To;
};

// A run of Count records whose members mix swap classes, each needing a marshalling entry that
// names Type.
struct Mixed
{
    Place At;
    uint32_t Count;
    const data_type_definition* Type;
};

class Layout
{
public:
    std::vector<unsigned char> regions[3];
    std::vector<Fixup> fixups;
    std::vector<Mixed> mixed;

    // Padding first makes every block start 8-aligned; e.g. a region of 13 bytes grows to 16
    // before the new bytes land at offset 16.
    Place Add(Region where, const void* bytes, size_t size)
    {
        std::vector<unsigned char>& region = regions[where];
        while (region.size() % 8)
            region.push_back(0);
        Place place = {where, uint32_t(region.size())};
        const unsigned char* source = static_cast<const unsigned char*>(bytes);
        region.insert(region.end(), source, source + size);
        return place;
    }

    // Identical texts share one placement, terminator included.
    Place String(const char* text)
    {
        auto found = strings.find(text);
        if (found != strings.end())
            return found->second;
        Place place = Add(Region8, text, strlen(text) + 1);
        strings[text] = place;
        return place;
    }

    Place Definition(const data_type_definition* type)
    {
        // Memoized by address; the place is stored before the recursion into ReferenceType, so
        // self-referencing definitions terminate.
        auto found = definitions.find(type);
        if (found != definitions.end())
            return found->second;
        // count includes the kind-0 terminator, which is written but gets no fixups.
        int count = 1;
        while (type[count - 1].Type != 0)
            ++count;
        // Each entry takes 44 bytes: Type at 0, Name at 4, ReferenceType at 12, ArrayWidth at 20,
        // the rest zero.
        std::vector<unsigned char> bytes(size_t(count) * 44, 0);
        for (int i = 0; i < count; ++i)
        {
            memcpy(&bytes[size_t(i) * 44], &type[i].Type, 4);
            memcpy(&bytes[size_t(i) * 44 + 20], &type[i].ArrayWidth, 4);
        }
        Place place = Add(Region32, bytes.data(), bytes.size());
        definitions[type] = place;
        for (int i = 0; i + 1 < count; ++i)
        {
            if (type[i].Name)
                fixups.push_back({At(place, i * 44 + 4), String(type[i].Name)});
            if (type[i].ReferenceType)
                fixups.push_back({At(place, i * 44 + 12), Definition(type[i].ReferenceType)});
        }
        return place;
    }

    // Places `count` records of `type` found at `object` and everything they lead to.
    Place Records(const data_type_definition* type, const void* object, int count)
    {
        // Keyed by address and type, so an object reached twice or through a cycle shares one
        // placement; the entry is stored before Pointers recurses.
        auto key = std::make_pair(object, type);
        auto found = records.find(key);
        if (found != records.end())
            return found->second;
        int size = RecordSize(type);
        unsigned swap = SwapClass(type);
        // More than one swap bit set; e.g. 6 & 5 = 4 is mixed, while 4 & 3 = 0 and, by unsigned
        // wrap, 0 & 0xFFFFFFFF = 0 are not.
        bool isMixed = (swap & (swap - 1)) != 0;
        // Mixed records go to the unswapped region and are later swapped member by member; records
        // of class 0 fall into Region32.
        Region where = isMixed || swap == 1 ? Region8 : (swap == 2 ? Region16 : Region32);
        std::vector<unsigned char> bytes(static_cast<const unsigned char*>(object),
                                         static_cast<const unsigned char*>(object) + size_t(size) * count);
        // Host addresses are zeroed in the copy; the fixups supply the offsets.
        ClearPointers(type, bytes.data(), count);
        Place place = Add(where, bytes.data(), bytes.size());
        records[key] = place;
        if (isMixed)
            mixed.push_back({place, uint32_t(count), type});
        // Pointers reads the original object, not the cleared copy, so it still sees the addresses
        // to follow.
        for (int i = 0; i < count; ++i)
            Pointers(type, static_cast<const unsigned char*>(object) + size_t(i) * size, At(place, i * size));
        // Placing the definition now lets the later lookup for the marshalling table find it
        // memoized instead of growing a region that has already been copied.
        if (isMixed)
            Definition(type);
        return place;
    }

    static Place At(Place base, uint32_t delta) { return {base.Where, base.Offset + delta}; }

private:
    std::map<std::string, Place> strings;
    std::map<const data_type_definition*, Place> definitions;
    std::map<std::pair<const void*, const data_type_definition*>, Place> records;

    // memcpy reads the 8-byte field at any alignment, as kinds 3 and 4 keep their pointer at
    // offset 4.
    static const void* Load(const unsigned char* at)
    {
        const void* pointer;
        memcpy(&pointer, at, 8);
        return pointer;
    }

    // Zeroes pointer bytes at the offsets Pointers reads them from: kinds 3 and 4 keep their
    // 4-byte count at 0, kind 5 holds two pointers, kind 7 keeps its count at 8 between pointers
    // at 0 and 12.
    void ClearPointers(const data_type_definition* type, unsigned char* bytes, int count)
    {
        int size = RecordSize(type);
        for (int i = 0; i < count; ++i)
        {
            unsigned char* at = bytes + size_t(i) * size;
            for (const data_type_definition* member = type; member->Type != 0; ++member)
            {
                int memberSize = MemberSize(*member);
                switch (member->Type)
                {
                case 1:
                    for (int k = 0; k * RecordSize(member->ReferenceType) < memberSize; ++k)
                        ClearPointers(member->ReferenceType, at + k * RecordSize(member->ReferenceType), 1);
                    break;
                case 2: case 8: case 22: memset(at, 0, 8); break;
                case 3: case 4: memset(at + 4, 0, 8); break;
                case 5: memset(at, 0, 16); break;
                case 7: memset(at, 0, 8); memset(at + 12, 0, 8); break;
                default: break;
                }
                at += memberSize;
            }
        }
    }

    void Pointers(const data_type_definition* type, const unsigned char* object, Place place)
    {
        // Advancing by MemberSize keeps each field's place in step with the copied layout.
        uint32_t offset = 0;
        for (const data_type_definition* member = type; member->Type != 0; ++member)
        {
            const unsigned char* at = object + offset;
            Place field = At(place, offset);
            int32_t count;
            switch (member->Type)
            {
            case 1:
            {
                int unit = RecordSize(member->ReferenceType);
                for (int k = 0; k * unit < MemberSize(*member); ++k)
                    Pointers(member->ReferenceType, at + k * unit, At(field, k * unit));
                break;
            }
            case 2:
                // A pointer with no ReferenceType gets no fixup and stays zero.
                if (Load(at) && member->ReferenceType)
                    fixups.push_back({field, Records(member->ReferenceType, Load(at), 1)});
                break;
            case 8:
                if (Load(at))
                    fixups.push_back({field, String(static_cast<const char*>(Load(at)))});
                break;
            case 3:
                memcpy(&count, at, 4);
                // A count of zero or less, or a null array, leaves the field zero.
                if (count > 0 && Load(at + 4))
                    fixups.push_back({At(field, 4), Records(member->ReferenceType, Load(at + 4), count)});
                break;
            case 4:
            {
                memcpy(&count, at, 4);
                const unsigned char* array = static_cast<const unsigned char*>(Load(at + 4));
                if (count <= 0 || !array)
                    break;
                // Each element gets a fresh 8-byte slot in Region32 that the field points at; a
                // non-null element gets its own fixup into its slot, a null one leaves the slot
                // zero.
                std::vector<unsigned char> zeros(size_t(count) * 8, 0);
                Place slots = Add(Region32, zeros.data(), zeros.size());
                fixups.push_back({At(field, 4), slots});
                for (int i = 0; i < count; ++i)
                    if (const void* element = Load(array + i * 8))
                        fixups.push_back({At(slots, i * 8), Records(member->ReferenceType, element, 1)});
                break;
            }
            case 5:
            {
                // The first 8 bytes name the variant's definition, placed so the record at offset
                // 8 can be described; without a definition the data pointer is dropped.
                auto* variantType = static_cast<const data_type_definition*>(Load(at));
                if (variantType)
                    fixups.push_back({field, Definition(variantType)});
                if (variantType && Load(at + 8))
                    fixups.push_back({At(field, 8), Records(variantType, Load(at + 8), 1)});
                break;
            }
            case 7:
            {
                auto* variantType = static_cast<const data_type_definition*>(Load(at));
                // The count sits at 8, between the definition pointer at 0 and the array pointer
                // at 12.
                memcpy(&count, at + 8, 4);
                if (variantType)
                    fixups.push_back({field, Definition(variantType)});
                if (variantType && count > 0 && Load(at + 12))
                    fixups.push_back({At(field, 12), Records(variantType, Load(at + 12), count)});
                break;
            }
            default:
                break;
            }
            offset += uint32_t(MemberSize(*member));
        }
    }
};

// When big is set, 32-bit values are written in reversed byte order.
struct Output
{
    std::vector<unsigned char> bytes;
    bool big;

    void U32(uint32_t value)
    {
        if (big)
            value = __builtin_bswap32(value);
        unsigned char raw[4];
        memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    // Overwrites a word already reserved; used to fill the section table once the data is
    // appended.
    void PutU32(size_t at, uint32_t value)
    {
        if (big)
            value = __builtin_bswap32(value);
        memcpy(&bytes[at], &value, 4);
    }
};

} // namespace writer_detail

WrittenFile WriteTestFile(const granny::data_type_definition* rootType, const void* root, const WriterOptions& options,
                          const std::vector<ExtraFixup>& extraFixups)
{
    using namespace writer_detail;
    Layout layout;
    // The root is placed first, so if it lands in Region32 it starts at offset 0.
    Place rootPlace = layout.Records(rootType, root, 1);
    Place typePlace = layout.Definition(rootType);
    // Final padding keeps each region's size a multiple of 8, so the next region's base stays
    // 8-aligned.
    for (int r = 0; r < 3; ++r)
        while (layout.regions[r].size() % 8)
            layout.regions[r].push_back(0);

    // Regions follow one another; e.g. sizes 40, 8 and 24 give bases 0, 40 and 48, so
    // resolve({Region8, 16}) is 64.
    uint32_t base[3] = {0, uint32_t(layout.regions[0].size()),
                        uint32_t(layout.regions[0].size() + layout.regions[1].size())};
    auto resolve = [&](Place place) { return base[place.Where] + place.Offset; };

    std::vector<unsigned char> section;
    for (int r = 0; r < 3; ++r)
        section.insert(section.end(), layout.regions[r].begin(), layout.regions[r].end());
    // Region32 is swapped in whole 4-byte words and Region16 in pairs; Region8 stays as is apart
    // from mixed records, which are swapped per member from their definitions.
    if (options.BigEndian)
    {
        for (uint32_t i = 0; i + 4 <= base[1]; i += 4)
            std::swap(section[i], section[i + 3]), std::swap(section[i + 1], section[i + 2]);
        for (uint32_t i = base[1]; i + 2 <= base[2]; i += 2)
            std::swap(section[i], section[i + 1]);
        for (const Mixed& mixed : layout.mixed)
            for (uint32_t i = 0; i < mixed.Count; ++i)
                SwapRecord(mixed.Type, &section[resolve(mixed.At) + i * uint32_t(RecordSize(mixed.Type))]);
    }

    Output out{{}, options.BigEndian};
    // Magic words are copied in host order, not through U32, and big-endian files get their own
    // set.
    static const uint32_t kBigMagic[4] = {0xE3D49531, 0x624FDC20, 0x3AD036CC, 0x89FF82B1};
    static const uint32_t kLittleMagic[4] = {0x5E499BE5, 0x141F636F, 0xA9EB131E, 0xC4EDBE90};
    const uint32_t* magic = options.BigEndian ? kBigMagic : kLittleMagic;
    for (int i = 0; i < 4; ++i)
    {
        unsigned char raw[4];
        memcpy(raw, &magic[i], 4);
        out.bytes.insert(out.bytes.end(), raw, raw + 4);
    }
    const uint32_t sectionCount = 2;
    // 32 covers the magic and the four words after it; e.g. SectionTableOffset 72 with no slack
    // gives 32 + 72 + 88 = 192.
    uint32_t headerSize = 32 + options.SectionTableOffset + sectionCount * 44 + options.TableSlack;
    out.U32(headerSize);
    out.U32(0);
    out.U32(0);
    out.U32(0);

    // SectionTableOffset / 4 words are written, zero past index 17; an offset below 40 bytes
    // leaves out the type tag and the fields before it that do not fit.
    std::vector<uint32_t> header(18, 0);
    header[0] = options.Revision;
    header[3] = options.SectionTableOffset;
    header[4] = sectionCount;
    header[5] = 0;
    // Words 5 and 7 are zero beside the offsets of the root's type definition and of the root
    // record.
    header[6] = resolve(typePlace);
    header[7] = 0;
    header[8] = resolve(rootPlace);
    header[9] = options.TypeTag;
    for (uint32_t i = 0; i < options.SectionTableOffset / 4; ++i)
        out.U32(i < header.size() ? header[i] : 0);
    WrittenFile result{};
    // Recorded before the table's bytes are reserved; the entries stay zero until data, fixup and
    // marshalling offsets are known.
    result.SectionTablePosition = uint32_t(out.bytes.size());
    out.bytes.resize(out.bytes.size() + sectionCount * 44 + options.TableSlack, 0);

    uint32_t dataOffset = uint32_t(out.bytes.size());
    out.bytes.insert(out.bytes.end(), section.begin(), section.end());
    uint32_t fixupOffset = uint32_t(out.bytes.size());
    uint32_t fixupCount = 0;
    // Each fixup is three words: the source offset in the section, 0, and the target offset.
    for (const Fixup& fixup : layout.fixups)
    {
        out.U32(resolve(fixup.From));
        out.U32(0);
        out.U32(resolve(fixup.To));
        ++fixupCount;
    }
    // Extra fixups let a test aim at any section and offset; their source is measured from the
    // root record.
    for (const ExtraFixup& extra : extraFixups)
    {
        out.U32(resolve(rootPlace) + extra.FromRootOffset);
        out.U32(extra.ToSection);
        out.U32(extra.ToOffset);
        ++fixupCount;
    }
    uint32_t marshallingOffset = uint32_t(out.bytes.size());
    // Each entry holds the record count, the first record's offset, 0, and the offset of the
    // record type's definition.
    for (const Mixed& mixed : layout.mixed)
    {
        out.U32(mixed.Count);
        out.U32(resolve(mixed.At));
        out.U32(0);
        out.U32(resolve(layout.Definition(mixed.Type)));
    }
    // Room for the header read, which runs 32 bytes past the section table.
    out.bytes.resize(out.bytes.size() + 32, 0);

    uint32_t size = uint32_t(section.size());
    // Section 0 holds all the data, with fields 5 and 6 giving where the 2-byte and unswapped
    // regions begin; section 1 is empty and shares the data offset.
    uint32_t records[2][11] = {
        {0, dataOffset, size, size, 16, base[1], base[2], fixupOffset, fixupCount, marshallingOffset,
         uint32_t(layout.mixed.size())},
        {0, dataOffset, 0, 0, 4, 0, 0, 0, 0, 0, 0},
    };
    for (uint32_t s = 0; s < sectionCount; ++s)
        for (int f = 0; f < 11; ++f)
            out.PutU32(result.SectionTablePosition + s * 44 + uint32_t(f) * 4, records[s][f]);

    result.Bytes = std::move(out.bytes);
    result.FixupArrayPosition = fixupOffset;
    result.FixupCount = fixupCount;
    result.MarshallingCount = uint32_t(layout.mixed.size());
    result.RootOffset = resolve(rootPlace);
    return result;
}

} // namespace granny_test

namespace granny_test
{

// Lays out the graph as WriteTestFile does but returns only the joined regions, unswapped and with
// no header or fixup table, each pointer slot holding its target's 64-bit body offset in host byte
// order.
std::vector<unsigned char> WriteInPlaceRecord(const granny::data_type_definition* rootType, const void* root)
{
    using namespace writer_detail;
    Layout layout;
    Place rootPlace = layout.Records(rootType, root, 1);
    for (int r = 0; r < 3; ++r)
        while (layout.regions[r].size() % 8)
            layout.regions[r].push_back(0);
    uint32_t base[3] = {0, uint32_t(layout.regions[0].size()),
                        uint32_t(layout.regions[0].size() + layout.regions[1].size())};
    auto resolve = [&](Place place) { return base[place.Where] + place.Offset; };
    std::vector<unsigned char> body;
    for (int r = 0; r < 3; ++r)
        body.insert(body.end(), layout.regions[r].begin(), layout.regions[r].end());
    // The root leads the body; a root placed elsewhere has no in-place form.
    if (resolve(rootPlace) != 0)
        return {};
    for (const Fixup& fixup : layout.fixups)
    {
        // Every pointer slot is 8 bytes, including the one at offset 4 of kinds 3 and 4, so the
        // whole offset overwrites the zeroed pointer.
        const uint64_t offset = resolve(fixup.To);
        memcpy(&body[resolve(fixup.From)], &offset, 8);
    }
    return body;
}

} // namespace granny_test
