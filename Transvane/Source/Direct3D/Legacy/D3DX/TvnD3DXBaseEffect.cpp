/*
 * Implements the ID3DXBaseEffect lookups and value calls shared by effects. The constructor keeps
 * a private copy of the binary, the macro table and the pending effect-name hint. Every
 * handle-based call first turns the handle into a TvnD3DXHANDLE object through the virtual
 * TvnGetRealHandle and forwards to that object's matching method. When nothing resolves, it fails
 * with D3DERR_INVALIDCALL or returns a null handle. Index and name lookups of top-level parameters
 * and techniques walk mParameters and mTechniques directly.
 */
#include "TvnD3DXBaseEffect.h"

#include "TvnD3DXParameter.h"
#include "TvnD3DXTechnique.h"

#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

#include <cstdio>
#include <cstring>

TvnD3DXBaseEffect::TvnD3DXBaseEffect(const void* data, UINT length, const D3DXMACRO* defines)
{
    if (data != nullptr)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The caller's bytes are copied, so the caller's buffer is not used after construction; a
        // null data pointer leaves the binary empty.
        SetBinary(std::vector<uint8_t>(bytes, bytes + length));
    }
    // The list ends at the first entry with a null Name. A null Definition is stored as an empty
    // string. When a name repeats, emplace keeps the first definition.
    for (const D3DXMACRO* m = defines; m != nullptr && m->Name != nullptr; ++m)
        mMacros.emplace(m->Name, m->Definition != nullptr ? m->Definition : "");
    // The creator names the effect through the thread's effect-name hint, which is taken once.
    if (const char* hint = TvnGetShaderEffectNameHint(); hint != nullptr)
    {
        mNameHint = hint;
        // Clearing the hint here keeps a later effect from taking the same name.
        TvnSetShaderEffectNameHint(nullptr);
    }
}

TvnD3DXBaseEffect::~TvnD3DXBaseEffect() = default;

void TvnD3DXBaseEffect::SetBinary(std::vector<uint8_t> bytes)
{
    mBinary = std::move(bytes);
    // The view skips the first 8 bytes: a 100-byte binary gives a 92-byte view starting at byte 8,
    // and one shorter than 8 bytes gives an empty view. It points into mBinary's storage, so it is
    // rebuilt together with it.
    mBinaryView = mBinary.size() >= 8 ? TvnFXBinary(mBinary.data() + 8, mBinary.size() - 8) : TvnFXBinary();
}

HRESULT TvnD3DXBaseEffect::GetDesc(D3DXEFFECT_DESC* desc)
{
    // A null desc is accepted and still reports S_OK.
    if (desc != nullptr)
        *desc = mDesc;
    return S_OK;
}

HRESULT TvnD3DXBaseEffect::GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    // Only the handle is checked here; desc goes to the resolved object as given.
    return object != nullptr ? object->GetParameterDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT TvnD3DXBaseEffect::GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* desc)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    return object != nullptr ? object->GetTechniqueDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT TvnD3DXBaseEffect::GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* desc)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    return object != nullptr ? object->GetPassDesc(desc) : D3DERR_INVALIDCALL;
}

D3DXHANDLE TvnD3DXBaseEffect::GetParameter(D3DXHANDLE parent, UINT index)
{
    // A null parent indexes the top-level parameters; otherwise the index picks a member of the
    // parent parameter.
    if (parent == nullptr)
        return index < mParameters.size() ? mParameters[index]->AsHandle() : nullptr;
    TvnD3DXHANDLE* object = TvnGetRealHandle(parent);
    TvnD3DXPARAMETER* parameter = object != nullptr ? object->AsParam() : nullptr;
    TvnD3DXPARAMETER* member = parameter != nullptr ? parameter->GetMember(index) : nullptr;
    return member != nullptr ? member->AsHandle() : nullptr;
}

D3DXHANDLE TvnD3DXBaseEffect::FindParameter(D3DXHANDLE parent, LPCSTR text, bool bySemantic)
{
    // Only top-level parameters are searched, so any parent handle gives null.
    if (parent != nullptr || text == nullptr)
        return nullptr;
    char buffer[256];
    // Text of 256 characters or more is cut to 255 before matching.
    std::strncpy(buffer, text, sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = 0;
    bool indexed = false;
    int index = 0;
    // An index suffix is split off: "Lights[2]" matches the parameter "Lights" and returns its
    // element 2, while an unreadable index such as "Lights[x]" falls back to element 0.
    if (char* bracket = std::strchr(buffer, '['))
    {
        *bracket = 0;
        indexed = true;
        if (std::sscanf(bracket + 1, "%d", &index) != 1)
            index = 0;
    }
    for (TvnD3DXPARAMETER* parameter : mParameters)
    {
        const char* own = bySemantic ? parameter->GetSemantic() : parameter->GetName();
        // A semantic match also needs the parameter to have a name.
        if (own == nullptr || (bySemantic && parameter->GetName() == nullptr) || std::strcmp(own, buffer) != 0)
            continue;
        if (!indexed)
            return parameter->AsHandle();
        // The first parameter that matches decides the result; a negative or missing element
        // returns null without searching further.
        TvnD3DXPARAMELEMENT* element = index >= 0 ? parameter->GetElement(UINT(index)) : nullptr;
        return element != nullptr ? element->AsHandle() : nullptr;
    }
    return nullptr;
}

D3DXHANDLE TvnD3DXBaseEffect::GetParameterByName(D3DXHANDLE parent, LPCSTR name)
{
    return FindParameter(parent, name, false);
}

D3DXHANDLE TvnD3DXBaseEffect::GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic)
{
    return FindParameter(parent, semantic, true);
}

