/*
 * Keeps one static Record that holds the serial queue, the four extension flags, the looked-up
 * enum values and the resolved function pointers. The extension flags are probed once through
 * EnsureExtensions. LookUpEnum and Resolve fill a cache entry only when its extension is present,
 * so without the extension that entry stays 0 or null. Each wrapper calls the resolved function,
 * or else returns AL_INVALID_OPERATION, 0 or nothing. SetFunctions clears every cache, so the next
 * call asks the new entry points.
 */
#include "Sound/COpenAL.h"

#include "NDispatchQueue.h"

#include <mutex>

namespace
{
using AsaSetSourceProc = ALenum (*)(ALuint property, ALuint source, ALvoid* value, ALuint size);
using AsaSetListenerProc = ALenum (*)(ALuint property, ALvoid* value, ALuint size);
using MixerMaxBussesProc = ALvoid (*)(ALint count);
using RenderChannelCountProc = ALint (*)();
using AddNotificationProc = ALenum (*)(ALuint source, ALuint id, COpenAL::NotificationProc proc, ALvoid* user);
using RemoveNotificationProc = ALvoid (*)(ALuint source, ALuint id, COpenAL::NotificationProc proc, ALvoid* user);
} // namespace

struct COpenAL::Record
{
    std::once_flag queueOnce;
    std::unique_ptr<NDispatchQueue> queue;
    // Indexed by the AlExtension values 0 to 3, and valid only once extensionsKnown is true.
    bool extensions[4] = {};
    bool extensionsKnown = false;
    ALenum asaOcclusion = 0;
    ALenum asaReverbOn = 0;
    ALenum renderChannelCountMultichannel = 0;
    ALenum queueHasLooped = 0;
    AsaSetSourceProc asaSetSource = nullptr;
    AsaSetListenerProc asaSetListener = nullptr;
    MixerMaxBussesProc mixerMaxBusses = nullptr;
    RenderChannelCountProc renderChannelCount = nullptr;
    AddNotificationProc addNotification = nullptr;
    RemoveNotificationProc removeNotification = nullptr;
    // The default answer of GetLastMaximumBusCount until alcMacOSXMixerMaximumBusses is first
    // called.
    int lastMaxBusses = 64;
    OpenALFunctions functions = OpenALFunctions::System();
};

COpenAL::Record COpenAL::sSelf;

namespace
{
// The AL extensions are queried directly and the ALC ones with a null device. Once known is set,
// later calls return at once, until SetFunctions clears it.
void EnsureExtensions(bool (&flags)[4], bool& known)
{
    if (known)
        return;
    const OpenALFunctions& al = COpenAL::AL();
    flags[COpenAL::kAlExtStaticBuffer] = al.IsExtensionPresent("AL_EXT_STATIC_BUFFER") != AL_FALSE;
    flags[COpenAL::kAlExtAsa] = al.ContextIsExtensionPresent(nullptr, "ALC_EXT_ASA") != ALC_FALSE;
    flags[COpenAL::kAlExtMacOSX] = al.ContextIsExtensionPresent(nullptr, "ALC_EXT_MAC_OSX") != ALC_FALSE;
    flags[COpenAL::kAlExtSourceNotifications] = al.IsExtensionPresent("AL_EXT_SOURCE_NOTIFICATIONS") != AL_FALSE;
    known = true;
}
} // namespace

NDispatchQueue* COpenAL::GetDispatchQueue()
{
    // call_once creates the queue exactly once, even when the first callers race; every later call
    // returns the same queue.
    std::call_once(sSelf.queueOnce, [] { sSelf.queue = std::make_unique<NDispatchQueue>("com.vodir.copenal"); });
    return sSelf.queue.get();
}

bool COpenAL::HasExtension(AlExtension extension)
{
    EnsureExtensions(sSelf.extensions, sSelf.extensionsKnown);
    // The range check makes a value outside 0 to 3 give false instead of indexing past the array.
    return unsigned(extension) < 4 && sSelf.extensions[extension];
}

namespace
{
// 0 also means "not yet looked up", so a lookup that returns 0 is asked again on the next call.
// Without the extension, the cached 0 is returned without querying.
ALenum LookUpEnum(ALenum& cached, COpenAL::AlExtension extension, const char* name)
{
    if (cached != 0)
        return cached;
    if (!COpenAL::HasExtension(extension))
        return cached;
    cached = COpenAL::AL().ContextGetEnumValue(nullptr, name);
    return cached;
}

// Same scheme for function pointers: a null result is resolved again on the next call, and a
// missing extension leaves the pointer null.
template <typename Proc> Proc Resolve(Proc& cached, COpenAL::AlExtension extension, const char* name)
{
    if (cached == nullptr && COpenAL::HasExtension(extension))
        cached = reinterpret_cast<Proc>(COpenAL::AL().ContextGetProcAddress(nullptr, name));
    return cached;
}
} // namespace

