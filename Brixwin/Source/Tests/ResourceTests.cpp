#include "BrixFileFixture.h"
#include "BrixPEBuilder.h"
#include "Modules/CHModule.h"
#include "Modules/Resources/CBrixResourceFile.h"
#include "Modules/Resources/CHResource.h"
#include "System/CByteSwap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace ResourceTestsLocal
{
using BrixPEBuilderTest::PEBuilder;

std::vector<uint8_t> Bytes(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// A tree of several types, names, ids and languages; 0x0409 is added before 0x0407 on purpose.
PEBuilder SampleBuilder(bool plus)
{
    PEBuilder builder;
    builder.pe32Plus = plus;
    builder.Add(5, u"MYDIALOG", 0x0409, Bytes("english"));
    builder.Add(5, u"MYDIALOG", 0x0407, Bytes("german"));
    builder.Add(10, 12, 0x0409, Bytes("number twelve"));
    builder.Add(10, u"#12", 0x0409, Bytes("name hash twelve"));
    builder.Add(u"CUSTOM", u"Payload", 0, Bytes("custom"));
    return builder;
}

std::string RecordText(const CBrixResourceFile& file, const CBrixResourceID& name,
                       const CBrixResourceID& type)
{
    CBrixResourceInfo record;
    if (!file.GetResourceInfo(name, type, record))
        return "<none>";
    return std::string(reinterpret_cast<const char*>(file.GetResourceData(record)), size_t(record.GetSize()));
}

// A version block holding only its key and the fixed record, which starts with its signature.
std::vector<uint8_t> VersionBlock()
{
    std::vector<uint8_t> block(92, 0);
    PEBuilder::Put16(block, 0, 92);
    PEBuilder::Put16(block, 2, 52);
    const std::u16string key = u"VS_VERSION_INFO";
    std::memcpy(block.data() + 6, key.c_str(), (key.size() + 1) * 2);
    PEBuilder::Put32(block, 40, 0xFEEF04BD);
    PEBuilder::Put32(block, 48, 0x00020001); // file version 2.1
    return block;
}

// One node of a version block: length, value length, type, key, padding to four bytes, value, padding, children.
std::vector<uint8_t> VersionRecord(const std::u16string& key, const std::vector<uint8_t>& value, uint16_t valueLength,
                                   const std::vector<uint8_t>& children)
{
    std::vector<uint8_t> out(6, 0);
    const auto* keyBytes = reinterpret_cast<const uint8_t*>(key.c_str());
    out.insert(out.end(), keyBytes, keyBytes + (key.size() + 1) * 2);
    out.resize((out.size() + 3) & ~size_t(3), 0);
    out.insert(out.end(), value.begin(), value.end());
    out.resize((out.size() + 3) & ~size_t(3), 0);
    out.insert(out.end(), children.begin(), children.end());
    PEBuilder::Put16(out, 0, uint16_t(out.size()));
    PEBuilder::Put16(out, 2, valueLength);
    PEBuilder::Put16(out, 4, 1);
    return out;
}

// A version block of exactly 304 bytes with the fixed record, a company name and a translation; `claimed` is
// the length its first word gives.
std::vector<uint8_t> VersionBlockWithStrings(uint16_t claimed)
{
    std::vector<uint8_t> fixed(52, 0);
    PEBuilder::Put32(fixed, 0, 0xFEEF04BD);
    PEBuilder::Put32(fixed, 8, 0x00030001);
    const std::u16string company = u"abc";
    const auto* companyBytes = reinterpret_cast<const uint8_t*>(company.c_str());
    const std::vector<uint8_t> strings = VersionRecord(
        u"StringFileInfo", {}, 0,
        VersionRecord(u"040904b0", {}, 0,
                      VersionRecord(u"CompanyName", std::vector<uint8_t>(companyBytes, companyBytes + 8), 4, {})));
    std::vector<uint8_t> translation(4, 0);
    PEBuilder::Put32(translation, 0, 0x04B00409);
    const std::vector<uint8_t> vars =
        VersionRecord(u"VarFileInfo", {}, 0, VersionRecord(u"Translation", translation, 4, {}));
    std::vector<uint8_t> children = strings;
    children.insert(children.end(), vars.begin(), vars.end());
    std::vector<uint8_t> block = VersionRecord(u"VS_VERSION_INFO", fixed, 52, children);
    block.resize(304, 0);
    PEBuilder::Put16(block, 0, claimed);
    return block;
}

class ResourceFiles : public BrixFileFixture
{
  protected:
    // A module file in the scratch temp folder, named by its Windows path.
    std::string PutModule(const char* leaf, const std::vector<uint8_t>& bytes)
    {
        Put((std::string("Temp/") + leaf).c_str(), std::string(bytes.begin(), bytes.end()));
        return std::string("C:\\Vodir\\Temp\\") + leaf;
    }
};
} // namespace ResourceTestsLocal

using ResourceFiles = ResourceTestsLocal::ResourceFiles;

TEST(ResourceFile, ReadsTheDirectoryAddressOfEachFormat)
{
    using namespace ResourceTestsLocal;
    // PE32+ keeps the address at 152 of the NT headers, PE32 at 136; the builder puts garbage at the other.
    for (bool plus : {true, false})
    {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        std::vector<uint8_t> image = SampleBuilder(plus).Build();
        CBrixResourceFile file;
        ASSERT_EQ(file.LoadImage(image.data(), image.size()), 0);
        EXPECT_EQ(file.GetRecordCount(), 5u);
        EXPECT_EQ(RecordText(file, CBrixResourceID(u"payload"), CBrixResourceID(u"Custom")), "custom");
    }
}

TEST(ResourceFile, FindsByIdOrNameAndTypeWithTheFirstLanguage)
{
    using namespace ResourceTestsLocal;
    std::vector<uint8_t> image = SampleBuilder(true).Build();
    CBrixResourceFile file;
    ASSERT_EQ(file.LoadImage(image.data(), image.size()), 0);
    // The directory orders languages ascending: 0x0407 comes first and wins.
    EXPECT_EQ(RecordText(file, CBrixResourceID(u"mydialog"), CBrixResourceID(5)), "german");
    EXPECT_EQ(RecordText(file, CBrixResourceID(12), CBrixResourceID(10)), "number twelve");
    EXPECT_EQ(RecordText(file, CBrixResourceID(u"#12"), CBrixResourceID(10)), "name hash twelve");
    EXPECT_EQ(RecordText(file, CBrixResourceID(u"12"), CBrixResourceID(10)), "<none>");
    EXPECT_EQ(RecordText(file, CBrixResourceID(u"MYDIALOG"), CBrixResourceID(10)), "<none>");
    EXPECT_EQ(file.GetRecords()[0].GetLanguage().GetNumericID(), 0u); // named types come first
}

TEST(ResourceFile, SectionWithoutVirtualSizeIsSizedByItsRawData)
{
    using namespace ResourceTestsLocal;
    PEBuilder builder = SampleBuilder(false);
    builder.zeroVirtualSize = true;
    std::vector<uint8_t> image = builder.Build();
    CBrixResourceFile file;
    ASSERT_EQ(file.LoadImage(image.data(), image.size()), 0);
    EXPECT_EQ(file.GetRecordCount(), 5u);
}

TEST(ResourceFile, DamagedImagesLoadNoRecords)
{
    using namespace ResourceTestsLocal;
    const std::vector<uint8_t> sound = SampleBuilder(true).Build();
    const uint32_t root = PEBuilder::RootOffset();
    struct Damage
    {
        const char* what;
        size_t at;
        uint32_t value;
        bool wide;
    };
    const Damage damages[] = {
        {"no DOS signature", 0, 0x5A4E, false},
        {"no NT signature", PEBuilder::kNTOffset, 0x4551, true},
        {"NT headers past the end", 60, 0x7FFFFFF0, true},
        {"no resource directory", PEBuilder::ResourceAddressOffset(true), 0, true},
        {"directory in no section", PEBuilder::ResourceAddressOffset(true), 0x9000, true},
        {"entry count past the end", root + 14, 0xFFFF, false},
        {"subdirectory past the end", root + 16 + 4, 0x80000000u | 0x7FFFFF00u, true},
        {"subdirectory loops to the root", root + 16 + 4, 0x80000000u, true},
        {"name string past the end", root + 16, 0x80000000u | 0x7FFFFF00u, true},
        {"section table past the end", PEBuilder::kNTOffset + 6, 0xFFFF, false},
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        std::vector<uint8_t> image = sound;
        if (damage.wide)
            PEBuilder::Put32(image, damage.at, damage.value);
        else
            PEBuilder::Put16(image, damage.at, damage.value);
        CBrixResourceFile file;
        EXPECT_EQ(file.LoadImage(image.data(), image.size()), CBrixResourceFile::kStatusNotPE);
        EXPECT_EQ(file.GetRecordCount(), 0u);
        EXPECT_EQ(RecordText(file, CBrixResourceID(u"mydialog"), CBrixResourceID(5)), "<none>");
    }
    // Every truncation of a sound image is read inside its bounds (the copy is exactly that long).
    for (size_t size = 0; size < sound.size(); ++size)
    {
        CBrixResourceFile file;
        file.LoadImage(sound.data(), size);
    }
}

TEST(ResourceFile, WalkStopsAtThreeLevels)
{
    using namespace ResourceTestsLocal;
    PEBuilder builder;
    builder.Add(10, 1, 0x0409, Bytes("x"));
    std::vector<uint8_t> image = builder.Build();
    // Turn the language entry into a fourth-level subdirectory: an empty directory appended to the image.
    const uint32_t root = PEBuilder::RootOffset();
    uint32_t typeDirectory = 0;
    std::memcpy(&typeDirectory, &image[root + 16 + 4], 4);
    uint32_t nameDirectory = 0;
    std::memcpy(&nameDirectory, &image[root + (typeDirectory & 0x7FFFFFFF) + 16 + 4], 4);
    size_t languageEntry = root + (nameDirectory & 0x7FFFFFFF) + 16 + 4;
    PEBuilder::Put32(image, languageEntry, 0x80000000u | uint32_t(image.size() - root));
    image.resize(image.size() + 16, 0);
    CBrixResourceFile file;
    EXPECT_EQ(file.LoadImage(image.data(), image.size()), CBrixResourceFile::kStatusNotPE);
}

TEST(ResourceID, NamesNumbersAndOrder)
{
    EXPECT_TRUE(CBrixResourceID().IsNumericID());
    EXPECT_EQ(CBrixResourceID(u"Dialog"), CBrixResourceID("DIALOG", NStringEncoding::UTF8));
    EXPECT_FALSE(CBrixResourceID(u"12") == CBrixResourceID(12));
    EXPECT_TRUE(CBrixResourceID(reinterpret_cast<const WCHAR*>(uintptr_t(7))).IsNumericID());
    EXPECT_TRUE(CBrixResourceID(300) < CBrixResourceID(u"A"));
    EXPECT_TRUE(CBrixResourceID(u"B") < CBrixResourceID(u"a")); // case-sensitive order
    EXPECT_EQ(CBrixResourceID(42).GetIdOrName(NStringEncoding::UTF8), 42u);
    CBrixResourceID name(u"Caf\u00e9");
    EXPECT_STREQ(reinterpret_cast<const char*>(name.GetIdOrName(NStringEncoding::UTF8)), "Caf\xC3\xA9");
}

TEST(ResourceSwap, TemplatesWalkTheirStructuresWithinTheRecord)
{
    using BrixPEBuilderTest::PEBuilder;
    // DLGTEMPLATE with DS_SETFONT, no menu and class, title "T", font "F", one item with class 0x80 (button).
    std::vector<uint8_t> dialog(128, 0);
    PEBuilder::Put32(dialog, 0, 0x40);
    PEBuilder::Put16(dialog, 8, 1);
    size_t at = 18;
    at += 2; // menu: none
    at += 2; // class: none
    PEBuilder::Put16(dialog, at, 'T');
    at += 4; // title "T"
    PEBuilder::Put16(dialog, at, 8);
    PEBuilder::Put16(dialog, at + 2, 'F');
    at += 6; // point size, typeface "F"
    at = (at + 3) & ~size_t(3);
    at += 18; // style, exStyle, x, y, cx, cy, id
    PEBuilder::Put16(dialog, at, 0xFFFF);
    PEBuilder::Put16(dialog, at + 2, 0x80);
    at += 4; // class ordinal
    at += 2; // title: none
    at += 2; // no creation data
    auto* data = static_cast<uint8_t*>(std::aligned_alloc(8, dialog.size()));
    std::memcpy(data, dialog.data(), dialog.size());
    CBrixResourceInfo record;
    record.SetType(CBrixResourceID(5));
    record.SetSize(int64_t(dialog.size()));
    EXPECT_EQ(CHResource::SwapData(record, data), int64_t(at));
    EXPECT_EQ(std::memcmp(data, dialog.data(), dialog.size()), 0); // a little-endian host changes nothing

    // A template that claims more than the record holds stops at the record's end.
    record.SetSize(int64_t(at - 6));
    EXPECT_LE(CHResource::SwapData(record, data), int64_t(at - 6));

    // A string block: sixteen counted entries.
    std::vector<uint8_t> strings(64, 0);
    PEBuilder::Put16(strings, 2, 3); // entry 1 holds three units
    std::memcpy(data, strings.data(), strings.size());
    record.SetType(CBrixResourceID(6));
    record.SetSize(int64_t(strings.size()));
    EXPECT_EQ(CHResource::SwapData(record, data), int64_t(16 * 2 + 3 * 2));
    EXPECT_EQ(CByteSwap::GetLastTemplateSize(), int64_t(16 * 2 + 3 * 2)); // walked by the framework's runner
    // A named type is never converted: the whole record counts as walked.
    record.SetType(CBrixResourceID(u"STRINGS"));
    EXPECT_EQ(CHResource::SwapData(record, data), int64_t(strings.size()));
    std::free(data);
}

TEST_F(ResourceFiles, ModuleLoadedByWindowsPathServesResourcesButNoCode)
{
    using namespace ResourceTestsLocal;
    const std::string path = PutModule("resources.dll", SampleBuilder(true).Build());
    CBrixDrive::ChangeDirectory("C:\\Vodir\\");
    HMODULE module = LoadLibraryA("Temp\\resources.dll"); // relative to the current directory
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadLibraryA(path.c_str()), module); // found again by its leaf name
    char name[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(module, name, MAX_PATH), 0u);
    EXPECT_EQ(CBrixDrive::TranslateToFile(name), CBrixDrive::TranslateToFile(path)); // the translated path

    HRSRC found = FindResourceW(module, u"MyDialog", MAKEINTRESOURCEW(5));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindResourceA(module, "MYDIALOG", RT_DIALOG), found); // the handle is cached
    EXPECT_EQ(FindResourceExA(module, RT_DIALOG, "mydialog", 0x0409), found);
    EXPECT_EQ(SizeofResource(module, found), 6u);
    HGLOBAL loaded = LoadResource(module, found);
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(loaded)), 6), "german");
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(12), RT_RCDATA) != nullptr, true);
    EXPECT_EQ(FindResourceA(module, "missing", RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, u"MyDialog", MAKEINTRESOURCEW(5)), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);

    // Opened for resources only: names and ordinals find nothing, whatever the file holds.
    EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(Brixwin::HMODULEToCHModulePtr(module), nullptr);

    // A host path is no Windows path: nothing is read from it.
    const std::string host = Host("Temp/resources.dll").GetPathUTF8();
    HMODULE byHostPath = LoadLibraryA(host.c_str());
    ASSERT_NE(byHostPath, nullptr);
    EXPECT_EQ(FindResourceW(byHostPath, u"MyDialog", MAKEINTRESOURCEW(5)), nullptr);
    FreeLibrary(byHostPath);
}

