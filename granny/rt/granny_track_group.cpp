/*
 * Finds track groups in an animation and transform tracks in a group. The model search walks the
 * groups in order, skipping null and hidden ones, and compares names through
 * StringsAreEqualLowercaseOrCallback. The name search binary-searches a group flagged sorted and
 * scans any other group linearly. The rule search matches each track name against a wildcard
 * pattern and compares the captured text with the wanted name. Each finder leaves the output index
 * at -1 when it fails.
 */
#include "granny_track_group.h"

#include "granny_curve.h"
#include "granny_memory.h"
#include "granny_string.h"

namespace granny
{

bool FindTrackGroupForModel(const animation& animation, const char* modelName, int32& index)
{
    // The output index is also the loop counter, so a hit returns with it already holding the
    // group's position.
    for (index = 0; index < animation.TrackGroupsCount; ++index)
    {
        const track_group* group = animation.TrackGroups[index];
        if (group && !(group->AccumulationFlags & TrackGroupIsHidden) &&
            StringsAreEqualLowercaseOrCallback(group->Name, modelName))
            return true;
    }
    // Without this reset a miss would leave TrackGroupsCount in the index.
    index = -1;
    return false;
}

void GetTrackGroupFlags(const track_group& group, uint32& flags, uint32& upper)
{
    // The low 16 bits are the track_group_flags and the high 16 go out separately, so 0x0003000A
    // gives flags 0xA and upper 3.
    flags = uint32(group.AccumulationFlags) & 0xFFFFu;
    upper = uint32(group.AccumulationFlags >> 16);
}

bool FindTrackByName(const track_group* group, const char* name, int32& index)
{
    index = -1;
    if (!group)
        return false;
    // A sorted group must be ordered as StringDifferenceOrCallback compares names, and a miss here
    // returns without trying the linear scan.
    if (group->AccumulationFlags & TrackGroupIsSorted)
    {
        int32 low = 0, high = group->TransformTracksCount;
        while (low < high)
        {
            int32 middle = low + (high - low) / 2;
            int32 difference = StringDifferenceOrCallback(name, group->TransformTracks[middle].Name);
            if (difference == 0)
            {
                index = middle;
                return true;
            }
            if (difference > 0)
                low = middle + 1;
            else
                high = middle;
        }
        return false;
    }
    for (int32 i = 0; i < group->TransformTracksCount; ++i)
        if (StringsAreEqualOrCallback(group->TransformTracks[i].Name, name))
        {
            index = i;
            return true;
        }
    return false;
}

bool FindTrackByRule(const track_group* group, const char* name, const char* pattern, int32& index)
{
    index = -1;
    if (!group || group->TransformTracksCount <= 0)
        return false;
    // The capture holds at most the whole track name.
    int32 longest = 0;
    for (int32 i = 0; i < group->TransformTracksCount; ++i)
    {
        int32 length = StringLength(group->TransformTracks[i].Name);
        if (length > longest)
            longest = length;
    }
    // One byte more than the longest name leaves room for the terminator, and the buffer is freed
    // on every path once it is allocated.
    char* captured = static_cast<char*>(GrannyAllocate(1, uint64(longest) + 1, AllocationTemporary));
    if (!captured)
        return false;
    bool found = false;
    for (int32 i = 0; i < group->TransformTracksCount && !found; ++i)
    {
        const char* trackName = group->TransformTracks[i].Name;
        if (!trackName)
            continue;
        captured[0] = 0;
        // The captured text is compared exactly with StringsAreEqual, and the first matching track
        // ends the loop.
        if (WildCardMatch(trackName, pattern, captured) && StringsAreEqual(name, captured))
        {
            index = i;
            found = true;
        }
    }
    GrannyDeallocate(captured);
    return found;
}

bool TransformTrackHasKeyframedCurves(const transform_track& track)
{
    return CurveIsKeyframed(track.PositionCurve) || CurveIsKeyframed(track.OrientationCurve) ||
           CurveIsKeyframed(track.ScaleShearCurve);
}

} // namespace granny
