/*
 * Builds one device shader from effect bytecode and prepares what is needed to feed it: the
 * preshader from the kPRES comment, and a record per constant-table entry bound to a like-named
 * effect parameter with its own value buffer. Create copies the code and asks the device for the
 * shader; only on success does it parse the preshader and call ReadConstants. RunPreshader then
 * evaluates the preshader and uploads its float, bool and int outputs to whichever stage was
 * built. Shader parameters registered through AddOwner point back at the blob, and the destructor
 * detaches those that still do.
 */
#include "TvnFXShaderBlob.h"

#include "TvnD3DXConstantTable.h"
#include "TvnD3DXEffect.h"
#include "TvnD3DXParameter.h"
#include "TvnD3DXShaderTokens.h"
#include "TvnD3DXTechnique.h"
#include "TvnFXObject.h"

#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr unsigned kPRES = 0x53455250;

// Toward zero, saturating at the ends of the INT range; NaN gives 0.
INT TruncateToInt(float f)
{
    // NaN is the only value unequal to itself. Examples: 3.7 gives 3, -3.7 gives -3, and 3e9 gives
    // 0x7FFFFFFF.
    if (!(f == f))
        return 0;
    if (f >= 2147483648.0f)
        return 0x7FFFFFFF;
    if (f <= -2147483648.0f)
        return INT(0x80000000u);
    return INT(f);
}

} // namespace

// Blobs die with their techniques, before the effect's parameters; pool parameters outlive them.
TvnFXShaderBlob::~TvnFXShaderBlob()
{
    // Only owners still pointing at this blob are detached, so an owner since moved to another
    // blob keeps it.
    for (TvnFXShader* owner : mOwners)
        if (owner->GetBlob() == this)
            owner->SetBlob(nullptr);
    if (mVertexShader != nullptr)
        mVertexShader->Release();
    if (mPixelShader != nullptr)
        mPixelShader->Release();
}

// owner must outlive this blob, because the destructor calls back into it.
void TvnFXShaderBlob::AddOwner(TvnFXShader* owner)
{
    owner->SetBlob(this);
    mOwners.push_back(owner);
}

void TvnFXShaderBlob::Create(const unsigned* code, unsigned byteLength, D3DXPARAMETER_TYPE type,
                             TvnD3DXEffect* effect, TvnD3DXPASS* pass, const char* name)
{
    mEffect = effect;
    mName = name != nullptr ? name : "";
    // Rounds up to whole tokens with a zeroed tail: 10 bytes make three tokens, whose last two
    // bytes are zero.
    mCode.assign((size_t(byteLength) + 3) / 4, 0);
    if (code != nullptr && byteLength > 0)
        std::memcpy(mCode.data(), code, byteLength);
    else
        mCode.clear();

    const char* technique = pass != nullptr && pass->GetTechnique() != nullptr ? pass->GetTechnique()->GetName() : nullptr;
    const char* passName = pass != nullptr ? pass->GetName() : nullptr;
    // snprintf truncates the hint to fit the buffer; a missing technique or pass name prints as
    // "(null)".
    char hint[512];
    std::snprintf(hint, sizeof(hint), "tech_%s_pass_%s_%d", technique != nullptr ? technique : "(null)",
                  passName != nullptr ? passName : "(null)", int(type));
    // The hints are set only around the creation call and cleared right after it.
    TvnSetShaderNameHint(hint);
    TvnSetShaderEffectNameHint(effect->GetNameHint().empty() ? nullptr : effect->GetNameHint().c_str());

    IDirect3DDevice9* device = effect->Device();
    // The device walks the stream to its end token: a stream without one inside the copy is refused here.
    const bool wellFormed = !mCode.empty() && TvnGetShaderSize(mCode.data(), mCode.size() * 4) != 0;
    // The effect's shader count is raised even when creation fails.
    if (type == D3DXPT_PIXELSHADER)
    {
        effect->AddPixelShader();
        mCreationResult = wellFormed ? device->CreatePixelShader(mCode.data(), &mPixelShader) : D3DERR_INVALIDCALL;
        if (FAILED(mCreationResult))
            mPixelShader = nullptr;
    }
    else if (type == D3DXPT_VERTEXSHADER)
    {
        effect->AddVertexShader();
        mCreationResult = wellFormed ? device->CreateVertexShader(mCode.data(), &mVertexShader) : D3DERR_INVALIDCALL;
        if (FAILED(mCreationResult))
            mVertexShader = nullptr;
    }
    else
        mCreationResult = D3DERR_NOTFOUND;
    TvnSetShaderNameHint(nullptr);
    TvnSetShaderEffectNameHint(nullptr);
    if (FAILED(mCreationResult))
        return;

    const void* comment = nullptr;
    unsigned commentSize = 0;
    // The comment's byte size is passed as the expression's length.
    if (TvnFindShaderComment(mCode.data(), mCode.size() * 4, kPRES, &comment, &commentSize) == D3D_OK &&
        commentSize > 0)
        mPreshader.ParseShaderExpression(static_cast<const DWORD*>(comment), commentSize, effect);
    ReadConstants(type);
}