D3DXHANDLE TvnD3DXBaseEffect::GetParameterElement(D3DXHANDLE h, UINT index)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    TvnD3DXPARAMETER* parameter = object != nullptr ? object->AsParam() : nullptr;
    TvnD3DXPARAMELEMENT* element = parameter != nullptr ? parameter->GetElement(index) : nullptr;
    return element != nullptr ? element->AsHandle() : nullptr;
}

D3DXHANDLE TvnD3DXBaseEffect::GetTechnique(UINT index)
{
    // An index past the end gives null.
    return index < mTechniques.size() ? mTechniques[index]->AsHandle() : nullptr;
}

D3DXHANDLE TvnD3DXBaseEffect::GetTechniqueByName(LPCSTR name)
{
    if (name == nullptr)
        return nullptr;
    for (TvnD3DXTECHNIQUE* technique : mTechniques)
        if (technique->GetName() != nullptr && std::strcmp(technique->GetName(), name) == 0)
            return technique->AsHandle();
    return nullptr;
}

D3DXHANDLE TvnD3DXBaseEffect::GetPass(D3DXHANDLE h, UINT index)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    TvnD3DXPASS* pass = object != nullptr ? object->GetPass(index) : nullptr;
    return pass != nullptr ? pass->AsHandle() : nullptr;
}

D3DXHANDLE TvnD3DXBaseEffect::GetPassByName(D3DXHANDLE h, LPCSTR name)
{
    if (h == nullptr || name == nullptr)
        return nullptr;
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    if (object == nullptr)
        return nullptr;
    // Walks passes by index until GetPass returns null.
    for (UINT i = 0; TvnD3DXPASS* pass = object->GetPass(i); ++i)
        if (pass->GetName() != nullptr && std::strcmp(pass->GetName(), name) == 0)
            return pass->AsHandle();
    return nullptr;
}

// Every call appends, and the handle is the list's new length.
D3DXHANDLE TvnD3DXBaseEffect::GetFunctionByName(LPCSTR name)
{
    // Nothing is looked up: the first call returns handle 1 and the second 2, a repeated name gets
    // a new handle, and the result is never null.
    mFunctionNames.emplace_back(name != nullptr ? name : "");
    return reinterpret_cast<D3DXHANDLE>(uintptr_t(mFunctionNames.size()));
}

D3DXHANDLE TvnD3DXBaseEffect::GetAnnotation(D3DXHANDLE h, UINT index)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    TvnD3DXANNOTATION* annotation = object != nullptr ? object->GetAnnotation(index) : nullptr;
    return annotation != nullptr ? annotation->AsHandle() : nullptr;
}

D3DXHANDLE TvnD3DXBaseEffect::GetAnnotationByName(D3DXHANDLE h, LPCSTR name)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    // Lookup by name, including what a null name does, is left to the resolved object.
    TvnD3DXANNOTATION* annotation = object != nullptr ? object->GetAnnotationByName(name) : nullptr;
    return annotation != nullptr ? annotation->AsHandle() : nullptr;
}

// Resolves h and forwards to the object's method of the same name; an unresolved handle gives
// D3DERR_INVALIDCALL. Each use below passes the object method a trailing 0.
#define TVN_RESOLVED(call)                                                                                          \
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);                                                                    \
    return object != nullptr ? object->call : D3DERR_INVALIDCALL

