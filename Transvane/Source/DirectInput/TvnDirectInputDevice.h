#pragma once

#include <dinput.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The state byte of a pressed key or button.
constexpr DWORD kPressed = 0x80;

// The DirectInput device behind every device facade: acquisition, cooperative level, data format, a
// property store and the buffered-data queue. The generic device reports no state; the system keyboard and
// mouse derive from it.
class TvnDirectInputDevice
{
  public:
    TvnDirectInputDevice() = default;
    virtual ~TvnDirectInputDevice();
    TvnDirectInputDevice(const TvnDirectInputDevice&) = delete;
    TvnDirectInputDevice& operator=(const TvnDirectInputDevice&) = delete;

    virtual HRESULT Acquire();
    virtual HRESULT Unacquire();
    virtual HRESULT Poll();
    virtual HRESULT GetDeviceState(DWORD size, void* data);
    virtual HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* inOut, DWORD flags);
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps);
    virtual HRESULT GetObjectInfoA(DIDEVICEOBJECTINSTANCEA* info, DWORD object, DWORD how);
    virtual HRESULT GetObjectInfoW(DIDEVICEOBJECTINSTANCEW* info, DWORD object, DWORD how);
    virtual HRESULT GetDeviceInfoA(DIDEVICEINSTANCEA* info);
    virtual HRESULT GetDeviceInfoW(DIDEVICEINSTANCEW* info);
    virtual HRESULT EnumObjectsA(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags);
    virtual HRESULT EnumObjectsW(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, DWORD flags);
    virtual HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header);
    virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header);
    virtual HRESULT UpdateDeviceData() { return DI_OK; }

    // Keeps a copy of the format (its objects and their GUIDs included); the caller's address identifies it.
    HRESULT SetDataFormat(const DIDATAFORMAT* format);
    // The copy, or null before SetDataFormat.
    const DIDATAFORMAT* GetDataFormat() const { return mFormatSource != nullptr ? &mFormat : nullptr; }
    bool IsDataFormat(const DIDATAFORMAT* format) const { return format != nullptr && format == mFormatSource; }
    HRESULT SetEventNotification(HANDLE event);
    bool IsAcquired();
    void DeleteProperty(DIPROPID property);

    // Queues a record stamped with the time and the next global sequence number (hooks call this).
    void PushDeviceData(const DIDEVICEOBJECTDATA& record);

    DWORD GetBufferSize() const { return mBufferSize; }
    HWND GetWindow() const { return mWindow; }
    DWORD GetCooperativeFlags() const { return mCooperativeFlags; }

  protected:
    // Drops the acquisition of a foreground device while the application is not active.
    void ForegroundTest();

  private:
    using PropertyKey = std::array<uint8_t, 16>;
    static PropertyKey MakeKey(DIPROPID property);

    std::mutex mLock; // the queue
    std::deque<DIDEVICEOBJECTDATA> mQueue;
    std::map<PropertyKey, std::vector<uint8_t>> mProperties;
    const DIDATAFORMAT* mFormatSource = nullptr;
    DIDATAFORMAT mFormat{};
    std::vector<DIOBJECTDATAFORMAT> mFormatObjects;
    std::vector<GUID> mFormatGUIDs;
    bool mAcquired = false;
    HWND mWindow = nullptr;
    DWORD mCooperativeFlags = 0;
    HANDLE mEvent = nullptr;
    DWORD mBufferSize = 0;
    bool mOverflow = false;

    static uint32_t mEventSequence; // shared by every device, changed under the pushing device's lock
    static std::mutex mSequenceLock;
};
