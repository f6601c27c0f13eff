/*
 * Reads effect parameter descriptions from the effect binary, keeps their values, and serves typed
 * reads and writes over those values. ParseEntry reads the entry words and calls ReadTypedefAt to
 * fill the description, recursing through ParseStructMembers for struct members. It then builds
 * the array element wrappers and either copies the value bytes into an owned buffer or, for object
 * classes, has ParseObjects build string, texture, shader or sampler objects. Struct members have
 * no buffer of their own: PointMembers aims their mValue into the top-level buffer using dword
 * offsets gathered during parsing. Every typed accessor reaches the value through Component, which
 * bounds each 4-byte slot against mBytes.
 */
#include "TvnD3DXParameter.h"

#include "TvnD3DXEffect.h"
#include "TvnD3DXTechnique.h"
#include "TvnFXObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Limits how deep ReadTypedefAt may recurse through nested struct typedefs; a struct nested 32
// levels deep fails the parse.
constexpr uint32_t kMaxStructDepth = 32;

// Bytes per component by type: 4 for the numeric, texture and shader types, 0 for samplers and unknown types.
uint64_t ComponentSize(uint32_t type)
{
    // The comparison relies on the D3DX enum order, where every type up to the cube texture type
    // has a value no greater than D3DXPT_TEXTURECUBE.
    if (type <= D3DXPT_TEXTURECUBE || type == D3DXPT_PIXELSHADER || type == D3DXPT_VERTEXSHADER)
        return 4;
    return 0;
}

bool IsSamplerType(uint32_t type)
{
    // Relies on the sampler types being contiguous in the enum, from D3DXPT_SAMPLER to
    // D3DXPT_SAMPLERCUBE.
    return type >= D3DXPT_SAMPLER && type <= D3DXPT_SAMPLERCUBE;
}

float LoadFloat(const uint32_t* p)
{
    float f;
    // memcpy reinterprets the bits without breaking aliasing rules; no numeric conversion takes
    // place.
    std::memcpy(&f, p, 4);
    return f;
}

void StoreFloat(uint32_t* p, float f)
{
    std::memcpy(p, &f, 4);
}

// The stored component as a float: FLOAT as stored, BOOL and INT converted.
float AsFloat(uint32_t type, const uint32_t* p)
{
    // BOOL and INT words are read as signed, so a stored 0xFFFFFFFF gives -1.0f and a stored 1
    // gives 1.0f.
    return type == D3DXPT_FLOAT ? LoadFloat(p) : float(int32_t(*p));
}

} // namespace

TvnD3DXPARAMETER::TvnD3DXPARAMETER(TvnD3DXEffect* effect, uint32_t entry, TvnD3DXHANDLE* parent)
    : TvnD3DXHANDLE(effect, entry), mParent(parent)
{
}

TvnD3DXPARAMETER::~TvnD3DXPARAMETER() = default;

TvnD3DXANNOTATION::TvnD3DXANNOTATION(TvnD3DXEffect* effect, uint32_t entry) : TvnD3DXPARAMETER(effect, entry)
{
    // Because of this flag, ParseEntry reads only the typedef and value words of the entry and
    // creates no nested annotations.
    mFlags = D3DX_PARAMETER_ANNOTATION;
}

TvnD3DXPARAMELEMENT::TvnD3DXPARAMELEMENT(TvnD3DXEffect* effect, TvnD3DXPARAMETER* parameter, UINT index)
    : TvnD3DXPARAMETER(effect, 0, parameter), mParameter(parameter), mIndex(index)
{
    // An element is complete once its owner has built it: its description stays default, and its
    // ParseEntry override returns true without reading anything.
    mParsed = true;
}

TvnFXObject* TvnD3DXPARAMELEMENT::GetObjectA() const
{
    // Element i of an object array reaches the owner's i-th object, so texture and shader calls
    // act on the right slot.
    return mParameter->GetObjectAt(mIndex);
}

HRESULT TvnD3DXPARAMELEMENT::GetParameterDesc(D3DXPARAMETER_DESC* desc)
{
    // An element reports a zero-initialised description: null name and semantic, and every count
    // and size zero.
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = D3DXPARAMETER_DESC{};
    return S_OK;
}

// ---- Parse ----

