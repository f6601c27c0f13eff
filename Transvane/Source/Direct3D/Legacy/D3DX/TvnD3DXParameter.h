/*
 * The parameter handle owns its parsed description, value buffer, objects, element wrappers and
 * struct members, all held through unique_ptr. Elements and members keep raw pointers back to
 * their owner, so they live only as long as the owner does. Annotations differ from parameters
 * only by their flag, and an element forwards every typed call to its owning array with its own
 * index in place of the caller's. ParseEntry must run before the typed accessors: until it has
 * run, mValue is null and Component rejects every slot.
 */
#pragma once

// Effect parameters, their annotations, array elements and struct members: the description read from the
// binary, the value buffer and the typed Set and Get operations with their conversions.

#include "TvnD3DXHandle.h"

#include <string>

class TvnFXObject;
class TvnD3DXPARAMELEMENT;

class TvnD3DXPARAMETER : public TvnD3DXHANDLE
{
  public:
    // A top-level parameter or annotation whose entry words are at entry; parent is set for struct members.
    TvnD3DXPARAMETER(TvnD3DXEffect* effect, uint32_t entry, TvnD3DXHANDLE* parent = nullptr);
    ~TvnD3DXPARAMETER() override;

    TvnD3DXPARAMETER* AsParam() override { return this; }
    // Returns null, not an empty string, when the binary gave no name offset.
    const char* GetName() const override { return mHasName ? mName.c_str() : nullptr; }
    const char* GetSemantic() const { return mHasSemantic ? mSemantic.c_str() : nullptr; }

    // Reads the typedef, value, annotations, elements and members; false when the binary points outside
    // itself or asks for more objects than it can describe.
    virtual bool ParseEntry();
    // A resource record for the sampler state of an element: payload starts at the usage word.
    bool ParseData(uint32_t element, uint32_t state, const uint8_t* payload, size_t available, size_t& consumed);
    // Has the technique mark this parameter, then, for object classes, descends into the objects.
    void IdentifyUsedParams(TvnD3DXTECHNIQUE* technique);

