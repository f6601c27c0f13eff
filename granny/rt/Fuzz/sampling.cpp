// Reads arbitrary bytes as a model file and samples everything in it: every curve of every track at several
// clocks, with and without looping, through the bound samplers, the local samplers and the rest poses of its
// models and mesh bindings. Nothing may crash, read outside what was loaded, or leak.
#include <string.h>

#include "GrannyFuzzSupport.h"
#include "granny.h"
#include "granny_animation_binding.h"
#include "granny_curve.h"
#include "granny_local_pose.h"
#include "granny_math.h"
#include "granny_memory.h"
#include "granny_mesh_binding.h"
#include "granny_model_instance.h"
#include "granny_track_sampler.h"
#include "granny_world_pose.h"

namespace
{

// Holds each sum from Consume; as a volatile it keeps the samplers' results from being discarded.
volatile float g_Sink;

// Sums every element, so each value a sampler wrote is read once.
void Consume(const float* values, int count)
{
    float sum = 0;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    g_Sink = sum;
}

// Samples each transform and vector track of a group; duration scales the clock list and timeStep
// sets the frame index.
void SampleGroup(const granny::track_group& group, float duration, float timeStep)
{
    // Clocks are fractions of the duration: with a duration of 2 the local clocks are 0, 0.6, 2,
    // -1, 5 and 2e9.
    static const float clocks[] = {0.0f, 0.3f, 1.0f, -0.5f, 2.5f, 1e9f};
    // An identity parent matrix and an identity rest transform, so samplers build onto nothing
    // else.
    const float parent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    granny::transform rest;
    granny::MakeIdentity(rest);
    for (int t = 0; t < group.TransformTracksCount && t < 64; ++t)
    {
        const granny::transform_track& track = group.TransformTracks[t];
        // Zeroed so every field but the track and sampler set next starts empty before
        // ComputeTrackFlags fills the flags from the track.
        granny::bound_transform_track bound = {};
        bound.SourceTrack = &track;
        bound.Sampler = granny::GetTrackSamplerFor(track);
        granny::ComputeTrackFlags(bound);
        for (float clock : clocks)
        {
            for (int loop = 0; loop < 2; ++loop)
            {
                // The third and fourth fields both take loop, so each clock is sampled once with 0
                // there and once with 1.
                granny::sample_context context = {clock * duration, duration, loop, loop, 0};
                granny::SetContextFrameIndex(context, context.LocalClock, duration, timeStep);
                float matrix[16];
                // The chosen sampler runs first, then each fixed sampler on the same inputs; the
                // matrix is consumed after each, so every result is read before the next
                // overwrites it.
                bound.Sampler(context, &track, bound, rest, parent, matrix);
                Consume(matrix, 16);
                granny::SampleTrackUUU(context, &track, bound, rest, parent, matrix);
                Consume(matrix, 16);
                granny::SampleTrackIIU(context, &track, bound, rest, parent, matrix);
                Consume(matrix, 16);
                granny::SampleTrackUUUBlendWithTime0(context, &track, bound, rest, parent, matrix, 0.5f);
                Consume(matrix, 16);
                float position[3], orientation[4];
                granny::SampleTrackPOLocal(context, &track, position, orientation);
                Consume(position, 3);
                Consume(orientation, 4);
            }
        }
    }
    for (int v = 0; v < group.VectorTracksCount && v < 64; ++v)
    {
        const granny::curve2& curve = group.VectorTracks[v].ValueCurve;
        float identity[16] = {};
        float value[16];
        // A dimension outside 1 to 16 becomes 16, the size of value and identity, so EvaluateCurve
        // and Consume stay inside those buffers.
        int dimension = group.VectorTracks[v].Dimension;
        if (dimension < 1 || dimension > 16)
            dimension = 16;
        for (float clock : clocks)
        {
            granny::sample_context context = {clock * duration, duration, 1, 1, 0};
            granny::SetContextFrameIndex(context, context.LocalClock, duration, timeStep);
            granny::EvaluateCurve(context, dimension, curve, value, identity, false);
            Consume(value, dimension);
        }
        // CurveGetKnotCount runs on every vector curve; its result is discarded.
        granny::int32 knots = granny::CurveGetKnotCount(curve);
        (void)knots;
    }
}

void PoseModel(const granny::model& model)
{
    // Skeletons above 4096 bones are skipped, which bounds the pose sizes.
    if (!model.Skeleton || model.Skeleton->BonesCount > 4096)
        return;
    granny::model_instance* instance = granny::InstantiateModel(model);
    if (!instance)
        return;
    int bones = model.Skeleton->BonesCount;
    granny::local_pose* local = granny::NewLocalPose(bones);
    granny::world_pose* world = granny::NewWorldPose(bones);
    if (local && world)
    {
        float offset[16];
        // The model's initial placement becomes the offset matrix the pose is built under, sampled
        // with an allowed error of 0.5.
        granny::BuildCompositeTransform4x4(model.InitialPlacement, offset);
        granny::SampleModelAnimationsAcceleratedLOD(*instance, bones, offset, *local, *world, 0.5f);
        if (bones > 0)
            Consume(granny::GetWorldPose4x4(*world, bones - 1), 16);
    }
    // Poses are freed here; the mesh bindings below need only the model and its skeleton.
    granny::FreeWorldPose(world);
    granny::FreeLocalPose(local);
    // Up to 16 mesh bindings per model, each bound with the model's own skeleton on both sides.
    for (int m = 0; m < model.MeshBindingsCount && m < 16; ++m)
        if (const granny::mesh* mesh = model.MeshBindings[m].Mesh)
            if (granny::mesh_binding* binding =
                    granny::NewMeshBinding(*mesh, *model.Skeleton, *model.Skeleton))
            {
                // Every bone index a binding maps to must lie below the skeleton's bone count;
                // with zero bones the check is skipped.
                for (int b = 0; b < granny::GetMeshBindingBoneCount(*binding); ++b)
                    if (granny::GetMeshBindingToBoneIndices(*binding)[b] >= bones && bones > 0)
                        __builtin_trap();
                granny::FreeMeshBinding(binding);
            }
    granny::FreeModelInstance(instance);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    granny_file* file = granny_fuzz::ReadFuzzFile(data, size);
    if (!file)
        return 0;
    if (granny_file_info* info = GrannyGetFileInfo(file))
    {
        // Free track groups are sampled over 1 second at 30 frames per second, groups inside
        // animations with that animation's duration and step; each list is capped at 16.
        for (int i = 0; i < info->TrackGroupsCount && i < 16; ++i)
            if (const granny::track_group* group = info->TrackGroups[i])
                SampleGroup(*group, 1.0f, 1.0f / 30.0f);
        for (int i = 0; i < info->AnimationsCount && i < 16; ++i)
            if (const granny::animation* animation = info->Animations[i])
                for (int g = 0; g < animation->TrackGroupsCount && g < 16; ++g)
                    if (const granny::track_group* group = animation->TrackGroups[g])
                        SampleGroup(*group, animation->Duration, animation->TimeStep);
        for (int i = 0; i < info->ModelsCount && i < 16; ++i)
            if (const granny::model* model = info->Models[i])
                PoseModel(*model);
    }
    GrannyFreeFile(file);
    return 0;
}
