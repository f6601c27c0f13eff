/*
 * Reads the constant table that a compiled shader carries in a comment block, and serves
 * ID3DXConstantTable queries and register writes from it. Create finds the block. Load decodes the
 * header, info records, type records and default values into owned Constant objects, which are
 * then found through mByHandle and mSamplers. The setters turn values into float4 registers and
 * write them to the pixel or vertex constant file chosen by the shader's first token.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXConstantTable.h"

#include "Direct3D/Legacy/D3DX/TvnD3DXShaderTokens.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr unsigned kCTAB = 0x42415443; // "CTAB"

uint32_t Read32(const uint8_t* at)
{
    uint32_t value;
    // memcpy reads the value whatever the alignment of that position in the block.
    std::memcpy(&value, at, 4);
    return value;
}

uint16_t Read16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

// A zero-terminated string that starts and ends inside the block, or null.
const char* StringAt(const uint8_t* block, size_t size, uint32_t offset)
{
    // Without a terminator inside the block, the string would run past its end: with a 16-byte
    // block and offset 10, one of bytes 10 to 15 must be zero.
    if (offset >= size || std::memchr(block + offset, 0, size - offset) == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(block + offset);
}

std::unique_ptr<char[]> Copy(const char* text)
{
    const size_t length = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(length);
    std::memcpy(copy.get(), text, length);
    return copy;
}
} // namespace

HRESULT TvnD3DXConstantTable::Create(const DWORD* tokens, size_t byteLimit, ID3DXConstantTable** table)
{
    if (tokens == nullptr || table == nullptr)
        return D3DXERR_INVALIDDATA;
    *table = nullptr;
    const void* data = nullptr;
    unsigned size = 0;
    if (TvnFindShaderComment(tokens, byteLimit, kCTAB, &data, &size) != D3D_OK)
        return D3DERR_INVALIDCALL;
    auto* created = new TvnD3DXConstantTable();
    // The shader's first token decides whether later writes go to pixel or vertex constants.
    if (!created->Load(static_cast<const uint8_t*>(data), size, TvnShaderIsBinaryPixelShader(tokens[0])))
    {
        // A table that fails to load is deleted before any reference is handed out, and *table
        // stays null.
        delete created;
        return D3DXERR_INVALIDDATA;
    }
    created->AddRef();
    *table = created;
    return D3D_OK;
}

bool TvnD3DXConstantTable::Load(const uint8_t* block, size_t size, bool pixelShader)
{
    mPixelShader = pixelShader;
    // 28 bytes is the smallest header this reads: creator offset at 4, version at 8, constant
    // count at 12 and info offset at 16.
    if (size < 28)
        return false;
    mCreator = StringAt(block, size, Read32(block + 4));
    mVersion = Read32(block + 8);
    mConstantCount = Read32(block + 12);
    const uint64_t infoOffset = Read32(block + 16);
    // Sums are done in 64 bits so a large count or offset can't wrap; for example, 10 constants at
    // offset 28 need at least 228 bytes.
    if (mCreator == nullptr || infoOffset + uint64_t(mConstantCount) * 20 > size)
        return false;
    for (UINT i = 0; i < mConstantCount; ++i)
    {
        // Each info record is 20 bytes: name offset, register set, index and count, then type
        // offset and default-value offset.
        const uint8_t* info = block + infoOffset + 20 * uint64_t(i);
        const char* name = StringAt(block, size, Read32(info));
        const uint64_t typeOffset = Read32(info + 12);
        const uint32_t defaultOffset = Read32(info + 16);
        if (name == nullptr || typeOffset + 16 > size)
            return false;
        const uint8_t* type = block + typeOffset;
        auto constant = std::make_unique<Constant>();
        // The handle and the name are separate copies. The handle's pointer is what GetConstant
        // returns and what the maps are keyed by.
        constant->handle = Copy(name);
        constant->name = Copy(name);
        D3DXCONSTANT_DESC& desc = constant->desc;
        desc.Name = constant->name.get();
        desc.RegisterSet = D3DXREGISTER_SET(Read16(info + 4));
        desc.RegisterIndex = Read16(info + 6);
        desc.RegisterCount = Read16(info + 8);
        desc.Class = D3DXPARAMETER_CLASS(Read16(type));
        desc.Type = D3DXPARAMETER_TYPE(Read16(type + 2));
        desc.Rows = Read16(type + 4);
        desc.Columns = Read16(type + 6);
        desc.Elements = Read16(type + 8);
        desc.StructMembers = Read16(type + 10);
        if (defaultOffset != 0)
        {
            // Default values take 4 bytes per row, column and element: a float4x4 with 2 elements
            // needs 4*4*4*2 = 128 bytes. A zero default offset skips this and leaves Bytes and
            // DefaultValue unset here.
            const uint64_t bytes = 4ull * desc.Rows * desc.Columns * desc.Elements;
            if (uint64_t(defaultOffset) + bytes > size)
                return false;
            constant->defaultValue.assign(block + defaultOffset, block + defaultOffset + bytes);
            desc.Bytes = UINT(bytes);
            desc.DefaultValue = constant->defaultValue.data();
        }
        if (desc.RegisterSet == D3DXRS_SAMPLER)
            mSamplers[constant->handle.get()] = desc.RegisterIndex;
        mByHandle[constant->handle.get()] = constant.get();
        mConstants.push_back(std::move(constant));
    }
    // A failure part-way leaves the earlier constants loaded; Create then deletes the whole table.
    return true;
}

const D3DXCONSTANT_DESC* TvnD3DXConstantTable::Find(D3DXHANDLE handle) const
{
    auto found = mByHandle.find(handle);
    return found != mByHandle.end() ? &found->second->desc : nullptr;
}

HRESULT TvnD3DXConstantTable::GetDesc(D3DXCONSTANTTABLE_DESC* desc)
{
    if (desc == nullptr)
        return D3DXERR_INVALIDDATA;
    desc->Creator = mCreator;
    desc->Version = mVersion;
    desc->Constants = mConstantCount;
    return D3D_OK;
}

HRESULT TvnD3DXConstantTable::GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, UINT* count)
{
    if (desc == nullptr)
        return D3DXERR_INVALIDDATA;
    const D3DXCONSTANT_DESC* found = Find(handle);
    if (found == nullptr)
        return D3DXERR_INVALIDDATA;
    *desc = *found;
    if (count != nullptr)
        *count = 1;
    return D3D_OK;
}

UINT TvnD3DXConstantTable::GetSamplerIndex(D3DXHANDLE handle)
{
    auto found = mSamplers.find(handle);
    return found != mSamplers.end() ? found->second : 0;
}

D3DXHANDLE TvnD3DXConstantTable::GetConstant(D3DXHANDLE, UINT index)
{
    // The parent handle is ignored; constants are indexed in the order the block lists them.
    return index < mConstants.size() ? mConstants[index]->handle.get() : nullptr;
}

D3DXHANDLE TvnD3DXConstantTable::GetConstantByName(D3DXHANDLE, LPCSTR name)
{
    if (name == nullptr)
        return nullptr;
    // Matches the name text over mByHandle and returns the first matching handle.
    for (const auto& [handle, constant] : mByHandle)
        if (std::strcmp(constant->desc.Name, name) == 0)
            return handle;
    return nullptr;
}

void TvnD3DXConstantTable::WriteRegisters(IDirect3DDevice9* device, UINT start, const float* data, UINT count) const
{
    if (count == 0)
        return;
    if (mPixelShader)
        device->SetPixelShaderConstantF(start, data, count);
    else
        device->SetVertexShaderConstantF(start, data, count);
}

HRESULT TvnD3DXConstantTable::SetFloat(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, FLOAT f)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DXCONSTANT_DESC* desc = Find(handle);
    // Only scalar constants are written, as one register with f in x and zeros in y, z and w; any
    // other class still returns D3D_OK.
    if (desc != nullptr && desc->Class == D3DXPC_SCALAR)
    {
        const float value[4] = {f, 0.0f, 0.0f, 0.0f};
        WriteRegisters(device, desc->RegisterIndex, value, 1);
    }
    return D3D_OK;
}

HRESULT TvnD3DXConstantTable::SetFloatArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const FLOAT* values,
                                            UINT count)
{
    if (device == nullptr || values == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DXCONSTANT_DESC* desc = Find(handle);
    if (desc == nullptr)
        return D3D_OK;
    if (desc->Class == D3DXPC_VECTOR)
        WriteRegisters(device, desc->RegisterIndex, values, std::min(count / 4, desc->RegisterCount));
    else if (desc->Class == D3DXPC_SCALAR)
    {
        // Scalars take one register each, with the value in x: 5 values for a 3-register constant
        // write only the first 3.
        const UINT registers = std::min(count, desc->RegisterCount);
        std::vector<float> padded(size_t(registers) * 4, 0.0f);
        for (UINT i = 0; i < registers; ++i)
            padded[size_t(i) * 4] = values[i];
        WriteRegisters(device, desc->RegisterIndex, padded.data(), registers);
    }
    return D3D_OK;
}

HRESULT TvnD3DXConstantTable::SetVector(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const D3DXVECTOR4* vector)
{
    if (device == nullptr || vector == nullptr)
        return D3DERR_INVALIDCALL;
    if (const D3DXCONSTANT_DESC* desc = Find(handle))
        WriteRegisters(device, desc->RegisterIndex, &vector->x, 1);
    return D3D_OK;
}

HRESULT TvnD3DXConstantTable::SetVectorArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle,
                                             const D3DXVECTOR4* vectors, UINT count)
{
    if (device == nullptr || vectors == nullptr)
        return D3DERR_INVALIDCALL;
    if (const D3DXCONSTANT_DESC* desc = Find(handle))
        WriteRegisters(device, desc->RegisterIndex, &vectors->x, count);
    return D3D_OK;
}

HRESULT TvnD3DXConstantTable::SetMatrix(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const D3DXMATRIX* matrix)
{
    if (device == nullptr || matrix == nullptr)
        return D3DERR_INVALIDCALL;
    if (const D3DXCONSTANT_DESC* desc = Find(handle))
        WriteRegisters(device, desc->RegisterIndex, &matrix->_11, std::min(desc->RegisterCount, 4u));
    return D3D_OK;
}

HRESULT TvnD3DXConstantTable::SetMatrixTranspose(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle,
                                                 const D3DXMATRIX* matrix)
{
    // Rows as stored, like SetMatrix.
    return SetMatrix(device, handle, matrix);
}

HRESULT TvnD3DXConstantTable::SetMatrixArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle,
                                             const D3DXMATRIX* matrices, UINT count)
{
    if (device == nullptr || matrices == nullptr)
        return D3DERR_INVALIDCALL;
    if (const D3DXCONSTANT_DESC* desc = Find(handle))
    {
        // Writes min(count × RegisterCount, 4 × count) registers read contiguously from the first
        // matrix; 2 matrices at RegisterCount 3 give 6.
        const uint64_t registers = std::min<uint64_t>(uint64_t(count) * desc->RegisterCount, 4ull * count);
        WriteRegisters(device, desc->RegisterIndex, &matrices->_11, UINT(registers));
    }
    return D3D_OK;
}

HRESULT WINAPI D3DXGetShaderConstantTable(const DWORD* function, LPD3DXCONSTANTTABLE* table)
{
    // No size comes with the call, so kTvnUnknownShaderSize is passed as the search limit.
    return TvnD3DXConstantTable::Create(function, kTvnUnknownShaderSize, table);
}
