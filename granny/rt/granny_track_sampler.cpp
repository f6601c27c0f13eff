/*
 * Turns a transform track's position, orientation and scale-shear curves into a local transform or
 * a bone's world matrix at the clock held in a sample_context. SetContextFrameIndex derives the
 * frame index that keyframed curves read directly. Other animated curves go through B-spline
 * buffers built around the knot at the clock, which wrap onto the same curve when the context
 * loops. Local samplers fill a transform and flag the channels they write, while direct samplers
 * compose straight into the bone's world matrix from its parent matrix. GetTrackSamplerFor picks a
 * direct sampler per track from a 27-entry table.
 */
#include "granny_track_sampler.h"

#include <math.h>
#include <string.h>

#include "granny_bspline.h"
#include "granny_bspline_buffers.h"
#include "granny_curve.h"
#include "granny_math.h"
#include "granny_track_group.h"
#include "granny_world_pose.h"

namespace granny
{

namespace
{

void CopyVector(int32 dimension, const real32* source, real32* result)
{
    memcpy(result, source, size_t(dimension) * sizeof(real32));
}

// The record's values may be written into a channel of this dimension.
bool FitsChannel(const curve2& curve, int32 dimension)
{
    return CurveGetFormat(curve) != UnknownCurveFormat && CurveGetDimension(curve) == dimension;
}

// A channel value at a knot (a constant's 0, a keyframed curve's frame), or the identity.
void ExtractChannel(const curve2& curve, int32 dimension, int32 knotIndex, real32* result,
                    const real32* identityVector)
{
    // Identity curves and records that don't fit the channel both give the identity vector, so
    // result is always fully written.
    if (CurveIsIdentity(curve) || !FitsChannel(curve, dimension))
        CopyVector(dimension, identityVector, result);
    else
        CurveExtractKnotValue(curve, knotIndex, result, identityVector);
}

// Knot search, window and evaluation of an animated curve; unchecked evaluators for dimensions 3 and 4.
void SampleAnimated(const sample_context& context, int32 dimension, const curve2& curve, real32* result,
                    const real32* identityVector, bool normalize, bool unchecked)
{
    int32 degree = CurveGetDegree(curve);
    // The fixed knot and control buffers below cap the dimension and degree, and a curve with no
    // knots has nothing to search, so each of these cases falls back to the identity vector.
    if (dimension > MaximumBSplineDimension || !FitsChannel(curve, dimension) || degree > MaximumBSplineDegree ||
        CurveGetKnotCount(curve) <= 0)
    {
        CopyVector(dimension, identityVector, result);
        return;
    }
    real32 knots[BSplineKnotBufferSize];
    real32 controls[BSplineControlBufferSize];
    real32* P;
    real32* Q;
    int32 knot = CurveFindKnot(curve, context.LocalClock);
    // On a side where the context loops, the curve is passed as its own neighbour; on a
    // non-looping side the neighbour is null. The local duration serves as all three segment
    // lengths, and the result, kept as crossed, gates the quaternion step below.
    bool crossed = ConstructBSplineBuffers(dimension, context.UnderflowLoop ? &curve : nullptr, curve,
                                           context.OverflowLoop ? &curve : nullptr, context.LocalDuration,
                                           context.LocalDuration, context.LocalDuration, knot, knots, controls, P, Q,
                                           identityVector);
    // Only a normalized 4-dimensional channel gets EnsureQuaternionContinuity, applied over degree
    // + 1 control quaternions, and only when crossed is true.
    if (crossed && dimension == 4 && normalize)
        EnsureQuaternionContinuity(degree + 1, controls);
    // The unchecked evaluators serve only the direct samplers' 3- and 4-dimensional channels;
    // every call from EvaluateCurve passes false and takes the checked SampleBSpline.
    if (unchecked && (dimension == 3 || dimension == 4))
    {
        if (normalize)
            UncheckedSampleBSplineN(degree, dimension, P, Q, context.LocalClock, result);
        else
            UncheckedSampleBSpline(degree, dimension, P, Q, context.LocalClock, result);
    }
    else
        SampleBSpline(degree, dimension, normalize, P, Q, context.LocalClock, result);
}

// The bound track's two-bit code chooses the source. Identity returns before the flag is set,
// constant copies the bound track's LOD value instead of reading the curve, keyframed reads the
// context's frame, and code 3 falls to EvaluateCurve.
void SampleChannel(const sample_context& context, int32 code, int32 dimension, const curve2& curve,
                   const real32* lodValue, const real32* identityVector, bool normalize, real32* result,
                   uint32 flag, uint32& flags)
{
    switch (code)
    {
    case ChannelIdentity:
        CopyVector(dimension, identityVector, result);
        return;
    case ChannelConstant:
        CopyVector(dimension, lodValue, result);
        break;
    case ChannelKeyframed:
        ExtractChannel(curve, dimension, context.FrameIndex, result, identityVector);
        break;
    default:
        EvaluateCurve(context, dimension, curve, result, identityVector, normalize);
        break;
    }
    flags |= flag;
}

void Compose(const transform& local, const real32* parent, real32* result)
{
    ComposeWorldMatrix(local, parent, result);
}

// An identity transform with Flags 0, so channels that are never written stay identity and
// unflagged.
transform Cleared()
{
    transform t;
    MakeIdentity(t);
    return t;
}

} // namespace

void SetContextFrameIndex(sample_context& context, real32 localClock, real32 duration, real32 timeStep)
{
    // At exactly the duration, half a frame is added so rounding error in the division can't drop
    // the result to the frame before: duration 1.0 and step 0.25 give 4.5, which becomes index 4.
    // The bound 2147483520 is the largest float below 2^31, so the int32 cast can't overflow, and
    // NaN fails both comparisons.
    real32 frame = localClock == duration ? duration / timeStep + 0.5f : localClock / timeStep;
    // Only a finite frame in range becomes an index; anything else is frame 0 (the curves clamp it).
    if (frame >= 0.0f && frame < 2147483520.0f)
        context.FrameIndex = int32(frame);
    else
        context.FrameIndex = 0;
}

// Order matters here. An identity curve comes first, then constant records read knot 0 and
// keyframed records read the context's frame; only the remaining curves are spline-sampled, with
// the checked evaluator.
void EvaluateCurve(const sample_context& context, int32 dimension, const curve2& curve, real32* result,
                   const real32* identityVector, bool normalize)
{
    if (CurveIsIdentity(curve))
        CopyVector(dimension, identityVector, result);
    else if (CurveIsConstantOrIdentity(curve))
        ExtractChannel(curve, dimension, 0, result, identityVector);
    else if (CurveIsKeyframed(curve))
        ExtractChannel(curve, dimension, context.FrameIndex, result, identityVector);
    else
        SampleAnimated(context, dimension, curve, result, identityVector, normalize, false);
}

void SampleTrackUUULocal(const sample_context& context, const transform_track* sourceTrack,
                         const bound_transform_track& track, transform& result)
{
    // Clearing first means a null source track yields the identity transform with no flags.
    result = Cleared();
    if (!sourceTrack)
        return;
    uint32 flags = 0;
    // Each channel's code is two bits of track.Flags. For Flags 0x1D, position is 1 (constant),
    // orientation 3 (animated) and scale-shear 1 (constant). Only orientation is normalized.
    SampleChannel(context, (track.Flags >> PositionChannelShift) & 3, 3, sourceTrack->PositionCurve,
                  track.LODTransform.Position, CurveIdentityPosition, false, result.Position, HasPosition, flags);
    SampleChannel(context, (track.Flags >> OrientationChannelShift) & 3, 4, sourceTrack->OrientationCurve,
                  track.LODTransform.Orientation, CurveIdentityOrientation, true, result.Orientation, HasOrientation,
                  flags);
    SampleChannel(context, (track.Flags >> ScaleShearChannelShift) & 3, 9, sourceTrack->ScaleShearCurve,
                  &track.LODTransform.ScaleShear[0][0], CurveIdentityScaleShear, false, &result.ScaleShear[0][0],
                  HasScaleShear, flags);
    result.Flags = flags;
}

void SampleTrackUUULocalAtTime0(const transform_track* sourceTrack, transform& result)
{
    result = Cleared();
    if (!sourceTrack)
        return;
    uint32 flags = 0;
    // No context is needed: every non-identity channel reads knot 0 and gets its Has bit.
    if (!CurveIsIdentity(sourceTrack->PositionCurve))
    {
        ExtractChannel(sourceTrack->PositionCurve, 3, 0, result.Position, CurveIdentityPosition);
        flags |= HasPosition;
    }
    if (!CurveIsIdentity(sourceTrack->OrientationCurve))
    {
        ExtractChannel(sourceTrack->OrientationCurve, 4, 0, result.Orientation, CurveIdentityOrientation);
        flags |= HasOrientation;
    }
    if (!CurveIsIdentity(sourceTrack->ScaleShearCurve))
    {
        ExtractChannel(sourceTrack->ScaleShearCurve, 9, 0, &result.ScaleShear[0][0], CurveIdentityScaleShear);
        flags |= HasScaleShear;
    }
    result.Flags = flags;
    // The orientation is rescaled to unit length after extraction; the cleared identity
    // orientation already has length 1.
    real32 length = sqrtf(result.Orientation[0] * result.Orientation[0] + result.Orientation[1] * result.Orientation[1] +
                          result.Orientation[2] * result.Orientation[2] + result.Orientation[3] * result.Orientation[3]);
    for (int i = 0; i < 4; ++i)
        result.Orientation[i] /= length;
}

void SampleTrackPOLocal(const sample_context& context, const transform_track* sourceTrack, real32* position,
                        real32* orientation)
{
    // Both outputs start as identity, so a null track or an identity curve leaves identity. No
    // bound track is taken, so channel codes and LOD values play no part.
    CopyVector(3, CurveIdentityPosition, position);
    CopyVector(4, CurveIdentityOrientation, orientation);
    if (!sourceTrack)
        return;
    if (!CurveIsIdentity(sourceTrack->PositionCurve))
        EvaluateCurve(context, 3, sourceTrack->PositionCurve, position, CurveIdentityPosition, false);
    if (!CurveIsIdentity(sourceTrack->OrientationCurve))
        EvaluateCurve(context, 4, sourceTrack->OrientationCurve, orientation, CurveIdentityOrientation, true);
}

void SampleTrackIII(const sample_context&, const transform_track*, bound_transform_track&, const transform&,
                    const real32* parentMatrix, real32* resultMatrix)
{
    BuildIdentityWorldPoseOnly(parentMatrix, resultMatrix);
}

void SampleTrackCII(const sample_context&, const transform_track*, bound_transform_track& track, const transform&,
                    const real32* parentMatrix, real32* resultMatrix)
{
    // The constant position comes from the bound track's LOD transform, not from the curve.
    BuildPositionWorldPoseOnly(track.LODTransform.Position, parentMatrix, resultMatrix);
}

void SampleTrackCCI(const sample_context&, const transform_track*, bound_transform_track& track, const transform&,
                    const real32* parentMatrix, real32* resultMatrix)
{
    BuildPositionOrientationWorldPoseOnly(track.LODTransform.Position, track.LODTransform.Orientation, parentMatrix,
                                          resultMatrix);
}

void SampleTrackCAI(const sample_context& context, const transform_track* sourceTrack, bound_transform_track& track,
                    const transform&, const real32* parentMatrix, real32* resultMatrix)
{
    real32 orientation[4];
    // sourceTrack must be non-null. SampleAnimated still gives identity when the record does not
    // fit the channel.
    SampleAnimated(context, 4, sourceTrack->OrientationCurve, orientation, CurveIdentityOrientation, true, true);
    BuildPositionOrientationWorldPoseOnly(track.LODTransform.Position, orientation, parentMatrix, resultMatrix);
}

void SampleTrackAII(const sample_context& context, const transform_track* sourceTrack, bound_transform_track&,
                    const transform&, const real32* parentMatrix, real32* resultMatrix)
{
    real32 position[3];
    SampleAnimated(context, 3, sourceTrack->PositionCurve, position, CurveIdentityPosition, false, true);
    BuildPositionWorldPoseOnly(position, parentMatrix, resultMatrix);
}

void SampleTrackACI(const sample_context& context, const transform_track* sourceTrack, bound_transform_track& track,
                    const transform&, const real32* parentMatrix, real32* resultMatrix)
{
    real32 position[3];
    SampleAnimated(context, 3, sourceTrack->PositionCurve, position, CurveIdentityPosition, false, true);
    BuildPositionOrientationWorldPoseOnly(position, track.LODTransform.Orientation, parentMatrix, resultMatrix);
}

void SampleTrackAAI(const sample_context& context, const transform_track* sourceTrack, bound_transform_track&,
                    const transform&, const real32* parentMatrix, real32* resultMatrix)
{
    real32 position[3], orientation[4];
    SampleAnimated(context, 3, sourceTrack->PositionCurve, position, CurveIdentityPosition, false, true);
    SampleAnimated(context, 4, sourceTrack->OrientationCurve, orientation, CurveIdentityOrientation, true, true);
    BuildPositionOrientationWorldPoseOnly(position, orientation, parentMatrix, resultMatrix);
}

void SampleTrackUUU(const sample_context& context, const transform_track* sourceTrack, bound_transform_track& track,
                    const transform&, const real32* parentMatrix, real32* resultMatrix)
{
    transform local;
    // The general path samples every channel through the bound track's codes, then composes the
    // result with the parent.
    SampleTrackUUULocal(context, sourceTrack, track, local);
    Compose(local, parentMatrix, resultMatrix);
}

void SampleTrackSSS(const sample_context&, const transform_track*, bound_transform_track&,
                    const transform& restTransform, const real32* parentMatrix, real32* resultMatrix)
{
    // Curves are ignored, and the rest transform is composed as the bone's local pose.
    Compose(restTransform, parentMatrix, resultMatrix);
}

void SampleTrackIIU(const sample_context& context, const transform_track* sourceTrack, bound_transform_track&,
                    const transform&, const real32* parentMatrix, real32* resultMatrix)
{
    transform local = Cleared();
    const curve2& curve = sourceTrack->ScaleShearCurve;
    // sourceTrack must be non-null. An identity scale-shear leaves only the parent's pose;
    // otherwise only HasScaleShear is flagged on the cleared local.
    if (CurveIsIdentity(curve))
    {
        BuildIdentityWorldPoseOnly(parentMatrix, resultMatrix);
        return;
    }
    local.Flags = HasScaleShear;
    if (CurveIsKeyframed(curve))
        ExtractChannel(curve, 9, context.FrameIndex, &local.ScaleShear[0][0], CurveIdentityScaleShear);
    else
        EvaluateCurve(context, 9, curve, &local.ScaleShear[0][0], CurveIdentityScaleShear, false);
    Compose(local, parentMatrix, resultMatrix);
}

void SampleTrackUUUAtTime0(const sample_context&, const transform_track*, bound_transform_track& track,
                           const transform&, const real32* parentMatrix, real32* resultMatrix)
{
    // No curve is read; the bound track's LOD transform is composed as the local pose.
    Compose(track.LODTransform, parentMatrix, resultMatrix);
}

void SampleTrackUUUBlendWithTime0(const sample_context& context, const transform_track* sourceTrack,
                                  bound_transform_track& track, const transform&, const real32* parentMatrix,
                                  real32* resultMatrix, real32 blendAmount)
{
    transform local;
    SampleTrackUUULocal(context, sourceTrack, track, local);
    // Blends the sampled pose toward the LOD transform: blendAmount 0 keeps the sample and 1 gives
    // the LOD transform.
    LinearBlendTransform(local, local, blendAmount, track.LODTransform);
    Compose(local, parentMatrix, resultMatrix);
}

// The index is position code * 9 + orientation code * 3 + scale-shear code, with codes 0 identity,
// 1 constant and 2 animated. Every non-identity scale-shear maps to SampleTrackUUU. For example,
// constant position, animated orientation and identity scale-shear give 9 + 6 + 0 = 15, which is
// SampleTrackCAI.
track_sampler* const Samplers[27] = {
    // Position identity.
    &SampleTrackIII, &SampleTrackUUU, &SampleTrackUUU, &SampleTrackUUU, &SampleTrackUUU, &SampleTrackUUU,
    &SampleTrackUUU, &SampleTrackUUU, &SampleTrackUUU,
    // Position constant.
    &SampleTrackCII, &SampleTrackUUU, &SampleTrackUUU, &SampleTrackCCI, &SampleTrackUUU, &SampleTrackUUU,
    &SampleTrackCAI, &SampleTrackUUU, &SampleTrackUUU,
    // Position animated.
    &SampleTrackAII, &SampleTrackUUU, &SampleTrackUUU, &SampleTrackACI, &SampleTrackUUU, &SampleTrackUUU,
    &SampleTrackAAI, &SampleTrackUUU, &SampleTrackUUU,
};

namespace
{
int32 SamplerCode(const curve2& curve)
{
    if (CurveIsIdentity(curve))
        return 0;
    return CurveIsConstantOrIdentity(curve) ? 1 : 2;
}
} // namespace

track_sampler* GetTrackSamplerFor(const transform_track& track)
{
    // Keyframed tracks always take the general sampler, because the direct samplers spline-sample
    // their animated channels.
    if (TransformTrackHasKeyframedCurves(track))
        return &SampleTrackUUU;
    return Samplers[SamplerCode(track.PositionCurve) * 9 + SamplerCode(track.OrientationCurve) * 3 +
                    SamplerCode(track.ScaleShearCurve)];
}

track_sampler* GetTrackSamplerSSS()
{
    return &SampleTrackSSS;
}

track_sampler* GetTrackSamplerIIU()
{
    return &SampleTrackIIU;
}

} // namespace granny