    HRESULT SetValue(const void* data, UINT bytes) override;
    HRESULT GetValue(void* data, UINT bytes) override;
    HRESULT GetParameterDesc(D3DXPARAMETER_DESC* desc) override;
    HRESULT GetString(LPCSTR* out, UINT index) override;
    HRESULT GetInt(INT* out, UINT index) override;
    HRESULT SetInt(INT value, UINT index) override;
    HRESULT GetBool(BOOL* out, UINT index) override;
    HRESULT SetBool(BOOL value, UINT index) override;
    HRESULT GetFloat(float* out, UINT index) override;
    HRESULT SetFloat(float value, UINT index) override;
    HRESULT SetFloatArray(const float* values, UINT count, UINT index) override;
    HRESULT GetFloatArray(float* values, UINT count, UINT index) override;
    HRESULT SetVector(const D3DXVECTOR4* v, UINT index) override;
    HRESULT GetVector(D3DXVECTOR4* v, UINT index) override;
    HRESULT SetVectorArray(const D3DXVECTOR4* v, UINT count, UINT index) override;
    HRESULT GetVectorArray(D3DXVECTOR4* v, UINT count, UINT index) override;
    HRESULT SetMatrix(const D3DXMATRIX* m, UINT index) override;
    HRESULT GetMatrix(D3DXMATRIX* m, UINT index) override;
    HRESULT SetMatrixArray(const D3DXMATRIX* m, UINT count, UINT index) override;
    HRESULT GetMatrixArray(D3DXMATRIX* m, UINT count, UINT index) override;
    HRESULT SetMatrixPointerArray(const D3DXMATRIX** m, UINT count, UINT index) override;
    HRESULT GetMatrixPointerArray(D3DXMATRIX** m, UINT count, UINT index) override;
    HRESULT SetMatrixTranspose(const D3DXMATRIX* m, UINT index) override;
    HRESULT GetMatrixTranspose(D3DXMATRIX* m, UINT index) override;
    HRESULT SetMatrixTransposeArray(const D3DXMATRIX* m, UINT count, UINT index) override;
    HRESULT GetMatrixTransposeArray(D3DXMATRIX* m, UINT count, UINT index) override;
    HRESULT SetMatrixTransposePointerArray(const D3DXMATRIX** m, UINT count, UINT index) override;
    HRESULT GetMatrixTransposePointerArray(D3DXMATRIX** m, UINT count, UINT index) override;
    HRESULT SetTexture(IDirect3DBaseTexture9* texture, UINT index) override;
    HRESULT GetTexture(IDirect3DBaseTexture9** out, UINT index) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** out, UINT index) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** out, UINT index) override;

    // The first object, or null.
    virtual TvnFXObject* GetObjectA() const;
    TvnFXObject* GetObjectAt(UINT index) const;

    TvnD3DXPARAMETER* GetMember(UINT index) const;
    TvnD3DXPARAMELEMENT* GetElement(UINT index) const;

    // mChanged is raised by the setters; SetChanged clears or sets it.
    bool IsChanged() const { return mChanged; }
    void SetChanged(bool changed) { mChanged = changed; }
    bool IsShared() const { return (mFlags & D3DX_PARAMETER_SHARED) != 0; }
    // True while the parameter has taken part in no parse (a shared parameter is parsed once).
    bool IsParsed() const { return mParsed; }

    // Description fields.
    D3DXPARAMETER_CLASS mClass = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE mType = D3DXPT_VOID;
    UINT mRows = 0;
    UINT mColumns = 0;
    UINT mElementCount = 0;
    UINT mAnnotationCount = 0;
    UINT mStructMembers = 0;
    // Holds D3DX_PARAMETER_SHARED when the entry's flags word is 1, or D3DX_PARAMETER_ANNOTATION
    // for annotations; members copy it from their parent.
    DWORD mFlags = 0;
    UINT mBytes = 0;

  protected:
    friend class TvnD3DXPARAMELEMENT;

    bool IsAnnotation() const { return (mFlags & D3DX_PARAMETER_ANNOTATION) != 0; }
    bool ReadTypedefAt(uint32_t offset, bool member, uint64_t& running, uint32_t& words, uint32_t depth);
    bool ParseStructMembers(uint32_t offset, uint32_t count, uint64_t& running, uint32_t& words, uint32_t depth);
    bool ParseObjects(uint32_t valueOffset);
    void PointMembers(uint8_t* base);

    // Component k of element e, or null when outside the value.
    uint32_t* Component(UINT element, UINT k) const;
    // The word of a single scalar of `type`; null for any other shape.
    const uint32_t* SingleScalar(D3DXPARAMETER_TYPE type) const;
    // Scalar or vector of one row and at most four FLOAT, BOOL or INT components.
    bool IsNumericVectorRow() const;
    // The number of components in one element.
    UINT ElementComponents() const { return mRows * mColumns; }
    // A non-array is treated as one element.
    UINT ElementCountOr1() const { return mElementCount > 0 ? mElementCount : 1; }
    bool IsFloatVectorRow() const;
    HRESULT MatrixStore(const D3DXMATRIX* m, UINT element, bool transposed);
    HRESULT MatrixLoad(D3DXMATRIX* m, UINT element, bool transposed) const;
    HRESULT MatrixArray(const D3DXMATRIX* const* in, D3DXMATRIX* const* out, const D3DXMATRIX* inPacked,
                        D3DXMATRIX* outPacked, UINT count, bool transposed);

    std::string mName;
    std::string mSemantic;
    bool mHasName = false;
    bool mHasSemantic = false;
    // mTypedef and mValueOffset are offsets in the binary, taken from entry words 0 and 1.
    uint32_t mTypedef = 0;
    uint32_t mValueOffset = 0;
    // A member's value position, counted in dwords from the start of the outermost struct buffer.
    uint32_t mDwordOffset = 0;
    // Points into mOwnedValue for a top-level parameter, or into an ancestor's buffer for a member
    // after PointMembers. It stays null for object classes and zero-byte values.
    uint8_t* mValue = nullptr;
    std::unique_ptr<uint8_t[]> mOwnedValue;
    bool mChanged = false;
    bool mParsed = false;
    // The element wrapper or enclosing struct that holds this parameter; null for a top-level
    // parameter.
    TvnD3DXHANDLE* mParent;
    // One entry per element for object classes, null for types that get no object.
    std::vector<std::unique_ptr<TvnFXObject>> mObjects;
    // Built only for arrays, one wrapper for each element index.
    std::vector<std::unique_ptr<TvnD3DXPARAMELEMENT>> mElements;
    std::vector<std::unique_ptr<TvnD3DXPARAMETER>> mMembers;
};

// An annotation: a parameter with flags D3DX_PARAMETER_ANNOTATION read from a 2-word entry.
class TvnD3DXANNOTATION : public TvnD3DXPARAMETER
{
  public:
    // Sets the annotation flag, which changes how ParseEntry reads the entry.
    TvnD3DXANNOTATION(TvnD3DXEffect* effect, uint32_t entry);
};

// Element i of an array parameter: the typed operations go to the array with index i.
class TvnD3DXPARAMELEMENT : public TvnD3DXPARAMETER
{
  public:
    TvnD3DXPARAMELEMENT(TvnD3DXEffect* effect, TvnD3DXPARAMETER* parameter, UINT index);

    // The owning array has already built the element completely.
    bool ParseEntry() override { return true; }
    const char* GetName() const override { return nullptr; }
    TvnFXObject* GetObjectA() const override;

