/*
 * Turns a vertex layout into one element list that InitDeclaration scans once; the layout may be a
 * D3DDECL_END-terminated element list, an FVF code or a Direct3D 8 token stream. Each element
 * keeps a 3D-device input record and a (format, location) pair. The location is a fixed-function
 * slot, or the source register for token streams. Vertex arrays are built on first use and cached
 * by key. Shader keys match elements to the shader's inputs and pad inputs that no element feeds;
 * key 0 holds the fixed-function array.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "NDataDigest.h"

#include <d3dx9shader.h>

#include <algorithm>

namespace
{
// One row per declaration type, indexed by the type value: its 3D-device format and component
// count.
struct TypeRow
{
    uint16_t format;
    unsigned components;
};
constexpr TypeRow kTypes[17] = {{33, 1}, {67, 2}, {78, 3}, {82, 4}, {51, 4}, {47, 4}, {39, 2}, {73, 4}, {42, 4},
                                {36, 2}, {70, 4}, {35, 2}, {69, 4}, {61, 3}, {59, 3}, {40, 2}, {74, 4}};
} // namespace

// Both lookups return 0 for a type past the 17 rows. For example, D3DDECLTYPE_UNUSED (17) gets
// format 0, and so does the end element.
unsigned TvnDirect3DVertexDeclaration::GetNumElementsForType(TvnDeclType type)
{
    return type < std::size(kTypes) ? kTypes[type].components : 0;
}

uint16_t TvnDirect3DVertexDeclaration::GetFormatForType(TvnDeclType type)
{
    return type < std::size(kTypes) ? kTypes[type].format : 0;
}

// Fixed-function slots are: position 0, blend weight 1, blend indices 2, normal 3, point size 4,
// colors 5 and 6, texture coordinates 7 to 14. For example, TEXCOORD3 gives 7 + 3 = 10. COLOR2,
// NORMAL1 or any other usage gives kNoFixedFunctionIndex.
uint32_t TvnDirect3DVertexDeclaration::GetFixedFunctionIndex(const _TVNXVERTEXELEMENT& element)
{
    const unsigned index = element.UsageIndex;
    switch (element.Usage)
    {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? 0 : kNoFixedFunctionIndex;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? 1 : kNoFixedFunctionIndex;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? 2 : kNoFixedFunctionIndex;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? 3 : kNoFixedFunctionIndex;
    case D3DDECLUSAGE_PSIZE: return index == 0 ? 4 : kNoFixedFunctionIndex;
    case D3DDECLUSAGE_COLOR: return index <= 1 ? 5 + index : kNoFixedFunctionIndex;
    case D3DDECLUSAGE_TEXCOORD: return index <= 7 ? 7 + index : kNoFixedFunctionIndex;
    default: return kNoFixedFunctionIndex;
    }
}

TvnDirect3DVertexDeclaration::TvnDirect3DVertexDeclaration(TvnDirect3DDevice& device,
                                                           const _TVNXVERTEXELEMENT* elements)
    : mDevice(device)
{
    mVertexArrays.max_load_factor(0.9f);
    mMissingInputCounts.max_load_factor(0.9f);
    // With the flag false, InitDeclaration computes each element's fixed-function slot and decides
    // usability itself.
    mFixedFunctionUsable = false;
    InitDeclaration(elements);
}

TvnDirect3DVertexDeclaration::TvnDirect3DVertexDeclaration(TvnDirect3DDevice& device, unsigned fvf) : mDevice(device)
{
    mVertexArrays.max_load_factor(0.9f);
    mMissingInputCounts.max_load_factor(0.9f);
    // The FVF is expanded to elements first, so every constructor shares InitDeclaration. mFVF
    // keeps the code; other constructors leave it at 0xFFFFFFFF.
    _TVNXVERTEXELEMENT elements[MAX_FVF_DECL_SIZE];
    TvnDeclaratorFromFVF(fvf, elements);
    mFVF = fvf;
    mFixedFunctionUsable = false;
    InitDeclaration(elements);
}

// Reads tokens up to 0xFFFFFFFF; a null pointer yields only the end element. A stream token
// selects the stream and restarts the offset at 0. A register token adds an element at the running
// offset, then advances the offset by its data type's size, so elements are packed in token order.
// A tessellator or skip token ends the walk early.
TvnDirect3DVertexDeclaration::TvnDirect3DVertexDeclaration(TvnDirect3DDevice& device, const unsigned* tokens,
                                                           bool hasShaderFunction)
    : mDevice(device)
{
    mVertexArrays.max_load_factor(0.9f);
    mMissingInputCounts.max_load_factor(0.9f);
    static constexpr unsigned kSizes[8] = {4, 8, 12, 16, 4, 4, 4, 8};
    std::vector<_TVNXVERTEXELEMENT> elements;
    std::vector<uint32_t> registers;
    unsigned stream = 0;
    unsigned offset = 0;
    for (; tokens != nullptr && *tokens != 0xFFFFFFFFu; ++tokens)
    {
        const unsigned token = *tokens;
        const unsigned type = token >> 29;
        if (type == 1)
        {
            if (token & (1u << 28)) // tessellator stream
                break;
            stream = token & 0xF;
            offset = 0;
        }
        else if (type == 2)
        {
            if (token & (1u << 28)) // skip
                break;
            const unsigned reg = token & 0x1F;
            const unsigned dataType = (token >> 16) & 0xF;
            // Data types 8 and above become D3DDECLTYPE_UNUSED with size 0, so they take no space.
            const BYTE declType = dataType >= 8 ? BYTE(D3DDECLTYPE_UNUSED) : BYTE(dataType);
            const unsigned size = dataType >= 8 ? 0 : kSizes[dataType];
            // Registers above 16 get no element, but their size still advances the offset, so
            // later elements keep their positions.
            if (reg <= 16)
            {
                BYTE usage = D3DDECLUSAGE_POSITION;
                BYTE index = 0;
                switch (reg)
                {
                // Register 0 with data type 3 (16 bytes) becomes a pre-transformed position only
                // when there is no shader function.
                case 0: usage = !hasShaderFunction && dataType == 3 ? D3DDECLUSAGE_POSITIONT : D3DDECLUSAGE_POSITION; break;
                case 1: usage = D3DDECLUSAGE_BLENDWEIGHT; break;
                case 2: usage = D3DDECLUSAGE_BLENDINDICES; break;
                case 3: usage = D3DDECLUSAGE_NORMAL; break;
                case 4: usage = D3DDECLUSAGE_PSIZE; break;
                case 5: usage = D3DDECLUSAGE_COLOR; break;
                case 6:
                    usage = D3DDECLUSAGE_COLOR;
                    index = 1;
                    break;
                case 15: index = 1; break;
                case 16:
                    usage = D3DDECLUSAGE_NORMAL;
                    index = 1;
                    break;
                // Registers 7 to 14 map to TEXCOORD0 to TEXCOORD7; for example, register 9 gives
                // TEXCOORD2. Register 15 keeps POSITION, with index 1.
                default:
                    usage = D3DDECLUSAGE_TEXCOORD;
                    index = BYTE(reg - 7);
                    break;
                }
                elements.push_back({WORD(stream), WORD(offset), declType, D3DDECLMETHOD_DEFAULT, usage, index});
                // One register per element, so that element i takes the i-th register.
                registers.push_back(reg);
            }
            offset += size;
        }
    }
    elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    // Setting the flag before InitDeclaration makes it skip the slot computation and store 0 as
    // each location. The loop below then writes the source registers over those zeros, pairing
    // element i with register i; the end element's entry stays 0.
    mFixedFunctionUsable = true;
    InitDeclaration(elements.data());
    for (size_t i = 0; i < registers.size() && i < mElementFormats.size(); ++i)
        mElementFormats[i].second = registers[i];
}

// The device is told before the cached vertex arrays are freed.
TvnDirect3DVertexDeclaration::~TvnDirect3DVertexDeclaration()
{
    mDevice.VertexDeclarationIsBeingDestroyed(this);
    mVertexArrays.clear();
}

// The list must end with an element whose Stream is 0xFF; that is the loop's only stop. The end
// element is stored as well, so mElements, mInputElements and mElementFormats stay the same length
// and index-aligned. Slots are computed only when mFixedFunctionUsable was false on entry. mHash
// covers every stored element, the end one included.
void TvnDirect3DVertexDeclaration::InitDeclaration(const _TVNXVERTEXELEMENT* elements)
{
    mColor0Element = -1;
    mColor1Element = -1;
    mElements.clear();
    mElementFormats.clear();
    mInputElements.clear();
    const bool computeFixedFunction = !mFixedFunctionUsable;
    if (computeFixedFunction)
        mFixedFunctionUsable = true;
    for (;; ++elements)
    {
        const _TVNXVERTEXELEMENT& element = *elements;
        mElements.push_back(element);
        Vodir3DVertexInputDesc input;
        input.attributeLocation = 0;
        input.format = GetFormatForType(element.Type);
        input.slot = element.Stream;
        input.offset = element.Offset;
        mInputElements.push_back(input);
        uint32_t fixedIndex = 0;
        if (computeFixedFunction)
        {
            fixedIndex = GetFixedFunctionIndex(element);
            // One element without a fixed-function slot rules out the fixed-function path for the
            // whole declaration; the end element is exempt.
            if (fixedIndex == kNoFixedFunctionIndex && element.Stream != 0xFF)
                mFixedFunctionUsable = false;
        }
        mElementFormats.emplace_back(input.format, fixedIndex);
        if (element.Stream == 0xFF)
            break;
        // BuildInputRecords pads missing inputs on the stream one past this value.
        mHighestStream = std::max<uint16_t>(mHighestStream, element.Stream);
        if (element.Usage == D3DDECLUSAGE_NORMAL && element.UsageIndex == 0)
            mHasNormal = true;
        if (element.Usage == D3DDECLUSAGE_TEXCOORD)
        {
            // The count is the highest index plus one, so TEXCOORD2 alone gives 3.
            mTexCoordCount = std::max<uint32_t>(mTexCoordCount, element.UsageIndex + 1u);
            // This check also runs when slots were not computed, as for token streams.
            if (element.UsageIndex > 7)
                mFixedFunctionUsable = false;
        }
        if (element.Usage == D3DDECLUSAGE_POSITIONT)
            mPreTransformed = true;
        // Color positions index mElements and stay -1 when the declaration has no such color.
        if (element.Usage == D3DDECLUSAGE_COLOR && element.UsageIndex == 0)
            mColor0Element = int32_t(mElements.size() - 1);
        if (element.Usage == D3DDECLUSAGE_COLOR && element.UsageIndex == 1)
            mColor1Element = int32_t(mElements.size() - 1);
    }
    mHash = NDataDigest::GetRuntime64(mElements.data(), mElements.size() * sizeof(_TVNXVERTEXELEMENT), 0);
}

// With no signature, each record takes its stored location. With a signature, an element is kept
// only if the shader reads its (usage << 8 | index), and the record takes the shader's location.
// UNUSED elements, the end element among them, never make records.
std::vector<Vodir3DVertexInputDesc> TvnDirect3DVertexDeclaration::BuildInputRecords(const ShaderInputs& shaderInputs,
                                                                                    unsigned& missing) const
{
    missing = 0;
    std::vector<Vodir3DVertexInputDesc> records;
    for (size_t i = 0; i < mElements.size(); ++i)
    {
        const _TVNXVERTEXELEMENT& element = mElements[i];
        if (element.Type == D3DDECLTYPE_UNUSED)
            continue;
        Vodir3DVertexInputDesc record = mInputElements[i];
        if (shaderInputs.empty())
            record.attributeLocation = mElementFormats[i].second;
        else
        {
            // For example, TEXCOORD2 is looked up as 0x0502.
            auto found = shaderInputs.find(uint16_t(element.Usage << 8 | element.UsageIndex));
            if (found == shaderInputs.end())
                continue;
            record.attributeLocation = found->second;
        }
        records.push_back(record);
    }
    // Pads the inputs the shader reads but no element feeds. Example: the shader reads POSITION0,
    // NORMAL0 and TEXCOORD0, and the declaration has only POSITION0. That gives one record and
    // missing = 2. NORMAL0 and TEXCOORD0 then read kMissingInputFormat at offsets 0 and 4 of
    // stream mHighestStream + 1, in the map's iteration order.
    if (!shaderInputs.empty() && shaderInputs.size() > records.size())
    {
        missing = unsigned(shaderInputs.size() - records.size());
        unsigned added = 0;
        for (const auto& entry : shaderInputs)
        {
            const unsigned short input = entry.first;
            const unsigned location = entry.second;
            const bool fed = std::any_of(mElements.begin(), mElements.end(), [input](const _TVNXVERTEXELEMENT& element)
                                         { return element.Stream != 0xFF && uint16_t(element.Usage << 8 | element.UsageIndex) == input; });
            if (fed)
                continue;
            Vodir3DVertexInputDesc record;
            record.attributeLocation = location;
            record.format = kMissingInputFormat;
            record.slot = mHighestStream + 1u;
            record.offset = 4 * added++;
            records.push_back(record);
        }
    }
    return records;
}

// Each used element keeps its stored location: its fixed-function slot, or its register for token
// streams.
std::vector<Vodir3DVertexInputDesc> TvnDirect3DVertexDeclaration::BuildInputRecordsFF() const
{
    std::vector<Vodir3DVertexInputDesc> records;
    for (size_t i = 0; i < mElements.size(); ++i)
    {
        if (mElements[i].Type == D3DDECLTYPE_UNUSED)
            continue;
        Vodir3DVertexInputDesc record = mInputElements[i];
        record.attributeLocation = mElementFormats[i].second;
        records.push_back(record);
    }
    return records;
}

// Returns null when there is no 3D device. The caller owns the released array and wraps it in a
// unique_ptr again.
Vodir3DVertexArray* TvnDirect3DVertexDeclaration::CreateVertexArray(const std::vector<Vodir3DVertexInputDesc>& records)
{
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    std::unique_ptr<Vodir3DVertexArray> array =
        device->CreateVertexArray(records.data(), unsigned(records.size()), nullptr, nullptr, 0);
    return array.release();
}

// A missing or null cache entry is rebuilt, so a failed creation is retried on the next call.
// Missing counts are stored only when nonzero. For keys without one, the lookup below inserts and
// returns 0.
Vodir3DVertexArray* TvnDirect3DVertexDeclaration::GetK3DVertexArray(const ShaderInputs& shaderInputs,
                                                                     unsigned long long key, unsigned& missingInputs)
{
    auto found = mVertexArrays.find(key);
    if (found == mVertexArrays.end() || !found->second)
    {
        unsigned missing = 0;
        const std::vector<Vodir3DVertexInputDesc> records = BuildInputRecords(shaderInputs, missing);
        if (missing != 0)
            mMissingInputCounts[key] = missing;
        std::unique_ptr<Vodir3DVertexArray> array(CreateVertexArray(records));
        found = mVertexArrays.insert_or_assign(key, std::move(array)).first;
    }
    missingInputs = mMissingInputCounts[key];
    return found->second.get();
}

// Cached under key 0, in the same map that the shader keys use.
Vodir3DVertexArray* TvnDirect3DVertexDeclaration::GetK3DVertexArrayFF()
{
    auto found = mVertexArrays.find(0);
    if (found == mVertexArrays.end() || !found->second)
    {
        std::unique_ptr<Vodir3DVertexArray> array(CreateVertexArray(BuildInputRecordsFF()));
        found = mVertexArrays.insert_or_assign(0, std::move(array)).first;
    }
    return found->second.get();
}
