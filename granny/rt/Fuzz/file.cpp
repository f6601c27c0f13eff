// Reads arbitrary bytes as a model file (sections stored plain or compressed in any of the three formats,
// pointers of either width in either byte order) and reaches its file info (converting it when its layout is
// old); then takes the same bytes as a packed body whose pointers are offsets and rebases it as a file-info tree.
// Every tree that is accepted is walked in full, member by member: each pointer it holds must lead inside the
// memory the tree came in (the file's sections and its converted copy, or the body). Nothing may crash, read
// outside what was loaded, or leak.
#include <stdlib.h>
#include <string.h>

#include <set>
#include <utility>
#include <vector>

#include "GrannyFuzzSupport.h"
#include "granny.h"
#include "granny_pointer_rebasing.h"

namespace
{

using granny::data_type_definition;

struct Range
{
    const uint8_t* Start;
    size_t Size;
};

// Walks an accepted tree and traps on the first pointer that leads outside its ranges.
class TreeWalker
{
public:
    TreeWalker(std::vector<Range> ranges, bool strings) : m_Ranges(std::move(ranges)), m_Strings(strings) {}

    void Walk(const data_type_definition* type, const void* object)
    {
        Push(type, static_cast<const uint8_t*>(object));
        while (!m_Work.empty() && m_Visits < 200000)
        {
            auto [recordType, record] = m_Work.back();
            m_Work.pop_back();
            if (!m_Visited.insert({record, recordType}).second)
                continue;
            ++m_Visits;
            WalkRecord(recordType, record);
        }
    }

    size_t Total() const { return m_Total; }

private:
    std::vector<Range> m_Ranges;
    bool m_Strings;
    std::vector<std::pair<const data_type_definition*, const uint8_t*>> m_Work;
    std::set<std::pair<const void*, const void*>> m_Visited;
    std::set<const void*> m_Definitions;
    size_t m_Visits = 0;
    size_t m_Total = 0;

    bool Inside(const void* address, size_t size) const
    {
        const uint8_t* at = static_cast<const uint8_t*>(address);
        for (const Range& range : m_Ranges)
            if (at >= range.Start && at < range.Start + range.Size && size <= size_t(range.Start + range.Size - at))
                return true;
        return false;
    }

    // A pointer the tree holds: inside a range with `size` bytes (at least one), every byte touched.
    void Expect(const void* address, size_t size)
    {
        if (!Inside(address, size ? size : 1))
            __builtin_trap();
        const uint8_t* at = static_cast<const uint8_t*>(address);
        for (size_t i = 0; i < (size ? size : 1); i += 7)
            m_Total += at[i];
    }

    void Text(const char* text)
    {
        if (!m_Strings || !text)
            return;
        Expect(text, 1);
        m_Total += strlen(text);
    }

    static const void* Load(const uint8_t* at)
    {
        const void* pointer;
        memcpy(&pointer, at, sizeof(pointer));
        return pointer;
    }

    static int32_t Count(const uint8_t* at)
    {
        int32_t count;
        memcpy(&count, at, 4);
        return count;
    }

    // A definition stored with the tree lies in its ranges with its names; a built-in one is only read.
    void Definition(const data_type_definition* type)
    {
        if (!type || !m_Definitions.insert(type).second)
            return;
        bool stored = Inside(type, sizeof(data_type_definition));
        for (const data_type_definition* member = type;; ++member)
        {
            if (stored)
                Expect(member, sizeof(data_type_definition));
            if (member->Type == granny::EndMember)
                break;
            if (stored)
                Text(member->Name);
            else if (member->Name)
                m_Total += strlen(member->Name);
            Definition(member->ReferenceType);
        }
    }

    void Push(const data_type_definition* type, const uint8_t* record)
    {
        if (!record)
            return;
        if (!type)
            return Expect(record, 1);
        Definition(type);
        int size = GrannyGetTotalObjectSize(type);
        Expect(record, size_t(size));
        m_Work.push_back({type, record});
    }