bool TvnD3DXPARAMETER::ReadTypedefAt(uint32_t offset, bool member, uint64_t& running, uint32_t& words, uint32_t depth)
{
    // Reads the typedef words at offset: type, class, name string, semantic string and element
    // count, then the words specific to the class. words returns how many words the typedef used,
    // nested members included, so callers can step past it. For a struct member, running collects
    // the component count of the members so far; the caller uses it as the member's dword offset
    // within the top-level value.
    const TvnFXBinary& bin = mEffect->Binary();
    // Seven slots hold the longest fixed typedef, which belongs to the numeric classes.
    uint32_t w[7] = {};
    for (int i = 0; i < 5; ++i)
        if (!bin.Word(uint64_t(offset) + 4 * i, w[i]))
            return false;
    mType = D3DXPARAMETER_TYPE(w[0]);
    mClass = D3DXPARAMETER_CLASS(w[1]);
    // A name offset of 0 means the parameter has no name, and GetName then returns null instead of
    // an empty string.
    if (w[2] != 0)
    {
        const char* name = bin.String(w[2]);
        if (name == nullptr)
            return false;
        mName = name;
        mHasName = true;
    }
    // Struct members carry no semantic, so their fourth word is skipped.
    if (!member && w[3] != 0)
    {
        const char* semantic = bin.String(w[3]);
        if (semantic == nullptr)
            return false;
        mSemantic = semantic;
        mHasSemantic = true;
    }
    const uint64_t limit = bin.Size();
    // Object members of a struct have no element count. Counts larger than the binary's size are
    // rejected, which keeps the products below within range.
    mElementCount = (member && mClass == D3DXPC_OBJECT) ? 0 : w[4];
    if (mElementCount > limit)
        return false;
    // A non-array is sized as one element.
    const uint64_t elements = std::max<uint64_t>(mElementCount, 1);
    const uint64_t componentSize = ComponentSize(mType);
    uint64_t bytes = 0;
    words = 5;
    switch (mClass)
    {
    case D3DXPC_SCALAR:
    case D3DXPC_VECTOR:
    case D3DXPC_MATRIX_ROWS:
    case D3DXPC_MATRIX_COLUMNS:
    {
        if (!bin.Word(uint64_t(offset) + 20, w[5]) || !bin.Word(uint64_t(offset) + 24, w[6]))
            return false;
        words = 7;
        // Scalars and vectors store columns before rows, and matrices store rows before columns.
        // With w[5]=4 and w[6]=3, a vector gets 4 columns and 3 rows, while a matrix gets 4 rows
        // and 3 columns.
        const bool vector = mClass == D3DXPC_SCALAR || mClass == D3DXPC_VECTOR;
        mColumns = vector ? w[5] : w[6];
        mRows = vector ? w[6] : w[5];
        if (mColumns > limit || mRows > limit)
            return false;
        // For example, a float3 array of 2 gives 2 × 1 × 3 = 6 components and, at 4 bytes each, 24
        // bytes.
        const uint64_t components = elements * mRows * mColumns;
        bytes = componentSize * components;
        if (member)
        {
            // running counts dwords, so the cap of limit/4 keeps member offsets within the number
            // of words the binary could hold.
            running += components;
            if (running > limit / 4)
                return false;
        }
        break;
    }
    case D3DXPC_OBJECT:
        // For object classes mBytes is only reported in the description; ParseEntry builds objects
        // for them instead of copying bytes.
        bytes = componentSize * elements;
        break;
    case D3DXPC_STRUCT:
    {
        if (depth >= kMaxStructDepth || !bin.Word(uint64_t(offset) + 20, w[5]))
            return false;
        words = 6;
        mRows = 1;
        mStructMembers = w[5];
        uint64_t own = 0;
        // A struct nested inside another struct keeps adding to the outer running count, so all
        // offsets stay relative to the outermost buffer. A top-level struct starts its own count
        // from zero.
        uint64_t& count = member ? running : own;
        if (!ParseStructMembers(offset + 24, mStructMembers, count, words, depth + 1))
            return false;
        if (member)
        {
            // A nested struct reports no columns and no bytes. A top-level struct reports the
            // total member component count as its columns; a struct holding a float3 and a
            // float4x4, for example, has 3 + 16 = 19 columns.
            mColumns = 0;
            bytes = 0;
        }
        else
        {
            mColumns = UINT(own);
            bytes = componentSize * elements * mColumns;
        }
        break;
    }
    default:
        bytes = 0;
        break;
    }
    if (bytes > limit)
        return false;
    mBytes = UINT(bytes);
    return true;
}

bool TvnD3DXPARAMETER::ParseStructMembers(uint32_t offset, uint32_t count, uint64_t& running, uint32_t& words,
                                          uint32_t depth)
{
    // A member typedef takes at least 20 bytes, so counts the binary could not hold are rejected
    // before any allocation. ChargeObjects must also accept count more objects.
    const TvnFXBinary& bin = mEffect->Binary();
    if (uint64_t(count) * 20 > bin.Size() || !mEffect->ChargeObjects(count))
        return false;
    uint64_t position = offset;
    mMembers.reserve(count);
    for (uint32_t m = 0; m < count; ++m)
    {
        auto member = std::make_unique<TvnD3DXPARAMETER>(mEffect, 0, this);
        // Members take the parent's flags, so a member of an annotation or a shared parameter
        // carries the same flag.
        member->mFlags = mFlags;
        // The member's value begins where the previous members' components end; after a float3
        // member, the next one starts at dword 3.
        member->mDwordOffset = uint32_t(running);
        uint32_t memberWords = 0;
        // The position must fit in 32 bits because ReadTypedefAt takes a 32-bit offset.
        if (position > UINT32_MAX || !member->ReadTypedefAt(uint32_t(position), true, running, memberWords, depth))
            return false;
        member->mParsed = true;
        // The next member typedef follows directly after this one and any nested members it has.
        position += uint64_t(memberWords) * 4;
        words += memberWords;
        mMembers.push_back(std::move(member));
    }
    return true;
}

