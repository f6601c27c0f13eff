/*
 * Emulates the shared half of a DirectInput device inside the process: acquisition tied to whether
 * the application is active, a cooperative level, a deep-copied data format, a property store
 * keyed by property identifier, and a bounded queue of buffered records. Hooks or subclasses feed
 * the queue through PushDeviceData. GetDeviceData drains it after UpdateDeviceData has had a
 * chance to add records, and both sides take mLock. SetProperty on the buffer-size property has to
 * come first, because the queue keeps nothing while that size is zero. The state, capability and
 * enumeration methods return E_NOTIMPL here and are left to subclasses.
 */
#include "DirectInput/TvnDirectInputDevice.h"

#include "Application/CVodirApplication.h"

#include <algorithm>
#include <cstring>

// Counts across every device instance and wraps at the uint32_t limit, so records from different
// devices can be ordered against each other.
uint32_t TvnDirectInputDevice::mEventSequence = 0;
std::mutex TvnDirectInputDevice::mSequenceLock;

namespace
{
// Identifiers up to this value are MAKEDIPROP numbers, anything above a GUID's address.
constexpr uintptr_t kLargestPropertyIdentifier = 1024;
// SetProperty treats this MAKEDIPROP number as the buffer size and copies its DWORD into
// mBufferSize.
constexpr uintptr_t kBufferSizeProperty = 1;

// A missing application counts as active, so foreground devices can still be acquired when there
// is none.
bool ApplicationIsActive()
{
    CVodirApplication* application = CVodirApplication::Get();
    return application == nullptr || application->IsActive();
}
} // namespace

TvnDirectInputDevice::~TvnDirectInputDevice()
{
    ForegroundTest();
    mAcquired = false;
}

// Small identifiers fill the first four bytes of a zeroed 16-byte key. Larger values are read as a
// GUID pointer and copied whole. Identifier 1 becomes 01 00 00 00 followed by twelve zero bytes on
// a little-endian target.
TvnDirectInputDevice::PropertyKey TvnDirectInputDevice::MakeKey(DIPROPID property)
{
    PropertyKey key{};
    if (property.value <= kLargestPropertyIdentifier)
    {
        const auto identifier = uint32_t(property.value);
        std::memcpy(key.data(), &identifier, sizeof(identifier));
    }
    else
        std::memcpy(key.data(), reinterpret_cast<const void*>(property.value), sizeof(GUID));
    return key;
}

void TvnDirectInputDevice::ForegroundTest()
{
    if ((mCooperativeFlags & DISCL_FOREGROUND) != 0 && !ApplicationIsActive())
        mAcquired = false;
}

HRESULT TvnDirectInputDevice::Acquire()
{
    if (mAcquired)
        return DI_NOEFFECT;
    // A foreground device cannot be acquired while the application is inactive, and the caller has
    // to try again later.
    if ((mCooperativeFlags & DISCL_FOREGROUND) != 0 && !ApplicationIsActive())
        return DIERR_NOTACQUIRED;
    mAcquired = true;
    return DI_OK;
}

HRESULT TvnDirectInputDevice::Unacquire()
{
    if (!mAcquired)
        return DI_NOEFFECT;
    mAcquired = false;
    return DI_OK;
}

bool TvnDirectInputDevice::IsAcquired()
{
    // Losing activation is only noticed here, and acquisition is not restored when the application
    // becomes active again, so the caller must call Acquire once more.
    ForegroundTest();
    return mAcquired;
}

HRESULT TvnDirectInputDevice::Poll()
{
    return IsAcquired() ? DI_NOEFFECT : DIERR_NOTACQUIRED;
}

HRESULT TvnDirectInputDevice::GetDeviceState(DWORD, void*)
{
    // The poll result is discarded, since the generic device has no state to report.
    Poll();
    return E_NOTIMPL;
}

HRESULT TvnDirectInputDevice::GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* inOut, DWORD flags)
{
    if (!IsAcquired())
        return DIERR_NOTACQUIRED;
    if (inOut == nullptr)
        return DIERR_INVALIDPARAM;
    // Full records, or the older ones without the application word, laid out at the caller's stride.
    if (records != nullptr && recordSize != sizeof(DIDEVICEOBJECTDATA) && recordSize != sizeof(DIDEVICEOBJECTDATA_DX3))
        return DIERR_INVALIDPARAM;
    // Called before mLock is taken, so an override can push records through PushDeviceData, which
    // takes the same lock, without deadlocking.
    UpdateDeviceData();

    std::lock_guard hold(mLock);
    // Example: an *inOut of 5 with 3 records queued copies 3, removes 3 unless DIGDD_PEEK is set,
    // and writes 3 back. A null records pointer removes up to the count without copying anything.
    const size_t count = std::min<size_t>(*inOut, mQueue.size());
    if (records != nullptr)
    {
        auto* out = reinterpret_cast<uint8_t*>(records);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(out + i * recordSize, &mQueue[i], recordSize);
    }
    if ((flags & DIGDD_PEEK) == 0)
        mQueue.erase(mQueue.begin(), mQueue.begin() + std::ptrdiff_t(count));
    *inOut = DWORD(count);
    // The overflow flag is reported once and then cleared, even for a peek.
    const bool overflow = mOverflow;
    mOverflow = false;
    return overflow ? DI_BUFFEROVERFLOW : DI_OK;
}

