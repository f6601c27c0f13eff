// Converting records and trees by member names, and rebasing offset-valued trees.
#include <string.h>

#include "GrannyTestSupport.h"
#include "granny.h"
#include "granny_curve_types.h"
#include "granny_data_type_conversion.h"
#include "granny_pointer_rebasing.h"
#include "granny_transform.h"

namespace conversion_tests
{
namespace
{

using granny::data_type_definition;
using ConversionTest = granny_test::RuntimeFixture;

#pragma pack(push, 4)
// Source layout for the conversion tests. The 4-byte packing keeps the fields at the offsets that
// g_SourceType lists them in, one after another.
struct SourceRecord
{
    float Half;
    float MinusOne;
    unsigned BigUnsigned;
    const char* Text;
    float Real;
    unsigned short Binormal;
    signed char MinusOneInt;
};
// The destination lists its fields in a different order from SourceRecord, because conversion
// pairs members by name and not by position. Missing and MissingNumber have no source member of
// the same name, so they show what conversion writes when nothing matches.
struct DestRecord
{
    float MinusOneInt;
    float BigUnsigned;
    int Text;
    granny::transform Missing;
    int MissingNumber;
    int Real;
    unsigned char Half;
    signed char MinusOne;
    signed char Binormal;
};
#pragma pack(pop)

// Definition for SourceRecord: one entry per field, in field order, ended by EndMember.
data_type_definition g_SourceType[] = {
    {granny::Real32Member, "Half"},        {granny::Real32Member, "MinusOne"},
    {granny::UInt32Member, "BigUnsigned"}, {granny::StringMember, "Text"},
    {granny::Real32Member, "Real"},        {granny::BinormalInt16Member, "Binormal"},
    {granny::Int8Member, "MinusOneInt"},   {granny::EndMember},
};
// The entry for the Half field is spelled "half". The first test still expects 128 from the
// source's 0.5 rather than the zero given to unmatched members, so name matching must ignore case.
data_type_definition g_DestType[] = {
    {granny::Real32Member, "MinusOneInt"},   {granny::Real32Member, "BigUnsigned"},
    {granny::Int32Member, "Text"},           {granny::TransformMember, "Missing"},
    {granny::Int32Member, "MissingNumber"},  {granny::Int32Member, "Real"},
    {granny::NormalUInt8Member, "half"},     {granny::BinormalInt8Member, "MinusOne"},
    {granny::BinormalInt8Member, "Binormal"}, {granny::EndMember},
};

TEST_F(ConversionTest, SingleObjectFollowsTheValueRules)
{
    SourceRecord source = {0.5f, -1.0f, 3000000000u, "42", 2.5f, 32767, -1};
    DestRecord dest;
    // Filling with 0x55 means any member the conversion skipped would show a nonzero pattern
    // instead of passing as 0 by luck.
    memset(&dest, 0x55, sizeof(dest));
    ASSERT_TRUE(GrannyConvertSingleObject(g_SourceType, &source, g_DestType, &dest, nullptr));
    EXPECT_EQ(dest.Half, 128);
    EXPECT_EQ(dest.MinusOne, -126);
    EXPECT_EQ(dest.MinusOneInt, -1.0f);
    EXPECT_EQ(dest.BigUnsigned, 3e9f);
    EXPECT_EQ(dest.Text, 42);
    EXPECT_EQ(dest.Missing.Flags, 0u);
    EXPECT_EQ(dest.Missing.Orientation[3], 1.0f);
    EXPECT_EQ(dest.MissingNumber, 0);
    EXPECT_EQ(dest.Real, 3);
    EXPECT_EQ(dest.Binormal, 127);
}

// Member callback. It returns true to claim a member it has written itself, and false to leave the
// member to the default rules. It writes a single byte because the destination Half is an unsigned
// char.
bool TakeHalfAsSeven(const data_type_definition& sourceMember, const void*, const data_type_definition&,
                     void* destValue)
{
    if (strcmp(sourceMember.Name, "Half") != 0)
        return false;
    *static_cast<unsigned char*>(destValue) = 7;
    return true;
}

// Goes through the C++ entry point with a callback. Only Half is claimed, so MinusOne still
// follows the default rule (-126). A null string converts to the int 0.
TEST_F(ConversionTest, MemberCallbackConvertsWhatItClaims)
{
    SourceRecord source = {0.5f, -1.0f, 1, nullptr, 0.0f, 0, -1};
    DestRecord dest;
    ASSERT_TRUE(granny::ConvertSingleObject(g_SourceType, &source, g_DestType, &dest, TakeHalfAsSeven));
    EXPECT_EQ(dest.Half, 7);
    EXPECT_EQ(dest.MinusOne, -126);
    EXPECT_EQ(dest.Text, 0);
}

#pragma pack(push, 4)
// The curve is declared under the name PositionCurve so that ConvertTree pairs it with the
// PositionCurve member of transform_track.
struct OldTrack
{
    char* Name;
    granny::old_curve Position;
};
#pragma pack(pop)

data_type_definition g_OldTrackType[] = {
    {granny::StringMember, "Name"},
    {granny::InlineMember, "PositionCurve", granny::OldCurveType},
    {granny::EndMember},
};

TEST_F(ConversionTest, OldCurvesBecomeStaticKnotCurves)
{
    static char name[] = "root";
    float knots[2] = {0.0f, 2.0f};
    float controls[6] = {1, 2, 3, 4, 5, 6};
    // The old_curve fields are read back below as degree 3, knot count 2 with the knots array, and
    // control count 6 with the controls array.
    OldTrack track = {name, {3, 2, knots, 6, controls}};
    granny::uint64 size = 0;
    // ConvertTree returns one allocation holding the whole converted tree and reports its byte
    // count through size.
    auto* converted = static_cast<granny::transform_track*>(
        granny::ConvertTree(g_OldTrackType, &track, granny::TransformTrackType, nullptr, &size));
    ASSERT_NE(converted, nullptr);
    EXPECT_GE(size, 60u + 28u);
    EXPECT_EQ(granny_test::Copy(converted->Name), name);
    const granny::curve2& curve = converted->PositionCurve;
    // An old curve converts to the DaK32fC32f format, and the header's Format byte is set to 1 to
    // match.
    EXPECT_EQ(granny_test::Copy(curve.CurveData.Type), granny::CurveDataDaK32fC32fType);
    const auto* data = static_cast<const granny::curve_data_da_k32f_c32f*>(curve.CurveData.Object);
    EXPECT_EQ(granny_test::Copy(data->CurveDataHeader.Format), 1);
    EXPECT_EQ(granny_test::Copy(data->CurveDataHeader.Degree), 3);
    EXPECT_EQ(granny_test::Copy(data->KnotCount), 2);
    // The knot pointer is expected to equal the caller's array, so the converted curve refers to
    // knots rather than owning a copy of them.
    EXPECT_EQ(granny_test::Copy(data->Knots), knots);
    EXPECT_EQ(granny_test::Copy(data->ControlCount), 6);
    // The source has no orientation curve, so the converted track's orientation curve has a null
    // object.
    EXPECT_EQ(granny_test::Copy(converted->OrientationCurve.CurveData.Object), nullptr);
    // A single deallocation releases the whole tree. s_Live returning to 0 shows that nothing else
    // was allocated.
    GrannyDeallocate(converted);
    EXPECT_EQ(s_Live, 0);
}

// A packed body: file info at 0, two model slots naming one model, which leads to a skeleton.
struct PackedBody
{
    // Every pointer field holds a byte offset from the start of Bytes. Aligning to 8 makes each
    // 8-byte-multiple offset an aligned address. Zero-filling makes every unset pointer an offset
    // of 0.
    alignas(8) unsigned char Bytes[512] = {};

