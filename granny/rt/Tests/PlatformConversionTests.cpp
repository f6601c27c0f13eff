// Files written for 32-bit pointers: records grow to this machine's sizes, shared records stay shared, stored
// values without fixups keep their bits, and files the conversion cannot place fail.
#include <stdint.h>
#include <string.h>

#include "GrannyTestSupport.h"
#include "GrannyTestWriter.h"
#include "granny.h"

namespace platform_conversion_tests
{

using granny::data_type_definition;

#pragma pack(push, 4)
struct Leaf
{
    int32_t Value;
    int16_t Small;
    uint8_t Bytes[2];
};

// With pack(4) and 8-byte pointers this record is 44 bytes. The 32-bit file layout puts A at 0, B
// at 4, Text at 8, Raw at 12, LeafCount at 16 and Leaves at 20.
struct Pair
{
    Leaf* A;
    Leaf* B;
    char* Text;
    char* Raw;
    int32_t LeafCount;
    Leaf* Leaves;
};
#pragma pack(pop)

data_type_definition g_LeafType[] = {
    {granny::Int32Member, "Value"},
    {granny::Int16Member, "Small"},
    {granny::UInt8Member, "Bytes", nullptr, 2},
    {granny::EndMember},
};
// The Leaves member covers both LeafCount and the Leaves pointer.
data_type_definition g_PairType[] = {
    {granny::ReferenceMember, "A", g_LeafType},
    {granny::ReferenceMember, "B", g_LeafType},
    {granny::StringMember, "Text"},
    {granny::StringMember, "Raw"},
    {granny::ReferenceToArrayMember, "Leaves", g_LeafType},
    {granny::EndMember},
};
data_type_definition g_EmptyType[] = {{granny::EndMember}};

class PlatformConversionTest : public granny_test::RuntimeFixture
{
  public:
    Leaf leaves[3] = {{-5, -300, {1, 2}}, {7, 12, {3, 4}}, {1 << 20, 0x1234, {5, 6}}};
    Leaf single = {-5, -300, {1, 2}};
    char text[7] = "shared";
    // A and B point at the same leaf and Raw is null. Leaves holds three records with negative,
    // 16-bit and wide values.
    Pair pair = {&single, &single, text, nullptr, 3, leaves};

    granny::file* Load(const std::vector<unsigned char>& bytes)
    {
        granny_test::MemoryReader reader(bytes);
        return GrannyReadEntireFileFromReader(&reader.Base);
    }