// A record is kept even when its description fails (it is then zeroed), so mConstants has one
// record per table entry.
void TvnFXShaderBlob::ReadConstants(D3DXPARAMETER_TYPE type)
{
    ID3DXConstantTable* table = nullptr;
    if (TvnD3DXConstantTable::Create(mCode.data(), mCode.size() * 4, &table) != D3D_OK || table == nullptr)
        return;
    D3DXCONSTANTTABLE_DESC tableDesc{};
    if (table->GetDesc(&tableDesc) == D3D_OK)
    {
        const bool pixel = type == D3DXPT_PIXELSHADER;
        // Reserving the full count keeps the vector from reallocating inside the loop.
        mConstants.reserve(tableDesc.Constants);
        for (UINT i = 0; i < tableDesc.Constants; ++i)
        {
            mConstants.emplace_back();
            Const& record = mConstants.back();
            UINT count = 1;
            if (table->GetConstantDesc(table->GetConstant(nullptr, i), &record.desc, &count) != D3D_OK)
                record.desc = D3DXCONSTANT_DESC{};
            record.name = record.desc.Name != nullptr ? record.desc.Name : "";
            const bool named = record.desc.Name != nullptr;
            // Name and DefaultValue point into the table, which is released below; Name is
            // repointed at the record's own copy after the loop.
            record.desc.Name = nullptr;
            // The table's default value is not kept past the table.
            record.desc.DefaultValue = nullptr;
            const DWORD first = record.desc.RegisterIndex;
            const DWORD registers = record.desc.RegisterCount;
            // Samplers report their range both as texture state and as sampler state.
            switch (record.desc.RegisterSet)
            {
            case D3DXRS_BOOL:
                pixel ? mEffect->AddPixelShaderConstantB(first, registers)
                      : mEffect->AddVertexShaderConstantB(first, registers);
                break;
            case D3DXRS_INT4:
                pixel ? mEffect->AddPixelShaderConstantI(first, registers)
                      : mEffect->AddVertexShaderConstantI(first, registers);
                break;
            case D3DXRS_FLOAT4:
                pixel ? mEffect->AddPixelShaderConstantF(first, registers)
                      : mEffect->AddVertexShaderConstantF(first, registers);
                break;
            case D3DXRS_SAMPLER:
                mEffect->AddDeviceTextureStateRange(first, registers);
                mEffect->AddSamplerStateRange(first, registers);
                break;
            default: break;
            }
            // Unnamed constants keep the register bookkeeping above but bind no parameter.
            if (!named || record.name.empty())
                continue;
            TvnD3DXPARAMETER* parameter = mEffect->FindParameterByName(record.name.c_str());
            if (parameter == nullptr)
                continue;
            // Elements are read up to what the parameter holds; the buffer has room for whole matrices of
            // those and for every register an upload sends, and counts against the effect's budget.
            record.elements = std::min<UINT>(std::max<UINT>(record.desc.Elements, 1),
                                             std::max<UINT>(parameter->mElementCount, 1));
            // 2 elements over 3 registers gives max(32, 12) = 32 floats. If the effect's budget
            // refuses the bytes, the record stays unbound.
            const size_t floats = std::max(16 * size_t(record.elements), 4 * size_t(registers));
            if (!mEffect->ChargeBytes(floats * sizeof(float)))
                continue;
            record.parameter = parameter;
            record.buffer.assign(floats, 0.0f);
            record.ignored = mEffect->IsConstantIgnored(record.name.c_str());
        }
    }
    table->Release();
    // Names are pointed at the records' strings only now, once the vector no longer grows.
    for (Const& record : mConstants)
        record.desc.Name = record.name.c_str();
}

// Does nothing unless the preshader accepted output ranges and a device exists. The vertex stage
// is used when a vertex shader was built, otherwise the pixel stage.
void TvnFXShaderBlob::RunPreshader()
{
    if (!mPreshader.HasOutputRanges() || mEffect == nullptr || mEffect->Device() == nullptr)
        return;
    mPreshader.Calculate();
    IDirect3DDevice9* device = mEffect->Device();
    const uint32_t* ranges = mPreshader.GetOutputRanges();
    const uint32_t floatFirst = ranges[0], boolFirst = ranges[1], intFirst = ranges[2];
    const uint32_t floatCount = ranges[3], boolCount = ranges[4], intCount = ranges[5];
    const std::vector<float>& floats = mPreshader.FileVector(TvnFXLCObject::kFileFloat);
    const std::vector<float>& bools = mPreshader.FileVector(TvnFXLCObject::kFileBool);
    const std::vector<float>& ints = mPreshader.FileVector(TvnFXLCObject::kFileInt);
    const bool vertex = mVertexShader != nullptr;
    if (!vertex && mPixelShader == nullptr)
        return;
    // The ranges were checked against the files when the preshader was read; they are checked again here.
    if (floatCount > 0 && 4 * (uint64_t(floatFirst) + floatCount) <= floats.size())
    {
        // All float registers go up in one call; register floatFirst starts at component 4 *
        // floatFirst.
        const float* data = floats.data() + 4 * size_t(floatFirst);
        vertex ? device->SetVertexShaderConstantF(floatFirst, data, floatCount)
               : device->SetPixelShaderConstantF(floatFirst, data, floatCount);
    }
    // Each bool register takes its first component truncated toward zero, so 0.7 gives FALSE and
    // boolFirst 2 reads component 8; the loop stops at the first register past the file.
    for (uint32_t i = 0; i < boolCount; ++i)
    {
        const uint64_t r = uint64_t(boolFirst) + i;
        if (4 * r >= bools.size())
            break;
        const BOOL value = BOOL(TruncateToInt(bools[size_t(4 * r)]));
        vertex ? device->SetVertexShaderConstantB(UINT(r), &value, 1) : device->SetPixelShaderConstantB(UINT(r), &value, 1);
    }
    // Each int register takes all four components, truncated and saturated, so 2.9 gives 2;
    // checking component 4r+3 keeps the whole register inside the file.
    for (uint32_t i = 0; i < intCount; ++i)
    {
        const uint64_t r = uint64_t(intFirst) + i;
        if (4 * r + 3 >= ints.size())
            break;
        INT values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = TruncateToInt(ints[size_t(4 * r) + k]);
        vertex ? device->SetVertexShaderConstantI(UINT(r), values, 1) : device->SetPixelShaderConstantI(UINT(r), values, 1);
    }
}
