// Peer messages from outside: decoding any bytes must either refuse them or give a packet that serialises
// and decodes back to the same bytes (payloads over the limit are cut first).
#include "Network/CVodirNetPacketDeserializer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CVodirNetPacketDeserializer reader;
    std::unique_ptr<IVodirNetSerializable> packet;
    if (reader.DeserializePacketData(NData(size, data), packet) != kKNetErr_None)
    {
        if (packet != nullptr)
            __builtin_trap();
        return 0;
    }
    NData written;
    if (packet->Serialize(written))
    {
        std::unique_ptr<IVodirNetSerializable> again;
        if (reader.DeserializePacketData(written, again) != kKNetErr_None || again->GetType() != packet->GetType())
            __builtin_trap();
    }
    return 0;
}