    // Reads a stored 32-bit value at byte offset at, swapping its bytes when big is set.
    static uint32_t Get(const std::vector<unsigned char>& bytes, size_t at, bool big)
    {
        uint32_t value;
        memcpy(&value, &bytes[at], 4);
        return big ? __builtin_bswap32(value) : value;
    }
};

TEST_F(PlatformConversionTest, RecordsGrowSharedRecordsStayShared)
{
    for (bool big : {false, true})
    {
        granny_test::WriterOptions options;
        options.BigEndian = big;
        options.PointerBits = 32;
        granny_test::WrittenFile written = granny_test::WriteTestFile(g_PairType, &pair, options);
        // A string field without a fixup: its stored 32-bit value is all there is.
        uint32_t data = Get(written.Bytes, written.SectionTablePosition + 4, big);
        // The word at SectionTablePosition + 4 is used as the data section's start in the file.
        // The value is stored in the file's byte order at root offset 12, which is the Raw field
        // in the 32-bit layout.
        uint32_t raw = big ? __builtin_bswap32(0x89ABCDEFu) : 0x89ABCDEFu;
        memcpy(&written.Bytes[data + written.RootOffset + 12], &raw, 4);

        granny::file* file = Load(written.Bytes);
        ASSERT_NE(file, nullptr) << big;
        granny::variant root;
        ASSERT_TRUE(granny::GetDataTreeFromFile(*file, &root));
        // Definitions are 44-byte members again, records have 8-byte pointers.
        const data_type_definition* type = root.Type;
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(granny_test::Copy(type[4].Type), unsigned(granny::ReferenceToArrayMember));
        EXPECT_STREQ(type[4].Name, "Leaves");
        EXPECT_EQ(granny_test::Copy(type[5].Type), unsigned(granny::EndMember));
        // A total size of 44 shows that the rebuilt definition lays out 8-byte pointers.
        EXPECT_EQ(GrannyGetTotalObjectSize(type), int(sizeof(Pair)));
        // Both references to the leaf type resolve to one converted definition, whose Bytes member
        // keeps its width of 2.
        EXPECT_EQ(granny_test::Copy(type[0].ReferenceType), granny_test::Copy(type[1].ReferenceType));
        EXPECT_EQ(granny_test::Copy(granny_test::Copy(type[0].ReferenceType)[2].ArrayWidth), 2);
        const Pair* loaded = static_cast<const Pair*>(root.Object);
        // Two references to one leaf in the file load as one shared copy.
        EXPECT_EQ(granny_test::Copy(loaded->A), granny_test::Copy(loaded->B))
            << "one copy for two references";
        ASSERT_NE(granny_test::Copy(loaded->A), nullptr);
        EXPECT_EQ(granny_test::Copy(loaded->A->Value), -5);
        EXPECT_STREQ(loaded->Text, "shared");
        // With no fixup, the 32-bit value is widened with zero upper bits and is not treated as an
        // address.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(granny_test::Copy(loaded->Raw)), uintptr_t(0x89ABCDEFu));
        ASSERT_EQ(granny_test::Copy(loaded->LeafCount), 3);
        const Leaf* array = granny_test::Copy(loaded->Leaves);
        // Values are checked in all three array records, including a negative 16-bit one, for both
        // byte orders.
        EXPECT_EQ(array[2].Value, 1 << 20);
        EXPECT_EQ(array[2].Small, 0x1234);
        EXPECT_EQ(array[1].Bytes[1], 4);
        EXPECT_EQ(array[0].Small, -300);
        GrannyFreeFile(file);
        EXPECT_EQ(s_Live, 0);
    }
}

TEST_F(PlatformConversionTest, FilesTheConversionCannotPlaceFail)
{
    granny_test::WriterOptions options;
    options.PointerBits = 32;
    // No members in the root type.
    granny_test::WrittenFile empty = granny_test::WriteTestFile(g_EmptyType, &pair, options);
    // Loading returns null and logs both the conversion error and the reader's failure, and
    // nothing stays allocated.
    EXPECT_EQ(Load(empty.Bytes), nullptr);
    EXPECT_TRUE(Logged(
        "PlatformConversion: Cannot convert Raw File types (empty type as root object type detected)"));
    EXPECT_TRUE(Logged("ReadRestOfFileFromReaderPointerSize: PlatformConversion failed"));
    EXPECT_EQ(s_Live, 0);
    // A stored fixup from a field that holds no pointer: the rebuilt section would need another count.
    messages.clear();
    // Offset 16 is LeafCount in the 32-bit layout. A fixup from it to section 0, offset 0 makes
    // the conversion fail with a message containing "needs".
    granny_test::WrittenFile extra = granny_test::WriteTestFile(g_PairType, &pair, options, {{16, 0, 0}});
    EXPECT_EQ(Load(extra.Bytes), nullptr);
    EXPECT_TRUE(Logged("needs"));
    EXPECT_EQ(s_Live, 0);
    // An array count that runs past its section.
    messages.clear();
    granny_test::WrittenFile counted = granny_test::WriteTestFile(g_PairType, &pair, options);
    // The options are little-endian here, so no swap is needed.
    uint32_t data = Get(counted.Bytes, counted.SectionTablePosition + 4, false);
    uint32_t huge = 0x10000000;
    // LeafCount becomes 0x10000000, and that many 8-byte leaves run far past the data section, so
    // the load fails with an error logged.
    memcpy(&counted.Bytes[data + counted.RootOffset + 16], &huge, 4);
    EXPECT_EQ(Load(counted.Bytes), nullptr);
    EXPECT_GT(CountOf(granny::ErrorLogMessage), 0);
    EXPECT_EQ(s_Live, 0);
}

} // namespace platform_conversion_tests
