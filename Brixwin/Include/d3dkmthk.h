#pragma once

// Display-kernel entry points the engine probes; the emulation answers them with fixed values.

#include "windef.h"

namespace Brixwin
{
using D3DKMT_HANDLE = UINT;
using D3DDDI_VIDEO_PRESENT_SOURCE_ID = UINT;

struct D3DKMT_OPENADAPTERFROMHDC
{
    HDC hDc;
    D3DKMT_HANDLE hAdapter;
    LUID AdapterLuid;
    D3DDDI_VIDEO_PRESENT_SOURCE_ID VidPnSourceId;
};
static_assert(sizeof(D3DKMT_OPENADAPTERFROMHDC) == 24);

struct D3DKMT_ESCAPE; // passed through untouched
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
NTSTATUS WINAPI D3DKMTOpenAdapterFromHdc(D3DKMT_OPENADAPTERFROMHDC* pData);
NTSTATUS WINAPI D3DKMTEscape(const D3DKMT_ESCAPE* pData);
}
