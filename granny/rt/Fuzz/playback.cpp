// Reads arbitrary bytes as a model file and plays every animation on every model the way the engine does: bound
// by track-group name, with the file's LOD errors, retargeted between models, at many clocks and loop settings,
// through both the direct build and the local pose, then mirrored. Nothing may crash, read outside what was
// loaded, or leak.
#include "GrannyFuzzSupport.h"
#include "granny.h"
#include "granny_animation_binding.h"
#include "granny_control.h"
#include "granny_controlled_animation.h"
#include "granny_local_pose.h"
#include "granny_memory.h"
#include "granny_mirror_specification.h"
#include "granny_model_instance.h"
#include "granny_track_group.h"
#include "granny_world_pose.h"

#include <vector>

namespace
{

// Every sampled value is written here; a volatile store cannot be dropped, so the sampling calls
// that feed it stay in the build.
volatile float g_Sink;

// Plays one animation on one instance of the model; a non-null basis is also passed, with the
// model, to SetTrackGroupBasisTransform for the chosen group.
void Play(const granny::animation& animation, const granny::model& model, const granny::model* basis)
{
    // Bone counts are kept within 0 to 512, so pose allocations stay small and every partner index
    // below fits a uint16.
    if (!model.Skeleton || model.Skeleton->BonesCount > 512 || model.Skeleton->BonesCount < 0)
        return;
    granny::model_instance* instance = granny::InstantiateModel(model);
    if (!instance)
        return;
    const int bones = model.Skeleton->BonesCount;
    granny::controlled_animation_builder* builder = granny::BeginControlledAnimation(0.0f, animation);
    if (builder)
    {
        // FindTrackGroupForModel matches on the model's name, and a null name is passed as an
        // empty string; with no match, group 0 is bound instead, so the instance still gets a
        // target when names disagree.
        int group = -1;
        if (!granny::FindTrackGroupForModel(animation, model.Name ? model.Name : "", group))
            group = 0;
        granny::SetTrackGroupTarget(*builder, group, *instance);
        granny::SetTrackGroupLOD(*builder, group, true, 1.0f);
        if (basis)
            granny::SetTrackGroupBasisTransform(*builder, group, *basis, model);
    }
    granny::control* control = granny::EndControlledAnimation(builder);
    granny::local_pose* local = granny::NewLocalPose(bones);
    granny::world_pose* world = granny::NewWorldPose(bones);
    if (control && local && world)
    {
        // Clocks before the start and far past any duration sit beside ordinary ones; with three
        // loop counts each call takes 18 samples.
        static const float clocks[] = {0.0f, 0.4f, 1.0f, -2.5f, 7.3f, 1e7f};
        for (int loops = 0; loops < 3; ++loops)
        {
            granny::SetControlLoopCount(*control, loops);
            for (float clock : clocks)
            {
                granny::SetModelClock(*instance, clock);
                // Against the first pass, the second halves the weight and the third allows an
                // error of 0.3, so each pass changes one setting besides the loop count.
                granny::SetControlWeight(*control, loops == 1 ? 0.5f : 1.0f);
                granny::SampleModelAnimationsAcceleratedLOD(*instance, bones, nullptr, *local, *world,
                                                            loops == 2 ? 0.3f : 0.0f);
                if (bones > 0)
                    g_Sink = granny::GetWorldPose4x4(*world, bones - 1)[12];
            }
        }
        // A last sample runs the clock backwards at speed 1.5 through the sparse path over all
        // bones.
        granny::SetControlSpeed(*control, -1.5f);
        granny::SetModelClock(*instance, 3.0f);
        granny::SampleModelAnimationsLODSparse(*instance, 0, bones, *local, 0.0f, nullptr);
    }
    // Mirror the rest pose across x, each bone onto itself.
    if (bones > 0)
    {
        std::vector<granny::transform> transforms(static_cast<size_t>(bones));
        std::vector<granny::uint16> partner(static_cast<size_t>(bones));
        std::vector<granny::uint8> flip(size_t(bones), 0);
        for (int b = 0; b < bones; ++b)
        {
            transforms[size_t(b)] = model.Skeleton->Bones[b].Transform;
            // Each bone is paired with its mirror index: with 5 bones, 0 pairs with 4, 1 with 3,
            // and 2 with itself.
            partner[size_t(b)] = granny::uint16(bones - 1 - b);
        }
        granny::mirror_specification spec = {0, bones, partner.data(), flip.data()};
        // Parent indices are read straight from the skeleton: the base is Bones[0].ParentIndex and
        // the stride is sizeof(bone), so entry b is Bones[b].ParentIndex.
        granny::MaskedMirrorPoseTransforms(&spec, sizeof(granny::transform), transforms.data(), sizeof(granny::bone),
                                           &model.Skeleton->Bones[0].ParentIndex, bones, nullptr);
    }
    granny::FreeWorldPose(world);
    granny::FreeLocalPose(local);
    granny::FreeModelInstance(instance);
    granny::FreeControl(control);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    granny_file* file = granny_fuzz::ReadFuzzFile(data, size);
    if (!file)
        return 0;
    if (granny_file_info* info = GrannyGetFileInfo(file))
    {
        // At most 4 animations and 4 models are tried; model 0 plays once per animation and each
        // later model twice, so up to 4 × 7 = 28 Play calls.
        for (int a = 0; a < info->AnimationsCount && a < 4; ++a)
        {
            const granny::animation* animation = info->Animations[a];
            if (!animation)
                continue;
            for (int m = 0; m < info->ModelsCount && m < 4; ++m)
                if (const granny::model* model = info->Models[m])
                {
                    Play(*animation, *model, nullptr);
                    if (m > 0 && info->Models[0])
                        Play(*animation, *model, info->Models[0]);
                }
        }
    }
    // Freeing the file flushes every binding into its memory; none may be left behind.
    GrannyFreeFile(file);
    if (granny::GetAnimationBindingCacheStatus().CurrentTotalBindingCount != 0)
        __builtin_trap();
    return 0;
}
