// Rendezvous datagrams from outside: the form check must hold only for the exact form, and a body made
// from any key and token must give the token back.
#include "Network/Transport/VodirRendezvousPacket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> copy(data, data + size);
    if (VodirRendezvousIsWellFormed(copy.data(), copy.size()))
    {
        if (size != kVodirRendezvousPacketSize || copy[0] != kVodirRendezvousLeadByte || copy[2] != 0x29)
            __builtin_trap();
        const uint64_t token = VodirRendezvousReadToken(copy.data() + 3);
        uint32_t key = 0;
        std::memcpy(&key, copy.data() + 3, sizeof(key));
        if (VodirRendezvousReadToken(VodirRendezvousMakeBody(key, token).data()) != token)
            __builtin_trap();
    }
    return 0;
}
