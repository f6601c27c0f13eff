// Turning a transform track into a bone transform at a clock: the sample context, curve evaluation with
// looping, the local samplers and the direct samplers that compose a bone's world matrix.
#pragma once

#include "granny_file_info.h"

namespace granny
{

struct sample_context
{
    real32 LocalClock;
    real32 LocalDuration;
    int32 UnderflowLoop;
    int32 OverflowLoop;
    int32 FrameIndex;
};

struct bound_transform_track;

typedef void track_sampler(const sample_context& context, const transform_track* sourceTrack,
                           bound_transform_track& track, const transform& restTransform, const real32* parentMatrix,
                           real32* resultMatrix);

// Channel codes of the bound track's Flags, two bits per channel.
enum bound_channel_code
{
    ChannelIdentity = 0,
    ChannelConstant = 1,
    ChannelKeyframed = 2,
    ChannelAnimated = 3,
};
const uint8 PositionChannelShift = 0;
const uint8 OrientationChannelShift = 2;
const uint8 ScaleShearChannelShift = 4;

struct bound_transform_track
{
    int16 SourceTrackIndex;
    uint8 QuaternionMode;
    uint8 Flags;
    const transform_track* SourceTrack;
    track_sampler* Sampler;
    real32 LODError;
    transform LODTransform;
};

void SetContextFrameIndex(sample_context& context, real32 localClock, real32 duration, real32 timeStep);

// A curve whose record does not fit the channel (unknown format, another dimension, a degree past 3 or no knots
// where knots are needed) gives the identity vector.
void EvaluateCurve(const sample_context& context, int32 dimension, const curve2& curve, real32* result,
                   const real32* identityVector, bool normalize);

void SampleTrackUUULocal(const sample_context& context, const transform_track* sourceTrack,
                         const bound_transform_track& track, transform& result);
void SampleTrackUUULocalAtTime0(const transform_track* sourceTrack, transform& result);
void SampleTrackPOLocal(const sample_context& context, const transform_track* sourceTrack, real32* position,
                        real32* orientation);

track_sampler SampleTrackIII;
track_sampler SampleTrackCII;
track_sampler SampleTrackCCI;
track_sampler SampleTrackCAI;
track_sampler SampleTrackAII;
track_sampler SampleTrackACI;
track_sampler SampleTrackAAI;
track_sampler SampleTrackUUU;
track_sampler SampleTrackSSS;
track_sampler SampleTrackIIU;
track_sampler SampleTrackUUUAtTime0;
void SampleTrackUUUBlendWithTime0(const sample_context& context, const transform_track* sourceTrack,
                                  bound_transform_track& track, const transform& restTransform,
                                  const real32* parentMatrix, real32* resultMatrix, real32 blendAmount);

extern track_sampler* const Samplers[27];
track_sampler* GetTrackSamplerFor(const transform_track& track);
track_sampler* GetTrackSamplerSSS();
track_sampler* GetTrackSamplerIIU();

} // namespace granny
