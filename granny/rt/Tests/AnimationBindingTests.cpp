// The binding cache, track matching, retargeters, rebasing and mirroring.
#include "GrannyAnimFixture.h"
#include "GrannyTestSupport.h"
#include "granny_animation_binding.h"
#include "granny_control.h"
#include "granny_controlled_animation.h"
#include "granny_math.h"
#include "granny_mirror_specification.h"
#include "granny_model_instance.h"
#include "granny_retargeter.h"

namespace animation_binding_tests
{

using granny::real32;
using granny::transform;
using AnimationBindingTest = granny_test::RuntimeFixture;

// Starts the fixture's animation at clock 0 with track group 0 bound to the instance and returns
// the control.
granny::control* AbPlay(granny_test::AnimFixture& fixture, granny::model_instance& instance)
{
    granny::controlled_animation_builder* builder = granny::BeginControlledAnimation(0.0f, fixture.animation);
    granny::SetTrackGroupTarget(*builder, 0, instance);
    return granny::EndControlledAnimation(builder);
}

// Returns the binding behind the first control on the instance's list, reached as the sentinel's
// ModelNext, or null when that entry holds no controlled animation.
granny::animation_binding* AbBindingOf(granny::model_instance& instance)
{
    granny::model_control_binding* first = granny::GetModelBindingSentinel(instance).ModelNext;
    granny::controlled_animation* state = granny::GetControlledAnimation(*first);
    return state ? state->Binding : nullptr;
}

TEST_F(AnimationBindingTest, InstancesOfOneModelShareOneBindingUntilTheLastUserGoes)
{
    granny_test::AnimFixture fixture;
    // Counts are compared against this snapshot, so bindings other tests left in the cache do not
    // matter.
    granny::animation_binding_cache_status before = granny::GetAnimationBindingCacheStatus();
    granny::model_instance* a = granny::InstantiateModel(fixture.model);
    granny::model_instance* b = granny::InstantiateModel(fixture.model);
    granny::control* first = AbPlay(fixture, *a);
    granny::control* second = AbPlay(fixture, *b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    granny::animation_binding* binding = AbBindingOf(*a);
    ASSERT_NE(binding, nullptr);
    // Two instances of the same model playing the same animation get one cached binding, used
    // twice.
    EXPECT_EQ(AbBindingOf(*b), binding);
    EXPECT_EQ(binding->UsedBy, 2);
    granny::animation_binding_cache_status status = granny::GetAnimationBindingCacheStatus();
    EXPECT_EQ(status.CurrentTotalBindingCount, before.CurrentTotalBindingCount + 1);
    EXPECT_EQ(status.TotalBindingsCreated, before.TotalBindingsCreated + 1);

    // Tracks matched by bone name; a bone without a track keeps its rest transform and skips the LOD path.
    ASSERT_EQ(binding->TrackBindingCount, 3);
    EXPECT_EQ(binding->TrackBindings[0].SourceTrackIndex, 0);
    EXPECT_EQ(binding->TrackBindings[1].SourceTrackIndex, 1);
    // The binding points at the fixture's own track, not a copy.
    EXPECT_EQ(binding->TrackBindings[1].SourceTrack, &fixture.tracks[1]);
    EXPECT_EQ(binding->TrackBindings[2].SourceTrackIndex, -1);
    EXPECT_EQ(binding->TrackBindings[2].Sampler, granny::GetTrackSamplerSSS());
    EXPECT_GT(binding->TrackBindings[2].LODError, 1e38f);
    EXPECT_EQ(binding->Retargeter, nullptr); // no basis given

    // One user remains, so the binding stays and the live count does not move.
    granny::FreeControl(first);
    EXPECT_EQ(binding->UsedBy, 1);
    EXPECT_EQ(granny::GetAnimationBindingCacheStatus().CurrentTotalBindingCount, status.CurrentTotalBindingCount);
    // Freeing the instance frees its bindings; the control lives on without them.
    granny::FreeModelInstance(b);
    status = granny::GetAnimationBindingCacheStatus();
    EXPECT_EQ(status.CurrentTotalBindingCount, before.CurrentTotalBindingCount);
    // Exactly one binding is destroyed, the shared one, once instance b, its last user, goes.
    EXPECT_EQ(status.TotalBindingsDestroyed, before.TotalBindingsDestroyed + 1);
    granny::FreeControl(second);
    granny::FreeModelInstance(a);
    // s_Live must be back at 0 once every control and instance is freed.
    EXPECT_EQ(s_Live, 0);
}

TEST_F(AnimationBindingTest, TracksMatchByPatternOrByGivenIndices)
{
    granny_test::AnimFixture fixture;
    const granny::int32 trackToBone[2] = {2, 2}; // both tracks drive the tail; the last one wins
    struct
    {
        const char* trackPattern;
        const char* bonePattern;
        const granny::int32* indices;
        int expected[3];
    } cases[] = {
        {"*", "*", nullptr, {0, 1, -1}},
        {"r*", "r*", nullptr, {0, -1, -1}},   // "root" captures "oot"; the track "root" gives the same
        {"*", "s*", nullptr, {-1, -1, -1}},   // "spine" captures "pine", which no track name is
        {"s*", "s*", nullptr, {-1, 1, -1}},
        {"*", "*", trackToBone, {-1, -1, 1}},
    };
    // Each case starts from a default identifier, then sets its own model, patterns and indices;
    // the binding is released before the next case.
    for (const auto& c : cases)
    {
        granny::animation_binding_identifier id;
        granny::MakeDefaultAnimationBindingID(id, &fixture.animation, 0);
        id.OnModel = &fixture.model;
        id.TrackPattern = c.trackPattern;
        id.BonePattern = c.bonePattern;
        id.TrackToBoneIndices = c.indices;
        granny::animation_binding* binding = granny::AcquireAnimationBindingFromID(id);
        ASSERT_NE(binding, nullptr);
        // The message names the patterns and the bone, so a failing case can be told apart; in the
        // indices case bones 0 and 1 get no track and bone 2 ends with track 1.
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(binding->TrackBindings[b].SourceTrackIndex, c.expected[b])
                << c.trackPattern << " " << c.bonePattern << " bone " << b;
        granny::ReleaseAnimationBinding(binding);
    }
    EXPECT_EQ(s_Live, 0);
}

TEST_F(AnimationBindingTest, FlushDropsUnusedBindingsInTheRangeAndKeepsUsedOnes)
{
    granny_test::AnimFixture fixture;
    // A nonzero limit is set first; the checks below that a released binding stays cached rely on
    // it.
    granny::SetAnimationBindingCacheLimit(8);
    granny::animation_binding_identifier id;
    granny::MakeDefaultAnimationBindingID(id, &fixture.animation, 0);
    id.OnModel = &fixture.model;
    granny::animation_binding* binding = granny::AcquireAnimationBindingFromID(id);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(granny::GetTrackGroup(binding), &fixture.group);
    int live = granny::GetAnimationBindingCacheStatus().CurrentTotalBindingCount;

    // In use: kept, and the caller hears of it.
    granny::FlushBindingsInMemoryRange(&fixture.animation, sizeof(fixture.animation));
    EXPECT_TRUE(Logged("FlushBindingsInMemoryRange() tried to flush a binding still in use."));
    // Acquiring again returns the cached binding and raises UsedBy to 2, so two releases follow to
    // bring it to none.
    EXPECT_EQ(granny::AcquireAnimationBindingFromID(id), binding);
    EXPECT_EQ(binding->UsedBy, 2);
    granny::ReleaseAnimationBinding(binding);
    granny::ReleaseAnimationBinding(binding);
    // Unused under a limit: it survives its last user and is found again.
    EXPECT_EQ(granny::GetAnimationBindingCacheStatus().CurrentTotalBindingCount, live);
    EXPECT_EQ(granny::AcquireAnimationBindingFromID(id), binding);
    granny::ReleaseAnimationBinding(binding);

    // A range that misses both the animation and the model keeps it; one that holds the model drops it.
    granny::FlushBindingsInMemoryRange(&fixture.group, sizeof(fixture.group));
    EXPECT_EQ(granny::GetAnimationBindingCacheStatus().CurrentTotalBindingCount, live);
    granny::FlushBindingsInMemoryRange(&fixture.model, sizeof(fixture.model));
    EXPECT_EQ(granny::GetAnimationBindingCacheStatus().CurrentTotalBindingCount, live - 1);

    // A release with no user left is refused rather than listed twice.
    granny::SetAnimationBindingCacheLimit(0);
    binding = granny::AcquireAnimationBindingFromID(id);
    // The copy holds the binding's contents but gets UsedBy 0, so releasing it must fail the
    // parameter check and be logged.
    granny::animation_binding copy = *binding;
    granny::ReleaseAnimationBinding(binding);
    copy.UsedBy = 0;
    granny::ReleaseAnimationBinding(&copy);
    EXPECT_TRUE(Logged("Parameter check failed"));
    EXPECT_EQ(s_Live, 0);
}

TEST_F(AnimationBindingTest, RetargeterCorrectsBonesFoundByName)
{
    granny_test::AnimFixture target, source;
    source.bones[1].Transform.Position[1] = 4.0f; // spine sits higher on the source
    source.bones[2].Name = const_cast<char*>("whip"); // no tail on the source
    granny::retargeter* retargeter = granny::AcquireRetargeter(&source.model, &target.model);
    ASSERT_NE(retargeter, nullptr);
    // A second request for the same source and target returns the cached retargeter and counts a
    // second user.
    EXPECT_EQ(granny::AcquireRetargeter(&source.model, &target.model), retargeter);
    EXPECT_EQ(retargeter->RefCount, 2);
    EXPECT_EQ(retargeter->BoneCount, 3);
    EXPECT_EQ(retargeter->SourceIndices[1], 1);
    // The spine matches by name at index 1; the renamed tail finds no source bone and gets -1.
    EXPECT_EQ(retargeter->SourceIndices[2], -1);
    // Correction = target rest after the inverse of the source rest.
    EXPECT_NEAR(retargeter->Transforms[1].Position[1], -3.0f, 1e-6f);
    EXPECT_NEAR(retargeter->Transforms[2].Position[1], 1.0f, 1e-6f);

    // A null target is refused with a logged parameter check.
    EXPECT_EQ(granny::AcquireRetargeter(&source.model, nullptr), nullptr);
    EXPECT_TRUE(Logged("Parameter check failed"));

    // A binding with two bases holds one.
    granny::animation_binding_identifier id;
    granny::MakeDefaultAnimationBindingID(id, &source.animation, 0);
    id.OnModel = &target.model;
    id.FromBasis = &source.model;
    id.ToBasis = &target.model;
    granny::animation_binding* binding = granny::AcquireAnimationBindingFromID(id);
    ASSERT_NE(binding, nullptr);
    // A binding given both bases shares the cached retargeter, raising its count to 3; one release
    // per acquire follows: the binding's, then the two direct ones.
    EXPECT_EQ(binding->Retargeter, retargeter);
    EXPECT_EQ(retargeter->RefCount, 3);
    granny::ReleaseAnimationBinding(binding);
    granny::ReleaseRetargeter(retargeter);
    granny::ReleaseRetargeter(retargeter);
    EXPECT_EQ(s_Live, 0);
}

TEST_F(AnimationBindingTest, RebasingRotatesThePositionAndKeepsTheShear)
{
    // h is sqrt(0.5), so the orientation (0, 0, h, h) is a 90-degree turn about z with w last, as
    // identity transforms here have Orientation[3] = 1.
    const real32 h = sqrtf(0.5f);
    transform source, rebase, result;
    granny::MakeIdentity(source);
    granny::MakeIdentity(rebase);
    source.Position[0] = 1.0f;
    source.Flags = granny::HasPosition;
    rebase.Position[2] = 5.0f;
    rebase.Orientation[2] = h, rebase.Orientation[3] = h;
    rebase.Flags = granny::HasPosition | granny::HasOrientation;
    granny::RebasingTransform(result, source, rebase);
    // The source position (1, 0, 0) turned 90 degrees about z is (0, 1, 0); adding the rebase
    // position (0, 0, 5) gives (0, 1, 5).
    EXPECT_NEAR(result.Position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(result.Position[1], 1.0f, 1e-6f);
    EXPECT_NEAR(result.Position[2], 5.0f, 1e-6f);
    EXPECT_NEAR(result.Orientation[2], h, 1e-6f);
    EXPECT_EQ(result.Flags & granny::HasScaleShear, 0u);

    source.ScaleShear[0][0] = 2.0f;
    source.Flags |= granny::HasScaleShear;
    granny::RebasingTransform(result, source, rebase);
    EXPECT_NE(result.Flags & granny::HasScaleShear, 0u);
    // The 2 stays at [0][0]; carrying the scale through the 90-degree turn would have moved it to
    // [1][1], so the shear is kept as given.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(result.ScaleShear[r][c], r != c ? 0.0f : (r == 0 ? 2.0f : 1.0f), 1e-5f) << r << c;
}

TEST_F(AnimationBindingTest, MirrorSwapsPairsAndReflectsAcrossTheAxis)
{
    transform t[3];
    for (transform& x : t)
        granny::MakeIdentity(x);
    t[0].Position[0] = 1.0f;  // left root
    t[1].Position[0] = -2.0f; // right root
    t[2].Position[1] = 1.0f;  // child of the left root, on the plane
    for (transform& x : t)
        x.Flags = granny::HasPosition;
    granny::int32 parents[3] = {-1, -1, 0};
    // Bones 0 and 1 are partners and bone 2 pairs with itself; no bone is flipped.
    granny::uint16 partner[3] = {1, 0, 2};
    granny::uint8 flip[3] = {0, 0, 0};
    granny::mirror_specification spec = {0, 3, partner, flip};

    transform untouched[3] = {t[0], t[1], t[2]};
    // A count of 0 must leave every transform byte for byte as it was.
    granny::MaskedMirrorPoseTransforms(&spec, sizeof(transform), t, sizeof(granny::int32), parents, 0, nullptr);
    EXPECT_EQ(memcmp(t, untouched, sizeof(t)), 0);

    granny::MaskedMirrorPoseTransforms(&spec, sizeof(transform), t, sizeof(granny::int32), parents, 3, nullptr);
    // Each root takes its partner's position mirrored in x: bone 0 gets -(-2) = 2 and bone 1 gets
    // -(1) = -1.
    EXPECT_NEAR(t[0].Position[0], 2.0f, 1e-6f);
    EXPECT_NEAR(t[1].Position[0], -1.0f, 1e-6f);
    // The child keeps its mirrored place in the skeleton: (-1, 1, 0), now under a root at (2, 0, 0).
    EXPECT_NEAR(t[2].Position[0], -3.0f, 1e-5f);
    EXPECT_NEAR(t[2].Position[1], 1.0f, 1e-5f);
    for (const transform& x : t)
    {
        // The top flag bit must be clear, and orientation and scale stay identity, since only
        // positions were set.
        EXPECT_EQ(x.Flags & 0x80000000u, 0u);
        EXPECT_NEAR(x.Orientation[3], 1.0f, 1e-6f);
        EXPECT_NEAR(x.ScaleShear[0][0], 1.0f, 1e-6f);
    }

    // A count of 4 exceeds the 3 bones the spec covers and fails the parameter check.
    granny::MaskedMirrorPoseTransforms(&spec, sizeof(transform), t, sizeof(granny::int32), parents, 4, nullptr);
    EXPECT_TRUE(Logged("Parameter check failed"));
}

} // namespace animation_binding_tests
