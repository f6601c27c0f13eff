/*
 * Turns a PE image into a flat list of resource records. LoadFile maps a file and LoadImage copies
 * a buffer; both clear earlier state and then call ReadDirectory. ReadDirectory checks the
 * headers, reads the section table and finds the resource root. DirectoryWalker then recurses
 * through the type, name and language levels, adding one record per data entry. PEReader bounds
 * every read, and any failure unloads everything, so a load leaves either its records or none.
 */
#include "Modules/Resources/CBrixResourceFile.h"

#include <cstring>
#include <set>

namespace
{
constexpr uint16_t kDOSSignature = 0x5A4D;
constexpr uint32_t kNTSignature = 0x00004550;
constexpr uint16_t kMagicPE32Plus = 0x20B;
// Levels run 1 type, 2 name, 3 language; a subdirectory found at level 3 fails the walk.
constexpr int kMaximumLevel = 3;

struct PESection
{
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t sizeOfRawData;
    uint32_t pointerToRawData;
};

// Little-endian reads that refuse anything outside the image.
class PEReader
{
  public:
    PEReader(const uint8_t* image, size_t size) : mImage(image), mSize(size) {}

    // Tests count against what remains after offset instead of adding the two, so a huge offset
    // cannot wrap: mSize 100, offset 98, count 4 gives 4 <= 2, false.
    bool Has(uint64_t offset, uint64_t count) const { return offset <= mSize && count <= mSize - offset; }

    bool U16(uint64_t offset, uint16_t& value) const
    {
        if (!Has(offset, 2))
            return false;
        value = uint16_t(mImage[offset] | mImage[offset + 1] << 8);
        return true;
    }

    bool U32(uint64_t offset, uint32_t& value) const
    {
        if (!Has(offset, 4))
            return false;
        value = uint32_t(mImage[offset]) | uint32_t(mImage[offset + 1]) << 8 |
                uint32_t(mImage[offset + 2]) << 16 | uint32_t(mImage[offset + 3]) << 24;
        return true;
    }

    // The file position of a relative address: the first section, in table order, that holds it.
    bool RVAToOffset(const std::vector<PESection>& sections, uint32_t rva, uint64_t& offset) const
    {
        for (const PESection& section : sections)
        {
            // With VirtualAddress 0x1000, size 0x200 and PointerToRawData 0x400, rva 0x1010 maps
            // to 0x410. The result is not checked against the image; callers bound it with Has.
            uint64_t size = section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
            if (rva >= section.virtualAddress && uint64_t(rva) < uint64_t(section.virtualAddress) + size)
            {
                offset = uint64_t(rva) - section.virtualAddress + section.pointerToRawData;
                return true;
            }
        }
        return false;
    }

  private:
    const uint8_t* mImage;
    size_t mSize;
};

class DirectoryWalker
{
  public:
    DirectoryWalker(const PEReader& reader, const std::vector<PESection>& sections, uint64_t root,
                    std::vector<CBrixResourceInfo>& records)
        : mReader(reader), mSections(sections), mRoot(root), mRecords(records)
    {
    }

    bool Walk(uint64_t directory, int level)
    {
        // Each directory appears once in a sound tree; meeting one again means the tree loops.
        if (!mVisited.insert(directory).second)
            return false;
        // A directory holds its named and numbered entry counts at 12 and 14, then 8-byte entries
        // from 16; every offset in a target or name counts from the root.
        uint16_t named = 0;
        uint16_t numbered = 0;
        if (!mReader.U16(directory + 12, named) || !mReader.U16(directory + 14, numbered))
            return false;
        uint64_t count = uint64_t(named) + numbered;
        // Bounding the whole entry array at once is why the per-entry reads below need no check of
        // their own.
        if (!mReader.Has(directory + 16, count * 8))
            return false;
        for (uint64_t index = 0; index < count; ++index)
        {
            uint64_t entry = directory + 16 + index * 8;
            uint32_t name = 0;
            uint32_t target = 0;
            mReader.U32(entry, name);
            mReader.U32(entry + 4, target);
            if (target & 0x80000000u)
            {
                if (level >= kMaximumLevel)
                    return false; // deeper than type, name and language
                // The id is stored for this level before recursing, so AddRecord sees the type,
                // name and language of the path that led to it.
                CBrixResourceID id;
                if (!ReadName(name, id))
                    return false;
                (level == 1 ? mType : level == 2 ? mName : mLanguage) = id;
                if (!Walk(mRoot + (target & 0x7FFFFFFFu), level + 1))
                    return false;
            }
            else if (!AddRecord(mRoot + target))
                return false;
        }
        return true;
    }

  private:
    // A name word with its high bit set points, from the root, at a 16-bit unit count and then
    // that many UTF-16 units with no terminator: count 3 needs 6 bytes after it.
    bool ReadName(uint32_t name, CBrixResourceID& id) const
    {
        if ((name & 0x80000000u) == 0)
        {
            id.SetID(name);
            return true;
        }
        uint64_t offset = mRoot + (name & 0x7FFFFFFFu);
        uint16_t length = 0;
        if (!mReader.U16(offset, length) || !mReader.Has(offset + 2, uint64_t(length) * 2))
            return false;
        std::u16string text(length, u'\0');
        for (uint16_t i = 0; i < length; ++i)
        {
            uint16_t unit = 0;
            mReader.U16(offset + 2 + i * 2ull, unit);
            text[i] = char16_t(unit);
        }
        id.SetID(NString(std::u16string_view(text)));
        return true;
    }