    template <typename T>
    T* At(size_t offset) { return reinterpret_cast<T*>(Bytes + offset); }
    // Pointers in this body are 8 bytes wide, so offsets are always stored as 8 bytes.
    void PutOffset(size_t at, size_t value) { memcpy(Bytes + at, &value, 8); }
    void PutInt(size_t at, int value) { memcpy(Bytes + at, &value, 4); }

    // Byte offsets of the records inside Bytes. Each string gets 8 bytes, enough for four letters
    // and the terminator.
    static constexpr size_t kSlots = 152, kModel = 168, kSkeleton = 280, kModelName = 320, kSkeletonName = 328;

    PackedBody()
    {
        // Both model slots hold the same offset, so the rebaser reaches one model record twice.
        PutInt(offsetof(granny::file_info, ModelsCount), 2);
        PutOffset(offsetof(granny::file_info, Models), kSlots);
        PutOffset(kSlots, kModel);
        PutOffset(kSlots + 8, kModel);
        PutOffset(kModel + offsetof(granny::model, Name), kModelName);
        PutOffset(kModel + offsetof(granny::model, Skeleton), kSkeleton);
        PutOffset(kSkeleton + offsetof(granny::skeleton, Name), kSkeletonName);
        memcpy(Bytes + kModelName, "hero", 5);
        memcpy(Bytes + kSkeletonName, "skel", 5);
    }
};

// The base is the body's own address, so rebasing adds that address to each offset. The true
// argument asks for string members to be rebased too. The size bounds every record the rebaser
// follows.
TEST_F(ConversionTest, RebaseVisitsSharedRecordsOnce)
{
    PackedBody body;
    long long base = static_cast<long long>(reinterpret_cast<uintptr_t>(body.Bytes));
    ASSERT_TRUE(GrannyRebasePointers(GrannyFileInfoType, body.Bytes, base, true, sizeof(body.Bytes)));
    auto* info = body.At<granny::file_info>(0);
    // If the shared model were rebased on both visits, its name and skeleton would get the base
    // added twice and stop pointing into the body. The checks that follow would then fail.
    ASSERT_EQ(granny_test::Copy(info->Models[0]), granny_test::Copy(info->Models[1]));
    const granny::model* model = info->Models[0];
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(model), body.Bytes + PackedBody::kModel);
    EXPECT_STREQ(model->Name, "hero");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(granny_test::Copy(model->Skeleton)), body.Bytes + PackedBody::kSkeleton);
    EXPECT_STREQ(model->Skeleton->Name, "skel");
    // A zero offset stays null instead of becoming the base address.
    EXPECT_EQ(granny_test::Copy(info->ArtToolInfo), nullptr);
}