TEST_F(ResourceFiles, VersionInformationComesFromALoadedModule)
{
    using namespace ResourceTestsLocal;
    PEBuilder builder = SampleBuilder(false);
    builder.Add(16, 1, 0x0409, VersionBlock());
    const std::string path = PutModule("versioned.dll", builder.Build());
    const std::u16string wide = NString(path).GetUTF16();

    // Only loaded modules answer.
    EXPECT_EQ(GetFileVersionInfoSizeW(wide.c_str(), nullptr), 0u);
    HMODULE module = LoadLibraryW(wide.c_str());
    ASSERT_NE(module, nullptr);
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    EXPECT_EQ(size, 92u * 2 + 4);

    std::vector<uint8_t> data(size, 0xCC);
    ASSERT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, size, data.data()));
    EXPECT_EQ(data[92], 0xCC); // the block's own length, the rest left for narrow texts
    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", &fixed, &length));
    EXPECT_EQ(length, 52u);
    uint32_t words[3];
    std::memcpy(words, fixed, sizeof(words));
    EXPECT_EQ(words[0], 0xFEEF04BDu);
    EXPECT_EQ(words[2], 0x00020001u);

    // A small buffer gets what fits; a module without a version resource leaves the data alone.
    std::vector<uint8_t> small(8, 0);
    EXPECT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, 8, small.data()));
    EXPECT_EQ(small[0], 92);
    PutModule("plain.dll", SampleBuilder(true).Build());
    HMODULE plain = LoadLibraryA("C:\\Vodir\\Temp\\plain.dll");
    EXPECT_EQ(GetFileVersionInfoSizeA("plain.dll", nullptr), 0u);
    EXPECT_TRUE(GetFileVersionInfoA("plain.dll", 0, 8, small.data()));
    EXPECT_FALSE(GetFileVersionInfoA("plain.dll", 0, 8, nullptr));
    FreeLibrary(plain);
    FreeLibrary(module);
}

