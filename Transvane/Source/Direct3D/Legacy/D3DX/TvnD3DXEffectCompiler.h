/*
 * Declares the compiler class, which holds the preprocessor result in one member from construction
 * to destruction. The base TvnD3DXBaseEffect is built over the raw source, length and defines.
 * Every parameter, technique, pass, function and annotation call, getters and setters alike,
 * forwards to that base unchanged. SetLiteral and GetLiteral always return D3DERR_INVALIDCALL.
 */
#pragma once

// The effect compiler without a compiler: the source runs through the C preprocessor and nothing more.
// CompileEffect hands back the preprocessed text and fails; CompileShader always fails.

#include "TvnD3DXBaseEffect.h"

#include <d3dx9effect.h>

// Declaring the type here keeps mojoshader.h out of every file that includes this header; only the
// .cpp needs its definition.
struct MOJOSHADER_preprocessData;

// One object serves both faces. TvnD3DXBaseEffect holds the parameter data, and
// ID3DXEffectCompiler supplies the COM interface that QueryInterface hands out.
class TvnD3DXEffectCompiler : public TvnD3DXBaseEffect, public ID3DXEffectCompiler
{
  public:
    // Preprocesses the source; the errors, when asked for, go into a new buffer as "file:position - text" lines.
    TvnD3DXEffectCompiler(const char* source, UINT length, const D3DXMACRO* defines, ID3DXInclude* include,
                          ID3DXBuffer** parseErrors);
    // Releases the preprocessor result through MojoShader's own free call.
    ~TvnD3DXEffectCompiler() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // The count is the external count reached through TvnD3DXBaseEffect, as in the effect class.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }

