#pragma once

#include "NDictionary.h"
#include "NString.h"

#include <functional>

// Names of the notifications the headless kit posts.
inline constexpr const char* kUTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* kUKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kUKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kUKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey"; // a rectangle
inline constexpr const char* kUAudioRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr const char* kUDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* kUScreenCapturedDidChangeNotification = "UIScreenCapturedDidChangeNotification";

// The process's default notification centre. Posting calls the observers of the name, in the order they
// were added, on the posting thread. An observer given an object hears only posts of that object.
class UNotificationCenter
{
  public:
    using Observer = std::function<void(const void* object, const NDictionary& userInfo)>;

    static void AddObserver(const void* observer, const NString& name, const void* object, const Observer& callback);
    // Every registration of `observer`.
    static void RemoveObserver(const void* observer);
    static void Post(const NString& name, const void* object = nullptr, const NDictionary& userInfo = NDictionary());
    static size_t GetObserverCount(const NString& name);
};