TEST_F(ConversionTest, RebaseWithoutStringsLeavesThem)
{
    PackedBody body;
    long long base = static_cast<long long>(reinterpret_cast<uintptr_t>(body.Bytes));
    // With false, string members are not rebased, so the model's name still holds its raw offset.
    ASSERT_TRUE(granny::RebasePointers(granny::FileInfoType, body.Bytes, base, false, sizeof(body.Bytes)));
    const granny::model* model = body.At<granny::file_info>(0)->Models[0];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(granny_test::Copy(model->Name)), PackedBody::kModelName);
}

// Each case damages one offset in a fresh body. The 'x' bytes at 500..511 leave no terminator in
// the last 12 bytes. A model at 500 runs past byte 512, a name at 510 never ends inside the body,
// and two 8-byte slots at 508 need bytes up to 523.
TEST_F(ConversionTest, RebaseRefusesPointersOutsideTheBody)
{
    struct
    {
        const char* what;
        size_t at;
        size_t value;
    } cases[] = {
        {"model past the body", PackedBody::kSlots, 500},
        {"name without terminator in the body", PackedBody::kModel, 510},
        {"pointer array past the body", offsetof(granny::file_info, Models), 508},
    };
    for (const auto& c : cases)
    {
        PackedBody body;
        body.PutOffset(c.at, c.value);
        memset(body.Bytes + 500, 'x', 12);
        long long base = static_cast<long long>(reinterpret_cast<uintptr_t>(body.Bytes));
        EXPECT_FALSE(GrannyRebasePointers(GrannyFileInfoType, body.Bytes, base, true, sizeof(body.Bytes))) << c.what;
    }
    // A refused rebase leaves no allocation behind.
    EXPECT_EQ(s_Live, 0);
}

// The body above with a definition of one member at kDefinition (names at kNames) and the model's extended data
// naming it.
struct ExtendedBody : PackedBody
{
    // kObject is where the model's extended data object lies by default. kNames holds the
    // definition's name string.
    static constexpr size_t kDefinition = 340, kObject = 432, kNames = 480;
    // ExtendedData is read back as a type pointer followed by an object pointer, so the object
    // offset goes 8 bytes after kExtended.
    static constexpr size_t kExtended = kModel + offsetof(granny::model, ExtendedData);

    // Writes a one-member definition, the given kind named "Name", and points the model's extended
    // data at it. The zeroed bytes after the entry are all that follows it.
    ExtendedBody(granny::member_type kind, size_t object = kObject, size_t definition = kDefinition)
    {
        PutInt(kDefinition, kind);
        PutOffset(kDefinition + offsetof(data_type_definition, Name), kNames);
        memcpy(Bytes + kNames, "Name", 5);
        PutOffset(kExtended, definition);
        PutOffset(kExtended + 8, object);
    }
    bool Rebase()
    {
        long long base = static_cast<long long>(reinterpret_cast<uintptr_t>(Bytes));
        return GrannyRebasePointers(GrannyFileInfoType, Bytes, base, true, sizeof(Bytes));
    }
};

