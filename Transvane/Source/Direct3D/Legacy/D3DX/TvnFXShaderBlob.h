#pragma once

// One shader of a shader state: the device shader made from a private copy of its bytecode, the constant
// records binding the shader's constant table to effect parameters, and the preshader whose results go
// straight to the shader's constant registers.

#include "TvnFXLCObject.h"

#include <string>
#include <vector>

class TvnD3DXPASS;

class TvnFXShaderBlob
{
  public:
    // A constant of the shader's table and the effect parameter bound to it.
    struct Const
    {
        D3DXCONSTANT_DESC desc{}; // desc.Name points at name
        std::string name;
        TvnD3DXPARAMETER* parameter = nullptr;
        std::vector<float> buffer; // allocated only when a parameter is bound
        UINT elements = 1;         // elements read from the parameter
        bool ignored = false;
    };

    TvnFXShaderBlob() = default;
    TvnFXShaderBlob(const TvnFXShaderBlob&) = delete;
    TvnFXShaderBlob& operator=(const TvnFXShaderBlob&) = delete;
    ~TvnFXShaderBlob();

    // Creates the device shader under the name "tech_<technique>_pass_<pass>_<type>" and, when that
    // succeeds, reads the preshader and the constant table, telling the effect what the shader touches.
    void Create(const unsigned* code, unsigned byteLength, D3DXPARAMETER_TYPE type, TvnD3DXEffect* effect,
                TvnD3DXPASS* pass, const char* name);
    // Evaluates the preshader and sends its outputs to the device.
    void RunPreshader();

    IDirect3DVertexShader9* GetVertexShader() const { return mVertexShader; }
    IDirect3DPixelShader9* GetPixelShader() const { return mPixelShader; }
    HRESULT GetCreationResult() const { return mCreationResult; }
    bool HasCode() const { return !mCode.empty(); }
    // The blob's copy of the bytecode, or null when it has none.
    const DWORD* GetCode() const { return mCode.empty() ? nullptr : mCode.data(); }
    TvnFXLCObject& Preshader() { return mPreshader; }
    std::vector<Const>& Constants() { return mConstants; }
    const std::string& GetName() const { return mName; }
    // A shader parameter's value object that hands out this blob's shader until the blob is destroyed.
    void AddOwner(class TvnFXShader* owner);

  private:
    void ReadConstants(D3DXPARAMETER_TYPE type);

    std::vector<DWORD> mCode;
    std::string mName;
    TvnD3DXEffect* mEffect = nullptr;
    TvnFXLCObject mPreshader;
    IDirect3DVertexShader9* mVertexShader = nullptr;
    IDirect3DPixelShader9* mPixelShader = nullptr;
    HRESULT mCreationResult = D3DERR_NOTFOUND;
    std::vector<Const> mConstants;
    std::vector<class TvnFXShader*> mOwners;
};
