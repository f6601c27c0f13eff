/*
 * Declares the effect base, a COM object counted through CBrixIUnknownST whose handle lookups all
 * go through the virtual TvnGetRealHandle. Here that function resolves nothing, so on this class
 * alone every call that must resolve a handle fails or returns null. A subclass that overrides it
 * supplies the handle objects. The constructor fills mBinary, its view and mMacros, and the
 * accessors below expose them by reference.
 */
#pragma once

// The base of effects: the private copy of the effect binary, the macro table, the parameter and technique
// lists and the ID3DXBaseEffect lookups, descriptions and typed values over resolved handles.

#include "COM/CBrixIUnknown.h"
#include "TvnD3DXHandle.h"
#include "TvnFXBinary.h"

#include <string>
#include <unordered_map>

class TvnD3DXBaseEffect : public CBrixIUnknownST
{
  public:
    // data may be null, which leaves the binary empty; defines may be null or a list ended by an
    // entry with a null Name.
    TvnD3DXBaseEffect(const void* data, UINT length, const D3DXMACRO* defines);
    ~TvnD3DXBaseEffect() override;

    // The object behind a handle: a live handle object, else a name; null when nothing matches.
    virtual TvnD3DXHANDLE* TvnGetRealHandle(D3DXHANDLE) { return nullptr; }

    HRESULT GetDesc(D3DXEFFECT_DESC* desc);
    HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc);
    HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* desc);
    HRESULT GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* desc);
    // Returns S_OK without writing the description.
    HRESULT GetFunctionDesc(D3DXHANDLE, D3DXFUNCTION_DESC*) { return S_OK; }
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index);
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name);
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic);
    D3DXHANDLE GetParameterElement(D3DXHANDLE h, UINT index);
    D3DXHANDLE GetTechnique(UINT index);
    D3DXHANDLE GetTechniqueByName(LPCSTR name);
    D3DXHANDLE GetPass(D3DXHANDLE h, UINT index);
    D3DXHANDLE GetPassByName(D3DXHANDLE h, LPCSTR name);
    // Always null, unlike GetFunctionByName, which always returns a handle.
    D3DXHANDLE GetFunction(UINT) { return nullptr; }
    D3DXHANDLE GetFunctionByName(LPCSTR name);
    D3DXHANDLE GetAnnotation(D3DXHANDLE h, UINT index);
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE h, LPCSTR name);

    HRESULT SetValue(D3DXHANDLE h, const void* data, UINT bytes);
    HRESULT GetValue(D3DXHANDLE h, void* data, UINT bytes);
    HRESULT SetBool(D3DXHANDLE h, BOOL value);
    HRESULT GetBool(D3DXHANDLE h, BOOL* out);
    HRESULT SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count);
    HRESULT GetBoolArray(D3DXHANDLE h, BOOL* values, UINT count);
    HRESULT SetInt(D3DXHANDLE h, INT value);
    HRESULT GetInt(D3DXHANDLE h, INT* out);
    HRESULT SetIntArray(D3DXHANDLE h, const INT* values, UINT count);
    HRESULT GetIntArray(D3DXHANDLE h, INT* values, UINT count);
    HRESULT SetFloat(D3DXHANDLE h, float value);
    HRESULT GetFloat(D3DXHANDLE h, float* out);
    HRESULT SetFloatArray(D3DXHANDLE h, const float* values, UINT count);
    HRESULT GetFloatArray(D3DXHANDLE h, float* values, UINT count);
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v);
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v);
    HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count);
    HRESULT GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count);
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m);
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m);
    HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count);
    HRESULT GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count);
    HRESULT SetMatrixPointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count);
    HRESULT GetMatrixPointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count);
    HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m);
    HRESULT GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m);
    HRESULT SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count);
    HRESULT GetMatrixTransposeArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count);
    HRESULT SetMatrixTransposePointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count);
    HRESULT GetMatrixTransposePointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count);
    HRESULT SetString(D3DXHANDLE h, LPCSTR text);
    HRESULT GetString(D3DXHANDLE h, LPCSTR* out);
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** out);
    HRESULT GetPixelShader(D3DXHANDLE h, IDirect3DPixelShader9** out);
    HRESULT GetVertexShader(D3DXHANDLE h, IDirect3DVertexShader9** out);
    // Accepts any range and does nothing.
    HRESULT SetArrayRange(D3DXHANDLE, UINT, UINT) { return S_OK; }

    // The body of the binary copy (file byte 8 on), bounded.
    const TvnFXBinary& Binary() const { return mBinaryView; }
    // The whole copy, including the 8 bytes that Binary skips.
    const std::vector<uint8_t>& BinaryCopy() const { return mBinary; }
    size_t GetMacroCount() const { return mMacros.size(); }
    // The effect-name hint taken at construction; empty when none was pending.
    const std::string& GetNameHint() const { return mNameHint; }
    const std::vector<TvnD3DXPARAMETER*>& GetParameters() const { return mParameters; }
    const std::vector<TvnD3DXTECHNIQUE*>& GetTechniques() const { return mTechniques; }

  protected:
    // Replaces the binary copy and its view.
    void SetBinary(std::vector<uint8_t> bytes);
    // Shared by GetParameterByName and GetParameterBySemantic; bySemantic picks which string of
    // each parameter is compared.
    D3DXHANDLE FindParameter(D3DXHANDLE parent, LPCSTR text, bool bySemantic);

    // Holds the bytes that mBinaryView points into, so the two are changed together through
    // SetBinary.
    std::vector<uint8_t> mBinary;
    TvnFXBinary mBinaryView;
    // Macro name to definition, with null definitions stored as empty strings.
    std::unordered_map<std::string, std::string> mMacros;
    std::string mNameHint;
    // Grows by one on each GetFunctionByName call, so its size is the last handle handed out.
    std::vector<std::string> mFunctionNames;
    // Top-level parameters in lookup order; GetParameter and FindParameter read this list.
    std::vector<TvnD3DXPARAMETER*> mParameters;
    // Searched in order by GetTechnique and GetTechniqueByName.
    std::vector<TvnD3DXTECHNIQUE*> mTechniques;
    uint32_t mObjectTable = 0;
    // Value-initialised to zero; GetDesc copies it out as it stands.
    D3DXEFFECT_DESC mDesc{};
};
