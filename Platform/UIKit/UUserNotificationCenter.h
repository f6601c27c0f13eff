#pragma once

#include "NString.h"

#include <cstdint>
#include <functional>

// Authorisation options.
enum UAuthorizationOptions : uint32_t
{
    kUAuthorizationBadge = 1u << 0,
    kUAuthorizationSound = 1u << 1,
    kUAuthorizationAlert = 1u << 2,
};

// Notification permission. The request answers at once, on the calling thread, with the scripted answer
// (granted, no error, unless a test scripts otherwise).
class UUserNotificationCenter
{
  public:
    using Completion = std::function<void(bool granted, const NString& error)>;

    static void RequestAuthorization(uint32_t options, const Completion& completion);

    static void ScriptAnswer(bool granted, const NString& error = NString());
    static uint32_t GetLastRequestedOptions();
    static size_t GetRequestCount();
    static void ResetForTesting();
};
