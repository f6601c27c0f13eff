// Peer packets from outside reaching the sockets service: whatever arrives over a peer's connection is
// filed under that peer or dropped, and never under another user.
#include "Sockets/CVodirNetSockets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CVodirNetPacketDeserializer reader;
    static CVodirNetSockets sockets; // its thread is never started
    if (size < 1)
        return 0;
    const CVodirNetUserID peer(data[0] & 1 ? 7 : 8);
    std::unique_ptr<IVodirNetSerializable> packet;
    if (reader.DeserializePacketData(NData(size - 1, data + 1), packet) != kKNetErr_None)
        return 0;
    sockets.ProcessRecvData(peer, *packet);
    const auto* app = dynamic_cast<const CVodirNetAppData*>(packet.get());
    if (app == nullptr)
        return 0;
    const auto kind = packet->GetType() == CVodirNetAppCommand::kType ? CVodirNetSockets::kPacketCommand
                                                                      : CVodirNetSockets::kPacketData;
    CVodirNetSockets::RecvPacket filed;
    while (sockets.ReadPacket(kind, int32_t(app->GetChannel()), filed))
    {
        if (!(filed.mSender == peer) || filed.mData.GetSize() != app->GetData().GetSize())
            __builtin_trap();
    }
    return 0;
}
