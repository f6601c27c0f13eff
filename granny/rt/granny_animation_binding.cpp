#include "granny_animation_binding.h"

#include "granny_curve.h"
#include "granny_track_sampler.h"

namespace granny
{

void FlushBindingsInMemoryRange(const void*, uint64)
{
    // No binding is cached yet, so nothing can point into released memory.
}

namespace
{
uint8 ChannelCode(const curve2& curve)
{
    if (CurveIsIdentity(curve))
        return ChannelIdentity;
    if (CurveIsConstantNotIdentity(curve))
        return ChannelConstant;
    return CurveIsKeyframed(curve) ? ChannelKeyframed : ChannelAnimated;
}
} // namespace

void ComputeTrackFlags(bound_transform_track& track)
{
    track.Flags = 0;
    if (!track.SourceTrack)
    {
        MakeIdentity(track.LODTransform);
        return;
    }
    const transform_track& source = *track.SourceTrack;
    track.Flags = uint8(ChannelCode(source.PositionCurve) << PositionChannelShift |
                        ChannelCode(source.OrientationCurve) << OrientationChannelShift |
                        ChannelCode(source.ScaleShearCurve) << ScaleShearChannelShift);
    SampleTrackUUULocalAtTime0(&source, track.LODTransform);
}

} // namespace granny
