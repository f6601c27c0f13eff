// A small model and an animation for it, built in memory for the playback tests.
#pragma once

#include <math.h>
#include <string.h>

#include "granny_curve.h"
#include "granny_file_info.h"

namespace granny_test
{

// Bones "root" <- "spine" <- "tail"; the animation "walk" (1 s) has one track group "hero" with tracks for root
// and spine only. Root moves x 0 -> 2, turns a quarter about z and scales by 2; spine moves y 1 -> 3.
struct AnimFixture
{
    // Bones are stored parents first; the parent of bone i is i - 1, so the root gets -1 and the
    // tail hangs off the spine.
    granny::bone bones[3] = {};
    granny::skeleton skeleton = {};
    granny::model model = {};

    // Both position curves share these two knots, which span the whole one-second duration.
    granny::real32 knots[2] = {0.0f, 1.0f};
    // Three components per knot: the root's x goes from 0 at the first knot to 2 at the second.
    granny::real32 rootPositions[6] = {0, 0, 0, 2, 0, 0};
    granny::real32 spinePositions[6] = {0, 1, 0, 0, 3, 0};
    granny::curve_data_da_k32f_c32f rootPosition = {}, spinePosition = {};
    // Both quaternion components are 0.70710678, the sine and cosine of 45 degrees, which together
    // give the quarter turn about z.
    granny::curve_data_d4_constant32f quarterTurn = {{5, 0}, 0, {0, 0, 0.70710678f, 0.70710678f}};
    granny::real32 doubleScale[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    // A 3x3 scale/shear matrix, nine values, with 2 on the diagonal.
    granny::curve_data_da_constant32f scale = {{3, 0}, 0, 9, doubleScale};
    granny::curve_data_da_identity identity3 = {{2, 0}, 3};
    granny::curve_data_da_identity identity4 = {{2, 0}, 4};
    granny::curve_data_da_identity identity9 = {{2, 0}, 9};

    // The root's track comes first, then the spine's; the tail has no track.
    granny::transform_track tracks[2] = {};
    granny::real32 lodErrors[2] = {0.5f, 0.9f};
    granny::track_group group = {};
    // The animation reaches the group through this array, and the track, group and curve pointers
    // all point into this object, which is why copying is deleted.
    granny::track_group* groups[1] = {&group};
    granny::animation animation = {};

    AnimFixture()
    {
        const char* names[3] = {"root", "spine", "tail"};
        for (int i = 0; i < 3; ++i)
        {
            granny::bone& bone = bones[i];
            bone.Name = const_cast<char*>(names[i]);
            bone.ParentIndex = i - 1;
            granny::MakeIdentity(bone.Transform);
            // Rest positions are y 0, 1, 1, so the chained world heights are 0, 1 and 2. Only the
            // position flag is set.
            bone.Transform.Position[1] = i == 0 ? 0.0f : 1.0f;
            bone.Transform.Flags = granny::HasPosition;
            // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal of a 4x4 identity.
            for (int k = 0; k < 16; ++k)
                bone.InverseWorldTransform[k] = (k % 5 == 0) ? 1.0f : 0.0f;
            // Element 13 is the y translation, so each inverse world transform cancels that bone's
            // world height of 0, 1 or 2.
            bone.InverseWorldTransform[13] = -real(i);
        }
        skeleton.Name = const_cast<char*>("hero");
        skeleton.BonesCount = 3;
        skeleton.Bones = bones;
        model.Name = const_cast<char*>("hero");
        model.Skeleton = &skeleton;
        granny::MakeIdentity(model.InitialPlacement);

        // Two knots of three-component controls. The curve points into rootPosition and the
        // fixture's arrays, so they must outlive it.
        granny::CurveMakeStaticDaK32fC32f(&tracks[0].PositionCurve, &rootPosition, 2, 1, 3, knots, rootPositions);
        tracks[0].OrientationCurve = Curve(granny::CurveDataD4Constant32fType, &quarterTurn);
        tracks[0].ScaleShearCurve = Curve(granny::CurveDataDaConstant32fType, &scale);
        tracks[0].Name = const_cast<char*>("root");
        granny::CurveMakeStaticDaK32fC32f(&tracks[1].PositionCurve, &spinePosition, 2, 1, 3, knots, spinePositions);
        tracks[1].OrientationCurve = Curve(granny::CurveDataDaIdentityType, &identity4);
        tracks[1].ScaleShearCurve = Curve(granny::CurveDataDaIdentityType, &identity9);
        tracks[1].Name = const_cast<char*>("spine");

        group.Name = const_cast<char*>("hero");
        group.TransformTracksCount = 2;
        group.TransformTracks = tracks;
        granny::MakeIdentity(group.InitialPlacement);
        animation.Name = const_cast<char*>("walk");
        animation.Duration = 1.0f;
        animation.TimeStep = 1.0f / 30.0f;
        animation.Oversampling = 1.0f;
        animation.TrackGroupsCount = 1;
        animation.TrackGroups = groups;
    }
    AnimFixture(const AnimFixture&) = delete;

    static granny::real32 real(int i) { return granny::real32(i); }
    // Pairs a record with its type definition and lets CurveInitializeFormat fill in the format.
    // The curve still refers to the record, so the record must outlive it; here it is always a
    // fixture field.
    static granny::curve2 Curve(granny::data_type_definition* type, void* record)
    {
        granny::curve2 curve = {{type, record}};
        granny::CurveInitializeFormat(&curve);
        return curve;
    }
    // Opt-in: one error per track, in track order (root 0.5, spine 0.9), so the count matches
    // TransformTracksCount.
    void UseLODErrors()
    {
        group.TransformLODErrorsCount = 2;
        group.TransformLODErrors = lodErrors;
    }
};

} // namespace granny_test
