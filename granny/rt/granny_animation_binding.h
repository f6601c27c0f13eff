// Matches one track group's transform tracks to one skeleton's bones, once, and shares the match through a
// cache keyed by everything that decides it.
#pragma once

#include "granny_track_sampler.h"

namespace granny
{

struct retargeter;

struct animation_binding_identifier
{
    const animation* Animation;
    int32 SourceTrackGroupIndex;
    const char* TrackPattern;
    const char* BonePattern;
    // For each transform track of the group, the bone it drives; null: match by name.
    const int32* TrackToBoneIndices;
    const model* OnModel;
    const model* FromBasis;
    const model* ToBasis;
};

struct animation_binding
{
    animation_binding_identifier ID;
    retargeter* Retargeter;
    int32 TrackBindingCount;
    bound_transform_track* TrackBindings;
    int32 UsedBy;
    animation_binding* PrevUnused;
    animation_binding* NextUnused;
};

// Process-wide numbers of the binding cache.
struct animation_binding_cache_status
{
    int32 CurrentTotalBindingCount;
    int32 CurrentUsedBindingCount;
    int32 TotalBindingsCreated;
    int32 TotalBindingsDestroyed;
    // Live bindings above which unused ones are destroyed.
    int32 CacheCountLimit;
};

void MakeDefaultAnimationBindingID(animation_binding_identifier& id, const animation* animation,
                                   int32 trackGroupIndex);
animation_binding* AcquireAnimationBindingFromID(const animation_binding_identifier& id);
animation_binding* AcquireAnimationBinding(animation_binding* binding);
void ReleaseAnimationBinding(animation_binding* binding);
animation_binding_cache_status GetAnimationBindingCacheStatus();
// Live bindings kept before unused ones are destroyed (0 by default: none survives its last user).
void SetAnimationBindingCacheLimit(int32 limit);

// Drops every cached binding that points into [start, start + size).
void FlushBindingsInMemoryRange(const void* start, uint64 size);

const track_group* GetTrackGroup(const animation_binding_identifier& id);
const track_group* GetTrackGroup(const animation_binding* binding);
void CopyLODErrorValuesFromAnimation(animation_binding& binding, real32 scale);
void ComputeTotalDeltasFromBinding(const animation_binding* binding, real32* totalPosition,
                                   real32* totalOrientation);

// Channel codes of the bound track's source curves and its value at time 0.
void ComputeTrackFlags(bound_transform_track& track);

} // namespace granny
