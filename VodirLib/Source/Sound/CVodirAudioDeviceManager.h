#pragma once

#include "NBroadcaster.h"
#include "NString.h"

#include <cstdint>
#include <memory>

class CVodirNativeAudioDeviceManager;

// Sent when wired headphones come or go.
inline constexpr NBroadcastMsg kMsgAudioDeviceChanged = NMakeBroadcastMsg("audc");

struct VodirHeadphoneChange
{
    uint32_t removed = 0; // 0 connected, 1 removed
    uint32_t reserved = 0;
};
static_assert(sizeof(VodirHeadphoneChange) == 8);

// The process's audio output: its name, and 'audc' to the listeners when wired headphones come or go.
class CVodirAudioDeviceManager : public NBroadcaster
{
  public:
    static CVodirAudioDeviceManager* Get();

    void Initialise();
    void Deinitialise();
    bool IsHeadphoneSupported() const { return true; }
    NString GetCurrentOutputDeviceString() const;
    void OnHeadphoneDeviceChange(bool connected);

  private:
    CVodirAudioDeviceManager() = default;
    ~CVodirAudioDeviceManager() override;

    std::unique_ptr<CVodirNativeAudioDeviceManager> mNative;
};
