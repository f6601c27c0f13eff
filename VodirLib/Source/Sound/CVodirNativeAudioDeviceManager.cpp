/*
 * Tracks the audio route for the app. The constructor seeds the headphone flag and the output name
 * from the current route, then registers a route-change observer that calls
 * AudioSessionRouteChange. That handler recomputes the flag, tells CVodirAudioDeviceManager only
 * when the flag flips, and re-reads the output name every time. The observer's callback captures
 * this, and the destructor removes it by the stored id.
 */
#include "Sound/CVodirNativeAudioDeviceManager.h"

#include "Sound/CVodirAudioDeviceManager.h"

CVodirNativeAudioDeviceManager::CVodirNativeAudioDeviceManager()
{
    mIsHeadphoneActivated = CheckHeadphoneInRoute(nullptr);
    UpdateCurrentOutputDevice();
    mObserver = AVAudioSession::AddRouteChangeObserver(
        [this](const AVAudioSessionRouteChange& change) { AudioSessionRouteChange(change); });
}

CVodirNativeAudioDeviceManager::~CVodirNativeAudioDeviceManager()
{
    AVAudioSession::RemoveRouteChangeObserver(mObserver);
}

bool CVodirNativeAudioDeviceManager::CheckHeadphoneInRoute(const AVAudioSessionRoute* route)
{
    // The route is copied in both cases, so one loop serves a passed route and the live one.
    const AVAudioSessionRoute current = route != nullptr ? *route : AVAudioSession::GetCurrentRoute();
    for (const NString& port : current.outputs)
        if (port == AVAudioSessionPort::kHeadphones)
            return true;
    return false;
}

void CVodirNativeAudioDeviceManager::AudioSessionRouteChange(const AVAudioSessionRouteChange& change)
{
    bool headphones = mIsHeadphoneActivated;
    // Only the removal and arrival reasons can change the flag; any other reason keeps it and just
    // refreshes the name.
    if (change.reason == kAVRouteChangeReasonOldDeviceUnavailable)
    {
        // The live route no longer shows the device that left, so the previous route is checked
        // instead: headphones in it count as unplugged.
        if (CheckHeadphoneInRoute(&change.previousRoute))
            headphones = false;
    }
    else if (change.reason == kAVRouteChangeReasonNewDeviceAvailable)
        headphones = CheckHeadphoneInRoute(nullptr);
    // An event that leaves the flag as it was sends nothing.
    if (headphones != mIsHeadphoneActivated)
    {
        mIsHeadphoneActivated = headphones;
        CVodirAudioDeviceManager::Get()->OnHeadphoneDeviceChange(headphones);
    }
    UpdateCurrentOutputDevice();
}

NString CVodirNativeAudioDeviceManager::GetOutputDeviceName(const NString& portType)
{
    namespace port = AVAudioSessionPort;
    static const std::pair<const char*, const char*> kNames[] = {
        {port::kLineOut, "Line Out"},
        {port::kHeadphones, "Wired Headphones"},
        {port::kBuiltInReceiver, "Phone Speaker"},
        {port::kBuiltInSpeaker, "Main Speakers"},
        {port::kHDMI, "HDMI"},
        {port::kAirPlay, "AirPlay"},
        {port::kBluetoothLE, "Low Energy Bluetooth"},
        {port::kBluetoothA2DP, "A2DP Bluetooth"},
        {port::kBluetoothHFP, "Bluetooth Hands-Free set"},
        {port::kUSBAudio, "USB Audio device"},
        {port::kCarAudio, "In-Car Audio device"},
    };
    for (const auto& [type, name] : kNames)
        if (portType == type)
            return NString(name);
    return NString("Unknown");
}

void CVodirNativeAudioDeviceManager::UpdateCurrentOutputDevice()
{
    const AVAudioSessionRoute route = AVAudioSession::GetCurrentRoute();
    // Only the first output is named; a route with no outputs gives "Unknown", as an unlisted port
    // type does.
    SetCurrentOutputDevice(route.outputs.empty() ? NString("Unknown") : GetOutputDeviceName(route.outputs.front()));
}
