/*
 * Declares the D3DX9 effect interfaces as abstract structs whose virtual-method order fixes each
 * vtable slot, so an effect object built elsewhere can be called through these declarations.
 * ID3DXEffect and ID3DXEffectCompiler both derive from ID3DXBaseEffect, so the parameter,
 * technique and pass queries take the same slots in both, with the derived methods after them.
 * Lookups return D3DXHANDLE values that are passed back into the other calls, and the description
 * structs report the counts that bound the index arguments of those lookups. D3DXCreateEffect is
 * an inline wrapper that passes its arguments unchanged to the exported
 * Transvane_D3DXCreateEffect_9.
 */
#pragma once

// D3DX9 effects: parameter classes and types, descriptions, handles, the state manager and the effect pool.

#include "d3dx9core.h"
#include "d3dx9math.h"
#include "d3dx9shader.h"

// A handle names a parameter, annotation, element, member, technique, pass or parameter block: an object
// pointer handed out by the effect, or a name.
using D3DXHANDLE = LPCSTR;

// These are bits of D3DXPARAMETER_DESC::Flags; as distinct powers of two they combine, so a shared
// literal parameter reads 3.
#define D3DX_PARAMETER_SHARED (1 << 0)
#define D3DX_PARAMETER_LITERAL (1 << 1)
#define D3DX_PARAMETER_ANNOTATION (1 << 2)

// These are flags for ID3DXEffect::Begin that skip saving device state at Begin and restoring it
// at End; they combine by OR, so DONOTSAVESTATE with DONOTSAVESAMPLERSTATE gives 5.
#define D3DXFX_DONOTSAVESTATE (1 << 0)
#define D3DXFX_DONOTSAVESHADERSTATE (1 << 1)
#define D3DXFX_DONOTSAVESAMPLERSTATE (1 << 2)

// GetDesc fills this in. Parameters and Techniques bound the index given to GetParameter with a
// null parent and to GetTechnique, so valid indices run from 0 to the count minus one.
struct D3DXEFFECT_DESC
{
    LPCSTR Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

// GetParameterDesc fills this in. Rows and Columns give the shape, Elements is the array length
// (zero when the parameter is not an array), and Bytes is the size of the value; a float4x4
// reports 4, 4 and 64.
struct D3DXPARAMETER_DESC
{
    LPCSTR Name;
    LPCSTR Semantic;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};

struct D3DXTECHNIQUE_DESC
{
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
};

// GetPassDesc fills this in; the two pointers point at the pass's compiled shader token streams as
// DWORDs.
struct D3DXPASS_DESC
{
    LPCSTR Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction;
    const DWORD* pPixelShaderFunction;
};

struct D3DXFUNCTION_DESC
{
    LPCSTR Name;
    UINT Annotations;
};

// These are the interface identifiers passed to QueryInterface to ask an object for these
// interfaces.
DEFINE_GUID(IID_ID3DXEffectStateManager, 0x79AAB587, 0x6DBC, 0x4FA7, 0x82, 0xDE, 0x37, 0xFA, 0x17, 0x81, 0xC5,
            0xCE);
DEFINE_GUID(IID_ID3DXEffectPool, 0x9537AB04, 0x3250, 0x412E, 0x82, 0x13, 0xFC, 0xD2, 0xF8, 0x67, 0x79, 0x33);

// Takes the state calls of an effect in place of the device.
struct ID3DXEffectStateManager : public IUnknown
{
    // Each method mirrors the IDirect3DDevice9 setter with the same name and arguments. An effect
    // given this manager through SetStateManager sends its state changes here, so an
    // implementation can drop redundant calls before forwarding them to the device.
    virtual HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) = 0;
    virtual HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                           DWORD Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNPatchMode(float NumSegments) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) = 0;
    // RegisterCount counts four-component registers, so a float4x4 constant bound at register 8
    // arrives as RegisterIndex 8, RegisterCount 4 and 16 floats.
    virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT RegisterIndex, const float* pConstantData,
                                                               UINT RegisterCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT RegisterIndex, const INT* pConstantData,
                                                               UINT RegisterCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT RegisterIndex, const BOOL* pConstantData,
                                                               UINT RegisterCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT RegisterIndex, const float* pConstantData,
                                                              UINT RegisterCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT RegisterIndex, const INT* pConstantData,
                                                              UINT RegisterCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT RegisterIndex, const BOOL* pConstantData,
                                                              UINT RegisterCount) = 0;
};

