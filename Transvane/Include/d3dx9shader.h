/*
 * Declares the shader half of the D3DX interface: HRESULT codes, the constant-table interface with
 * its register and parameter enums and descriptor structs, and free functions that read a compiled
 * shader's token stream. D3DXGetShaderConstantTable builds an ID3DXConstantTable from the bytecode
 * at pFunction. Constants are then found as D3DXHANDLEs by name, index or array element, and their
 * values are written to a device through the Set methods. The static_asserts fix the descriptor
 * sizes for 8-byte pointers.
 */
#pragma once

// D3DX9 shader helpers: constant tables, shader comments and versions, FVF declarations.

#include <d3d9.h>
#include <d3dx9math.h>

// Puts code in the low 16 bits under the failure bit and facility 0x876. For example, 2901 = 0xB55
// gives 0x88760B55, the same layout MAKE_DDHRESULT in ddraw.h builds.
#define MAKE_D3DXHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define D3DXERR_INVALIDMESH MAKE_D3DXHRESULT(2901)
#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_D3DXHRESULT(2905)
#endif

#include <d3dx9core.h>

// One element beyond the maximum declaration length, which leaves room for the D3DDECL_END
// terminator that closes the array.
#define MAX_FVF_DECL_SIZE (MAXD3DDECLLENGTH + 1)

using D3DXHANDLE = const char*;

DEFINE_GUID(IID_ID3DXConstantTable, 0xAB3C758F, 0x093E, 0x4356, 0xB7, 0x62, 0x4D, 0xB1, 0x8F, 0x1B, 0x3A, 0x01);

// The DWORD base already fixes the size at 4 bytes, so each _FORCE_DWORD member changes nothing in
// the layout.
enum D3DXREGISTER_SET : DWORD
{
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
    D3DXRS_FORCE_DWORD = 0x7fffffff
};

// Class gives a constant's shape, and a matrix's storage order in its registers;
// D3DXPARAMETER_TYPE gives the element type.
enum D3DXPARAMETER_CLASS : DWORD
{
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
    D3DXPC_FORCE_DWORD = 0x7fffffff
};

enum D3DXPARAMETER_TYPE : DWORD
{
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_PIXELSHADER = 15,
    D3DXPT_VERTEXSHADER = 16,
    D3DXPT_PIXELFRAGMENT = 17,
    D3DXPT_VERTEXFRAGMENT = 18,
    D3DXPT_UNSUPPORTED = 19,
    D3DXPT_FORCE_DWORD = 0x7fffffff
};

// 16 bytes only with 8-byte pointers: Creator takes 8, then Version and Constants take 4 each.
struct D3DXCONSTANTTABLE_DESC
{
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
};
static_assert(sizeof(D3DXCONSTANTTABLE_DESC) == 16);

// Name fills bytes 0 to 8, the ten 4-byte fields fill 8 to 48, and DefaultValue fills 48 to 56,
// giving the asserted 56 bytes with no padding.
struct D3DXCONSTANT_DESC
{
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;
};
static_assert(sizeof(D3DXCONSTANT_DESC) == 56);

// The buffer's methods come first; the table's own methods follow in the order declared, and that
// order fixes their vtable slots.
struct ID3DXConstantTable : public ID3DXBuffer
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DXCONSTANTTABLE_DESC* pDesc) = 0;
    // As in D3DX, *pCount gives the capacity of pConstantDesc on entry and the number of
    // descriptions written on return.
    virtual HRESULT STDMETHODCALLTYPE GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pConstantDesc,
                                                      UINT* pCount) = 0;
    virtual UINT STDMETHODCALLTYPE GetSamplerIndex(D3DXHANDLE hConstant) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetConstant(D3DXHANDLE hConstant, UINT Index) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetConstantByName(D3DXHANDLE hConstant, LPCSTR pName) = 0;
    virtual D3DXHANDLE STDMETHODCALLTYPE GetConstantElement(D3DXHANDLE hConstant, UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaults(LPDIRECT3DDEVICE9 pDevice) = 0;
    // Bytes is the size of pData in bytes; the typed setters below take element counts instead.
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, LPCVOID pData,
                                               UINT Bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBool(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, BOOL b) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoolArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, const BOOL* pb,
                                                   UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInt(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, INT n) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, const INT* pn,
                                                  UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloat(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant, FLOAT f) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                    const FLOAT* pf, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVector(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVectorArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                     const D3DXVECTOR4* pVector, UINT Count) = 0;
    // SetMatrix writes to suit the constant's row or column class; the Transpose variants write
    // the transposed matrix.
    virtual HRESULT STDMETHODCALLTYPE SetMatrix(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                     const D3DXMATRIX* pMatrix, UINT Count) = 0;
    // Takes Count separate matrix pointers rather than one contiguous array.
    virtual HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                            const D3DXMATRIX** ppMatrix, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                         const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(LPDIRECT3DDEVICE9 pDevice, D3DXHANDLE hConstant,
                                                              const D3DXMATRIX* pMatrix, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(LPDIRECT3DDEVICE9 pDevice,
                                                                     D3DXHANDLE hConstant,
                                                                     const D3DXMATRIX** ppMatrix, UINT Count) = 0;
};
using LPD3DXCONSTANTTABLE = ID3DXConstantTable*;

// On success the caller owns one reference to *ppConstantTable and must Release it.
HRESULT WINAPI D3DXGetShaderConstantTable(const DWORD* pFunction, LPD3DXCONSTANTTABLE* ppConstantTable);
// Searches the shader's comment blocks for one tagged FourCC; *ppData points into the bytecode
// itself, so it is valid only as long as pFunction is.
HRESULT WINAPI D3DXFindShaderComment(const DWORD* pFunction, DWORD FourCC, LPCVOID* ppData, UINT* pSizeInBytes);
// Returns the version token at the start of the bytecode.
DWORD WINAPI D3DXGetShaderVersion(const DWORD* pFunction);
// pDeclarator must have room for MAX_FVF_DECL_SIZE elements, terminator included.
HRESULT WINAPI Transvane_D3DXDeclaratorFromFVF_9(DWORD FVF, D3DVERTEXELEMENT9 pDeclarator[MAX_FVF_DECL_SIZE]);
