/*
 * Builds, shares and applies per-bone corrections that carry transforms from one model's skeleton
 * onto another's. AcquireRetargeter keys a process-wide map by the two model addresses, so
 * repeated requests for the same (from, to) pair return one object with its reference count
 * raised, and ReleaseRetargeter removes and frees it when the count reaches zero. Each retargeter
 * is a single allocation: the header, then a 16-byte-aligned transform array, then the source
 * index array, all sized by the target skeleton. RebasingTransform applies one such correction to
 * a sampled local transform.
 */
#include "granny_retargeter.h"

#include <string.h>

#include <map>
#include <utility>

#include "granny_log.h"
#include "granny_math.h"
#include "granny_memory.h"
#include "granny_skeleton.h"

namespace granny
{

namespace
{
// A function-local static, so the map is built on first use. Keys are ordered pairs: (A, B) and
// (B, A) are separate entries.
std::map<std::pair<uintaddrx, uintaddrx>, retargeter*>& RetargetCache()
{
    static std::map<std::pair<uintaddrx, uintaddrx>, retargeter*> cache;
    return cache;
}

// True only when the model, its skeleton, a positive bone count and a non-null bone array are all
// present.
bool HasBones(const model* m)
{
    return m && m->Skeleton && m->Skeleton->BonesCount > 0 && m->Skeleton->Bones;
}
} // namespace

retargeter* AcquireRetargeter(const model* from, const model* to)
{
    GrannyCheck(HasBones(from) && HasBones(to), RetargetingLogMessage, nullptr);
    std::pair<uintaddrx, uintaddrx> key{uintaddrx(from), uintaddrx(to)};
    auto found = RetargetCache().find(key);
    if (found != RetargetCache().end())
    {
        ++found->second->RefCount;
        return found->second;
    }
    // Everything is sized by the target skeleton; entry i always describes bone i of To.
    int32 count = to->Skeleton->BonesCount;
    // On a 64-bit build the 40-byte header rounds up to 48, so Transforms starts 16-aligned within
    // the 16-aligned block, and the index array follows the padded transform array.
    uint64 header = AlignN(sizeof(retargeter), 16);
    uint64 transforms = AlignN(uint64(count) * sizeof(transform), 16);
    uint64 size = header + transforms + uint64(count) * sizeof(int32);
    uint8* block = static_cast<uint8*>(GrannyAllocate(16, size, AllocationLongTerm));
    // Nothing is cached on failure, so a later call can try again.
    if (!block)
        return nullptr;
    retargeter* result = reinterpret_cast<retargeter*>(block);
    result->From = from;
    result->To = to;
    result->BoneCount = count;
    result->RefCount = 1;
    result->Transforms = reinterpret_cast<transform*>(block + header);
    result->SourceIndices = reinterpret_cast<int32*>(block + header + transforms);
    for (int32 i = 0; i < count; ++i)
    {
        const bone& target = to->Skeleton->Bones[i];
        int32 j = -1;
        // Target bones with no name, or whose name is not found in From, get -1. The name lookup
        // goes through the global comparison callback when one is set.
        if (target.Name && FindBoneByName(from->Skeleton, target.Name, j))
        {
            result->SourceIndices[i] = j;
            // The correction is the inverse of the source bone's rest transform, then
            // premultiplied by the target bone's rest transform. The order of these two steps
            // matters.
            BuildInverse(result->Transforms[i], from->Skeleton->Bones[j].Transform);
            PreMultiplyBy(result->Transforms[i], target.Transform);
        }
        else
        {
            result->SourceIndices[i] = -1;
            // Unmatched bones carry the target's own rest transform.
            result->Transforms[i] = target.Transform;
        }
    }
    // The entry is cached only after every bone is filled in.
    RetargetCache()[key] = result;
    return result;
}

void ReleaseRetargeter(retargeter* retargeter)
{
    if (!retargeter)
        return;
    // Only the release that brings the count to zero erases and frees the object.
    if (--retargeter->RefCount > 0)
        return;
    // The key is rebuilt from the stored From and To. The retargeter pointer is the start of the
    // block, so one deallocation frees the header and both arrays.
    RetargetCache().erase(std::make_pair(uintaddrx(retargeter->From), uintaddrx(retargeter->To)));
    GrannyDeallocate(retargeter);
}

int32 GetLiveRetargeterCount()
{
    // Counts distinct cached pairs, not the sum of their reference counts.
    return int32(RetargetCache().size());
}

// The position is rotated by the rebase orientation (only when its flag is set), then offset by
// the rebase position. The orientation is the quaternion product of the source and rebase
// orientations.
void RebasingTransform(transform& result, const transform& source, const transform& rebase)
{
    real32 p[3] = {source.Position[0], source.Position[1], source.Position[2]};
    if (rebase.Flags & HasOrientation)
        NormalQuaternionTransform3(p, rebase.Orientation);
    for (int i = 0; i < 3; ++i)
        p[i] += rebase.Position[i];
    real32 q[4];
    QuaternionMultiply4(q, source.Orientation, rebase.Orientation);
    // When neither transform has scale or shear, the result gets an identity 3x3 matrix and its
    // flag is cleared.
    if (!((source.Flags | rebase.Flags) & HasScaleShear))
    {
        const real32 identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        SetTransform(result, p, q, identity);
        result.Flags &= ~HasScaleShear;
        return;
    }
    transform m;
    m.Flags = HasOrientation | HasScaleShear;
    m.Position[0] = m.Position[1] = m.Position[2] = 0.0f;
    // This is the conjugate of the rebase orientation, the inverse of a unit quaternion. It
    // brackets the source scale/shear together with the premultiply below.
    m.Orientation[0] = -rebase.Orientation[0];
    m.Orientation[1] = -rebase.Orientation[1];
    m.Orientation[2] = -rebase.Orientation[2];
    m.Orientation[3] = rebase.Orientation[3];
    memcpy(m.ScaleShear, source.ScaleShear, sizeof(m.ScaleShear));
    PreMultiplyBy(m, rebase);
    // Only the scale/shear matrix of the helper transform m is used. Its position and orientation
    // exist only to feed PreMultiplyBy.
    SetTransform(result, p, q, &m.ScaleShear[0][0]);
}

} // namespace granny
