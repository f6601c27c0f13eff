#pragma once

#include "NString.h"

#include <cstdint>
#include <functional>
#include <vector>

// Port types of an audio route's outputs.
namespace AVAudioSessionPort
{
inline const char* const kLineOut = "LineOut";
inline const char* const kHeadphones = "Headphones";
inline const char* const kBuiltInReceiver = "Receiver";
inline const char* const kBuiltInSpeaker = "Speaker";
inline const char* const kHDMI = "HDMIOutput";
inline const char* const kAirPlay = "AirPlay";
inline const char* const kBluetoothLE = "BluetoothLE";
inline const char* const kBluetoothA2DP = "BluetoothA2DPOutput";
inline const char* const kBluetoothHFP = "BluetoothHFP";
inline const char* const kUSBAudio = "USBAudio";
inline const char* const kCarAudio = "CarAudio";
} // namespace AVAudioSessionPort

// The outputs of an audio route, first output first.
struct AVAudioSessionRoute
{
    std::vector<NString> outputs; // port types
};

// Reasons of a route change.
enum AVAudioSessionRouteChangeReason : uint32_t
{
    kAVRouteChangeReasonUnknown = 0,
    kAVRouteChangeReasonNewDeviceAvailable = 1,
    kAVRouteChangeReasonOldDeviceUnavailable = 2,
    kAVRouteChangeReasonCategoryChange = 3,
};

// What a route-change notification carries.
struct AVAudioSessionRouteChange
{
    AVAudioSessionRouteChangeReason reason = kAVRouteChangeReasonUnknown;
    AVAudioSessionRoute previousRoute;
};

// The shared audio session: its current route, and observers of route changes. Headless: the route starts as
// the built-in speaker and changes only when a test says so; observers are called on the changing thread.
class AVAudioSession
{
  public:
    using Observer = std::function<void(const AVAudioSessionRouteChange&)>;
    using ObserverID = uint64_t;

    static AVAudioSessionRoute GetCurrentRoute();

    static ObserverID AddRouteChangeObserver(const Observer& observer);
    static void RemoveRouteChangeObserver(ObserverID id);

    // Test surface: sets the route and posts a change with `reason` and the route before it.
    static void ChangeRoute(const AVAudioSessionRoute& route, AVAudioSessionRouteChangeReason reason);
    // Sets the route without posting anything.
    static void SetCurrentRoute(const AVAudioSessionRoute& route);
};