void TvnD3DXPARAMETER::PointMembers(uint8_t* base)
{
    // Offsets count from the start of the outermost struct value, so every nesting level uses the
    // same base.
    for (auto& member : mMembers)
    {
        member->mValue = base + 4 * uint64_t(member->mDwordOffset);
        member->PointMembers(base);
    }
}

bool TvnD3DXPARAMETER::ParseEntry()
{
    // A parameter already parsed, such as an element or member, or a shared parameter met again,
    // is returned unchanged.
    if (mParsed)
        return true;
    const TvnFXBinary& bin = mEffect->Binary();
    // An entry holds the typedef offset and the value offset. Entries that are not annotations
    // then add a flags word and an annotation count, and their annotation entries start at entry +
    // 16.
    if (!bin.Word(mEntry, mTypedef) || !bin.Word(uint64_t(mEntry) + 4, mValueOffset))
        return false;
    uint32_t annotationCount = 0;
    if (!IsAnnotation())
    {
        uint32_t flags = 0;
        if (!bin.Word(uint64_t(mEntry) + 8, flags) || !bin.Word(uint64_t(mEntry) + 12, annotationCount))
            return false;
        mAnnotationCount = annotationCount;
        // Only a flags word of exactly 1 marks the parameter shared; any other value clears the
        // flags.
        mFlags = flags == 1 ? D3DX_PARAMETER_SHARED : 0;
    }
    uint64_t running = 0;
    uint32_t words = 0;
    if (!ReadTypedefAt(mTypedef, false, running, words, 0))
        return false;

    // A shared parameter goes into the pool's set only when the effect has a pool. Every other
    // parameter is registered with the effect itself.
    TvnD3DXEffectPool* pool = mEffect->PoolObject();
    if (IsShared() && pool != nullptr)
        pool->AddToSet(this);
    else
        mEffect->RegisterHandle(this);

    if (mElementCount > 0)
    {
        // A struct array needs one wrapper for each element plus a copy of each member for each
        // element, and all of these are charged at once. Three elements with two members each
        // charge 3 + 6 = 9 objects.
        const uint64_t copies = mClass == D3DXPC_STRUCT ? uint64_t(mElementCount) * mMembers.size() : 0;
        if (!mEffect->ChargeObjects(mElementCount + copies))
            return false;
        mElements.reserve(mElementCount);
        for (UINT i = 0; i < mElementCount; ++i)
        {
            auto element = std::make_unique<TvnD3DXPARAMELEMENT>(mEffect, this, i);
            if (mClass == D3DXPC_STRUCT)
                for (const auto& member : mMembers)
                {
                    // Each copy takes its description and dword offset from the template member.
                    // PointMembers later aims it at its own element's slice of the buffer.
                    auto copy = std::make_unique<TvnD3DXPARAMETER>(mEffect, 0, element.get());
                    copy->mName = member->mName;
                    copy->mHasName = member->mHasName;
                    copy->mClass = member->mClass;
                    copy->mType = member->mType;
                    copy->mRows = member->mRows;
                    copy->mColumns = member->mColumns;
                    copy->mElementCount = member->mElementCount;
                    copy->mStructMembers = member->mStructMembers;
                    copy->mFlags = member->mFlags;
                    copy->mBytes = member->mBytes;
                    copy->mDwordOffset = member->mDwordOffset;
                    copy->mParsed = true;
                    element->mMembers.push_back(std::move(copy));
                }
            mElements.push_back(std::move(element));
        }
    }

    if (!IsAnnotation() && !CreateAnnotations(mEntry + 16, annotationCount))
        return false;

    if (mClass == D3DXPC_OBJECT)
    {
        if (!ParseObjects(mValueOffset))
            return false;
    }
    else if (mBytes > 0)
    {
        const uint8_t* source = bin.At(mValueOffset, mBytes);
        if (source == nullptr)
            return false;
        // The buffer holds at least 16 bytes, and any bytes past the copied mBytes are zero.
        const size_t size = std::max<size_t>(mBytes, 16);
        mOwnedValue = std::make_unique<uint8_t[]>(size);
        std::memset(mOwnedValue.get(), 0, size);
        std::memcpy(mOwnedValue.get(), source, mBytes);
        mValue = mOwnedValue.get();
        if (mClass == D3DXPC_STRUCT)
        {
            // Element j's members start at byte j × 4 × mColumns, because mColumns holds the
            // component count of one element; with 19 columns, element 1 starts at byte 76.
            PointMembers(mValue);
            for (UINT j = 0; j < mElements.size(); ++j)
                mElements[j]->PointMembers(mValue + uint64_t(j) * 4 * mColumns);
        }
    }

    if (!ParseAnnotations())
        return false;
    // mParsed is set only when every step above has succeeded.
    mParsed = true;
    return true;
}

