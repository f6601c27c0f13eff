#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct UPNPDev;

// UPnP port mappings the client made, removed again on destruction. Nothing makes mappings yet, so no
// mapper is created; the teardown is ready for one that does.
class CVodirNetPortMapper
{
  public:
    enum Protocol_t : int32_t
    {
        kUDP = 0,
        kTCP = 1,
    };

    CVodirNetPortMapper() = default;
    CVodirNetPortMapper(const CVodirNetPortMapper&) = delete;
    CVodirNetPortMapper& operator=(const CVodirNetPortMapper&) = delete;
    ~CVodirNetPortMapper();

    void RemoveAllMappedPorts();
    bool RemovePortMappingInternal(const char* controlURL, const char* serviceType, const char* lanAddress,
                                   Protocol_t protocol, int32_t port);

  private:
    UPNPDev* mDevices = nullptr;
    std::vector<std::pair<Protocol_t, int32_t>> mMappings;
};
