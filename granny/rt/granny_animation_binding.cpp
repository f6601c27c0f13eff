/*
 * Builds and caches bindings that match each bone of a model's skeleton to a transform track of
 * one track group. Bindings live in one process-wide ordered set keyed by every identifier field.
 * AcquireAnimationBindingFromID returns a cached match, or builds one allocation holding a header
 * and one bound track per bone, matching each bone by name, by wildcard rule or by an index table.
 * A use count moves each binding between in use and an unused list. When the live count exceeds
 * the cache limit, TrimUnused destroys unused bindings from the newest end. Every acquire must be
 * matched by one release.
 */
#include "granny_animation_binding.h"

#include <string.h>

#include <set>

#include "granny_bytes_internal.h"
#include "granny_curve.h"
#include "granny_log.h"
#include "granny_math.h"
#include "granny_memory.h"
#include "granny_retargeter.h"
#include "granny_string.h"
#include "granny_track_group.h"

namespace granny
{

namespace
{
// Stored as the LOD error of tracks that have no error yet. CopyLODErrorValuesFromAnimation may
// replace it with a value from the file, and tracks whose curves are all constant get 0 instead.
const real32 NoLODError = 1.9140881e38f;

// Compares addresses as integers, which gives the total order the set needs.
int32 ComparePointers(const void* a, const void* b)
{
    uintaddrx x = uintaddrx(a), y = uintaddrx(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A null pattern sorts before any string, and two nulls compare equal.
int32 ComparePatterns(const char* a, const char* b)
{
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    return StringDifference(a, b);
}

// Two identifiers are equal only when every field matches. Patterns compare by content, and the
// index table compares by address.
int32 CompareIDs(const animation_binding_identifier& a, const animation_binding_identifier& b)
{
    if (int32 d = ComparePointers(a.Animation, b.Animation))
        return d;
    if (a.SourceTrackGroupIndex != b.SourceTrackGroupIndex)
        return a.SourceTrackGroupIndex < b.SourceTrackGroupIndex ? -1 : 1;
    if (int32 d = ComparePointers(a.OnModel, b.OnModel))
        return d;
    if (int32 d = ComparePointers(a.FromBasis, b.FromBasis))
        return d;
    if (int32 d = ComparePointers(a.ToBasis, b.ToBasis))
        return d;
    if (int32 d = ComparePatterns(a.TrackPattern, b.TrackPattern))
        return d;
    if (int32 d = ComparePatterns(a.BonePattern, b.BonePattern))
        return d;
    return ComparePointers(a.TrackToBoneIndices, b.TrackToBoneIndices);
}

// The extra overloads and is_transparent let find take an identifier directly, without building a
// binding to search with.
struct BindingOrder
{
    using is_transparent = void;
    bool operator()(const animation_binding* a, const animation_binding* b) const
    {
        return CompareIDs(a->ID, b->ID) < 0;
    }
    bool operator()(const animation_binding* a, const animation_binding_identifier& b) const
    {
        return CompareIDs(a->ID, b) < 0;
    }
    bool operator()(const animation_binding_identifier& a, const animation_binding* b) const
    {
        return CompareIDs(a, b->ID) < 0;
    }
};

// The set is a function-local static, so it is built on first use.
std::set<animation_binding*, BindingOrder>& Cache()
{
    static std::set<animation_binding*, BindingOrder> cache;
    return cache;
}

// The limit starts at 0, so an unused binding is destroyed as soon as it is released.
animation_binding_cache_status Status = {0, 0, 0, 0, 0};
// The unused list: head is the oldest, tail the newest.
animation_binding* UnusedHead = nullptr;
animation_binding* UnusedTail = nullptr;

// Appends at the tail, the newest end.
void AppendUnused(animation_binding& binding)
{
    binding.NextUnused = nullptr;
    binding.PrevUnused = UnusedTail;
    if (UnusedTail)
        UnusedTail->NextUnused = &binding;
    else
        UnusedHead = &binding;
    UnusedTail = &binding;
}

void RemoveUnused(animation_binding& binding)
{
    if (binding.PrevUnused)
        binding.PrevUnused->NextUnused = binding.NextUnused;
    else if (UnusedHead == &binding)
        UnusedHead = binding.NextUnused;
    if (binding.NextUnused)
        binding.NextUnused->PrevUnused = binding.PrevUnused;
    else if (UnusedTail == &binding)
        UnusedTail = binding.PrevUnused;
    // After the links are cleared, a second removal changes nothing: the head and tail checks fail
    // and there are no neighbours to relink.
    binding.PrevUnused = binding.NextUnused = nullptr;
}

// The erase runs while the binding is still allocated, because the set finds it by comparing its
// ID.
void DestroyBinding(animation_binding* binding)
{
    Cache().erase(binding);
    RemoveUnused(*binding);
    ReleaseRetargeter(binding->Retargeter);
    GrannyDeallocate(binding);
    --Status.CurrentTotalBindingCount;
    ++Status.TotalBindingsDestroyed;
}

// The loop stops once the list is empty, even when the count is still over the limit, because
// bindings in use are never destroyed here. For example, with limit 0, three live bindings and one
// in use, the two unused ones go and the count stays 1.
void TrimUnused()
{
    while (Status.CurrentTotalBindingCount > Status.CacheCountLimit && UnusedTail)
        DestroyBinding(UnusedTail);
}

// Identity is tested first, so an identity curve is never coded as constant.
uint8 ChannelCode(const curve2& curve)
{
    if (CurveIsIdentity(curve))
        return ChannelIdentity;
    if (CurveIsConstantNotIdentity(curve))
        return ChannelConstant;
    return CurveIsKeyframed(curve) ? ChannelKeyframed : ChannelAnimated;
}

// The first or last knot of a channel; the identity for an identity curve or one that does not fit the channel.
void KnotOf(const curve2& curve, int32 dimension, bool last, real32* out, const real32* identity)
{
    memcpy(out, identity, size_t(dimension) * sizeof(real32));
    if (CurveIsIdentity(curve) || CurveGetDimension(curve) != dimension)
        return;
    int32 count = CurveGetKnotCount(curve);
    // The last knot is count - 1. An empty curve uses index 0, and the identity copied above
    // stands for anything not extracted.
    CurveExtractKnotValue(curve, last && count > 0 ? count - 1 : 0, out, identity);
}

void OrientationKnot(const curve2& curve, bool last, real32* q)
{
    KnotOf(curve, 4, last, q, CurveIdentityOrientation);
}

// A bone with no track gets the SSS sampler, source index -1 and the placeholder LOD error, and
// ComputeTrackFlags gives it an identity LOD transform.
void BindMissing(bound_transform_track& track)
{
    track.Sampler = GetTrackSamplerSSS();
    track.SourceTrackIndex = -1;
    track.SourceTrack = nullptr;
    track.QuaternionMode = 0;
    track.LODError = NoLODError;
    ComputeTrackFlags(track);
}

// Binds a found track; returns whether it is keyframed.
bool BindFound(bound_transform_track& track, const track_group& group, int32 j, const bone& bone)
{
    const transform_track& source = group.TransformTracks[j];
    // The index is kept in 16 bits. One that does not fit is logged and stored as -1, and
    // CopyLODErrorValuesFromAnimation skips such tracks.
    if (j > INT16_MAX)
    {
        GrannyLogParameterCheck(AnimationBindingLogMessage);
        track.SourceTrackIndex = -1;
    }
    else
        track.SourceTrackIndex = int16(j);
    track.SourceTrack = &source;
    track.LODError = NoLODError;
    ComputeTrackFlags(track);
    // A track whose three channels are all constant or identity gets LOD error 0.
    if (CurveIsConstantOrIdentity(source.PositionCurve) && CurveIsConstantOrIdentity(source.OrientationCurve) &&
        CurveIsConstantOrIdentity(source.ScaleShearCurve))
        track.LODError = 0.0f;
    track.Sampler = GetTrackSamplerFor(source);
    if (TransformTrackHasKeyframedCurves(source))
    {
        track.QuaternionMode = (source.Flags & 1) ? 3 : 0;
        return true;
    }
    real32 q0[4], q1[4];
    OrientationKnot(source.OrientationCurve, false, q0);
    OrientationKnot(source.OrientationCurve, true, q1);
    // Flag bit 0 forces mode 3. Otherwise mode 2 is used when the first and last orientation knots
    // point to opposite hemispheres: for (0,0,0,1) and (0,0,0,-1) the dot product is -1. Mode 1 is
    // used when the first knot opposes the bone's rest orientation, and mode 0 in all other cases.
    if (source.Flags & 1)
        track.QuaternionMode = 3;
    else if (Dot4(q0, q1) < 0.0f)
        track.QuaternionMode = 2;
    else if (Dot4(q0, bone.Transform.Orientation) < 0.0f)
        track.QuaternionMode = 1;
    else
        track.QuaternionMode = 0;
    return false;
}

// A comparison callback, or plain wildcards with no table, means an exact name search. A table
// means an index lookup. Otherwise the bone pattern captures part of the bone name into the
// captured buffer, and that capture is used with the track pattern to find the track.
int32 FindTrackForBone(const animation_binding_identifier& id, const track_group& group, int32 boneIndex,
                       const char* name, char* captured)
{
    int32 j = -1;
    if (StringComparisonCallback ||
        (IsPlainWildcard(id.TrackPattern) && IsPlainWildcard(id.BonePattern) && !id.TrackToBoneIndices))
    {
        FindTrackByName(&group, name, j);
        return j;
    }
    if (id.TrackToBoneIndices)
    {
        for (int32 t = 0; t < group.TransformTracksCount; ++t)
            if (id.TrackToBoneIndices[t] == boneIndex)
                j = t;
        return j;
    }
    captured[0] = 0;
    if (WildCardMatch(name, id.BonePattern, captured))
        FindTrackByRule(&group, captured, id.TrackPattern, j);
    return j;
}

bool InRange(const void* address, uintaddrx start, uint64 size)
{
    uintaddrx a = uintaddrx(address);
    // A null address is never in range. Subtracting start avoids computing start + size, which
    // could overflow.
    return address && a >= start && uint64(a - start) < size;
}
} // namespace

// OnModel starts null, so it must be set before acquiring: acquisition needs the model's skeleton.
void MakeDefaultAnimationBindingID(animation_binding_identifier& id, const animation* animation,
                                   int32 trackGroupIndex)
{
    id.Animation = animation;
    id.SourceTrackGroupIndex = trackGroupIndex;
    id.TrackPattern = "*";
    id.BonePattern = "*";
    id.TrackToBoneIndices = nullptr;
    id.OnModel = nullptr;
    id.FromBasis = nullptr;
    id.ToBasis = nullptr;
}

const track_group* GetTrackGroup(const animation_binding_identifier& id)
{
    const animation* animation = id.Animation;
    // Gives null when the animation or its group list is missing, or the index is outside the
    // list.
    if (!animation || !animation->TrackGroups || id.SourceTrackGroupIndex < 0 ||
        id.SourceTrackGroupIndex >= animation->TrackGroupsCount)
        return nullptr;
    return animation->TrackGroups[id.SourceTrackGroupIndex];
}

const track_group* GetTrackGroup(const animation_binding* binding)
{
    return binding ? GetTrackGroup(binding->ID) : nullptr;
}

animation_binding* AcquireAnimationBindingFromID(const animation_binding_identifier& id)
{
    // On a cache hit, only the use count changes.
    auto found = Cache().find(id);
    if (found != Cache().end())
        return AcquireAnimationBinding(*found);

    const track_group* group = GetTrackGroup(id);
    const skeleton* skeleton = id.OnModel ? id.OnModel->Skeleton : nullptr;
    // With no group or skeleton, or with counts and arrays that do not agree, the check fails and
    // the function returns null.
    GrannyCheck(group && skeleton && skeleton->BonesCount >= 0 && (skeleton->Bones || skeleton->BonesCount == 0) &&
                    (group->TransformTracks || group->TransformTracksCount <= 0),
                AnimationBindingLogMessage, nullptr);
    int32 boneCount = skeleton->BonesCount;

    // Wildcard captures hold at most the whole bone name.
    int32 longestName = 0;
    for (int32 b = 0; b < boneCount; ++b)
    {
        int32 length = skeleton->Bones[b].Name ? StringLength(skeleton->Bones[b].Name) : 0;
        if (length > longestName)
            longestName = length;
    }
    // The +1 leaves room for the terminator. The buffer is freed once matching ends.
    char* captured = static_cast<char*>(GrannyAllocate(1, uint64(longestName) + 1, AllocationTemporary));
    if (!captured)
        return nullptr;

    // The header is rounded up to 16 bytes so that the track array after it in the same block is
    // 16-aligned: a 72-byte header would take 80 bytes.
    uint64 headerSize = AlignN(sizeof(animation_binding), 16);
    uint64 size = headerSize + uint64(boneCount) * sizeof(bound_transform_track);
    animation_binding* binding = static_cast<animation_binding*>(GrannyAllocate(16, size, AllocationLongTerm));
    if (!binding)
    {
        GrannyDeallocate(captured);
        return nullptr;
    }
    // Zeroing leaves the unused-list links null.
    memset(static_cast<void*>(binding), 0, size_t(size));
    binding->ID = id;
    binding->Retargeter = nullptr;
    binding->UsedBy = 0;
    binding->TrackBindingCount = boneCount;
    binding->TrackBindings = reinterpret_cast<bound_transform_track*>(reinterpret_cast<uint8*>(binding) + headerSize);

    bool keyframed = false;
    for (int32 b = 0; b < boneCount; ++b)
    {
        const bone& bone = skeleton->Bones[b];
        const char* name = bone.Name ? bone.Name : "";
        int32 j = FindTrackForBone(id, *group, b, name, captured);
        // A found index outside the group's track count is treated as no match.
        if (j < 0 || j >= group->TransformTracksCount)
            BindMissing(binding->TrackBindings[b]);
        else
            keyframed |= BindFound(binding->TrackBindings[b], *group, j, bone);
    }
    GrannyDeallocate(captured);
    const char* groupName = group->Name ? group->Name : "";
    if (keyframed)
        GrannyLog(WarningLogMessage, AnimationBindingLogMessage,
                  "The track group \"%s\" has keyframed animation tracks, which are meant for preprocessing only.  "
                  "They will be ignored during playback.",
                  groupName);
    // A retargeter is only acquired when the bases differ. If that fails, a warning is logged and
    // the binding is still returned without one.
    if (id.FromBasis != id.ToBasis)
    {
        binding->Retargeter = AcquireRetargeter(id.FromBasis, id.ToBasis);
        if (!binding->Retargeter)
            GrannyLog(WarningLogMessage, AnimationBindingLogMessage, "Out of memory for rebasing track group \"%s\".",
                      groupName);
    }

    ++Status.TotalBindingsCreated;
    ++Status.CurrentTotalBindingCount;
    Cache().insert(binding);
    // The new binding starts with one user, the caller, so the trim below can destroy other unused
    // bindings but never this one.
    binding->UsedBy = 1;
    ++Status.CurrentUsedBindingCount;
    TrimUnused();
    return binding;
}

animation_binding* AcquireAnimationBinding(animation_binding* binding)
{
    if (!binding)
        return nullptr;
    // The first acquire of an unused binding takes it off the unused list.
    if (binding->UsedBy == 0)
    {
        RemoveUnused(*binding);
        ++Status.CurrentUsedBindingCount;
    }
    ++binding->UsedBy;
    return binding;
}

void ReleaseAnimationBinding(animation_binding* binding)
{
    if (!binding)
        return;
    // A release without a matching acquire would put the binding on the unused list twice.
    GrannyCheck(binding->UsedBy > 0, AnimationBindingLogMessage);
    // Only the last release puts the binding on the unused list. With the default limit 0, the
    // trim then destroys it at once.
    if (--binding->UsedBy > 0)
        return;
    --Status.CurrentUsedBindingCount;
    AppendUnused(*binding);
    TrimUnused();
}

animation_binding_cache_status GetAnimationBindingCacheStatus()
{
    return Status;
}

void SetAnimationBindingCacheLimit(int32 limit)
{
    // A negative limit counts as 0, and lowering the limit trims at once.
    Status.CacheCountLimit = limit < 0 ? 0 : limit;
    TrimUnused();
}

void FlushBindingsInMemoryRange(const void* start, uint64 size)
{
    // Walks the whole cache, not only the unused list, so that a binding still in use is reported.
    uintaddrx base = uintaddrx(start);
    std::set<animation_binding*, BindingOrder>& cache = Cache();
    for (auto it = cache.begin(); it != cache.end();)
    {
        // The iterator moves on before DestroyBinding erases this element, which would otherwise
        // leave the iterator invalid.
        animation_binding* binding = *it++;
        // A binding matches when its animation or its model lies in the range; the bases and the
        // index table are not checked.
        if (!InRange(binding->ID.Animation, base, size) && !InRange(binding->ID.OnModel, base, size))
            continue;
        if (binding->UsedBy != 0)
        {
            GrannyLog(ErrorLogMessage, AnimationBindingLogMessage,
                      "FlushBindingsInMemoryRange() tried to flush a binding still in use.");
            continue;
        }
        DestroyBinding(binding);
    }
}

// A track with no source gets flags 0 and an identity LOD transform. Otherwise each channel's code
// is placed at its own shift, and the LOD transform is the track's value at time 0.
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

void CopyLODErrorValuesFromAnimation(animation_binding& binding, real32 scale)
{
    const track_group* group = GetTrackGroup(&binding);
    if (!group || group->TransformLODErrorsCount < 1 || !group->TransformLODErrors)
        return;
    for (int32 b = 0; b < binding.TrackBindingCount; ++b)
    {
        bound_transform_track& track = binding.TrackBindings[b];
        // The error list comes from the file: a short one leaves the later tracks as they are.
        if (track.SourceTrackIndex < 0 || track.SourceTrackIndex >= group->TransformLODErrorsCount)
            continue;
        // The file's error is scaled, and the time-0 transform is sampled again next to it.
        track.LODError = group->TransformLODErrors[track.SourceTrackIndex] * scale;
        SampleTrackUUULocalAtTime0(track.SourceTrack, track.LODTransform);
    }
}

void ComputeTotalDeltasFromBinding(const animation_binding* binding, real32* totalPosition,
                                   real32* totalOrientation)
{
    GrannyCheck(binding && totalPosition && totalOrientation, AnimationBindingLogMessage);
    for (int i = 0; i < 3; ++i)
        totalPosition[i] = totalOrientation[i] = 0.0f;
    // Only the first bound track, the root, is used. With no tracks or an unbound root, both
    // totals stay zero.
    if (binding->TrackBindingCount < 1 || !binding->TrackBindings[0].SourceTrack)
        return;
    const transform_track& root = *binding->TrackBindings[0].SourceTrack;
    if (!CurveIsConstantOrIdentity(root.PositionCurve))
    {
        real32 first[3], last[3];
        KnotOf(root.PositionCurve, 3, false, first, CurveIdentityPosition);
        KnotOf(root.PositionCurve, 3, true, last, CurveIdentityPosition);
        // The position total is the last knot minus the first: (1,0,0) to (3,0,5) gives (2,0,5).
        for (int i = 0; i < 3; ++i)
            totalPosition[i] = last[i] - first[i];
    }
    if (!CurveIsConstantOrIdentity(root.OrientationCurve))
    {
        real32 first[4], last[4];
        OrientationKnot(root.OrientationCurve, false, first);
        OrientationKnot(root.OrientationCurve, true, last);
        QuaternionDifferenceToAngularVelocity(totalOrientation, first, last);
    }
}

} // namespace granny
