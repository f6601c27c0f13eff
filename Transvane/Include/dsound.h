/*
 * Declares the DirectSound interfaces, parameter structures, flag constants and creation entry
 * points the program links against. An IDirectSound from DirectSoundCreate or DirectSoundCreate8
 * creates buffers from a DSBUFFERDESC. The IDirectSoundBuffer8, 3D and notify views of a buffer
 * are reached through QueryInterface with the identifiers defined at the top. Each interface
 * appends its methods to IUnknown's, so declaration order is the vtable layout shared with the
 * implementation. The static assertions pin every structure's size, which only matches on builds
 * with 8-byte pointers.
 */
#pragma once

#include <d3d9types.h>
#include <mmreg.h>
#include <objbase.h>
#include <windows.h>

/* As with every DEFINE_GUID, these become storage definitions only in the one translation unit
   that defines INITGUID (or includes initguid.h) before this header, and extern declarations
   everywhere else; without that unit the identifiers fail to link. */
DEFINE_GUID(IID_IDirectSoundBuffer, 0x279AFA85, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSoundBuffer8, 0x6825A449, 0x7524, 0x4D82, 0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E);
DEFINE_GUID(IID_IDirectSound3DListener, 0x279AFA84, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSound3DBuffer, 0x279AFA86, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSoundNotify, 0xB0210783, 0x89CD, 0x11D0, 0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16);
/* Passed as the device GUID to DirectSoundCreate or DirectSoundCreate8 to pick the default
   playback device instead of one reported by DirectSoundEnumerateA. */
DEFINE_GUID(DSDEVID_DefaultPlayback, 0xDEF00000, 0x9C6D, 0x47ED, 0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03);

/* DS_OK, DSERR_INVALIDPARAM and DSERR_OUTOFMEMORY reuse the generic COM codes, so a comparison
   against E_INVALIDARG or E_OUTOFMEMORY is the same test; the other two are negative HRESULTs, so
   FAILED treats them as failures. */
#define DS_OK S_OK
#define DSERR_NODRIVER HRESULT(0x88780078)
#define DSERR_CONTROLUNAVAIL HRESULT(0x8878001E)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY

/* Each capability flag is a distinct bit, so they combine with bitwise OR in DSBUFFERDESC::dwFlags
   and are read back as bits of DSBCAPS::dwFlags; a control such as volume, pan, frequency or 3D is
   requested at creation through its CTRL bit. */
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100

/* DSBPLAY_LOOPING goes in Play's flags; DSBSTATUS_PLAYING is tested as a bit of the value
   GetStatus writes, not compared for equality. */
#define DSBPLAY_LOOPING 0x00000001
#define DSBSTATUS_PLAYING 0x00000001
/* The all-ones DWORD, placed in DSBPOSITIONNOTIFY::dwOffset in place of a byte offset. */
#define DSBPN_OFFSETSTOP 0xFFFFFFFF
#define DSSPEAKER_STEREO 0x00000004
#define DSSCL_PRIORITY 0x00000002
#define DS3D_IMMEDIATE 0x00000000
/* SetVolume and GetVolume work between DSBVOLUME_MIN (-10000) and DSBVOLUME_MAX (0), so every
   valid volume is zero or negative and louder means closer to 0. */
#define DSBVOLUME_MAX 0
#define DSBVOLUME_MIN -10000

using D3DVALUE = float;

/* Passed to IDirectSound::CreateSoundBuffer and IDirectSoundBuffer::Initialize; dwFlags takes the
   DSBCAPS_ bits above. */
struct DSBUFFERDESC
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;
/* Four DWORDs (16 bytes), an 8-byte pointer and a 16-byte GUID make 40; with 4-byte pointers the
   total would be 36 and this assertion would stop the build. */
static_assert(sizeof(DSBUFFERDESC) == 40);

/* Filled by IDirectSound::GetCaps; the caller sets dwSize to sizeof(DSCAPS) before the call. */
struct DSCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
using LPDSCAPS = DSCAPS*;
/* Twenty-four DWORDs with no padding give 24 × 4 = 96 bytes, so adding or dropping a field breaks
   the assertion. */
static_assert(sizeof(DSCAPS) == 96);

struct DSBCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
using LPDSBCAPS = DSBCAPS*;
/* Five DWORDs, 5 × 4 = 20 bytes. */
static_assert(sizeof(DSBCAPS) == 20);

/* dwOffset is a byte position in the buffer at which hEventNotify is signalled, or
   DSBPN_OFFSETSTOP. */
