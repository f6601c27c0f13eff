/*
 * Removes the UPnP port mappings recorded in mMappings from the gateway found in mDevices, both on
 * request and on destruction.
 */
#include "Sockets/CVodirNetPortMapper.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <algorithm>
#include <string>

CVodirNetPortMapper::~CVodirNetPortMapper()
{
    RemoveAllMappedPorts();
    if (mDevices != nullptr)
        freeUPNPDevlist(mDevices);
}

void CVodirNetPortMapper::RemoveAllMappedPorts()
{
    // With no device list or nothing recorded, no gateway lookup is made.
    if (mDevices == nullptr || mMappings.empty())
        return;
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    const int found = UPNP_GetValidIGD(mDevices, &urls, &data, lanAddress, sizeof(lanAddress)
#if MINIUPNPC_API_VERSION >= 18
                                                                               ,
                                       nullptr, 0
#endif
    );
    // Only results 1 and 2 proceed; for any other nonzero result the URLs are freed before
    // returning.
    if (found != 1 && found != 2)
    {
        if (found != 0)
            FreeUPNPUrls(&urls);
        return;
    }
    // Works on a copy because each successful removal erases from mMappings; the list is cleared
    // first, so failed removals are forgotten too.
    const auto mappings = mMappings;
    mMappings.clear();
    for (const auto& [protocol, port] : mappings)
    {
        RemovePortMappingInternal(urls.controlURL, data.first.servicetype, lanAddress, protocol, port);
    }
    FreeUPNPUrls(&urls);
}

bool CVodirNetPortMapper::RemovePortMappingInternal(const char* controlURL, const char* serviceType,
                                                    const char* lanAddress, Protocol_t protocol, int32_t port)
{
    const std::string portText = std::to_string(port);
    const char* protocolText = protocol == kUDP ? "UDP" : "TCP";
    char internalClient[40] = {};
    char internalPort[6] = {};
    if (UPNP_GetSpecificPortMappingEntry(controlURL, serviceType, portText.c_str(), protocolText, nullptr,
                                         internalClient, internalPort, nullptr, nullptr,
                                         nullptr) != UPNPCOMMAND_SUCCESS)
        return false;
    // Only a mapping that points at this host's LAN address is deleted.
    if (std::string(internalClient) != lanAddress)
        return false;
    if (UPNP_DeletePortMapping(controlURL, serviceType, portText.c_str(), protocolText, nullptr) !=
        UPNPCOMMAND_SUCCESS)
        return false;
    // Erases every matching pair, so duplicates go together.
    std::erase(mMappings, std::make_pair(protocol, port));
    return true;
}
