// Root motion of a controlled animation: the weighted translation and rotation its root makes over a span of
// playing time, added into running sums so several controls blend by weight.
#pragma once

#include "granny_controlled_animation.h"

namespace granny
{

struct transform_track;

void AccumulateControlledAnimationMotionVectors(controlled_animation* state, real32 startTime, real32 endTime,
                                                real32 duration, real32 weight, bool inverse,
                                                const bound_transform_track* track,
                                                const transform_track* sourceTrack, real32& totalWeight,
                                                real32* translation, real32* rotation);

// The AccumulateLoopTransform callback of controlled animations.
void AnimationAccumulateLoopTransform(model_control_binding& binding, real32 secondsElapsed,
                                      real32& totalWeight, real32* translation, real32* rotation,
                                      bool inverse);

} // namespace granny
