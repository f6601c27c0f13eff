// Reads arbitrary bytes as a model file, reaches its file info (converting it when its layout is old) and frees
// everything. Nothing may crash, read outside what was loaded, or leak.
#include <string.h>

#include "granny.h"
#include "granny_memory.h"

namespace
{

struct FuzzReader
{
    granny::file_reader Base;
    const uint8_t* Data;
    size_t Size;
};

void CloseReader(granny::file_reader*) {}

granny::int32 ReadAtMost(granny::file_reader* reader, granny::int32 position, granny::int32 count, void* dest)
{
    const FuzzReader* self = reinterpret_cast<const FuzzReader*>(reader);
    if (position < 0 || count < 0 || size_t(position) >= self->Size)
        return 0;
    size_t taken = self->Size - size_t(position);
    if (size_t(count) < taken)
        taken = size_t(count);
    memcpy(dest, self->Data + position, taken);
    return granny::int32(taken);
}

// Keeps forged sizes from exhausting the host: allocations above 64 MiB fail.
void* CappedAllocate(const char* file, granny::int32 line, granny::uint64 alignment, granny::uint64 size,
                     granny::int32 intent)
{
    if (size > (granny::uint64(64) << 20) || alignment > (granny::uint64(1) << 20))
        return nullptr;
    return granny::BasicTrackedAllocate(file, line, alignment, size, intent);
}

// Touches every byte of a string so a bad pointer shows up here.
size_t Walk(const char* text)
{
    return text ? strlen(text) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    granny::SetAllocator(CappedAllocate, granny::BasicTrackedDeallocate);
    FuzzReader reader = {{CloseReader, ReadAtMost}, data, size};
    granny_file* file = GrannyReadEntireFileFromReader(&reader.Base);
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
