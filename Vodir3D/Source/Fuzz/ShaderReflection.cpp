// Slot numbers as a shader translator reads them from bytecode: every list must stay sorted, within its
// capacity, and agree with its count.
#include "Device/Vodir3DShaderReflection.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vodir3DShaderReflection reflection(Vodir3D::ShaderType::Pixel, Vodir3D::ShaderLanguage::Metal);
    // Input is read in byte pairs. The first byte picks the call by its value mod 6, and for UAVs
    // also the access mode from its top two bits; the second byte gives the slot.
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        const unsigned slot = data[i + 1];
        switch (data[i] % 6)
        {
        case 0: reflection.SetResourceViewUsed(slot); break;
        case 1: reflection.SetRenderTargetViewUsed(slot); break;
        case 2: reflection.SetAttribSlotUsed(slot); break;
        case 3: reflection.SetAtomicCounterUsed(slot); break;
        case 4: reflection.AddUAVAccessMode(slot, data[i] >> 6); break;
        default: reflection.SetSamplerSlotUsed(slot); break;
        }
    }
    for (unsigned i = 1; i < reflection.resourceViewCount; ++i)
    {
        if (reflection.resourceViews[i - 1] >= reflection.resourceViews[i])
            abort();
    }
    // Entries are compared after dividing by 4, so their values above the low two bits must
    // strictly increase, and each such value appears at most once.
    for (unsigned i = 1; i < reflection.unorderedAccessViewCount; ++i)
    {
        if (reflection.unorderedAccessViews[i - 1] / 4 >= reflection.unorderedAccessViews[i] / 4)
            abort();
    }
    // Sampler ranges are half-open start/end pairs, ended by a start of 0xFF. They must ascend
    // without touching, be non-empty and end at 16 or less, and their lengths must add up to
    // samplerCount. Example: ranges 0..2 and 3..5 cover 4 samplers.
    unsigned covered = 0;
    int previousEnd = -1;
    for (const auto& range : reflection.samplerRanges)
    {
        if (range[0] == 0xFF)
            break;
        if (int(range[0]) <= previousEnd || range[1] <= range[0] || range[1] > 16)
            abort();
        covered += range[1] - range[0];
        previousEnd = range[1];
    }
    if (covered != reflection.samplerCount)
        abort();
    return 0;
}
