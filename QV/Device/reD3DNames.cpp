/*
 * Turns Direct3D pool values and usage bit masks into readable text for log messages.
 */
#include "reD3DNames.h"

namespace QV
{

const char* PoolName(D3DPOOL pool)
{
    switch (pool)
    {
    case D3DPOOL_DEFAULT: return "D3DPOOL_DEFAULT";
    case D3DPOOL_MANAGED: return "D3DPOOL_MANAGED";
    case D3DPOOL_SYSTEMMEM: return "D3DPOOL_SYSTEMMEM";
    case D3DPOOL_SCRATCH: return "D3DPOOL_SCRATCH";
    default: return "unknown pool";
    }
}

// Bits are joined in table order, so WRITEONLY|DYNAMIC gives
// "D3DUSAGE_WRITEONLY|D3DUSAGE_DYNAMIC". Bits missing from the table are dropped, and a mask
// holding only such bits yields "0".
std::string UsageName(unsigned usage)
{
    static const struct
    {
        unsigned bit;
        const char* name;
    } kBits[] = {{D3DUSAGE_RENDERTARGET, "D3DUSAGE_RENDERTARGET"}, {D3DUSAGE_DEPTHSTENCIL, "D3DUSAGE_DEPTHSTENCIL"},
                 {D3DUSAGE_WRITEONLY, "D3DUSAGE_WRITEONLY"},       {D3DUSAGE_DYNAMIC, "D3DUSAGE_DYNAMIC"},
                 {D3DUSAGE_POINTS, "D3DUSAGE_POINTS"}};
    std::string text;
    for (const auto& bit : kBits)
        if ((usage & bit.bit) != 0)
        {
            if (!text.empty())
                text += '|';
            text += bit.name;
        }
    return text.empty() ? "0" : text;
}

} // namespace QV
