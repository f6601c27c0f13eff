/*
 * Declares the audio client and render client as COM-style interfaces over IUnknown, together with
 * their interface IDs, share modes, stream and buffer flags, and error HRESULTs.
 */
#pragma once

#include <mmreg.h>
#include <objbase.h>
#include <windows.h>

DEFINE_GUID(IID_IAudioClient, 0x1CB9AD4C, 0xDBFA, 0x4C32, 0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2);
DEFINE_GUID(IID_IAudioRenderClient, 0xF294ACFC, 0x3146, 0x4483, 0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2);

using REFERENCE_TIME = LONGLONG;

/* Explicit values, since these are passed across the interface as plain integers. */
enum AUDCLNT_SHAREMODE
{
    AUDCLNT_SHAREMODE_SHARED = 0,
    AUDCLNT_SHAREMODE_EXCLUSIVE = 1,
};

#define AUDCLNT_STREAMFLAGS_EVENTCALLBACK 0x00040000
#define AUDCLNT_BUFFERFLAGS_SILENT 0x2

#define AUDCLNT_E_NOT_INITIALIZED HRESULT(0x88890001)
#define AUDCLNT_E_ALREADY_INITIALIZED HRESULT(0x88890002)
#define AUDCLNT_E_BUFFER_TOO_LARGE HRESULT(0x88890006)
#define AUDCLNT_E_OUT_OF_ORDER HRESULT(0x88890007)
#define AUDCLNT_E_INVALID_SIZE HRESULT(0x88890009)

/* The order of the pure virtual methods fixes their vtable slots after IUnknown's three, and
   callers and implementations depend on that order; inserting or reordering methods breaks both. */
struct IAudioClient : public IUnknown
{
    /* The durations are REFERENCE_TIME values in 100-nanosecond units. */
    virtual HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags,
                                                 REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                                 const WAVEFORMATEX* format, const GUID* sessionGuid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                                        WAVEFORMATEX** closest) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) = 0;
};

struct IAudioRenderClient : public IUnknown
{
    /* Frame counts here are audio frames, not bytes; AUDCLNT_BUFFERFLAGS_SILENT on release marks
       the released frames as silence. */
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};