// Effects created with one pool share its parameters flagged D3DX_PARAMETER_SHARED.
struct ID3DXEffectPool : public IUnknown
{
};

DEFINE_GUID(IID_ID3DXBaseEffect, 0x017C18AC, 0x103F, 0x4417, 0x8C, 0x51, 0x6B, 0xF6, 0xEF, 0x1E, 0x56, 0xBE);

// The operations shared by effects and effect compilers, in slot order after IUnknown's.
struct ID3DXBaseEffect : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFunctionDesc(D3DXHANDLE a0, D3DXFUNCTION_DESC* a1) = 0;
    // With a null parent, the index ranges over the top-level parameters counted by
    // D3DXEFFECT_DESC::Parameters; with a struct parameter as parent, it selects a member below
    // that parameter's StructMembers.
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE parent, UINT index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) = 0;
    // The index selects one array element, from 0 up to the parameter's Elements minus one.
    virtual D3DXHANDLE STDMETHODCALLTYPE GetParameterElement(D3DXHANDLE h, UINT index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetPass(D3DXHANDLE h, UINT index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetPassByName(D3DXHANDLE h, LPCSTR name) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetFunction(UINT a0) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetFunctionByName(LPCSTR name) = 0;
    // Annotations attach to parameters, techniques, passes and functions; the index runs below the
    // Annotations count in the matching description.
    virtual D3DXHANDLE STDMETHODCALLTYPE GetAnnotation(D3DXHANDLE h, UINT index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetAnnotationByName(D3DXHANDLE h, LPCSTR name) = 0;
    // These copy raw bytes, and bytes is the length of the caller's buffer; the parameter's own
    // size is D3DXPARAMETER_DESC::Bytes.
    virtual HRESULT STDMETHODCALLTYPE SetValue(D3DXHANDLE h, const void* data, UINT bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(D3DXHANDLE h, void* data, UINT bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE h, BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE h, BOOL* out) = 0;
    // The array forms take a count of elements, not bytes, so three floats are SetFloatArray(h, p,
    // 3).
    virtual HRESULT STDMETHODCALLTYPE SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolArray(D3DXHANDLE h, BOOL* values, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE h, INT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE h, INT* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntArray(D3DXHANDLE h, const INT* values, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntArray(D3DXHANDLE h, INT* values, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE h, float value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE h, float* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE h, const float* values, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatArray(D3DXHANDLE h, float* values, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE h, D3DXVECTOR4* v) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) = 0;
    // The pointer-array forms take count separate matrix pointers instead of one contiguous block.
    virtual HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixPointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count) = 0;
    // The transpose forms exchange rows and columns as the value passes through, so element _12 of
    // the argument lands in _21 of the parameter.
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransposePointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetString(D3DXHANDLE h, LPCSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(D3DXHANDLE h, LPCSTR* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelShader(D3DXHANDLE h, IDirect3DPixelShader9** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShader(D3DXHANDLE h, IDirect3DVertexShader9** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetArrayRange(D3DXHANDLE a0, UINT a1, UINT a2) = 0;
};

// Source in, preprocessed text out: no effect compiler exists on this platform.
struct ID3DXEffectCompiler : public ID3DXBaseEffect
{
    // This marks or reads whether a parameter is literal, the same state that
    // D3DX_PARAMETER_LITERAL reports in its description.
    virtual HRESULT STDMETHODCALLTYPE SetLiteral(D3DXHANDLE hParameter, BOOL Literal) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLiteral(D3DXHANDLE hParameter, BOOL* pLiteral) = 0;
    // Results come back as ID3DXBuffer objects that hold either the compiled bytes or the error
    // text.
    virtual HRESULT STDMETHODCALLTYPE CompileEffect(DWORD Flags, LPD3DXBUFFER* ppEffect, LPD3DXBUFFER* ppErrorMsgs) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompileShader(D3DXHANDLE hFunction, LPCSTR pTarget, DWORD Flags,
                                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                                    LPD3DXCONSTANTTABLE* ppConstantTable) = 0;
};

DEFINE_GUID(IID_ID3DXEffect, 0xF6CEB4B3, 0x4E4C, 0x40DD, 0xB8, 0x83, 0x8D, 0x8D, 0xE5, 0xEA, 0x0C, 0xD5);

// An effect on a device: techniques and passes applied as device state, in slot order after ID3DXBaseEffect's.
struct ID3DXEffect : public ID3DXBaseEffect
{
    virtual HRESULT STDMETHODCALLTYPE GetPool(ID3DXEffectPool** ppPool) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE hTechnique) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() = 0;
    virtual HRESULT STDMETHODCALLTYPE ValidateTechnique(D3DXHANDLE hTechnique) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique) = 0;
    virtual BOOL STDMETHODCALLTYPE IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique) = 0;
    // Begin writes the pass count of the current technique to *pPasses. Each pass is then
    // bracketed by BeginPass(i), with i below that count, and EndPass, and the whole sequence
    // closes with End.
    virtual HRESULT STDMETHODCALLTYPE Begin(UINT* pPasses, DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginPass(UINT Pass) = 0;
    // This pushes parameter values changed inside an active pass to the device; changes made
    // outside a pass take effect at the next BeginPass.
    virtual HRESULT STDMETHODCALLTYPE CommitChanges() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndPass() = 0;
    virtual HRESULT STDMETHODCALLTYPE End() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Call these before and after a device Reset so the effect can release and recreate resources
    // that do not survive the reset.
    virtual HRESULT STDMETHODCALLTYPE OnLostDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE OnResetDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStateManager(ID3DXEffectStateManager* pManager) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStateManager(ID3DXEffectStateManager** ppManager) = 0;
    // Set calls made between BeginParameterBlock and EndParameterBlock are recorded into the block
    // whose handle EndParameterBlock returns. ApplyParameterBlock replays that block and
    // DeleteParameterBlock discards it.
    virtual HRESULT STDMETHODCALLTYPE BeginParameterBlock() = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE EndParameterBlock() = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyParameterBlock(D3DXHANDLE hParameterBlock) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteParameterBlock(D3DXHANDLE hParameterBlock) = 0;
    // This makes a copy of the effect bound to pDevice and returns it through ppEffect.
    virtual HRESULT STDMETHODCALLTYPE CloneEffect(IDirect3DDevice9* pDevice, ID3DXEffect** ppEffect) = 0;
    // This writes Bytes bytes into the parameter's storage starting at ByteOffset, with no type
    // conversion; an offset of 16 skips the first four floats.
    virtual HRESULT STDMETHODCALLTYPE SetRawValue(D3DXHANDLE hParameter, LPCVOID pData, UINT ByteOffset,
                                                  UINT Bytes) = 0;
};

using LPD3DXEFFECT = ID3DXEffect*;
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;
using LPD3DXEFFECTSTATEMANAGER = ID3DXEffectStateManager*;

// C linkage keeps these names unmangled so they bind to the library's exports.
extern "C"
{
// Pass the resulting pool as pPool to each effect that should share parameters flagged
// D3DX_PARAMETER_SHARED.
HRESULT WINAPI D3DXCreateEffectPool(ID3DXEffectPool** ppPool);
HRESULT WINAPI D3DXCreateEffectCompiler(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                        ID3DXInclude* pInclude, DWORD Flags, ID3DXEffectCompiler** ppCompiler,
                                        LPD3DXBUFFER* ppParseErrors);
// D3DXCreateEffect: data is a compiled effect; other data is replaced by the prebuilt ".Tvn9" binary named by
// the thread's shader-name hint, or written out for offline compiling. Errors are never produced.
HRESULT WINAPI Transvane_D3DXCreateEffect_9(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                                            const D3DXMACRO* pDefines, ID3DXInclude* pInclude, DWORD Flags,
                                            ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                                            LPD3DXBUFFER* ppCompilationErrors);
}

// This keeps the D3DX entry name for callers while the work happens in the exported function; no
// argument is checked or changed here.
inline HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                                const D3DXMACRO* pDefines, ID3DXInclude* pInclude, DWORD Flags,
                                ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                                LPD3DXBUFFER* ppCompilationErrors)
{
    // The HRESULT is returned unchanged, so callers see exactly what the export reports.
    return Transvane_D3DXCreateEffect_9(pDevice, pSrcData, SrcDataLen, pDefines, pInclude, Flags, pPool, ppEffect,
                                        ppCompilationErrors);
}