ALenum COpenAL::AlcAsaOcclusion()
{
    return LookUpEnum(sSelf.asaOcclusion, kAlExtAsa, "ALC_ASA_OCCLUSION");
}

ALenum COpenAL::AlcAsaReverbOn()
{
    return LookUpEnum(sSelf.asaReverbOn, kAlExtAsa, "ALC_ASA_REVERB_ON");
}

ALenum COpenAL::AlcMacOSXRenderChannelCountMultichannel()
{
    return LookUpEnum(sSelf.renderChannelCountMultichannel, kAlExtMacOSX,
                      "ALC_MAC_OSX_RENDER_CHANNEL_COUNT_MULTICHANNEL");
}

ALenum COpenAL::AlQueueHasLooped()
{
    return LookUpEnum(sSelf.queueHasLooped, kAlExtSourceNotifications, "AL_QUEUE_HAS_LOOPED");
}

ALenum COpenAL::alcASASetSource(ALuint property, ALuint source, void* value, ALuint size)
{
    if (AsaSetSourceProc proc = Resolve(sSelf.asaSetSource, kAlExtAsa, "alcASASetSource"))
        return proc(property, source, value, size);
    return AL_INVALID_OPERATION;
}

ALenum COpenAL::alcASASetListener(ALuint property, void* value, ALuint size)
{
    if (AsaSetListenerProc proc = Resolve(sSelf.asaSetListener, kAlExtAsa, "alcASASetListener"))
        return proc(property, value, size);
    return AL_INVALID_OPERATION;
}

void COpenAL::alcMacOSXMixerMaximumBusses(int count)
{
    // The count is stored before resolving, so GetLastMaximumBusCount reports the request even
    // when the extension is missing and nothing is applied.
    sSelf.lastMaxBusses = count;
    // The name is spelled as the platform exports it.
    if (MixerMaxBussesProc proc = Resolve(sSelf.mixerMaxBusses, kAlExtMacOSX, "alcMacOSXMixerMaxiumumBusses"))
        proc(count);
}

int COpenAL::alMacOSXGetRenderChannelCount()
{
    if (RenderChannelCountProc proc = Resolve(sSelf.renderChannelCount, kAlExtMacOSX, "alMacOSXGetRenderChannelCount"))
        return proc();
    return 0;
}

ALenum COpenAL::alSourceAddNotification(ALuint source, ALuint notificationID, NotificationProc proc, void* userData)
{
    if (AddNotificationProc add =
            Resolve(sSelf.addNotification, kAlExtSourceNotifications, "alSourceAddNotificationProcPtr"))
        return add(source, notificationID, proc, userData);
    return AL_INVALID_OPERATION;
}

void COpenAL::alSourceRemoveNotification(ALuint source, ALuint notificationID, NotificationProc proc, void* userData)
{
    if (RemoveNotificationProc remove =
            Resolve(sSelf.removeNotification, kAlExtSourceNotifications, "alSourceRemoveNotificationProcPtr"))
        remove(source, notificationID, proc, userData);
}

ALenum COpenAL::CheckALError()
{
    return AL().GetError();
}

ALCenum COpenAL::CheckALCError(ALCdevice* device)
{
    return AL().ContextGetError(device);
}

int COpenAL::GetLastMaximumBusCount()
{
    return sSelf.lastMaxBusses;
}

const OpenALFunctions& COpenAL::AL()
{
    return sSelf.functions;
}

void COpenAL::SetFunctions(const OpenALFunctions& functions)
{
    // After replacing the entry points, every cached answer must go; otherwise flags, enums and
    // pointers obtained from the old functions would still be used.
    sSelf.functions = functions;
    for (bool& flag : sSelf.extensions)
        flag = false;
    sSelf.extensionsKnown = false;
    sSelf.asaOcclusion = sSelf.asaReverbOn = sSelf.renderChannelCountMultichannel = sSelf.queueHasLooped = 0;
    sSelf.asaSetSource = nullptr;
    sSelf.asaSetListener = nullptr;
    sSelf.mixerMaxBusses = nullptr;
    sSelf.renderChannelCount = nullptr;
    sSelf.addNotification = nullptr;
    sSelf.removeNotification = nullptr;
}
