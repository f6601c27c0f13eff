/*
 * Keeps the process's one device manager, which owns the native manager between Initialise and
 * Deinitialise and broadcasts headphone changes. Get creates and initialises it on first call.
 * Once the native manager is dropped, the output device string is empty.
 */
#include "Sound/CVodirAudioDeviceManager.h"

#include "Sound/CVodirNativeAudioDeviceManager.h"

CVodirAudioDeviceManager* CVodirAudioDeviceManager::Get()
{
    // Kept until process exit, so that late route changes still find it.
    static CVodirAudioDeviceManager* sManager = []
    {
        auto* manager = new CVodirAudioDeviceManager();
        manager->Initialise();
        return manager;
    }();
    return sManager;
}

CVodirAudioDeviceManager::~CVodirAudioDeviceManager()
{
    Deinitialise();
}

void CVodirAudioDeviceManager::Initialise()
{
    mNative = std::make_unique<CVodirNativeAudioDeviceManager>();
}

void CVodirAudioDeviceManager::Deinitialise()
{
    mNative.reset();
}

NString CVodirAudioDeviceManager::GetCurrentOutputDeviceString() const
{
    return mNative != nullptr ? mNative->GetCurrentOutputDevice() : NString();
}

void CVodirAudioDeviceManager::OnHeadphoneDeviceChange(bool connected)
{
    // Connected maps to removed = 0 and disconnected to 1, per VodirHeadphoneChange.
    const VodirHeadphoneChange change{connected ? 0u : 1u, 0};
    BroadcastMessage(kMsgAudioDeviceChanged, &change);
}