    void Array(const data_type_definition* type, const uint8_t* array, int32_t count)
    {
        if (count < 0)
            __builtin_trap();
        if (count == 0 || !array)
            return;
        if (!type)
            return Expect(array, 1);
        size_t size = size_t(GrannyGetTotalObjectSize(type));
        Expect(array, size * size_t(count));
        for (int32_t i = 0; i < count && i < 4096; ++i)
            Push(type, array + size * size_t(i));
    }

    void WalkRecord(const data_type_definition* type, const uint8_t* at)
    {
        for (const data_type_definition* member = type; member->Type != granny::EndMember; ++member)
        {
            const data_type_definition* target = member->ReferenceType;
            switch (member->Type)
            {
            case granny::InlineMember:
            {
                int unit = GrannyGetTotalObjectSize(target);
                for (int i = 0; i < (member->ArrayWidth ? member->ArrayWidth : 1); ++i)
                    Push(target, at + size_t(unit) * size_t(i));
                break;
            }
            case granny::ReferenceMember:
                Push(target, static_cast<const uint8_t*>(Load(at)));
                break;
            case granny::ReferenceToArrayMember:
                Array(target, static_cast<const uint8_t*>(Load(at + 4)), Count(at));
                break;
            case granny::ArrayOfReferencesMember:
            {
                int32_t count = Count(at);
                const uint8_t* array = static_cast<const uint8_t*>(Load(at + 4));
                if (count < 0)
                    __builtin_trap();
                if (count == 0 || !array)
                    break;
                Expect(array, size_t(count) * 8);
                for (int32_t i = 0; i < count && i < 4096; ++i)
                    Push(target, static_cast<const uint8_t*>(Load(array + size_t(i) * 8)));
                break;
            }
            case granny::VariantReferenceMember:
            {
                auto* variantType = static_cast<const data_type_definition*>(Load(at));
                Push(variantType, static_cast<const uint8_t*>(Load(at + 8)));
                break;
            }
            case granny::ReferenceToVariantArrayMember:
            {
                auto* variantType = static_cast<const data_type_definition*>(Load(at));
                Definition(variantType);
                Array(variantType, static_cast<const uint8_t*>(Load(at + 12)), Count(at + 8));
                break;
            }
            case granny::StringMember:
                Text(static_cast<const char*>(Load(at)));
                break;
            default:
                break;
            }
            data_type_definition single[2] = {*member, {granny::EndMember}};
            at += GrannyGetTotalObjectSize(single);
        }
    }
};

void ReadAsFile(const uint8_t* data, size_t size)
{
    granny_file* file = granny_fuzz::ReadFuzzFile(data, size);
    if (!file)
        return;
    if (granny_file_info* info = GrannyGetFileInfo(file))
    {
        std::vector<Range> ranges;
        for (int i = 0; i < file->SectionCount; ++i)
            if (file->Sections[i])
                ranges.push_back({static_cast<const uint8_t*>(file->Sections[i]),
                                  granny::GetGRNSectionArray(*file->Header)[i].ExpandedSize});
        if (file->ConvertedFileInfo)
            ranges.push_back({static_cast<const uint8_t*>(file->ConvertedFileInfo), size_t(file->ConvertedSize)});
        TreeWalker walker(std::move(ranges), true);
        walker.Walk(GrannyFileInfoType, info);
        // A second call must hand back the same record.
        if (GrannyGetFileInfo(file) != info)
            __builtin_trap();
    }
    GrannyFreeFile(file);
}

// The bytes as a packed body: a file-info tree at offset 0 whose pointers are offsets into the body. The last
// byte's low bit says whether strings are rebased too.
void RebaseAsBody(const uint8_t* data, size_t size)
{
    if (size < sizeof(granny::file_info))
        return;
    bool strings = (data[size - 1] & 1) == 0;
    // An exact copy on the heap, so any read past the body is seen.
    uint8_t* body = static_cast<uint8_t*>(malloc(size));
    memcpy(body, data, size);
    long long base = static_cast<long long>(reinterpret_cast<uintptr_t>(body));
    if (GrannyRebasePointers(GrannyFileInfoType, body, base, strings, size))
    {
        TreeWalker walker({{body, size}}, strings);
        walker.Walk(GrannyFileInfoType, body);
    }
    free(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadAsFile(data, size);
    RebaseAsBody(data, size);
    return 0;
}
