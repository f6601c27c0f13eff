// Transport datagrams from outside: handshakes, sealed headers and the frames of opened packets, fed to an
// accepted connection packet by packet (split at 0xFF 0xFF) with time moving on.
#include "Network/Transport/CVodirTransportConnection.h"
#include "Network/Transport/VodirTransportWire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> copy(data, data + size);
    VodirTransportWire::Hello hello;
    // The wire readers first see the raw input as a connect request, a connect accept and a sealed
    // header; their results are ignored, and only their bounds are tested.
    VodirTransportWire::ReadHello(VodirTransportWire::kConnectRequest, copy.data(), copy.size(), hello);
    VodirTransportWire::ReadHello(VodirTransportWire::kConnectAccept, copy.data(), copy.size(), hello);
    uint32_t recipient = 0;
    uint64_t number = 0;
    VodirTransportWire::ReadSealedHeader(copy.data(), copy.size(), recipient, number);

    // Static, so the key pair is made once and every input meets the same peer.
    static const VodirTransportCrypto::KeyPair peer = VodirTransportCrypto::MakeKeyPair();
    size_t sent = 0;
    CVodirTransportConnection connection(
        1, 2, VodirTransportAddress::Parse("127.0.0.1:9"), 1, VodirTransportIdentity::FromBytes("abcd", 4),
        [&sent](const std::vector<uint8_t>& datagram) { sent += datagram.size(); }, {});
    VodirTransportWire::Hello request;
    request.mConnectionID = 3;
    request.mIdentity = VodirTransportIdentity::FromBytes("efgh", 4);
    request.mPublicKey = peer.mPublic;
    connection.StartIncoming(request, 0);
    // The connection is accepted before any input is fed, so the frames reach an open connection.
    if (connection.Accept(0) != kVodirResultOK)
        __builtin_trap();

    int64_t now = 0;
    size_t start = 0;
    // Each 0xFF 0xFF pair ends a packet and is dropped, and the last byte ends the final one: A B
    // FF FF C feeds A B, then C; a trailing pair adds no empty packet.
    for (size_t i = 0; i + 1 <= copy.size(); ++i)
    {
        const bool split = i + 1 < copy.size() && copy[i] == 0xFF && copy[i + 1] == 0xFF;
        if (!split && i + 1 != copy.size())
            continue;
        const size_t end = split ? i : copy.size();
        connection.ReceiveFrames(copy.data() + start, end - start, now);
        // Time moves 20000 units per packet before Think, so the connection's timers can fire.
        now += 20'000;
        connection.Think(now);
        start = end + 2;
        i = end + 1;
    }
    std::vector<VodirTransportMessage> messages;
    connection.Receive(messages, 1 << 20);
    for (const VodirTransportMessage& message : messages)
        if (message.mData.GetSize() > kVodirMaxMessageSize)
            __builtin_trap();
    return 0;
}