struct DSBPOSITIONNOTIFY
{
    DWORD dwOffset;
    HANDLE hEventNotify;
};
using LPCDSBPOSITIONNOTIFY = const DSBPOSITIONNOTIFY*;
/* The 4-byte dwOffset is padded to 8 so the 8-byte HANDLE is aligned, giving 16;
   SetNotificationPositions reads its array with this stride. */
static_assert(sizeof(DSBPOSITIONNOTIFY) == 16);

struct DS3DBUFFER
{
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    D3DVALUE flMinDistance;
    D3DVALUE flMaxDistance;
    DWORD dwMode;
};
using LPCDS3DBUFFER = const DS3DBUFFER*;
/* 4 + 12 + 12 (position, velocity) + 4 + 4 (cone angles) + 12 (cone orientation) + 4 + 4 + 4 + 4 =
   64, with no padding since every member is 4-byte aligned. */
static_assert(sizeof(DS3DBUFFER) == 64);

struct DS3DLISTENER
{
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    D3DVALUE flDistanceFactor;
    D3DVALUE flRolloffFactor;
    D3DVALUE flDopplerFactor;
};
using LPCDS3DLISTENER = const DS3DLISTENER*;
/* dwSize, four 12-byte vectors and three floats: 4 + 48 + 12 = 64. */
static_assert(sizeof(DS3DLISTENER) == 64);

/* Both are needed only by name before this point: DSEFFECTDESC through a pointer in SetFX, and
   IDirectSound as a parameter of IDirectSoundBuffer::Initialize before its definition below. */
struct DSEFFECTDESC;
struct IDirectSound;

/* Pure virtual methods in slot order after IUnknown's three; inserting, removing or reordering one
   shifts every later slot and breaks binary callers. */
struct IDirectSoundBuffer : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(IDirectSound* sound, LPCDSBUFFERDESC desc) = 0;
    /* Lock hands back up to two pointer/length pairs because the locked range can wrap past the
       end of the buffer; the same pairs go back to Unlock. */
    virtual HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes,
                                           LPVOID* second, LPDWORD secondBytes, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPan(LONG pan) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

/* Adds three slots after Restore; a buffer is asked for it through QueryInterface with
   IID_IDirectSoundBuffer8. */
struct IDirectSoundBuffer8 : public IDirectSoundBuffer
{
    virtual HRESULT STDMETHODCALLTYPE SetFX(DWORD count, DSEFFECTDESC* effects, LPDWORD results) = 0;
    virtual HRESULT STDMETHODCALLTYPE AcquireResources(DWORD flags, DWORD count, LPDWORD results) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, LPVOID* out) = 0;
};

/* CreateSoundBuffer writes the new buffer through buffer; outer is the COM aggregation pointer. */
struct IDirectSound : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                                        IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER source, LPDIRECTSOUNDBUFFER* copy) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(const GUID* device) = 0;
};
using LPDIRECTSOUND = IDirectSound*;

/* Every setter takes an apply argument; DS3D_IMMEDIATE (0) is the only apply value this header
   defines. */
struct IDirectSound3DBuffer : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetAllParameters(DS3DBUFFER* parameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR* orientation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE* distance) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE* distance) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMode(LPDWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER parameters, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
};

/* Ends with CommitDeferredSettings, the slot that makes settings given with a deferred apply value
   take effect. */
struct IDirectSound3DListener : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetAllParameters(DS3DLISTENER* parameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR* front, D3DVECTOR* top) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER parameters, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE frontX, D3DVALUE frontY, D3DVALUE frontZ, D3DVALUE topX,
                                                     D3DVALUE topY, D3DVALUE topZ, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT STDMETHODCALLTYPE CommitDeferredSettings() = 0;
};

struct IDirectSoundNotify : public IUnknown
{
    /* Reads count DSBPOSITIONNOTIFY entries starting at positions. */
    virtual HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;
};

using LPDSENUMCALLBACKA = BOOL(CALLBACK*)(GUID* guid, LPCSTR description, LPCSTR module, LPVOID context);

/* C linkage keeps the names unmangled so they match the exported functions; DirectSoundCreate8
   returns its object through void** instead of a typed pointer. */
extern "C"
{
    HRESULT WINAPI DirectSoundCreate(const GUID* device, LPDIRECTSOUND* sound, IUnknown* outer);
    HRESULT WINAPI DirectSoundCreate8(const GUID* device, void** sound, IUnknown* outer);
    HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context);
}
