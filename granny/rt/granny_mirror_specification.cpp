/*
 * Mirrors a pose in place. Transforms are first made skeleton-relative. The top bit of each Flags
 * marks the bones to work on: all bones, or masked bones together with their ancestors. A bone
 * that is its own partner is reflected in place. A partner pair is reflected and swapped. Marked
 * bones are then turned back into parent-relative transforms, children first.
 */
#include "granny_mirror_specification.h"

#include <string.h>

#include "granny_log.h"
#include "granny_math.h"
#include "granny_skeleton.h"

namespace granny
{

// Rows reflect x, y, z and all three axes. A bone's Axis and FlipAxis values pick the rows.
const transform sAxisFlipper[4] = {
    {HasScaleShear, {0, 0, 0}, {0, 0, 0, 1}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {HasScaleShear, {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {HasScaleShear, {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
    {HasScaleShear, {0, 0, 0}, {0, 0, 0, 1}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
};

namespace
{
// Borrowed as a temporary mark. It is masked out before any transform is used in math, and every
// bone's mark is cleared by the end.
const uint32 Mark = 0x80000000u;

transform& At(transform* base, int32 stride, int32 i)
{
    // Transforms sit at a byte stride, so the offset is computed in bytes and widened to 64 bits.
    return *reinterpret_cast<transform*>(reinterpret_cast<uint8*>(base) + int64(stride) * i);
}

int32 ParentOf(const int32* parents, int32 stride, int32 i)
{
    int32 parent;
    // Parent indices also sit at a byte stride, so memcpy reads them even when unaligned. A parent
    // that fails HasValidParent is reported as -1.
    memcpy(&parent, reinterpret_cast<const uint8*>(parents) + int64(stride) * i, sizeof(parent));
    return HasValidParent(parent, i) ? parent : -1;
}

bool Marked(const transform& t)
{
    return (t.Flags & Mark) != 0;
}

// Rows outside the flipper table fall back to row 0 rather than reading past it.
const transform& Flipper(uint32 row)
{
    return sAxisFlipper[row < 4 ? row : 0];
}

void Mirror(transform& x, uint32 axis, uint32 flip)
{
    transform t = x;
    t.Flags &= ~Mark;
    transform m;
    // The axis reflection is combined with the transform. The resulting position is kept aside, so
    // the handedness flip only changes the basis.
    Multiply(m, Flipper(axis), t);
    real32 position[3] = {m.Position[0], m.Position[1], m.Position[2]};
    m.Position[0] = m.Position[1] = m.Position[2] = 0.0f;
    Multiply(t, m, Flipper(flip));
    memcpy(t.Position, position, sizeof(position));
    real32 rotation[9], stretch[9];
    // Polar decomposition splits the flipped basis. Its rotation part is folded into the
    // orientation and its stretch part becomes ScaleShear.
    PolarDecompose(&t.ScaleShear[0][0], 0.00001f, rotation, stretch);
    real32 q[4], orientation[4];
    QuaternionEqualsMatrix3x3(q, rotation);
    QuaternionMultiply4(orientation, t.Orientation, q);
    memcpy(t.Orientation, orientation, sizeof(orientation));
    memcpy(t.ScaleShear, stretch, sizeof(stretch));
    ResetTransformFlags(t);
    x = t;
}
} // namespace

void MaskedMirrorPoseTransforms(const mirror_specification* spec, int32 transformStride, transform* transforms,
                                int32 parentStride, const int32* parentIndices, int32 count, const track_mask* mask)
{
    GrannyCheck(spec && transforms && parentIndices && count >= 0 && count <= spec->BoneCount &&
                    (count == 0 || (spec->MirrorBone && spec->FlipAxis)),
                MirrorLogMessage);
    // Input and output are the same array, so the conversion to skeleton-relative transforms
    // happens in place.
    BuildSkeletonRelativeTransforms(transformStride, transforms, parentStride, parentIndices, count, transformStride,
                                    transforms);
    for (int32 i = 0; i < count; ++i)
        At(transforms, transformStride, i).Flags &= ~Mark;
    if (mask)
    {
        // Each weighted bone marks itself and its ancestors, stopping at the first ancestor
        // already marked. Example: only bone 5 weighted, with parent 2 and grandparent 0, marks 5,
        // 2 and 0.
        for (int32 i = count - 1; i >= 0; --i)
        {
            if (GetTrackMaskBoneWeight(*mask, i) == 0.0f)
                continue;
            for (int32 b = i; b >= 0 && !Marked(At(transforms, transformStride, b));
                 b = ParentOf(parentIndices, parentStride, b))
                At(transforms, transformStride, b).Flags |= Mark;
        }
    }
    else
        for (int32 i = 0; i < count; ++i)
            At(transforms, transformStride, i).Flags |= Mark;

    for (int32 i = 0; i < count; ++i)
    {
        int32 e = spec->MirrorBone[i];
        transform& ti = At(transforms, transformStride, i);
        // A bone that is its own partner is reflected only when marked. Its mark is set again
        // because Mirror rebuilds the flags.
        if (e == i)
        {
            if (Marked(ti))
            {
                Mirror(ti, spec->Axis, spec->FlipAxis[i]);
                ti.Flags |= Mark;
            }
            continue;
        }
        // A partner past the mirrored range is left alone.
        if (e < i || e >= count)
            continue;
        transform& te = At(transforms, transformStride, e);
        bool markI = Marked(ti), markE = Marked(te);
        if (!markI && !markE)
            continue;
        // Each marked slot receives its partner's transform reflected. After the swap, each slot
        // gets its own original mark back.
        if (markE)
            Mirror(ti, spec->Axis, spec->FlipAxis[i]);
        if (markI)
            Mirror(te, spec->Axis, spec->FlipAxis[e]);
        transform swap = ti;
        ti = te;
        te = swap;
        ti.Flags = (ti.Flags & ~Mark) | (markI ? Mark : 0);
        te.Flags = (te.Flags & ~Mark) | (markE ? Mark : 0);
    }

    // Walks from the last index down, so each bone is made relative again while its parent still
    // holds a skeleton-relative transform. Roots only lose their mark.
    for (int32 i = count - 1; i >= 0; --i)
    {
        transform& t = At(transforms, transformStride, i);
        int32 parent = ParentOf(parentIndices, parentStride, i);
        if (parent < 0)
        {
            t.Flags &= ~Mark;
            continue;
        }
        if (!Marked(t))
            continue;
        t.Flags &= ~Mark;
        const transform& p = At(transforms, transformStride, parent);
        if (Marked(p))
        {
            // A copy is made so the mark bit stays out of the inverse.
            transform parentCopy = p;
            parentCopy.Flags &= ~Mark;
            transform inverse;
            BuildInverse(inverse, parentCopy);
            PreMultiplyBy(t, inverse);
        }
    }
}

} // namespace granny