    // Unlike TvnD3DXEffect, the setters here forward too, so values set on the compiler land
    // directly in the base's parameters.
    HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* desc) override { return TvnD3DXBaseEffect::GetDesc(desc); }
    HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc) override { return TvnD3DXBaseEffect::GetParameterDesc(h, desc); }
    HRESULT STDMETHODCALLTYPE GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* desc) override { return TvnD3DXBaseEffect::GetTechniqueDesc(h, desc); }
    HRESULT STDMETHODCALLTYPE GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* desc) override { return TvnD3DXBaseEffect::GetPassDesc(h, desc); }
    HRESULT STDMETHODCALLTYPE GetFunctionDesc(D3DXHANDLE a0, D3DXFUNCTION_DESC* a1) override { return TvnD3DXBaseEffect::GetFunctionDesc(a0, a1); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE parent, UINT index) override { return TvnD3DXBaseEffect::GetParameter(parent, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override { return TvnD3DXBaseEffect::GetParameterByName(parent, name); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override { return TvnD3DXBaseEffect::GetParameterBySemantic(parent, semantic); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterElement(D3DXHANDLE h, UINT index) override { return TvnD3DXBaseEffect::GetParameterElement(h, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT index) override { return TvnD3DXBaseEffect::GetTechnique(index); }
    D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override { return TvnD3DXBaseEffect::GetTechniqueByName(name); }
    D3DXHANDLE STDMETHODCALLTYPE GetPass(D3DXHANDLE h, UINT index) override { return TvnD3DXBaseEffect::GetPass(h, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetPassByName(D3DXHANDLE h, LPCSTR name) override { return TvnD3DXBaseEffect::GetPassByName(h, name); }
    D3DXHANDLE STDMETHODCALLTYPE GetFunction(UINT a0) override { return TvnD3DXBaseEffect::GetFunction(a0); }
    D3DXHANDLE STDMETHODCALLTYPE GetFunctionByName(LPCSTR name) override { return TvnD3DXBaseEffect::GetFunctionByName(name); }
    D3DXHANDLE STDMETHODCALLTYPE GetAnnotation(D3DXHANDLE h, UINT index) override { return TvnD3DXBaseEffect::GetAnnotation(h, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetAnnotationByName(D3DXHANDLE h, LPCSTR name) override { return TvnD3DXBaseEffect::GetAnnotationByName(h, name); }
    HRESULT STDMETHODCALLTYPE SetValue(D3DXHANDLE h, const void* data, UINT bytes) override { return TvnD3DXBaseEffect::SetValue(h, data, bytes); }
    HRESULT STDMETHODCALLTYPE GetValue(D3DXHANDLE h, void* data, UINT bytes) override { return TvnD3DXBaseEffect::GetValue(h, data, bytes); }
    HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE h, BOOL value) override { return TvnD3DXBaseEffect::SetBool(h, value); }
    HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE h, BOOL* out) override { return TvnD3DXBaseEffect::GetBool(h, out); }
    HRESULT STDMETHODCALLTYPE SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count) override { return TvnD3DXBaseEffect::SetBoolArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE GetBoolArray(D3DXHANDLE h, BOOL* values, UINT count) override { return TvnD3DXBaseEffect::GetBoolArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE h, INT value) override { return TvnD3DXBaseEffect::SetInt(h, value); }
    HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE h, INT* out) override { return TvnD3DXBaseEffect::GetInt(h, out); }
    HRESULT STDMETHODCALLTYPE SetIntArray(D3DXHANDLE h, const INT* values, UINT count) override { return TvnD3DXBaseEffect::SetIntArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE GetIntArray(D3DXHANDLE h, INT* values, UINT count) override { return TvnD3DXBaseEffect::GetIntArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE h, float value) override { return TvnD3DXBaseEffect::SetFloat(h, value); }
    HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE h, float* out) override { return TvnD3DXBaseEffect::GetFloat(h, out); }
    HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE h, const float* values, UINT count) override { return TvnD3DXBaseEffect::SetFloatArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE GetFloatArray(D3DXHANDLE h, float* values, UINT count) override { return TvnD3DXBaseEffect::GetFloatArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override { return TvnD3DXBaseEffect::SetVector(h, v); }
    HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override { return TvnD3DXBaseEffect::GetVector(h, v); }
    HRESULT STDMETHODCALLTYPE SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override { return TvnD3DXBaseEffect::SetVectorArray(h, v, count); }
    HRESULT STDMETHODCALLTYPE GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count) override { return TvnD3DXBaseEffect::GetVectorArray(h, v, count); }
    HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override { return TvnD3DXBaseEffect::SetMatrix(h, m); }
    HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override { return TvnD3DXBaseEffect::GetMatrix(h, m); }
    HRESULT STDMETHODCALLTYPE SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override { return TvnD3DXBaseEffect::SetMatrixArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count) override { return TvnD3DXBaseEffect::SetMatrixPointerArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetMatrixPointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixPointerArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override { return TvnD3DXBaseEffect::SetMatrixTranspose(h, m); }
    HRESULT STDMETHODCALLTYPE GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) override { return TvnD3DXBaseEffect::GetMatrixTranspose(h, m); }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override { return TvnD3DXBaseEffect::SetMatrixTransposeArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixTransposeArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count) override { return TvnD3DXBaseEffect::SetMatrixTransposePointerArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetMatrixTransposePointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixTransposePointerArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE SetString(D3DXHANDLE h, LPCSTR text) override { return TvnD3DXBaseEffect::SetString(h, text); }
    HRESULT STDMETHODCALLTYPE GetString(D3DXHANDLE h, LPCSTR* out) override { return TvnD3DXBaseEffect::GetString(h, out); }
    HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override { return TvnD3DXBaseEffect::SetTexture(h, texture); }
    HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** out) override { return TvnD3DXBaseEffect::GetTexture(h, out); }
    HRESULT STDMETHODCALLTYPE GetPixelShader(D3DXHANDLE h, IDirect3DPixelShader9** out) override { return TvnD3DXBaseEffect::GetPixelShader(h, out); }
    HRESULT STDMETHODCALLTYPE GetVertexShader(D3DXHANDLE h, IDirect3DVertexShader9** out) override { return TvnD3DXBaseEffect::GetVertexShader(h, out); }
    HRESULT STDMETHODCALLTYPE SetArrayRange(D3DXHANDLE a0, UINT a1, UINT a2) override { return TvnD3DXBaseEffect::SetArrayRange(a0, a1, a2); }
    // Both return D3DERR_INVALIDCALL for any handle and never write through GetLiteral's out
    // pointer.
    HRESULT STDMETHODCALLTYPE SetLiteral(D3DXHANDLE, BOOL) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetLiteral(D3DXHANDLE, BOOL*) override { return D3DERR_INVALIDCALL; }
    // Defined in the .cpp: it returns the preprocessed text and reports E_FAIL.
    HRESULT STDMETHODCALLTYPE CompileEffect(DWORD flags, LPD3DXBUFFER* effect, LPD3DXBUFFER* errors) override;
    // Defined in the .cpp: it nulls errors and returns D3DERR_INVALIDCALL, whatever the function
    // handle or profile.
    HRESULT STDMETHODCALLTYPE CompileShader(D3DXHANDLE function, LPCSTR profile, DWORD flags, LPD3DXBUFFER* shader,
                                            LPD3DXBUFFER* errors, LPD3DXCONSTANTTABLE* constantTable) override;

  private:
    // This pointer is null when MojoShader returned nothing. CompileEffect checks for that before
    // reading the output, and the destructor frees whatever is stored here.
    const MOJOSHADER_preprocessData* mPreprocessed = nullptr;
};
