// Lookups on animations' track groups: by model, by track name, by wildcard rule.
#pragma once

#include "granny_file_info.h"

namespace granny
{

enum track_group_flags
{
    AccumulationExtracted = 0x1,
    TrackGroupIsSorted = 0x2,
    AccumulationIsVDA = 0x4,
    TrackGroupIsHidden = 0x8,
};

bool FindTrackGroupForModel(const animation& animation, const char* modelName, int32& index);
void GetTrackGroupFlags(const track_group& group, uint32& flags, uint32& upper);
bool FindTrackByName(const track_group* group, const char* name, int32& index);
bool FindTrackByRule(const track_group* group, const char* name, const char* pattern, int32& index);
bool TransformTrackHasKeyframedCurves(const transform_track& track);

} // namespace granny
