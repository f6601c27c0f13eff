/*
 * Connects the renderer's shader-manager link interface to CShaderManager. Each query gets a fresh
 * D3DX buffer, which replaces the caller's buffer only when the manager fills it. Otherwise the
 * fresh buffer is released and the base class answers as it would without this link. Install
 * registers one static instance with the renderer.
 */
#include "Marendo3/CShaderManagerLink.h"

#include "Direct3D/Legacy/D3DX/TvnDirect3DXBuffer.h"
#include "Marendo3/CShaderManager.h"

#include <d3dx9core.h>

#include <string>


namespace
{
// Null when creation fails, so callers skip the manager and go straight to the base class.
TvnDirect3DXBuffer9* NewBuffer()
{
    ID3DXBuffer* fresh = nullptr;
    if (FAILED(Transvane_D3DXCreateBuffer_9(0, &fresh)) || fresh == nullptr)
        return nullptr;
    return static_cast<TvnDirect3DXBuffer9*>(fresh);
}

// Releases whatever the caller held and hands over the fresh buffer's reference without adding
// another.
void Take(ID3DXBuffer*& buffer, TvnDirect3DXBuffer9* fresh)
{
    if (buffer != nullptr)
        buffer->Release();
    buffer = fresh;
}
} // namespace

bool CShaderManagerLink::HasShader(const char* name, ID3DXBuffer*& buffer)
{
    if (TvnDirect3DXBuffer9* fresh = NewBuffer())
    {
        if (CShaderManager::Get().HasShader(name, fresh))
        {
            Take(buffer, fresh);
            return true;
        }
        fresh->Release();
    }
    return QV::ShaderManagerLink::HasShader(name, buffer);
}

bool CShaderManagerLink::HandleMissingShader(const char* name, ID3DXBuffer* compiled, ID3DXBuffer*& buffer)
{
    if (TvnDirect3DXBuffer9* fresh = NewBuffer())
    {
        // The compiler's output goes with the report as text.
        std::string text;
        // Copies exactly GetBufferSize bytes; c_str then supplies the terminator that the
        // manager's strlen needs.
        if (compiled != nullptr && compiled->GetBufferPointer() != nullptr)
            text.assign(static_cast<const char*>(compiled->GetBufferPointer()), compiled->GetBufferSize());
        // The manager takes a pointer to a pointer, so a local slot is passed; fresh is still the
        // buffer that is kept or released.
        TvnDirect3DXBuffer* slot = fresh;
        // A non-null compiled buffer with no data still passes an empty string rather than null.
        if (CShaderManager::Get().HandleMissingShader(name, compiled != nullptr ? text.c_str() : nullptr, &slot))
        {
            Take(buffer, fresh);
            return true;
        }
        fresh->Release();
    }
    return QV::ShaderManagerLink::HandleMissingShader(name, compiled, buffer);
}

void CShaderManagerLink::Install()
{
    // A function-local static, so the registered pointer stays valid for the rest of the process.
    static CShaderManagerLink link;
    QV::SetShaderManagerLink(&link);
}
