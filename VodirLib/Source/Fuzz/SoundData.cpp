// Sound files come from packs: any bytes handed to the in-memory decoder must fail cleanly or decode.
#include "FuzzSound.h"
#include "Sound/CMacSoundEffect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzSound();
    // The first byte picks a type hint; the rest is the file.
    if (size == 0)
        return 0;
    static const AudioFileTypeID kHints[] = {0, kAudioFileTypeMP3, kAudioFileTypeWAVE, kAudioFileTypeAIFF};
    CSEAudioFileCallbackStruct record;
    record.mOwner = data;
    record.mTypeHint = kHints[data[0] % 4];
    record.mSize = int64_t(size - 1);
    record.mBytes = data + 1;
    CMacSoundEffect* effect = CMacSoundEffect::Create();
    const int result = effect->DecompressSoundData(record);
    if (result == 0 && effect->GetDataSize() <= 0)
        std::abort();
    delete effect;
    return 0;
}
