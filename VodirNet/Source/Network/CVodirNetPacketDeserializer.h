#pragma once

#include "Network/CVodirNetPacket.h"
#include "Types/VodirNetErr.h"

#include <functional>
#include <map>
#include <memory>

// Turns a received peer message into the packet object its tag names. Filled once, then only read.
class CVodirNetPacketDeserializer
{
  public:
    CVodirNetPacketDeserializer();

    // On success `out` holds the packet; otherwise it is empty.
    VodirNetErr DeserializePacketData(const NData& data, std::unique_ptr<IVodirNetSerializable>& out) const;

    template <typename TPacket> void RegisterClass()
    {
        mFactories[TPacket::kType] = [] { return std::unique_ptr<IVodirNetSerializable>(new TPacket()); };
    }

  private:
    std::map<uint16_t, std::function<std::unique_ptr<IVodirNetSerializable>()>> mFactories;
};
