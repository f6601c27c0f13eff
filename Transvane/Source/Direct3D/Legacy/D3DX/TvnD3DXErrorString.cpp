/*
 * Turns Direct3D result codes into readable names by a linear scan of a fixed table, and falls
 * back to a hex rendering for codes the table lacks. DXGetErrorString9A gives the same lookup
 * through the char-pointer signature of the DirectX error library, and keeps the text in one
 * process-wide string.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXErrorString.h"

#include <dxerr9.h>

namespace
{
struct ErrorName
{
    uint32_t code;
    const char* text;
};
constexpr ErrorName kErrorNames[] = {
    {0, "TVNX_OK"},
    {0x887600AA, "DDERR_NO3D - unimplemented API call?"},
    {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY"},
    {0x88760818, "D3DERR_WRONGTEXTUREFORMAT"},
    {0x88760819, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {0x8876081A, "D3DERR_UNSUPPORTEDCOLORARG"},
    {0x8876081B, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {0x8876081C, "D3DERR_UNSUPPORTEDALPHAARG"},
    {0x8876081D, "D3DERR_TOOMANYOPERATIONS"},
    {0x8876081E, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {0x8876081F, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {0x88760821, "D3DERR_CONFLICTINGRENDERSTATE"},
    {0x88760822, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {0x88760827, "D3DERR_DRIVERINTERNALERROR"},
    {0x88760866, "D3DERR_NOTFOUND"},
    {0x88760867, "D3DERR_MOREDATA"},
    {0x88760868, "D3DERR_DEVICELOST"},
    {0x88760869, "D3DERR_DEVICENOTRESET"},
    {0x8876086A, "D3DERR_NOTAVAILABLE"},
    {0x8876086B, "D3DERR_INVALIDDEVICE"},
    {0x8876086C, "D3DERR_INVALIDCALL"},
    {0x8876086D, "D3DERR_DRIVERINVALIDCALL"},
};
} // namespace

NString D3DErrorToString(int code)
{
    // The code is compared as uint32_t, so a negative int such as int(0x8876086C) matches its
    // table entry by bit pattern; the first match wins.
    for (const ErrorName& name : kErrorNames)
        if (name.code == uint32_t(code))
            return NString(name.text);
    // The unsigned cast prints the bit pattern: int(0x80004005) gives "Unknown error 0x80004005".
    return NString::Format("Unknown error 0x%X", unsigned(code));
}

const char* WINAPI DXGetErrorString9A(HRESULT hr)
{
    // One string for the process: the next call overwrites it.
    static NString* sText = new NString();
    *sText = D3DErrorToString(hr);
    return sText->GetUTF8();
}