    // A data entry holds the RVA at 0 and the size at 4. Unplaceable data returns true, dropping
    // just that record, while an unreadable entry fails the walk.
    bool AddRecord(uint64_t dataEntry)
    {
        uint32_t rva = 0;
        uint32_t size = 0;
        if (!mReader.U32(dataEntry, rva) || !mReader.U32(dataEntry + 4, size))
            return false;
        // Data that lies in no section, or not wholly inside the image, has no position: no record.
        uint64_t offset = 0;
        if (!mReader.RVAToOffset(mSections, rva, offset) || !mReader.Has(offset, size))
            return true;
        CBrixResourceInfo record;
        record.SetType(mType);
        record.SetID(mName);
        record.SetLanguage(mLanguage);
        record.SetOffset(int64_t(offset));
        record.SetSize(int64_t(size));
        mRecords.push_back(record);
        return true;
    }

    const PEReader& mReader;
    const std::vector<PESection>& mSections;
    uint64_t mRoot;
    std::vector<CBrixResourceInfo>& mRecords;
    std::set<uint64_t> mVisited;
    CBrixResourceID mType;
    CBrixResourceID mName;
    CBrixResourceID mLanguage;
};
} // namespace

CBrixResourceFile::~CBrixResourceFile()
{
    UnloadFile();
}

// LoadFile and LoadImage start here, so a reload never mixes two images' records; shrink_to_fit
// releases the copy's memory as well.
void CBrixResourceFile::UnloadFile()
{
    mMap.Close();
    mCopy.clear();
    mCopy.shrink_to_fit();
    mImage = nullptr;
    mImageSize = 0;
    mRecords.clear();
}

int32_t CBrixResourceFile::LoadFile(const NFile& file)
{
    UnloadFile();
    // Copy-on-write keeps writes made through GetResourceData's pointer private to this mapping
    // instead of reaching the file.
    NStatus status = mMap.Open(file, NMapAccess::CopyOnWrite);
    if (status != NStatus(0))
        return int32_t(status);
    mImageSize = size_t(mMap.GetSize());
    mImage = static_cast<uint8_t*>(mMap.Map(0, 0, NMapAccess::CopyOnWrite));
    if (mImage == nullptr)
    {
        UnloadFile();
        return kStatusMapFailed;
    }
    return ReadDirectory();
}

int32_t CBrixResourceFile::LoadImage(const void* data, size_t size)
{
    UnloadFile();
    if (data == nullptr || size == 0)
        return kStatusNotPE;
    // The bytes are copied, so the caller may free data once this returns.
    mCopy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    mImage = mCopy.data();
    mImageSize = size;
    return ReadDirectory();
}

int32_t CBrixResourceFile::ReadDirectory()
{
    PEReader reader(mImage, mImageSize);
    uint16_t dosSignature = 0;
    uint32_t ntOffset = 0;
    uint32_t ntSignature = 0;
    std::vector<PESection> sections;
    // The NT header offset is the 32-bit value at 60; the int32_t test rejects values with the
    // high bit set.
    bool sound = reader.U16(0, dosSignature) && dosSignature == kDOSSignature && reader.U32(60, ntOffset) &&
                 int32_t(ntOffset) >= 0 && reader.U32(ntOffset, ntSignature) && ntSignature == kNTSignature;
    uint16_t sectionCount = 0;
    uint16_t optionalSize = 0;
    uint16_t magic = 0;
    uint32_t resourceRVA = 0;
    // Section count sits at 6 and optional header size at 20, and the optional header opens with
    // its magic at 24. Resource directory entry 2 lies at 24 + 112 = 136 for PE32 and 24 + 128 =
    // 152 for PE32+. A zero RVA fails the load.
    sound = sound && reader.U16(ntOffset + 6ull, sectionCount) &&
            reader.U16(ntOffset + 20ull, optionalSize) && reader.U16(ntOffset + 24ull, magic) &&
            reader.U32(ntOffset + (magic == kMagicPE32Plus ? 152ull : 136ull), resourceRVA) &&
            resourceRVA != 0;
    uint64_t table = ntOffset + 24ull + optionalSize;
    // Section headers are 40 bytes each, read at 8, 12, 16 and 20; this one check keeps those
    // reads from failing.
    sound = sound && reader.Has(table, sectionCount * 40ull);
    for (uint16_t i = 0; sound && i < sectionCount; ++i)
    {
        PESection section{};
        uint64_t at = table + i * 40ull;
        reader.U32(at + 8, section.virtualSize);
        reader.U32(at + 12, section.virtualAddress);
        reader.U32(at + 16, section.sizeOfRawData);
        reader.U32(at + 20, section.pointerToRawData);
        sections.push_back(section);
    }
    uint64_t root = 0;
    sound = sound && reader.RVAToOffset(sections, resourceRVA, root);
    if (sound)
    {
        DirectoryWalker walker(reader, sections, root, mRecords);
        sound = walker.Walk(root, 1);
    }
    if (!sound)
    {
        // A walk that failed part way may already have added records; unloading clears them.
        UnloadFile();
        return kStatusNotPE;
    }
    return 0;
}

bool CBrixResourceFile::GetResourceInfo(const CBrixResourceID& name, const CBrixResourceID& type,
                                        CBrixResourceInfo& record) const
{
    for (const CBrixResourceInfo& candidate : mRecords)
    {
        if (candidate.GetID() == name && candidate.GetType() == type)
        {
            record = candidate;
            return true;
        }
    }
    return false;
}

uint8_t* CBrixResourceFile::GetResourceData(const CBrixResourceInfo& record) const
{
    // The offset is not checked here; records from this file's walk were bounded against the image
    // when added. Null when nothing is loaded.
    return mImage != nullptr ? mImage + record.GetOffset() : nullptr;
}
