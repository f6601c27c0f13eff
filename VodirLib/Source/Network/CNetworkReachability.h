#pragma once

#include "NString.h"

#include <cstdint>
#include <functional>
#include <memory>

// Whether a host can be reached without first setting up a connection, as flags in the system's form.
// On this platform the answer comes from the interfaces that are up (getifaddrs); no name is looked up.
class CNetworkReachability
{
  public:
    static constexpr uint32_t kFlagReachable = 2;
    static constexpr uint32_t kFlagConnectionRequired = 4;
    static constexpr uint32_t kFlagIsWWAN = 0x40000;

    using Callback = std::function<void(uint32_t flags)>;

    // For a host name, or for the default route when the host is empty.
    explicit CNetworkReachability(const NString& host);
    ~CNetworkReachability();
    CNetworkReachability(const CNetworkReachability&) = delete;
    CNetworkReachability& operator=(const CNetworkReachability&) = delete;

    // False when the interfaces cannot be read.
    bool GetFlags(uint32_t& flags) const;

    // Calls `callback` on the main run loop whenever the flags change, until unscheduled.
    bool Schedule(const Callback& callback);
    void Unschedule();

    static bool IsReachable(uint32_t flags) { return (flags & (kFlagReachable | kFlagConnectionRequired)) == kFlagReachable; }

  private:
    struct Watch;

    NString mHost;
    std::shared_ptr<Watch> mWatch;
};
