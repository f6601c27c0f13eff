// Walking a data tree member by member, into inline records, references and arrays.
#include <string.h>

#include "GrannyTestSupport.h"
#include "granny_member_iterator.h"

namespace member_iterator_tests
{
namespace
{

using granny::data_type_definition;
using granny::member_iterator;
using MemberIteratorTest = granny_test::RuntimeFixture;

#pragma pack(push, 4)
struct MiPoint
{
    granny::int32 X;
    granny::int32 Y;
};
// The layout must match MiRootType member for member: a ReferenceToArray or ArrayOfReferences
// member covers an int32 count followed by its pointer, and the variant holds a type and an object
// pointer. pack(4) keeps the pointers from being padded after the counts.
struct MiRoot
{
    granny::int32 Id;
    float Values[3];
    MiPoint Inline;
    MiPoint* Ref;
    granny::int32 PointCount;
    MiPoint* Points;
    granny::int32 RefCount;
    MiPoint** Refs;
    granny::variant Variant;
};
#pragma pack(pop)

data_type_definition MiPointType[] = {{granny::Int32Member, "X"}, {granny::Int32Member, "Y"}, {granny::EndMember}};
data_type_definition MiRootType[] = {
    {granny::Int32Member, "Id"},
    {granny::Real32Member, "Values", nullptr, 3},
    {granny::InlineMember, "Inline", MiPointType},
    {granny::ReferenceMember, "Ref", MiPointType},
    {granny::ReferenceToArrayMember, "Points", MiPointType},
    {granny::ArrayOfReferencesMember, "Refs", MiPointType},
    {granny::VariantReferenceMember, "Variant"},
    {granny::EndMember},
};

// Reads the first 4 bytes of every member as an int32 and adds them up. It is meant for iterators
// over MiPointType, where both members are Int32, so a point {5, 6} gives 11.
granny::int32 MiSumMembers(member_iterator& it)
{
    granny::int32 sum = 0;
    for (; granny::MemberIteratorIsValid(it); granny::AdvanceMemberIterator(it))
    {
        granny::int32 value;
        memcpy(&value, it.Data, 4);
        sum += value;
    }
    return sum;
}

TEST_F(MemberIteratorTest, WalksMembersAndDescends)
{
    MiPoint single = {10, 20};
    MiPoint points[2] = {{1, 2}, {3, 4}};
    MiPoint other = {100, 200};
    MiPoint* refs[2] = {&other, &single};
    MiRoot root = {7, {1, 2, 3}, {5, 6}, &single, 2, points, 2, refs, {MiPointType, &other}};

    member_iterator it;
    granny::IterateOverMembers(MiRootType, &root, it);
    // ArrayCount is the element count: 3 for the Values array, the stored count 2 for both pointer
    // arrays, and 1 for every other member.
    struct
    {
        granny::uint32 kind;
        granny::int32 count;
    } expected[] = {{granny::Int32Member, 1},          {granny::Real32Member, 3},
                    {granny::InlineMember, 1},         {granny::ReferenceMember, 1},
                    {granny::ReferenceToArrayMember, 2}, {granny::ArrayOfReferencesMember, 2},
                    {granny::VariantReferenceMember, 1}};
    // Entries 0 and 1 (Id and Values) have no sub-members, so they stay 0.
    granny::int32 sums[7] = {};
    int index = 0;
    for (; granny::MemberIteratorIsValid(it); granny::AdvanceMemberIterator(it), ++index)
    {
        ASSERT_LT(index, 7);
        EXPECT_EQ(it.MemberType, expected[index].kind) << index;
        EXPECT_EQ(it.ArrayCount, expected[index].count) << index;
        member_iterator sub, element;
        switch (it.MemberType)
        {
        case granny::InlineMember:
        case granny::ReferenceMember:
        case granny::VariantReferenceMember:
            granny::IterateOverSubMembers(it, sub);
            sums[index] = MiSumMembers(sub);
            break;
        case granny::ReferenceToArrayMember:
        case granny::ArrayOfReferencesMember:
            // Pointer arrays are walked in two steps: IterateOverSubArray gives one entry per
            // element, and IterateOverElement enters that element's members.
            granny::IterateOverSubArray(it, sub);
            for (; granny::MemberIteratorIsValid(sub); granny::AdvanceMemberIterator(sub))
            {
                granny::IterateOverElement(sub, element);
                sums[index] += MiSumMembers(element);
            }
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(index, 7);
    // Expected sums: Inline {5,6} is 11, Ref to single {10,20} is 30, Points {1,2}+{3,4} is 10,
    // Refs to other and single give 300+30 = 330, and Variant to other gives 300.
    EXPECT_EQ(sums[2], 11);
    EXPECT_EQ(sums[3], 30);
    EXPECT_EQ(sums[4], 10);
    EXPECT_EQ(sums[5], 330);
    EXPECT_EQ(sums[6], 300);
    // After the last member Data sits one past the root, so the sizes the iterator stepped by add
    // up to sizeof(MiRoot).
    EXPECT_EQ(it.Data, reinterpret_cast<granny::uint8*>(&root) + sizeof(root));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MemberIteratorTest, WrongKindsAndEmptyInputsGiveInvalidIterators)
{
    // In the zeroed root both counts are 0 and every pointer is null.
    MiRoot root = {};
    member_iterator it, sub;
    granny::IterateOverMembers(MiRootType, &root, it);
    granny::IterateOverSubMembers(it, sub); // an Int32 has no members
    EXPECT_FALSE(granny::MemberIteratorIsValid(sub));
    EXPECT_TRUE(Logged("Illegal iterator type (19) in IterateOverSubMembers"));
    granny::IterateOverElement(it, sub); // not an array iterator
    EXPECT_FALSE(granny::MemberIteratorIsValid(sub));

    // An empty array and a null reference lead nowhere.
    for (int i = 0; i < 4; ++i)
        granny::AdvanceMemberIterator(it);
    // Four advances from Id pass Values, Inline and Ref and stop on Points, whose count is zero
    // here.
    ASSERT_EQ(it.MemberType, granny::ReferenceToArrayMember);
    granny::IterateOverSubArray(it, sub);
    EXPECT_FALSE(granny::MemberIteratorIsValid(sub));

    // A null type and a null object each give an invalid iterator.
    granny::IterateOverMembers(nullptr, &root, it);
    EXPECT_FALSE(granny::MemberIteratorIsValid(it));
    granny::IterateOverMembers(MiRootType, nullptr, it);
    EXPECT_FALSE(granny::MemberIteratorIsValid(it));
}

} // namespace
} // namespace member_iterator_tests
