// Reads arbitrary bytes as a model file, reaches its file info (converting it when its layout is old) and
// frees everything. Nothing may crash, read outside what was loaded, or leak.
#include <string.h>

#include "GrannyFuzzSupport.h"
#include "granny.h"

namespace
{

// Touches every byte of a string so a bad pointer shows up here.
size_t Walk(const char* text)
{
    return text ? strlen(text) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    granny_file* file = granny_fuzz::ReadFuzzFile(data, size);
    if (!file)
        return 0;
    if (granny_file_info* info = GrannyGetFileInfo(file))
    {
        size_t total = Walk(info->FromFileName);
        for (int i = 0; i < info->ModelsCount; ++i)
            if (granny::model* model = info->Models[i])
            {
                total += Walk(model->Name);
                if (model->Skeleton)
                    for (int b = 0; b < model->Skeleton->BonesCount; ++b)
                        total += Walk(model->Skeleton->Bones[b].Name);
            }
        for (int i = 0; i < info->AnimationsCount; ++i)
            if (granny::animation* animation = info->Animations[i])
                total += Walk(animation->Name);
        (void)total;
        // A second call must hand back the same record.
        if (GrannyGetFileInfo(file) != info)
            __builtin_trap();
    }
    GrannyFreeFile(file);
    return 0;
}