void TvnDirectInputDevice::PushDeviceData(const DIDEVICEOBJECTDATA& record)
{
    std::lock_guard hold(mLock);
    // While no buffer size is set, records are dropped without flagging an overflow.
    if (mBufferSize == 0)
        return;
    // The oldest records make room for the new one. With a buffer size of 2 and 2 records queued,
    // one is popped and the next read returns DI_BUFFEROVERFLOW.
    while (mQueue.size() >= mBufferSize)
    {
        mQueue.pop_front();
        mOverflow = true;
    }
    DIDEVICEOBJECTDATA copy{};
    copy.dwOfs = record.dwOfs;
    copy.dwData = record.dwData;
    copy.uAppData = record.uAppData;
    copy.dwTimeStamp = GetTickCount();
    {
        // mSequenceLock is taken inside mLock, so code that needs both has to take them in this
        // order.
        std::lock_guard sequence(mSequenceLock);
        copy.dwSequence = mEventSequence++;
    }
    mQueue.push_back(copy);
}

HRESULT TvnDirectInputDevice::SetDataFormat(const DIDATAFORMAT* format)
{
    if (format == nullptr || (format->dwNumObjs != 0 && format->rgodf == nullptr))
        return DIERR_INVALIDPARAM;
    mFormatObjects.assign(format->rgodf, format->rgodf + format->dwNumObjs);
    // Sized once, before the loop, so the pguid pointers taken into it below stay valid. Resizing
    // it later would move the GUIDs.
    mFormatGUIDs.assign(mFormatObjects.size(), GUID{});
    for (size_t i = 0; i < mFormatObjects.size(); ++i)
    {
        if (mFormatObjects[i].pguid == nullptr)
            continue;
        mFormatGUIDs[i] = *mFormatObjects[i].pguid;
        // Repointed at the kept GUID so the copy no longer depends on the caller's object table.
        mFormatObjects[i].pguid = &mFormatGUIDs[i];
    }
    mFormat = *format;
    mFormat.rgodf = mFormatObjects.empty() ? nullptr : mFormatObjects.data();
    // Stored for IsDataFormat, which matches formats by address rather than by content.
    mFormatSource = format;
    return DI_OK;
}

HRESULT TvnDirectInputDevice::SetCooperativeLevel(HWND window, DWORD flags)
{
    // Each group needs only one of its two flags set, and a value with both flags is not rejected.
    const bool access = (flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE)) != 0;
    const bool focus = (flags & (DISCL_FOREGROUND | DISCL_BACKGROUND)) != 0;
    if (!access || !focus)
        return E_INVALIDARG;
    if (window == nullptr)
        return E_HANDLE;
    mWindow = window;
    mCooperativeFlags = flags;
    return DI_OK;
}

HRESULT TvnDirectInputDevice::SetEventNotification(HANDLE event)
{
    mEvent = event;
    return DI_OK;
}

HRESULT TvnDirectInputDevice::GetProperty(DIPROPID property, DIPROPHEADER* header)
{
    if (header == nullptr)
        return DIERR_INVALIDPARAM;
    auto found = mProperties.find(MakeKey(property));
    if (found == mProperties.end())
        return DIERR_OBJECTNOTFOUND;
    // The stored bytes are the whole header that was passed to SetProperty, so the caller's header
    // fields are overwritten along with the data, cut to the smaller of the two sizes.
    std::memcpy(header, found->second.data(), std::min<size_t>(header->dwSize, found->second.size()));
    return DI_OK;
}

HRESULT TvnDirectInputDevice::SetProperty(DIPROPID property, const DIPROPHEADER* header)
{
    if (header == nullptr || header->dwSize < sizeof(DIPROPHEADER))
        return DIERR_INVALIDPARAM;
    // Any property is accepted and stored byte for byte. This one also updates mBufferSize, and
    // its value can still be read back through GetProperty.
    if (property.value == kBufferSizeProperty)
    {
        if (header->dwSize < sizeof(DIPROPDWORD))
            return DIERR_INVALIDPARAM;
        mBufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(header);
    mProperties[MakeKey(property)].assign(bytes, bytes + header->dwSize);
    return DI_OK;
}

void TvnDirectInputDevice::DeleteProperty(DIPROPID property)
{
    mProperties.erase(MakeKey(property));
}

// These report E_NOTIMPL; the keyboard and mouse override the ones they answer.
HRESULT TvnDirectInputDevice::GetCapabilities(DIDEVCAPS*) { return E_NOTIMPL; }
HRESULT TvnDirectInputDevice::GetObjectInfoA(DIDEVICEOBJECTINSTANCEA*, DWORD, DWORD) { return E_NOTIMPL; }
HRESULT TvnDirectInputDevice::GetObjectInfoW(DIDEVICEOBJECTINSTANCEW*, DWORD, DWORD) { return E_NOTIMPL; }
HRESULT TvnDirectInputDevice::GetDeviceInfoA(DIDEVICEINSTANCEA*) { return E_NOTIMPL; }
HRESULT TvnDirectInputDevice::GetDeviceInfoW(DIDEVICEINSTANCEW*) { return E_NOTIMPL; }
HRESULT TvnDirectInputDevice::EnumObjectsA(LPDIENUMDEVICEOBJECTSCALLBACKA, void*, DWORD) { return E_NOTIMPL; }
HRESULT TvnDirectInputDevice::EnumObjectsW(LPDIENUMDEVICEOBJECTSCALLBACKW, void*, DWORD) { return E_NOTIMPL; }
