/*
 * Implements the pool's static members, with every call holding the single critical section s_cs.
 * Allocate hands back a free pose of exactly the asked bone count, or makes a new one. Free
 * returns a pose to the free list, and FreeAll destroys every free pose when the program ends.
 * s_bytes grows by bones x 64 for each pose made and shrinks for each pose destroyed. Free
 * destroys a pose instead of keeping it only when s_bytes is over kKeepLimit and a free pose of
 * the same count already waits.
 */
#include "qvGrannyWorldPosePool.h"

namespace QV
{

YOK::CCriticalSection GrannyWorldPosePool::s_cs("GrannyAllocWorldPose");
std::vector<std::pair<int, granny_world_pose*>> GrannyWorldPosePool::s_free;
long long GrannyWorldPosePool::s_bytes = 0;

granny_world_pose* GrannyWorldPosePool::Allocate(int bones)
{
    YOK::CCriticalSectionGuard guard(s_cs);
    for (size_t i = 0; i < s_free.size(); ++i)
    {
        if (s_free[i].first != bones)
            continue;
        granny_world_pose* pose = s_free[i].second;
        // Removes the entry by moving the last one into its slot, so free-list order is not kept.
        s_free[i] = s_free.back();
        s_free.pop_back();
        return pose;
    }
    granny_world_pose* pose = GrannyNewWorldPoseNoComposite(bones);
    if (pose != nullptr)
        s_bytes += (long long)bones * 64;
    return pose;
}

void GrannyWorldPosePool::Free(granny_world_pose* pose)
{
    if (pose == nullptr)
        return;
    YOK::CCriticalSectionGuard guard(s_cs);
    const int bones = GrannyGetWorldPoseBoneCount(pose);
    if (s_bytes > kKeepLimit)
    {
        for (const auto& entry : s_free)
        {
            if (entry.first != bones)
                continue;
            GrannyFreeWorldPose(pose);
            s_bytes -= (long long)bones * 64;
            return;
        }
    }
    s_free.emplace_back(bones, pose);
}

void GrannyWorldPosePool::FreeAll()
{
    YOK::CCriticalSectionGuard guard(s_cs);
    for (const auto& entry : s_free)
    {
        GrannyFreeWorldPose(entry.second);
        s_bytes -= (long long)entry.first * 64;
    }
    s_free.clear();
}

long long GrannyWorldPosePool::GetByteCount()
{
    YOK::CCriticalSectionGuard guard(s_cs);
    return s_bytes;
}

size_t GrannyWorldPosePool::GetFreeCount()
{
    YOK::CCriticalSectionGuard guard(s_cs);
    return s_free.size();
}

} // namespace QV

namespace
{
// Destroys the free poses when the program ends.
struct PoolExit
{
    // s_free is defined earlier in this file, so it is constructed before s_poolExit and is still
    // alive when this destructor runs.
    ~PoolExit() { QV::GrannyWorldPosePool::FreeAll(); }
} s_poolExit;
} // namespace
