#pragma once

#include "NData.h"
#include "Types/CVodirNetUserAddress.h"
#include "Types/VodirNetErr.h"

#include <cstdint>

// The kind of a send buffer; the handshake goes as 0.
using VodirNetSendBufferType_t = int32_t;
// Operation flags of a send; bit 4 sends unreliably.
using VodirNetSocketOpFlag_t = uint32_t;
inline constexpr VodirNetSocketOpFlag_t kVodirNetSocketOpUnreliable = 4;

// A socket a peer connection sends and receives through. The socket thread calls the add and remove hooks.
class IVodirNetSocket
{
  public:
    virtual ~IVodirNetSocket() = default;
    virtual VodirNetErr SendMessage(VodirNetSendBufferType_t type, const NData& data,
                                    VodirNetSocketOpFlag_t flags) = 0;
    // kKNetErr_Again when nothing is waiting.
    virtual VodirNetErr RecvMessage(NData& data) = 0;
    virtual VodirNetErr Close() = 0;
    virtual void OnSocketAdded() {}
    virtual void OnSocketRemoved() {}
};

// A socket that reaches the peer at one of its own endpoints.
class IVodirNetDirectSocket : public IVodirNetSocket
{
  public:
    virtual VodirNetErr Connect(const CVodirNetUserAddress& address) = 0;
    virtual bool IsConnected() const = 0;
};

// A socket that reaches the peer through a relay server; none is built.
class IVodirNetRelaySocket : public IVodirNetSocket
{
  public:
    virtual bool IsConnectedToServer() const = 0;
    virtual bool IsConnectedToPeer() const = 0;
};