    // Raw value access is accepted only on the whole array, not on a single element.
    HRESULT SetValue(const void*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetValue(void*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetParameterDesc(D3DXPARAMETER_DESC* desc) override;
    // The caller's index is replaced by this element's index in the owning array.
    HRESULT GetString(LPCSTR* out, UINT) override { return mParameter->GetString(out, mIndex); }
    HRESULT GetInt(INT* out, UINT) override { return mParameter->GetInt(out, mIndex); }
    HRESULT SetInt(INT v, UINT) override { return mParameter->SetInt(v, mIndex); }
    HRESULT GetBool(BOOL* out, UINT) override { return mParameter->GetBool(out, mIndex); }
    HRESULT SetBool(BOOL v, UINT) override { return mParameter->SetBool(v, mIndex); }
    HRESULT GetFloat(float* out, UINT) override { return mParameter->GetFloat(out, mIndex); }
    HRESULT SetFloat(float v, UINT) override { return mParameter->SetFloat(v, mIndex); }
    HRESULT SetFloatArray(const float* p, UINT n, UINT) override { return mParameter->SetFloatArray(p, n, mIndex); }
    HRESULT GetFloatArray(float* p, UINT n, UINT) override { return mParameter->GetFloatArray(p, n, mIndex); }
    HRESULT SetVector(const D3DXVECTOR4* v, UINT) override { return mParameter->SetVector(v, mIndex); }
    HRESULT GetVector(D3DXVECTOR4* v, UINT) override { return mParameter->GetVector(v, mIndex); }
    HRESULT SetVectorArray(const D3DXVECTOR4* v, UINT n, UINT) override
    {
        return mParameter->SetVectorArray(v, n, mIndex);
    }
    HRESULT GetVectorArray(D3DXVECTOR4* v, UINT n, UINT) override { return mParameter->GetVectorArray(v, n, mIndex); }
    HRESULT SetMatrix(const D3DXMATRIX* m, UINT) override { return mParameter->SetMatrix(m, mIndex); }
    HRESULT GetMatrix(D3DXMATRIX* m, UINT) override { return mParameter->GetMatrix(m, mIndex); }
    HRESULT SetMatrixArray(const D3DXMATRIX* m, UINT n, UINT) override
    {
        return mParameter->SetMatrixArray(m, n, mIndex);
    }
    HRESULT GetMatrixArray(D3DXMATRIX* m, UINT n, UINT) override { return mParameter->GetMatrixArray(m, n, mIndex); }
    HRESULT SetMatrixPointerArray(const D3DXMATRIX** m, UINT n, UINT) override
    {
        return mParameter->SetMatrixPointerArray(m, n, mIndex);
    }
    HRESULT GetMatrixPointerArray(D3DXMATRIX** m, UINT n, UINT) override
    {
        return mParameter->GetMatrixPointerArray(m, n, mIndex);
    }
    HRESULT SetMatrixTranspose(const D3DXMATRIX* m, UINT) override
    {
        return mParameter->SetMatrixTranspose(m, mIndex);
    }
    HRESULT GetMatrixTranspose(D3DXMATRIX* m, UINT) override { return mParameter->GetMatrixTranspose(m, mIndex); }
    HRESULT SetMatrixTransposeArray(const D3DXMATRIX* m, UINT n, UINT) override
    {
        return mParameter->SetMatrixTransposeArray(m, n, mIndex);
    }
    HRESULT GetMatrixTransposeArray(D3DXMATRIX* m, UINT n, UINT) override
    {
        return mParameter->GetMatrixTransposeArray(m, n, mIndex);
    }
    HRESULT SetMatrixTransposePointerArray(const D3DXMATRIX** m, UINT n, UINT) override
    {
        return mParameter->SetMatrixTransposePointerArray(m, n, mIndex);
    }
    HRESULT GetMatrixTransposePointerArray(D3DXMATRIX** m, UINT n, UINT) override
    {
        return mParameter->GetMatrixTransposePointerArray(m, n, mIndex);
    }
    HRESULT SetTexture(IDirect3DBaseTexture9* t, UINT) override { return mParameter->SetTexture(t, mIndex); }
    HRESULT GetTexture(IDirect3DBaseTexture9** t, UINT) override { return mParameter->GetTexture(t, mIndex); }
    HRESULT GetPixelShader(IDirect3DPixelShader9** s, UINT) override { return mParameter->GetPixelShader(s, mIndex); }
    HRESULT GetVertexShader(IDirect3DVertexShader9** s, UINT) override
    {
        return mParameter->GetVertexShader(s, mIndex);
    }

    TvnD3DXPARAMETER* GetParameter() const { return mParameter; }
    UINT GetIndex() const { return mIndex; }

  private:
    friend class TvnD3DXPARAMETER;

    // A raw back-pointer to the owning array, which holds this element through unique_ptr.
    TvnD3DXPARAMETER* mParameter;
    UINT mIndex;
};