bool TvnD3DXPARAMETER::ParseObjects(uint32_t valueOffset)
{
    const TvnFXBinary& bin = mEffect->Binary();
    // Each element gets one object, and a non-array gets exactly one.
    const UINT count = ElementCountOr1();
    if (!mEffect->ChargeObjects(count))
        return false;
    mObjects.reserve(count);
    uint64_t position = valueOffset;
    for (UINT e = 0; e < count; ++e)
    {
        if (IsSamplerType(mType))
        {
            uint32_t states = 0;
            // A sampler value is a state count followed by 16-byte records: operation, index,
            // typedef offset and value offset. Has checks the whole block of records, so the
            // unchecked Word reads in the loop stay inside the binary.
            if (!bin.Word(position, states) || !bin.Has(position + 4, uint64_t(states) * 16) ||
                !mEffect->ChargeObjects(states))
                return false;
            auto sampler = std::make_unique<TvnFXSampler>();
            position += 4;
            for (uint32_t s = 0; s < states; ++s, position += 16)
            {
                TvnFXState::SREC rec{};
                bin.Word(position, rec.operation);
                bin.Word(position + 4, rec.index);
                bin.Word(position + 8, rec.typedefOffset);
                bin.Word(position + 12, rec.valueOffset);
                std::unique_ptr<TvnFXSamplerStageState> state = TvnFXState::CreateSamplerStageState(mEffect, rec);
                if (state == nullptr)
                    return false;
                sampler->mStates.push_back(std::move(state));
            }
            mObjects.push_back(std::move(sampler));
            // A sampler uses 4 + 16 × states bytes, while every other object type uses a single id
            // word.
            continue;
        }
        uint32_t id = 0;
        if (!bin.Word(position, id))
            return false;
        position += 4;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        // A missing id gives a string with no text, a shader with no data, or an empty texture.
        // Types that are neither string, texture nor shader store a null entry, which keeps object
        // indexes aligned with elements.
        const bool found = mEffect->GetObjectFromTable(id, data, size);
        if (mType == D3DXPT_STRING)
        {
            const char* text = found ? reinterpret_cast<const char*>(data) : nullptr;
            // strnlen stops at the size of the table entry, so the text does not need a terminator
            // within the binary.
            const size_t length = text != nullptr ? strnlen(text, size) : 0;
            mObjects.push_back(std::make_unique<TvnFXString>(text, length));
        }
        else if (mType >= D3DXPT_TEXTURE && mType <= D3DXPT_TEXTURECUBE)
            mObjects.push_back(std::make_unique<TvnFXTexture>());
        else if (mType == D3DXPT_PIXELSHADER || mType == D3DXPT_VERTEXSHADER)
            mObjects.push_back(std::make_unique<TvnFXShader>(found ? data : nullptr, found ? size : 0));
        else
            mObjects.push_back(nullptr);
    }
    return true;
}

bool TvnD3DXPARAMETER::ParseData(uint32_t element, uint32_t state, const uint8_t* payload, size_t available,
                                 size_t& consumed)
{
    // When the element holds a sampler and the state index is in range, that state parses the
    // record. Otherwise the record is skipped: 8 header bytes plus the size word at +4, rounded up
    // to a multiple of 4, so a size of 5 consumes 16 bytes.
    auto* sampler = IsSamplerType(mType) ? dynamic_cast<TvnFXSampler*>(GetObjectAt(element)) : nullptr;
    if (sampler != nullptr && state < sampler->mStates.size())
        return sampler->mStates[state]->ParseData(payload, available, consumed);
    uint32_t size = 0;
    if (available < 8)
        return false;
    std::memcpy(&size, payload + 4, 4);
    const uint64_t skip = 8 + ((uint64_t(size) + 3) & ~uint64_t(3));
    if (skip > available)
        return false;
    consumed = size_t(skip);
    return true;
}

// A sampler whose states name the sampler itself is walked once.
void TvnD3DXPARAMETER::IdentifyUsedParams(TvnD3DXTECHNIQUE* technique)
{
    // Only object parameters go on to walk their objects, and null object entries are skipped.
    if (!technique->MarkUsed(this))
        return;
    if (mClass == D3DXPC_OBJECT)
        for (const auto& object : mObjects)
            if (object != nullptr)
                object->IdentifyUsedParams(technique);
}

TvnFXObject* TvnD3DXPARAMETER::GetObjectA() const
{
    return mObjects.empty() ? nullptr : mObjects[0].get();
}

TvnFXObject* TvnD3DXPARAMETER::GetObjectAt(UINT index) const
{
    return index < mObjects.size() ? mObjects[index].get() : nullptr;
}

TvnD3DXPARAMETER* TvnD3DXPARAMETER::GetMember(UINT index) const
{
    return index < mMembers.size() ? mMembers[index].get() : nullptr;
}

TvnD3DXPARAMELEMENT* TvnD3DXPARAMETER::GetElement(UINT index) const
{
    return index < mElements.size() ? mElements[index].get() : nullptr;
}

// ---- Values ----

uint32_t* TvnD3DXPARAMETER::Component(UINT element, UINT k) const
{
    // Slot index = element × rows × columns + k, and the slot's end must lie within mBytes. For a
    // float4[3] value of 48 bytes, element 2 with k 3 gives slot 11 and succeeds, while k 4 gives
    // slot 12 and fails. k is not checked against one element's width.
    if (mValue == nullptr || element >= ElementCountOr1())
        return nullptr;
    const uint64_t index = uint64_t(element) * ElementComponents() + k;
    if ((index + 1) * 4 > mBytes)
        return nullptr;
    return reinterpret_cast<uint32_t*>(mValue + index * 4);
}

