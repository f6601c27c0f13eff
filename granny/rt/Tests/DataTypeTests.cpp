// Member sizes, the built-in record layouts, equality, empty values, byte reversal and the pointer map.
#include <string.h>

#include "GrannyTestSupport.h"
#include "granny_curve_types.h"
#include "granny_file_info.h"
#include "granny_float16.h"
#include "granny_pointer_hash.h"
#include "granny_transform.h"

namespace data_type_tests
{
namespace
{

using granny::data_type_definition;
using DataTypeTest = granny_test::RuntimeFixture;

// Each built-in definition must report the byte size of its record. The failure message streams
// the definition's first member name so a wrong row can be identified. A null definition counts as
// zero bytes, and no size lookup may log anything.
TEST_F(DataTypeTest, BuiltInRecordSizes)
{
    struct
    {
        const data_type_definition* type;
        int size;
    } cases[] = {
        {granny::FileInfoType, 148}, {granny::ArtToolInfoType, 88}, {granny::ExporterInfoType, 40},
        {granny::TextureType, 92}, {granny::PixelLayoutType, 36}, {granny::TextureImageType, 12},
        {granny::TextureMIPLevelType, 16}, {granny::MaterialType, 44}, {granny::MaterialMapType, 16},
        {granny::SkeletonType, 40}, {granny::BoneType, 164}, {granny::VertexDataType, 44},
        {granny::VertexAnnotationSetType, 44}, {granny::TriTopologyType, 132}, {granny::TriMaterialGroupType, 12},
        {granny::TriAnnotationSetType, 44}, {granny::MeshType, 76}, {granny::MorphTargetType, 20},
        {granny::MaterialBindingType, 8}, {granny::BoneBindingType, 44}, {granny::ModelType, 112},
        {granny::ModelMeshBindingType, 8}, {granny::AnimationType, 56}, {granny::TrackGroupType, 164},
        {granny::VectorTrackType, 32}, {granny::TransformTrackType, 60}, {granny::TextTrackType, 20},
        {granny::TextTrackEntryType, 12}, {granny::PeriodicLoopType, 48}, {granny::Curve2Type, 16},
        {granny::CurveDataD3K16uC16uType, 40}, {granny::CurveDataD4nK8uC7uType, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(granny::GetTotalObjectSize(c.type), c.size) << c.type[0].Name;
    EXPECT_EQ(granny::GetTotalObjectSize(nullptr), 0);
    EXPECT_TRUE(messages.empty());
}

// A reference member given an array width of 3 is still sized as one 8-byte reference, and the
// width draws a parameter-check message. A Real32 member with the same width is sized as 3 × 4 =
// 12 bytes.
TEST_F(DataTypeTest, ReferenceWithWidthIsLoggedAndCountsOnce)
{
    data_type_definition type[] = {{granny::ReferenceMember, "Ref", granny::Int32Type, 3}, {granny::EndMember}};
    EXPECT_EQ(granny::GetTotalObjectSize(type), 8);
    EXPECT_TRUE(Logged("Parameter check failed"));
    data_type_definition reals[] = {{granny::Real32Member, "R", nullptr, 3}, {granny::EndMember}};
    EXPECT_EQ(granny::GetTotalObjectSize(reals), 12);
}

TEST_F(DataTypeTest, EqualityWithAndWithoutNamesAndCycles)
{
    // a and b differ only in the name of their second member. The name-blind comparison therefore
    // accepts them, while the comparison with names refuses them.
    data_type_definition a[] = {{granny::Int32Member, "Count"}, {granny::Real32Member, "Value"}, {granny::EndMember}};
    data_type_definition b[] = {{granny::Int32Member, "Count"}, {granny::Real32Member, "Other"}, {granny::EndMember}};
    EXPECT_TRUE(granny::DataTypesAreEqualAndBDoesntInclude(a, b, nullptr));
    EXPECT_FALSE(granny::DataTypesAreEqualWithNames(a, b));

    // Each node's reference leads back to its own definition, so comparing the two walks a cycle.
    // The comparison must still end and report them equal.
    data_type_definition nodeA[2] = {{granny::ReferenceMember, "Next"}, {granny::EndMember}};
    data_type_definition nodeB[2] = {{granny::ReferenceMember, "Next"}, {granny::EndMember}};
    nodeA[0].ReferenceType = nodeA;
    nodeB[0].ReferenceType = nodeB;
    EXPECT_TRUE(granny::DataTypesAreEqualWithNames(nodeA, nodeB));
    // storedTrack copies the first six entries of TransformTrackType, keeping the same
    // reference-target pointers. That track type leads to curve2 (its OrientationCurve), so naming
    // Curve2Type as the excluded type makes the check fail. ModelType compared with itself passes
    // with the same exclusion.
    data_type_definition storedTrack[6];
    memcpy(storedTrack, granny::TransformTrackType, sizeof(storedTrack));
    EXPECT_FALSE(granny::DataTypesAreEqualAndBDoesntInclude(storedTrack, granny::TransformTrackType,
                                                            granny::Curve2Type));
    EXPECT_TRUE(granny::DataTypesAreEqualAndBDoesntInclude(granny::ModelType, granny::ModelType, granny::Curve2Type));
}

// The call must return 136 = 2 × 68, the size of two transforms. The 0x7F fill makes every byte
// nonzero first, so the checks prove that the flags, the orientation's w, a scale-shear diagonal
// and an off-diagonal entry were each written.
TEST_F(DataTypeTest, EmptyTransformsAreIdentity)
{
    data_type_definition pair = {granny::TransformMember, "T", nullptr, 2};
    granny::transform out[2];
    memset(out, 0x7F, sizeof(out));
    EXPECT_EQ(granny::MakeEmptyDataTypeMember(pair, out), 136);
    for (const granny::transform& t : out)
    {
        EXPECT_EQ(t.Flags, 0u);
        EXPECT_EQ(t.Orientation[3], 1.0f);
        EXPECT_EQ(t.ScaleShear[1][1], 1.0f);
        EXPECT_EQ(t.ScaleShear[0][1], 0.0f);
    }
}

// One record is 4 + 2 + 2 × 1 = 8 bytes, so two records fill the 16 bytes. Reversal goes member by
// member: Int32 bytes 1 2 3 4 become 4 3 2 1, Int16 bytes 5 6 become 6 5, and the UInt8 bytes
// stay. The second record repeats this from byte 9. The mix of classes makes the marshalling
// report mixed.
TEST_F(DataTypeTest, ReverseTypeArraySwapsByMarshallingClass)
{
    data_type_definition type[] = {{granny::Int32Member, "A"}, {granny::Int16Member, "B"},
                                   {granny::UInt8Member, "C", nullptr, 2}, {granny::EndMember}};
    EXPECT_TRUE(granny::IsMixedMarshalling(granny::GetObjectMarshalling(type)));
    unsigned char record[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    granny::ReverseTypeArray(type, 2, record);
    const unsigned char expected[16] = {4, 3, 2, 1, 6, 5, 7, 8, 12, 11, 10, 9, 14, 13, 15, 16};
    EXPECT_EQ(memcmp(record, expected, 16), 0);
}

TEST_F(DataTypeTest, PointerHashKeepsManyKeys)
{
    granny::pointer_hash* hash = granny::NewPointerHash();
    ASSERT_NE(hash, nullptr);
    // Only the addresses of these bytes serve as keys and data; their contents are never read.
    static char keys[3000];
    // Because 7 and 3000 share no factor, (i × 7) % 3000 hits every index once, so 3000 distinct
    // keys go in. Key i × 7 mod 3000 carries &keys[i] as its data.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(granny::AddPointerToHash(*hash, &keys[(i * 7) % 3000], &keys[i]));
    // Removing every even-indexed key leaves 1500 entries, so lookups are tested after many
    // removals.
    for (int i = 0; i < 3000; i += 2)
        granny::RemovePointerFromHash(*hash, &keys[i]);
    void* value;
    // keys[10] was removed, so the lookup fails and sets value to null.
    EXPECT_FALSE(granny::GetHashedPointerData(*hash, &keys[10], value));
    EXPECT_EQ(value, nullptr);
    // 7 × 11 % 3000 = 77 is odd, so that key survives and still carries &keys[11].
    ASSERT_TRUE(granny::GetHashedPointerData(*hash, &keys[7 * 11 % 3000], value));
    EXPECT_EQ(value, &keys[11]);
    // Setting data on the removed key adds it back.
    EXPECT_TRUE(granny::SetHashedPointerData(*hash, &keys[10], &keys[1]));
    EXPECT_TRUE(granny::HashedPointerKeyExists(*hash, &keys[10]));
    granny::DeletePointerHash(hash);
    EXPECT_EQ(s_Live, 0);
}

// 65520 rounds past the largest finite half 65504 (0x7BFF) to infinity (0x7C00). 5.9604645e-8 is
// 2^-24, the smallest subnormal (0x0001). 1e-9 underflows to +0, -0.0 keeps only its sign bit, and
// 1.0 is 0x3C00.
TEST_F(DataTypeTest, HalfFloatConversion)
{
    struct
    {
        float value;
        granny::uint16 half;
    } cases[] = {{65520.0f, 0x7C00}, {65504.0f, 0x7BFF}, {5.9604645e-8f, 0x0001}, {1e-9f, 0x0000}, {-0.0f, 0x8000},
                 {1.0f, 0x3C00}};
    for (const auto& c : cases)
        EXPECT_EQ(granny::Real32ToReal16(c.value), c.half) << c.value;
    float back;
    // Converting the smallest subnormal back must give 2^-24 exactly.
    granny::Real16ToReal32(0x0001, &back);
    EXPECT_EQ(back, 5.9604645e-8f);
}

} // namespace
} // namespace data_type_tests