TEST_F(ConversionTest, RebaseRefusesOverlappingOddAndUntypedRecords)
{
    struct
    {
        const char* what;
        void (*damage)(ExtendedBody&);
    } cases[] = {
        // A second model whose name field covers the count and half the mesh-binding pointer of the first.
        {"model over another's mesh bindings",
         [](ExtendedBody& b) {
             b.PutInt(offsetof(granny::file_info, ModelsCount), 2);
             b.PutOffset(PackedBody::kSlots + 8, PackedBody::kModel + offsetof(granny::model, MeshBindingsCount));
         }},
        // The extended object lies on its own definition: its pointer would rewrite the checked member.
        {"object over its definition",
         [](ExtendedBody& b) {
             b.PutInt(ExtendedBody::kDefinition, granny::ReferenceMember);
             b.PutOffset(ExtendedBody::kExtended + 8, ExtendedBody::kDefinition + 20);
         }},
        {"definition at an odd offset",
         [](ExtendedBody& b) { b.PutOffset(ExtendedBody::kExtended, ExtendedBody::kDefinition + 1); }},
        // Records are read in place as structures: one at an odd offset is refused, whatever it holds.
        {"skeleton at an odd offset",
         [](ExtendedBody& b) {
             b.PutOffset(PackedBody::kModel + offsetof(granny::model, Skeleton), PackedBody::kSkeleton + 1);
             // The moved skeleton gets a valid name offset, so the odd address is the only thing
             // wrong with it.
             b.PutOffset(PackedBody::kSkeleton + 1, PackedBody::kSkeletonName);
         }},
        {"untyped reference past the body",
         [](ExtendedBody& b) {
             // The member becomes an untyped reference, and the object's first 8 bytes hold the
             // offset 600, beyond the 512-byte body.
             b.PutInt(ExtendedBody::kDefinition, granny::ReferenceMember);
             b.PutOffset(ExtendedBody::kObject, 600);
         }},
        {"untyped array of references with an element past the body",
         [](ExtendedBody& b) {
             // Object layout: a 4-byte count of 2, then an 8-byte offset to the element array at
             // kObject+16. The first element is a valid string offset. The second lies far beyond
             // the body, so only that element is at fault.
             b.PutInt(ExtendedBody::kDefinition, granny::ArrayOfReferencesMember);
             b.PutInt(ExtendedBody::kObject, 2);
             b.PutOffset(ExtendedBody::kObject + 4, ExtendedBody::kObject + 16);
             b.PutOffset(ExtendedBody::kObject + 16, PackedBody::kModelName);
             b.PutOffset(ExtendedBody::kObject + 24, 0x6150);
         }},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(ExtendedBody(granny::StringMember).Rebase());
        ExtendedBody body(granny::StringMember);
        c.damage(body);
        EXPECT_FALSE(body.Rebase()) << c.what;
    }
    // At least one of the refusals logs the out-of-body message.
    EXPECT_TRUE(Logged("RebasePointers: a pointer leads outside the record body"));
    EXPECT_EQ(s_Live, 0);
}

TEST_F(ConversionTest, RebaseTakesARecordAtOneAddressOnceAndChecksUntypedReferences)
{
    // The skeleton is reached as a skeleton and as the model's extended data, whose definition has the same
    // first member: its name is rebased once.
    ExtendedBody shared(granny::StringMember, PackedBody::kSkeleton);
    // The skeleton is reached once as a skeleton and once as a record with one string member at
    // the same address. If its name were rebased twice it would point outside the body, so reading
    // "skel" shows it was rebased only once.
    ASSERT_TRUE(shared.Rebase());
    const granny::model* model = shared.At<granny::file_info>(0)->Models[0];
    EXPECT_STREQ(model->Skeleton->Name, "skel");
    EXPECT_EQ(granny_test::Copy(model->ExtendedData.Object), granny_test::Copy(model->Skeleton));
    // The definition's own name offset is rebased along with the record it describes.
    EXPECT_STREQ(model->ExtendedData.Type->Name, "Name");

    // Untyped references inside the body are rebased like typed ones.
    ExtendedBody untyped(granny::ArrayOfReferencesMember);
    // Same layout as the refused case, but the second element is left at 0, which must stay null.
    untyped.PutInt(ExtendedBody::kObject, 2);
    untyped.PutOffset(ExtendedBody::kObject + 4, ExtendedBody::kObject + 16);
    untyped.PutOffset(ExtendedBody::kObject + 16, PackedBody::kModelName);
    ASSERT_TRUE(untyped.Rebase());
    char** elements = nullptr;
    // The element pointer sits at kObject+4, 436 bytes in, which is not a multiple of 8, so it is
    // read with memcpy.
    memcpy(&elements, untyped.Bytes + ExtendedBody::kObject + 4, 8);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(elements), untyped.Bytes + ExtendedBody::kObject + 16);
    EXPECT_STREQ(granny_test::Copy(elements[0]), "hero");
    EXPECT_EQ(granny_test::Copy(elements[1]), nullptr);
    EXPECT_EQ(s_Live, 0);
}

} // namespace
} // namespace conversion_tests
