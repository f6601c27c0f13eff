#pragma once

#include "NString.h"

#include <cstdint>
#include <vector>

// Network availability, the device's addresses, reachability watches and opening URLs.
class CInternetUtilities
{
  public:
    enum NetworkType : int32_t
    {
        kNetworkTypeAny = 0,
        kNetworkTypeInternet = 1,
    };

    enum ConnectionType : int32_t
    {
        kConnectionNone = 0,
        kConnectionCellular = 1,
        kConnectionOther = 2,
    };

    enum IPAddressKind : uint8_t
    {
        kIPv4 = 1,
        kIPv6 = 2,
    };

    struct IPAddress
    {
        uint8_t kind = kIPv4;
        uint32_t ipv4 = 0;      // host byte order
        uint8_t ipv6[16] = {}; // network order
    };

    // Hands the URL to the workspace, which opens it on the main thread; `direct` has no effect.
    static void LaunchURL(const NString& url, bool direct = false);

    static bool IsNetworkAvailable(NetworkType type);
    // Addresses of interfaces that are up and neither loopback nor point-to-point, in the system's order.
    static std::vector<IPAddress> GetIPAddresses();
    static bool IsInternetAvailable();
    static bool IsHostReachable(const NString& host);
    static int32_t GetConnectionType();
    static NString GetNetworkOperatorName() { return NString(); }
    static bool IsVPN() { return false; }

    // Watches on the main run loop, counted per host: n starts need n stops.
    static bool StartIsHostReachableAsync(const NString& host);
    static void StopIsHostReachableAsync(const NString& host);
    static bool StartIsInternetAvailableAsync() { return StartIsHostReachableAsync(NString()); }
    static void StopIsInternetAvailableAsysnc() { StopIsHostReachableAsync(NString()); }

    // The use count of a host's watch; 0 when none.
    static uint32_t GetReachabilityWatchCount(const NString& host);
};
