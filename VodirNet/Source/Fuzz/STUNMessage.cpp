// STUN replies from outside: the reader must stay inside the datagram and give only whole addresses.
#include "Network/VodirSTUNMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> copy(data, data + size); // exact-size buffer for the sanitizer
    VodirSTUNTransactionID transaction{};
    if (size >= 20)
        std::memcpy(transaction.data(), data + 8, transaction.size());
    sockaddr_storage mapped{};
    if (VodirSTUNReadBindingResponse(copy.data(), copy.size(), transaction, mapped) == kVodirSTUNSuccess &&
        mapped.ss_family != AF_INET && mapped.ss_family != AF_INET6)
        __builtin_trap();
    VodirSTUNIsMessage(copy.data(), copy.size());
    return 0;
}