TEST_F(ResourceFiles, VersionBlockClaimingMoreThanItHoldsIsRefused)
{
    using namespace ResourceTestsLocal;
    const struct
    {
        const char* leaf;
        uint16_t claimed;
    } modules[] = {{"honest.dll", 304}, {"boastful.dll", 0x1000}};
    for (const auto& m : modules)
    {
        PEBuilder builder = SampleBuilder(false);
        builder.Add(16, 1, 0x0409, VersionBlockWithStrings(m.claimed));
        const std::u16string wide = NString(PutModule(m.leaf, builder.Build())).GetUTF16();
        HMODULE module = LoadLibraryW(wide.c_str());
        ASSERT_NE(module, nullptr) << m.leaf;
        const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), nullptr);
        ASSERT_EQ(size, 304u * 2 + 4) << m.leaf;
        std::vector<uint8_t> data(size, 0xCC);
        ASSERT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, size, data.data()));
        EXPECT_EQ(data[304], 0xCC) << m.leaf;

        void* value = nullptr;
        UINT length = 0;
        const bool honest = m.claimed == 304;
        EXPECT_EQ(VerQueryValueW(data.data(), u"\\", &value, &length), honest) << m.leaf;
        EXPECT_EQ(VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", &value, &length), honest) << m.leaf;
        EXPECT_EQ(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &value, &length), honest)
            << m.leaf;
        const void* wideValue = value;
        value = nullptr;
        const BOOL narrow = VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\CompanyName", &value, &length);
        EXPECT_EQ(narrow, honest) << m.leaf;
        if (honest)
        {
            EXPECT_EQ(value, static_cast<const uint8_t*>(wideValue) + 304 + 4); // the value's own place
            EXPECT_STREQ(static_cast<const char*>(value), "abc");
            EXPECT_EQ(length, 4u);
        }
        else
        {
            // Nothing written: not the answer, nor a byte of the buffer's second half.
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(std::count(data.begin() + 304, data.end(), 0xCC), std::ptrdiff_t(size - 304));
        }

        // Queried in place, the resource's own bytes bound the block, and no narrow text is written into it.
        const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
        ASSERT_NE(found, nullptr);
        const auto* locked = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
        ASSERT_NE(locked, nullptr);
        const std::vector<uint8_t> before(locked, locked + 304);
        EXPECT_EQ(VerQueryValueW(locked, u"\\StringFileInfo\\040904b0\\CompanyName", &value, &length), honest)
            << m.leaf;
        EXPECT_FALSE(VerQueryValueA(locked, "\\StringFileInfo\\040904b0\\CompanyName", &value, &length)) << m.leaf;
        EXPECT_EQ(std::vector<uint8_t>(locked, locked + 304), before);

        // A buffer too small for the block holds only part of it: every query fails rather than read on.
        std::vector<uint8_t> part(100, 0);
        ASSERT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, DWORD(part.size()), part.data()));
        EXPECT_FALSE(VerQueryValueW(part.data(), u"\\", &value, &length)) << m.leaf;
        EXPECT_FALSE(VerQueryValueA(part.data(), "\\StringFileInfo\\040904b0\\CompanyName", &value, &length))
            << m.leaf;
        FreeLibrary(module);
    }
}
