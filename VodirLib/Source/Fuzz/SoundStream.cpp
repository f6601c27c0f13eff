// Streamed sound comes from packs too: any bytes read chunk by chunk must parse, decode and queue without
// harm.
#include "FuzzSound.h"
#include "Sound/CMacSoundEffect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
struct Input
{
    const uint8_t* data;
    size_t size;
    size_t position;
    int closed;
};

unsigned Read(unsigned long userData, unsigned char* buffer, unsigned size)
{
    auto* input = reinterpret_cast<Input*>(userData);
    const size_t count = std::min<size_t>(size, input->size - input->position);
    if (count > 0)
        std::memcpy(buffer, input->data + input->position, count);
    input->position += count;
    return unsigned(count);
}

void Close(unsigned long userData)
{
    ++reinterpret_cast<Input*>(userData)->closed;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzSound();
    if (size < 2)
        return 0;
    // The first byte picks the chunk size and the name's extension.
    const unsigned chunk = 64u << (data[0] % 8);
    Input input{data + 1, size - 1, 0, 0};
    CMacSoundEffect* effect = CMacSoundEffect::Create();
    if (effect->InitializeStreamingSound((data[0] & 0x80) != 0 ? "a.mp3" : "a.ogg",
                                         reinterpret_cast<unsigned long>(&input), chunk, &Read, &Close,
                                         int(size)) != 0)
        std::abort();
    // Each play runs one stream task: parse the last chunk, read the next.
    for (int i = 0; i < 200 && effect->GetIsStreaming() && input.position <= input.size; ++i)
    {
        const size_t before = input.position;
        effect->Play();
        if (before == input.size && input.position == input.size)
        {
            effect->Play(); // parse the last chunk
            break;
        }
    }
    effect->Stop();
    delete effect;
    if (input.closed != 1)
        std::abort();
    return 0;
}