HRESULT TvnD3DXBaseEffect::SetValue(D3DXHANDLE h, const void* data, UINT bytes) { TVN_RESOLVED(SetValue(data, bytes)); }
HRESULT TvnD3DXBaseEffect::GetValue(D3DXHANDLE h, void* data, UINT bytes) { TVN_RESOLVED(GetValue(data, bytes)); }
HRESULT TvnD3DXBaseEffect::SetBool(D3DXHANDLE h, BOOL value) { TVN_RESOLVED(SetBool(value, 0)); }
HRESULT TvnD3DXBaseEffect::GetBool(D3DXHANDLE h, BOOL* out) { TVN_RESOLVED(GetBool(out, 0)); }
HRESULT TvnD3DXBaseEffect::SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count)
{
    // BOOL arrays go through the raw SetValue at 4 bytes per value, so 3 values copy 12 bytes.
    TVN_RESOLVED(SetValue(values, count * 4));
}
HRESULT TvnD3DXBaseEffect::GetBoolArray(D3DXHANDLE h, BOOL* values, UINT count)
{
    TVN_RESOLVED(GetValue(values, count * 4));
}
HRESULT TvnD3DXBaseEffect::SetInt(D3DXHANDLE h, INT value) { TVN_RESOLVED(SetInt(value, 0)); }
HRESULT TvnD3DXBaseEffect::GetInt(D3DXHANDLE h, INT* out) { TVN_RESOLVED(GetInt(out, 0)); }
HRESULT TvnD3DXBaseEffect::SetIntArray(D3DXHANDLE h, const INT* values, UINT count)
{
    // INT arrays are also copied as raw bytes, 4 per value.
    TVN_RESOLVED(SetValue(values, count * 4));
}
HRESULT TvnD3DXBaseEffect::GetIntArray(D3DXHANDLE h, INT* values, UINT count)
{
    TVN_RESOLVED(GetValue(values, count * 4));
}
HRESULT TvnD3DXBaseEffect::SetFloat(D3DXHANDLE h, float value) { TVN_RESOLVED(SetFloat(value, 0)); }
HRESULT TvnD3DXBaseEffect::GetFloat(D3DXHANDLE h, float* out) { TVN_RESOLVED(GetFloat(out, 0)); }
HRESULT TvnD3DXBaseEffect::SetFloatArray(D3DXHANDLE h, const float* values, UINT count)
{
    // Float, vector and matrix arrays go to the object's typed array methods with their count,
    // unlike BOOL and INT arrays.
    TVN_RESOLVED(SetFloatArray(values, count, 0));
}
HRESULT TvnD3DXBaseEffect::GetFloatArray(D3DXHANDLE h, float* values, UINT count)
{
    TVN_RESOLVED(GetFloatArray(values, count, 0));
}
HRESULT TvnD3DXBaseEffect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) { TVN_RESOLVED(SetVector(v, 0)); }
HRESULT TvnD3DXBaseEffect::GetVector(D3DXHANDLE h, D3DXVECTOR4* v) { TVN_RESOLVED(GetVector(v, 0)); }
HRESULT TvnD3DXBaseEffect::SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count)
{
    TVN_RESOLVED(SetVectorArray(v, count, 0));
}
HRESULT TvnD3DXBaseEffect::GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count)
{
    TVN_RESOLVED(GetVectorArray(v, count, 0));
}
HRESULT TvnD3DXBaseEffect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) { TVN_RESOLVED(SetMatrix(m, 0)); }
HRESULT TvnD3DXBaseEffect::GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) { TVN_RESOLVED(GetMatrix(m, 0)); }
HRESULT TvnD3DXBaseEffect::SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count)
{
    TVN_RESOLVED(SetMatrixArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count)
{
    TVN_RESOLVED(GetMatrixArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::SetMatrixPointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count)
{
    TVN_RESOLVED(SetMatrixPointerArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::GetMatrixPointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count)
{
    TVN_RESOLVED(GetMatrixPointerArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m)
{
    TVN_RESOLVED(SetMatrixTranspose(m, 0));
}
HRESULT TvnD3DXBaseEffect::GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) { TVN_RESOLVED(GetMatrixTranspose(m, 0)); }
HRESULT TvnD3DXBaseEffect::SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count)
{
    TVN_RESOLVED(SetMatrixTransposeArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::GetMatrixTransposeArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count)
{
    TVN_RESOLVED(GetMatrixTransposeArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::SetMatrixTransposePointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count)
{
    TVN_RESOLVED(SetMatrixTransposePointerArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::GetMatrixTransposePointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count)
{
    TVN_RESOLVED(GetMatrixTransposePointerArray(m, count, 0));
}
HRESULT TvnD3DXBaseEffect::SetString(D3DXHANDLE h, LPCSTR text) { TVN_RESOLVED(SetString(text, 0)); }
HRESULT TvnD3DXBaseEffect::GetString(D3DXHANDLE h, LPCSTR* out) { TVN_RESOLVED(GetString(out, 0)); }
HRESULT TvnD3DXBaseEffect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture)
{
    TVN_RESOLVED(SetTexture(texture, 0));
}
HRESULT TvnD3DXBaseEffect::GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** out) { TVN_RESOLVED(GetTexture(out, 0)); }

#undef TVN_RESOLVED

HRESULT TvnD3DXBaseEffect::GetPixelShader(D3DXHANDLE h, IDirect3DPixelShader9** out)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    if (out == nullptr || object == nullptr)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = object->GetPixelShader(out, 0);
    // Only on S_OK with a non-null shader, the returned shader gets its own reference, which the
    // caller then owns.
    if (hr == S_OK && *out != nullptr)
        (*out)->AddRef();
    return hr;
}

HRESULT TvnD3DXBaseEffect::GetVertexShader(D3DXHANDLE h, IDirect3DVertexShader9** out)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(h);
    if (out == nullptr || object == nullptr)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = object->GetVertexShader(out, 0);
    // Same reference rule as GetPixelShader.
    if (hr == S_OK && *out != nullptr)
        (*out)->AddRef();
    return hr;
}
