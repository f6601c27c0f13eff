// Track groups, masks, the sample context and the track samplers.
#include <math.h>
#include <string.h>

#include <string>

#include "GrannyTestSupport.h"
#include "granny_animation_binding.h"
#include "granny_curve.h"
#include "granny_math.h"
#include "granny_track_group.h"
#include "granny_track_mask.h"
#include "granny_track_sampler.h"
#include "granny_world_pose.h"

namespace track_sampler_tests
{
namespace
{

using granny::real32;
using granny::transform;
using TrackSamplerTest = granny_test::RuntimeFixture;

TEST_F(TrackSamplerTest, FrameIndexRoundsOnlyAtTheEnd)
{
    granny::sample_context context = {};
    struct
    {
        float clock, duration, step;
        int frame;
    } cases[] = {{1.0f, 1.0f, 1.0f / 30, 30}, {0.99f, 1.0f, 1.0f / 30, 29}, {0.0f, 1.0f, 1.0f / 30, 0},
                 {0.5f, 1.0f, 0.0f, 0}, {NAN, 1.0f, 0.1f, 0}, {-3.0f, 1.0f, 0.1f, 0}};
    // A clock of 0.99 with a step of 1/30 is 29.7 steps and floors to 29, while a clock of 1.0
    // gives the last frame, 30. A zero step, a NaN clock and a negative clock each give frame 0.
    for (const auto& c : cases)
    {
        granny::SetContextFrameIndex(context, c.clock, c.duration, c.step);
        EXPECT_EQ(context.FrameIndex, c.frame) << c.clock << " " << c.step;
    }
}

TEST_F(TrackSamplerTest, GroupsTracksAndMasks)
{
    granny::transform_track tracks[4] = {};
    const char* names[4] = {"Bip01", "Bip01 Head", "Bip01 Head", "Tail"};
    for (int i = 0; i < 4; ++i)
        tracks[i].Name = const_cast<char*>(names[i]);
    granny::track_group hidden = {}, shown = {};
    // Both groups share the name, so the search must skip the hidden one.
    hidden.Name = shown.Name = const_cast<char*>("Hero");
    hidden.AccumulationFlags = granny::TrackGroupIsHidden;
    shown.AccumulationFlags = int(0xFFFF0002u); // sorted, with a high half
    shown.TransformTracksCount = 4;
    shown.TransformTracks = tracks;
    granny::track_group* groups[2] = {&hidden, &shown};
    granny::animation animation = {};
    animation.TrackGroupsCount = 2;
    animation.TrackGroups = groups;

    granny::int32 index;
    // The name match ignores case and the hidden group at index 0 is skipped, so "HERO" finds
    // index 1.
    EXPECT_TRUE(granny::FindTrackGroupForModel(animation, "HERO", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(granny::FindTrackGroupForModel(animation, "Villain", index));
    EXPECT_EQ(index, -1);
    granny::uint32 flags, upper;
    // The expected split of 0xFFFF0002 is flags 2 and upper 0xFFFFFFFF.
    granny::GetTrackGroupFlags(shown, flags, upper);
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(upper, 0xFFFFFFFFu);

    // With the sorted flag still set, "Tail" is found at index 3.
    EXPECT_TRUE(granny::FindTrackByName(&shown, "Tail", index));
    EXPECT_EQ(index, 3);
    // Clearing the flags leaves the group unsorted; "Bip01 Head" is held by tracks 1 and 2, and
    // the first, 1, is returned.
    shown.AccumulationFlags = 0;
    EXPECT_TRUE(granny::FindTrackByName(&shown, "Bip01 Head", index));
    EXPECT_EQ(index, 1);
    // A null group fails and still sets index to -1.
    EXPECT_FALSE(granny::FindTrackByName(nullptr, "Tail", index));
    EXPECT_EQ(index, -1);

    // The rule's capture may be as long as the longest track name.
    std::string longName(300, 'x');
    tracks[3].Name = const_cast<char*>(longName.c_str());
    // The rule "*" captures the whole 300-character name, which must equal the text sought.
    EXPECT_TRUE(granny::FindTrackByRule(&shown, longName.c_str(), "*", index));
    EXPECT_EQ(index, 3);
    // A track matches when its capture under the rule equals the given text: "Bip01 Head" under
    // "Bip01 *" captures "Head", and no track captures "Arm".
    EXPECT_TRUE(granny::FindTrackByRule(&shown, "Head", "Bip01 *", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(granny::FindTrackByRule(&shown, "Arm", "Bip01 *", index));
    EXPECT_EQ(s_Live, 0);

    real32 weights[2] = {0.25f, 0.75f};
    granny::track_mask mask = {0.5f, 2, weights};
    // Bones inside the weight count take their own weight; bone 2 is past the count of 2, so it
    // takes the default 0.5.
    EXPECT_EQ(granny::GetTrackMaskBoneWeight(mask, 1), 0.75f);
    EXPECT_EQ(granny::GetTrackMaskBoneWeight(mask, 2), 0.5f);
}

// Curves for tracks over 1 second: keyframed positions, a constant position, a half turn about z.
struct TsCurves
{
    // Three frames of three values each: (0,0,0), (1,2,3) and (2,4,6).
    real32 frames[9] = {0, 0, 0, 1, 2, 3, 2, 4, 6};
    granny::curve_data_da_keyframes32f keyframes = {{0, 0}, 3, 9, frames};
    granny::curve_data_d3_constant32f constant = {{4, 0}, 0, {1, 2, 3}};
    real32 knots[2] = {0.0f, 1.0f};
    // Two quaternions at knots 0 and 1: the identity, then (0,0,1,0), a half turn about z.
    real32 quaternions[8] = {0, 0, 0, 1, 0, 0, 1, 0};
    granny::curve_data_da_k32f_c32f turn = {};
    granny::curve_data_da_identity identity = {{2, 0}, 3};

    // Each curve2 points into this struct, so a TsCurves must outlive any track built from it.
    granny::curve2 Keyframes() { return {{granny::CurveDataDaKeyframes32fType, &keyframes}}; }
    granny::curve2 Constant() { return {{granny::CurveDataD3Constant32fType, &constant}}; }
    granny::curve2 Identity() { return {{granny::CurveDataDaIdentityType, &identity}}; }
    granny::curve2 Turn()
    {
        granny::curve2 curve;
        granny::CurveMakeStaticDaK32fC32f(&curve, &turn, 2, 1, 4, knots, quaternions);
        return curve;
    }
};

// The binding keeps a pointer to the track, so the track must outlive it. The sampler is chosen
// from the track's curves, and ComputeTrackFlags then sets Flags and LODTransform.
granny::bound_transform_track TsBind(const granny::transform_track& track)
{
    granny::bound_transform_track bound = {};
    bound.SourceTrack = &track;
    bound.Sampler = granny::GetTrackSamplerFor(track);
    granny::ComputeTrackFlags(bound);
    return bound;
}

TEST_F(TrackSamplerTest, IdentityTrackComposesWithTheParent)
{
    TsCurves curves;
    granny::transform_track track = {};
    track.PositionCurve = curves.Identity();
    track.OrientationCurve = curves.Identity();
    granny::bound_transform_track bound = TsBind(track);
    // Identity position and orientation select SampleTrackIII and set no channel flags.
    EXPECT_EQ(bound.Sampler, &granny::SampleTrackIII);
    EXPECT_EQ(bound.Flags, 0);
    const real32 parent[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    real32 result[16] = {};
    granny::sample_context context = {0.5f, 1.0f, 0, 0, 15};
    transform rest;
    granny::MakeIdentity(rest);
    bound.Sampler(context, &track, bound, rest, parent, result);
    // With an identity local transform, the sampled matrix must equal the parent bit for bit.
    EXPECT_EQ(memcmp(result, parent, sizeof(result)), 0);
}

TEST_F(TrackSamplerTest, KeyframedTracksUseTheGenericSampler)
{
    TsCurves curves;
    granny::transform_track track = {};
    track.PositionCurve = curves.Keyframes();
    track.OrientationCurve = curves.Turn();
    granny::bound_transform_track bound = TsBind(track);
    EXPECT_EQ(bound.Sampler, &granny::SampleTrackUUU);
    // A keyframed position with an animated orientation falls back to SampleTrackUUU.
    EXPECT_EQ(bound.Flags, granny::ChannelKeyframed | granny::ChannelAnimated << granny::OrientationChannelShift);
    // Time 0: the first frame and the start of the turn.
    EXPECT_EQ(bound.LODTransform.Flags, granny::uint32(granny::HasPosition | granny::HasOrientation));
    EXPECT_EQ(bound.LODTransform.Orientation[3], 1.0f);

    granny::sample_context context = {0.5f, 1.0f, 0, 0, 0};
    // A clock of 0.5 with a step of 0.5 selects frame 1.
    granny::SetContextFrameIndex(context, 0.5f, 1.0f, 0.5f);
    const real32 parent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    real32 result[16];
    transform rest;
    granny::MakeIdentity(rest);
    bound.Sampler(context, &track, bound, rest, parent, result);
    // Frame 1 moves by (1, 2, 3); half the turn is a quarter turn about z.
    EXPECT_NEAR(result[12], 11.0f, 1e-6f);
    EXPECT_NEAR(result[13], 2.0f, 1e-6f);
    EXPECT_NEAR(result[14], 3.0f, 1e-6f);
    EXPECT_NEAR(result[1], 1.0f, 1e-6f);
    EXPECT_NEAR(result[4], -1.0f, 1e-6f);
}

TEST_F(TrackSamplerTest, DirectSamplersAgreeWithTheGenericOne)
{
    TsCurves curves;
    granny::transform_track track = {};
    track.PositionCurve = curves.Constant();
    track.OrientationCurve = curves.Turn();
    track.ScaleShearCurve = curves.Identity();
    granny::bound_transform_track bound = TsBind(track);
    // A constant position, an animated orientation and an identity scale-shear select
    // SampleTrackCAI.
    EXPECT_EQ(bound.Sampler, &granny::SampleTrackCAI);
    transform rest;
    granny::MakeIdentity(rest);
    const real32 parent[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
    // Clocks up to 1.5, past the 1-second duration, with loop counts 0 and 1, must give the same
    // matrices from both samplers within 1e-5.
    for (float clock : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f})
    {
        for (granny::int32 loop : {0, 1})
        {
            granny::sample_context context = {clock, 1.0f, loop, loop, 0};
            real32 direct[16], generic[16];
            bound.Sampler(context, &track, bound, rest, parent, direct);
            granny::SampleTrackUUU(context, &track, bound, rest, parent, generic);
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(direct[i], generic[i], 1e-5f) << clock << " " << loop << " " << i;
        }
    }
    // A position curve of the wrong dimension is never written past the channel: the identity.
    real32 four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    granny::curve_data_da_keyframes32f wide = {{0, 0}, 4, 8, four};
    track.PositionCurve = {{granny::CurveDataDaKeyframes32fType, &wide}};
    bound = TsBind(track);
    // Binding does not take the wide curve's values: the LOD position stays 0.
    EXPECT_EQ(bound.LODTransform.Position[0], 0.0f);
    transform local;
    granny::sample_context context = {0.0f, 1.0f, 0, 0, 1};
    granny::SampleTrackUUULocal(context, &track, bound, local);
    EXPECT_EQ(local.Position[0] + local.Position[1] + local.Position[2], 0.0f);
}

} // namespace
} // namespace track_sampler_tests