bool TvnD3DXPARAMETER::IsFloatVectorRow() const
{
    return mClass == D3DXPC_VECTOR && mType == D3DXPT_FLOAT && mRows == 1 && mColumns <= 4;
}

HRESULT TvnD3DXPARAMETER::GetParameterDesc(D3DXPARAMETER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    // Name and Semantic point into this parameter's own strings.
    desc->Name = GetName();
    desc->Semantic = GetSemantic();
    desc->Class = mClass;
    desc->Type = mType;
    desc->Rows = mRows;
    desc->Columns = mColumns;
    desc->Elements = mElementCount;
    desc->Annotations = mAnnotationCount;
    desc->StructMembers = mStructMembers;
    desc->Flags = mFlags;
    desc->Bytes = mBytes;
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetValue(const void* data, UINT bytes)
{
    mChanged = true;
    // Object classes pass the raw bytes to their first object only.
    if (mClass == D3DXPC_OBJECT)
    {
        TvnFXObject* object = GetObjectA();
        return object != nullptr ? object->SetValue(data, bytes) : D3DERR_INVALIDCALL;
    }
    // 0xFFFFFFFF asks for the whole value, and any other size is cut to mBytes; asking for 100
    // bytes of a 64-byte value copies 64. A zero-byte request is rejected.
    const UINT count = bytes == 0xFFFFFFFF ? mBytes : std::min(bytes, mBytes);
    if (mValue == nullptr || count == 0 || data == nullptr)
        return D3DERR_INVALIDCALL;
    std::memcpy(mValue, data, count);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::GetValue(void* data, UINT bytes)
{
    if (mClass == D3DXPC_OBJECT)
    {
        TvnFXObject* object = GetObjectA();
        return object != nullptr ? object->GetValue(data, bytes) : D3DERR_INVALIDCALL;
    }
    const UINT count = bytes == 0xFFFFFFFF ? mBytes : std::min(bytes, mBytes);
    if (mValue == nullptr || count == 0 || data == nullptr)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, mValue, count);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::GetString(LPCSTR* out, UINT index)
{
    if (out == nullptr || mClass != D3DXPC_OBJECT || mType != D3DXPT_STRING)
        return D3DERR_INVALIDCALL;
    auto* text = dynamic_cast<TvnFXString*>(GetObjectAt(index));
    if (text == nullptr)
        return D3DERR_INVALIDCALL;
    *out = text->GetText();
    return S_OK;
}

const uint32_t* TvnD3DXPARAMETER::SingleScalar(D3DXPARAMETER_TYPE type) const
{
    if (mClass != D3DXPC_SCALAR || mType != type || mRows != 1 || mColumns != 1 || mElementCount > 1)
        return nullptr;
    return Component(0, 0);
}

HRESULT TvnD3DXPARAMETER::GetInt(INT* out, UINT)
{
    // Succeeds only for a single INT scalar, always reading component 0 of element 0.
    const uint32_t* p = out != nullptr ? SingleScalar(D3DXPT_INT) : nullptr;
    if (p == nullptr)
        return D3DERR_INVALIDCALL;
    *out = INT(*p);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetInt(INT value, UINT index)
{
    mChanged = true;
    if (IsFloatVectorRow())
    {
        // The int is unpacked as a packed colour: bits 16–23, 8–15, 0–7 and 24–31 become x, y, z
        // and w, each divided by 255. For 0xFF8000FF this gives x≈0.502, y=0, z=1 and w=1. A
        // float2 receives only x and y.
        const uint32_t v = uint32_t(value);
        const float c[4] = {float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f,
                            float(v & 0xFF) / 255.0f, float((v >> 24) & 0xFF) / 255.0f};
        for (UINT k = 0; k < mColumns; ++k)
        {
            uint32_t* p = Component(index, k);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            StoreFloat(p, c[k]);
        }
        return S_OK;
    }
    if (mClass == D3DXPC_SCALAR && mRows == 1 && mColumns == 1)
    {
        // BOOL and INT scalars store the int bits as given, so a BOOL may hold values other than 0
        // or 1.
        if ((mType == D3DXPT_BOOL || mType == D3DXPT_INT) && mElementCount <= 1)
        {
            uint32_t* p = Component(index, 0);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            *p = uint32_t(value);
            return S_OK;
        }
        if (mType == D3DXPT_FLOAT)
        {
            uint32_t* p = Component(index, 0);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            StoreFloat(p, float(value));
            return S_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT TvnD3DXPARAMETER::GetBool(BOOL* out, UINT)
{
    const uint32_t* p = out != nullptr ? SingleScalar(D3DXPT_BOOL) : nullptr;
    if (p == nullptr)
        return D3DERR_INVALIDCALL;
    *out = BOOL(*p);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetBool(BOOL value, UINT index)
{
    mChanged = true;
    // The value is stored as given and is not reduced to 0 or 1.
    if (mClass != D3DXPC_SCALAR || mType != D3DXPT_BOOL || mRows != 1 || mColumns != 1 || mElementCount > 1)
        return D3DERR_INVALIDCALL;
    uint32_t* p = Component(index, 0);
    if (p == nullptr)
        return D3DERR_INVALIDCALL;
    *p = uint32_t(value);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::GetFloat(float* out, UINT index)
{
    if (out == nullptr || mClass != D3DXPC_SCALAR || mType != D3DXPT_FLOAT || mRows != 1 || mColumns != 1)
        return D3DERR_INVALIDCALL;
    const uint32_t* p = Component(index, 0);
    if (p == nullptr)
        return D3DERR_INVALIDCALL;
    *out = LoadFloat(p);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetFloat(float value, UINT index)
{
    mChanged = true;
    // In the enum order, scalar and vector come before the matrix, object and struct classes,
    // which this check rejects.
    if (mClass > D3DXPC_VECTOR)
        return D3DERR_INVALIDCALL;
    if (mType == D3DXPT_FLOAT && mRows == 1 && mColumns == 1 && mElementCount <= 1)
    {
        uint32_t* p = Component(index, 0);
        if (p == nullptr)
            return D3DERR_INVALIDCALL;
        StoreFloat(p, value);
        return S_OK;
    }
    // For a float vector row, every component of the chosen element receives the same value.
    if (IsFloatVectorRow() && mElementCount <= 1)
    {
        for (UINT k = 0; k < mColumns; ++k)
        {
            uint32_t* p = Component(index, k);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            StoreFloat(p, value);
        }
        return S_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT TvnD3DXPARAMETER::SetFloatArray(const float* values, UINT count, UINT index)
{
    mChanged = true;
    if (mType != D3DXPT_FLOAT || mClass > D3DXPC_VECTOR)
        return D3DERR_INVALIDCALL;
    // A zero count returns success without touching the value.
    if (count == 0)
        return S_OK;
    uint32_t* first = Component(index, 0);
    // Both ends of the range must exist, and the range may run past one element into the next. For
    // float4[3], index 1 with count 8 writes components 4 through 11.
    if (values == nullptr || first == nullptr || Component(index, count - 1) == nullptr ||
        uint64_t(index) * ElementComponents() + count > uint64_t(mBytes) / 4)
        return D3DERR_INVALIDCALL;
    std::memcpy(first, values, size_t(count) * 4);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::GetFloatArray(float* values, UINT count, UINT index)
{
    if (mType != D3DXPT_FLOAT || mClass > D3DXPC_VECTOR)
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return S_OK;
    const uint32_t* first = Component(index, 0);
    // Unlike the setter, this checks only the first component and the end of the total range.
    if (values == nullptr || first == nullptr || uint64_t(index) * ElementComponents() + count > uint64_t(mBytes) / 4)
        return D3DERR_INVALIDCALL;
    std::memcpy(values, first, size_t(count) * 4);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetVector(const D3DXVECTOR4* v, UINT index)
{
    mChanged = true;
    if (v == nullptr)
        return D3DERR_INVALIDCALL;
    // An INT scalar takes x, clamped to [0,1], times 255 and truncated, into its low byte, and the
    // upper 24 bits are kept. x=0.5 gives 127, x=2 gives 255, and a negative x or NaN gives 0.
    // This path always writes element 0.
    if (mClass == D3DXPC_SCALAR && mType == D3DXPT_INT && mRows == 1 && mColumns == 1 && mElementCount <= 1)
    {
        uint32_t* p = Component(0, 0);
        if (p == nullptr)
            return D3DERR_INVALIDCALL;
        const float x = v->x;
        const uint32_t byte = (x < 0.0f || std::isnan(x)) ? 0 : uint32_t(std::min(x, 1.0f) * 255.0f);
        *p = (*p & 0xFFFFFF00u) | byte;
        return S_OK;
    }
    if (IsFloatVectorRow())
    {
        // The row receives the first mColumns of x, y, z and w.
        const float c[4] = {v->x, v->y, v->z, v->w};
        for (UINT k = 0; k < mColumns; ++k)
        {
            uint32_t* p = Component(index, k);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            StoreFloat(p, c[k]);
        }
        return S_OK;
    }
    return D3DERR_INVALIDCALL;
}

bool TvnD3DXPARAMETER::IsNumericVectorRow() const
{
    return (mClass == D3DXPC_SCALAR || mClass == D3DXPC_VECTOR) && mRows == 1 && mColumns <= 4 &&
           (mType == D3DXPT_FLOAT || mType == D3DXPT_BOOL || mType == D3DXPT_INT);
}

HRESULT TvnD3DXPARAMETER::GetVector(D3DXVECTOR4* v, UINT index)
{
    if (v == nullptr || !IsNumericVectorRow())
        return D3DERR_INVALIDCALL;
    // Components past mColumns stay 0, so a float2 holding (1,2) reads back as (1,2,0,0). BOOL and
    // INT components are converted by AsFloat.
    float c[4] = {};
    for (UINT k = 0; k < mColumns; ++k)
    {
        const uint32_t* p = Component(index, k);
        if (p == nullptr)
            return D3DERR_INVALIDCALL;
        c[k] = AsFloat(mType, p);
    }
    *v = D3DXVECTOR4(c[0], c[1], c[2], c[3]);
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetVectorArray(const D3DXVECTOR4* v, UINT count, UINT)
{
    // A count larger than the element count is rejected. For element count 0 or 1, only a count of
    // 0 or 1 gets past this check, and SetVector then handles element 0.
    if (mElementCount < count)
        return D3DERR_INVALIDCALL;
    if (mElementCount <= 1)
        return SetVector(v, 0);
    mChanged = true;
    if (!IsFloatVectorRow())
        return D3DERR_INVALIDCALL;
    if (count > 0 && v == nullptr)
        return D3DERR_INVALIDCALL;
    // Element e receives v[e], counting from element 0.
    for (UINT e = 0; e < count; ++e)
    {
        const float c[4] = {v[e].x, v[e].y, v[e].z, v[e].w};
        for (UINT k = 0; k < mColumns; ++k)
        {
            uint32_t* p = Component(e, k);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            StoreFloat(p, c[k]);
        }
    }
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::GetVectorArray(D3DXVECTOR4* v, UINT count, UINT)
{
    if (mElementCount < count)
        return D3DERR_INVALIDCALL;
    // A non-array goes to GetVector for element 0.
    if (mElementCount <= 1)
        return GetVector(v, 0);
    if (!IsNumericVectorRow() || (count > 0 && v == nullptr))
        return D3DERR_INVALIDCALL;
    for (UINT e = 0; e < count; ++e)
    {
        const HRESULT hr = GetVector(&v[e], e);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::MatrixStore(const D3DXMATRIX* m, UINT element, bool transposed)
{
    // The stored layout is row-major when the class is MATRIX_ROWS and the call is not transposed,
    // or when the class is MATRIX_COLUMNS and the call is transposed. For a 3×4 value, slot 6
    // (r=1, c=2) gets m[1][2] in the row-major case and m[2][1] otherwise.
    const bool rowRule = (mClass == D3DXPC_MATRIX_ROWS) != transposed;
    // The loop covers at most 4×4 cells so it stays inside D3DXMATRIX, but the slot stride still
    // uses the full mColumns.
    const UINT rows = std::min<UINT>(mRows, 4);
    const UINT columns = std::min<UINT>(mColumns, 4);
    for (UINT r = 0; r < rows; ++r)
        for (UINT c = 0; c < columns; ++c)
        {
            uint32_t* p = Component(element, r * mColumns + c);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            StoreFloat(p, rowRule ? m->m[r][c] : m->m[c][r]);
        }
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::MatrixLoad(D3DXMATRIX* m, UINT element, bool transposed) const
{
    const bool rowRule = (mClass == D3DXPC_MATRIX_ROWS) != transposed;
    const UINT rows = std::min<UINT>(mRows, 4);
    const UINT columns = std::min<UINT>(mColumns, 4);
    // Cells outside the parameter's shape come back as 0. *m is written only on success, so a
    // failed load leaves the caller's matrix unchanged.
    D3DXMATRIX result{};
    for (UINT r = 0; r < rows; ++r)
        for (UINT c = 0; c < columns; ++c)
        {
            const uint32_t* p = Component(element, r * mColumns + c);
            if (p == nullptr)
                return D3DERR_INVALIDCALL;
            (rowRule ? result.m[r][c] : result.m[c][r]) = LoadFloat(p);
        }
    *m = result;
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetMatrix(const D3DXMATRIX* m, UINT index)
{
    mChanged = true;
    if (m == nullptr || mType != D3DXPT_FLOAT || (mClass != D3DXPC_MATRIX_ROWS && mClass != D3DXPC_MATRIX_COLUMNS))
        return D3DERR_INVALIDCALL;
    return MatrixStore(m, index, false);
}

HRESULT TvnD3DXPARAMETER::GetMatrix(D3DXMATRIX* m, UINT index)
{
    if (m == nullptr || mType != D3DXPT_FLOAT || (mClass != D3DXPC_MATRIX_ROWS && mClass != D3DXPC_MATRIX_COLUMNS))
        return D3DERR_INVALIDCALL;
    return MatrixLoad(m, index, false);
}

HRESULT TvnD3DXPARAMETER::SetMatrixTranspose(const D3DXMATRIX* m, UINT)
{
    mChanged = true;
    if (m == nullptr || mType != D3DXPT_FLOAT || (mClass != D3DXPC_MATRIX_ROWS && mClass != D3DXPC_MATRIX_COLUMNS))
        return D3DERR_INVALIDCALL;
    // This path always writes element 0.
    return MatrixStore(m, 0, true);
}

HRESULT TvnD3DXPARAMETER::GetMatrixTranspose(D3DXMATRIX* m, UINT)
{
    if (m == nullptr || mType != D3DXPT_FLOAT || (mClass != D3DXPC_MATRIX_ROWS && mClass != D3DXPC_MATRIX_COLUMNS))
        return D3DERR_INVALIDCALL;
    return MatrixLoad(m, 0, true);
}

HRESULT TvnD3DXPARAMETER::MatrixArray(const D3DXMATRIX* const* in, D3DXMATRIX* const* out,
                                      const D3DXMATRIX* inPacked, D3DXMATRIX* outPacked, UINT count, bool transposed)
{
    // A pointer array is used before a packed array. The call is a set when either input is given,
    // and a count larger than the element count is rejected.
    if (mType != D3DXPT_FLOAT || (mClass != D3DXPC_MATRIX_ROWS && mClass != D3DXPC_MATRIX_COLUMNS) ||
        count > ElementCountOr1())
        return D3DERR_INVALIDCALL;
    const bool set = in != nullptr || inPacked != nullptr;
    if (set)
        mChanged = true;
    if (count == 0)
        return S_OK;
    for (UINT e = 0; e < count; ++e)
    {
        HRESULT hr;
        if (set)
        {
            const D3DXMATRIX* m = in != nullptr ? in[e] : &inPacked[e];
            // A null entry in a pointer array fails at that element, and the elements before it
            // remain written.
            hr = m != nullptr ? MatrixStore(m, e, transposed) : D3DERR_INVALIDCALL;
        }
        else
        {
            D3DXMATRIX* m = out != nullptr ? out[e] : &outPacked[e];
            hr = m != nullptr ? MatrixLoad(m, e, transposed) : D3DERR_INVALIDCALL;
        }
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HRESULT TvnD3DXPARAMETER::SetMatrixArray(const D3DXMATRIX* m, UINT count, UINT)
{
    if (m == nullptr && count > 0)
        return D3DERR_INVALIDCALL;
    // When m is null, which can pass only with count 0, sNone is passed instead so that
    // MatrixArray takes the set path and raises mChanged.
    static const D3DXMATRIX sNone{};
    return MatrixArray(nullptr, nullptr, m != nullptr ? m : &sNone, nullptr, count, false);
}

HRESULT TvnD3DXPARAMETER::GetMatrixArray(D3DXMATRIX* m, UINT count, UINT)
{
    // A null m is rejected here even when count is 0.
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    return MatrixArray(nullptr, nullptr, nullptr, m, count, false);
}

HRESULT TvnD3DXPARAMETER::SetMatrixPointerArray(const D3DXMATRIX** m, UINT count, UINT)
{
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    return MatrixArray(m, nullptr, nullptr, nullptr, count, false);
}

HRESULT TvnD3DXPARAMETER::GetMatrixPointerArray(D3DXMATRIX** m, UINT count, UINT)
{
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    return MatrixArray(nullptr, m, nullptr, nullptr, count, false);
}

HRESULT TvnD3DXPARAMETER::SetMatrixTransposeArray(const D3DXMATRIX* m, UINT count, UINT)
{
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    return MatrixArray(nullptr, nullptr, m, nullptr, count, true);
}

HRESULT TvnD3DXPARAMETER::GetMatrixTransposeArray(D3DXMATRIX* m, UINT count, UINT)
{
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    return MatrixArray(nullptr, nullptr, nullptr, m, count, true);
}

HRESULT TvnD3DXPARAMETER::SetMatrixTransposePointerArray(const D3DXMATRIX** m, UINT count, UINT)
{
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    return MatrixArray(m, nullptr, nullptr, nullptr, count, true);
}

HRESULT TvnD3DXPARAMETER::GetMatrixTransposePointerArray(D3DXMATRIX** m, UINT count, UINT)
{
    if (m == nullptr)
        return D3DERR_INVALIDCALL;
    return MatrixArray(nullptr, m, nullptr, nullptr, count, true);
}

HRESULT TvnD3DXPARAMETER::SetTexture(IDirect3DBaseTexture9* texture, UINT index)
{
    mChanged = true;
    // index selects the object, and classes other than object are rejected.
    TvnFXObject* object = mClass == D3DXPC_OBJECT ? GetObjectAt(index) : nullptr;
    return object != nullptr ? object->SetTexture(texture) : D3DERR_INVALIDCALL;
}

HRESULT TvnD3DXPARAMETER::GetTexture(IDirect3DBaseTexture9** out, UINT index)
{
    TvnFXObject* object = mClass == D3DXPC_OBJECT ? GetObjectAt(index) : nullptr;
    return object != nullptr ? object->GetTexture(out) : D3DERR_INVALIDCALL;
}

HRESULT TvnD3DXPARAMETER::GetPixelShader(IDirect3DPixelShader9** out, UINT index)
{
    // Delegates to the object at index; shader retrieval itself happens in the object.
    TvnFXObject* object = mClass == D3DXPC_OBJECT ? GetObjectAt(index) : nullptr;
    return object != nullptr ? object->GetPixelShader(out) : D3DERR_INVALIDCALL;
}

HRESULT TvnD3DXPARAMETER::GetVertexShader(IDirect3DVertexShader9** out, UINT index)
{
    TvnFXObject* object = mClass == D3DXPC_OBJECT ? GetObjectAt(index) : nullptr;
    return object != nullptr ? object->GetVertexShader(out) : D3DERR_INVALIDCALL;
}
