/*
 * Turns each state record of a pass (operation, index, typedef offset, value offset) into an
 * object that knows one device call. Create picks the subclass by operation number. Construct then
 * reads the value's type and class from the typedef in the effect binary and stores a literal
 * default in the expression's output file, reached through Out(). Apply evaluates the expression
 * and sends the result through the effect's FX setters. CommitChanges re-applies only when an
 * expression input has changed, and SetClean clears those marks afterwards. Shader states also own
 * shader blobs, upload bound constants and run preshaders, while sampler states apply every state
 * of a sampler object to one stage.
 */
#include "TvnFXState.h"

#include "TvnD3DXEffect.h"
#include "TvnD3DXParameter.h"
#include "TvnD3DXTechnique.h"
#include "TvnFXObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Render state type by operation number 0-102; 0 for operations 76 and 77, which have none.
constexpr DWORD kRenderStates[103] = {
    D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE, D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE, D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF,
    D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2,
    D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_WRAP8, D3DRS_WRAP9, D3DRS_WRAP10,
    D3DRS_WRAP11, D3DRS_WRAP12, D3DRS_WRAP13, D3DRS_WRAP14, D3DRS_WRAP15, D3DRS_CLIPPING, D3DRS_LIGHTING,
    D3DRS_AMBIENT, D3DRS_FOGVERTEXMODE, D3DRS_COLORVERTEX, D3DRS_LOCALVIEWER, D3DRS_NORMALIZENORMALS,
    D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE, D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSIZE_MAX, D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B,
    D3DRS_POINTSCALE_C, D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE,
    D3DRS_DEBUGMONITORTOKEN, D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_COLORWRITEENABLE, D3DRS_TWEENFACTOR,
    D3DRS_BLENDOP, 0, 0, D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_ANTIALIASEDLINEENABLE,
    D3DRS_MINTESSELLATIONLEVEL, D3DRS_MAXTESSELLATIONLEVEL, D3DRS_ADAPTIVETESS_X, D3DRS_ADAPTIVETESS_Y,
    D3DRS_ADAPTIVETESS_Z, D3DRS_ADAPTIVETESS_W, D3DRS_ENABLEADAPTIVETESSELLATION, D3DRS_TWOSIDEDSTENCILMODE,
    D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS, D3DRS_CCW_STENCILFUNC,
    D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3, D3DRS_BLENDFACTOR,
    D3DRS_SRGBWRITEENABLE, D3DRS_DEPTHBIAS, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
    D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA};

// Texture stage state type by operation number minus 103, for operations 103-119.
constexpr D3DTEXTURESTAGESTATETYPE kTextureStageStates[17] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG0,
    D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_RESULTARG, D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11, D3DTSS_TEXCOORDINDEX, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET,
    D3DTSS_TEXTURETRANSFORMFLAGS};

// Float bits as a DWORD, the form in which the device takes float-valued render states; memcpy
// reinterprets without breaking aliasing rules.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Inverse of Bits, used to read literal words that hold float bit patterns.
float FromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Toward zero; negative and NaN give 0, 2^32 and above 0xFFFFFFFF.
DWORD Truncate(float f)
{
    // Comparisons with NaN are false, so this one test catches NaN, zero and negatives alike; -3.5
    // gives 0.
    if (!(f > 0.0f))
        return 0;
    // Converting a float at or above 2^32 to an unsigned type is undefined, so it is clamped
    // first; 3.9 gives 3.
    if (f >= 4294967296.0f)
        return 0xFFFFFFFF;
    return DWORD(f);
}

// Clamps a channel to [0, 1] and scales it to 0-255, truncating: 0.5 gives 127, 2.0 gives 255, and
// NaN or negatives give 0.
DWORD ColorByte(float c)
{
    if (!(c >= 0.0f))
        return 0;
    return DWORD(std::min(c, 1.0f) * 255.0f);
}

} // namespace

// ---- Creation ----

std::unique_ptr<TvnFXState> TvnFXState::Create(TvnD3DXEffect* effect, TvnD3DXPASS* pass, const SREC& rec)
{
    // Operation 121 is a render state with no table entry, handled in Apply. Numbers in no range
    // here (120, 122, 148-163, 176-177, above 178) become unknown states.
    const uint32_t op = rec.operation;
    std::unique_ptr<TvnFXState> state;
    if (op <= 102 || op == 121)
        state = std::make_unique<TvnFXRenderState>(effect, pass, rec);
    else if (op >= 103 && op <= 119)
        state = std::make_unique<TvnFXTextureStageState>(effect, pass, rec);
    else if (op >= 123 && op <= 126)
        state = std::make_unique<TvnFXTransformState>(effect, pass, rec);
    else if (op >= 127 && op <= 131)
        state = std::make_unique<TvnFXMaterialState>(effect, pass, rec);
    else if (op >= 132 && op <= 145)
        state = std::make_unique<TvnFXLightState>(effect, pass, rec);
    else if (op == 146 || op == 147)
        state = std::make_unique<TvnFXShaderState>(effect, pass, rec);
    else if (op >= 164 && op <= 175)
        state = std::make_unique<TvnFXSamplerStageState>(effect, pass, rec);
    else if (op == 178)
        state = std::make_unique<TvnFXSamplerState>(effect, pass, rec);
    else
        state = std::make_unique<TvnFXUnknownState>(effect, pass, rec);
    // A failed Construct, such as a typedef or literal offset outside the binary, discards the
    // state and returns null.
    if (!state->Construct())
        return nullptr;
    return state;
}

// Builds a sampler stage state with no pass, for the state lists of sampler objects; its stage
// comes from the record's index.
std::unique_ptr<TvnFXSamplerStageState> TvnFXState::CreateSamplerStageState(TvnD3DXEffect* effect, const SREC& rec)
{
    auto state = std::make_unique<TvnFXSamplerStageState>(effect, nullptr, rec);
    if (!state->Construct())
        return nullptr;
    return state;
}

// Only copies the record; nothing is read from the binary until Construct.
TvnFXState::TvnFXState(TvnD3DXEffect* effect, TvnD3DXPASS* pass, const SREC& rec)
    : mEffect(effect), mPass(pass), mOperation(rec.operation), mIndex(rec.index), mTypedefOffset(rec.typedefOffset),
      mValueOffset(rec.valueOffset)
{
}

bool TvnFXState::Construct()
{
    // Typedef words 0 and 1 are the value's type and class; the 64-bit offset arithmetic cannot
    // wrap past the end of a 32-bit offset.
    const TvnFXBinary& bin = mEffect->Binary();
    uint32_t type = 0;
    uint32_t cls = 0;
    if (!bin.Word(mTypedefOffset, type) || !bin.Word(uint64_t(mTypedefOffset) + 4, cls))
        return false;
    mValueType = D3DXPARAMETER_TYPE(type);
    mValueClass = D3DXPARAMETER_CLASS(cls);
    // Only scalar, vector and matrix classes carry dimension words (words 5 and 6, at offsets 20
    // and 24); for object and struct values, mValueWidth and mRows keep their initial values.
    if (cls != D3DXPC_OBJECT && cls <= D3DXPC_MATRIX_COLUMNS)
    {
        if (!bin.Word(uint64_t(mTypedefOffset) + 20, mValueWidth) || !bin.Word(uint64_t(mTypedefOffset) + 24, mRows))
            return false;
    }
    return true;
}

bool TvnFXState::ReadLiteral(uint32_t words, uint32_t* out) const
{
    // The 64-bit byte count avoids overflow for large word counts; a null span from At fails the
    // read and leaves out untouched.
    const uint8_t* p = mEffect->Binary().At(mValueOffset, uint64_t(words) * 4);
    if (p == nullptr)
        return false;
    std::memcpy(out, p, size_t(words) * 4);
    return true;
}

bool TvnFXState::StoreLiteralAsFloat()
{
    uint32_t word = 0;
    if (!ReadLiteral(1, &word))
        return false;
    // Numeric conversion, not bit reinterpretation: a literal word 3 becomes 3.0f, which suits
    // integer, bool and enum literals.
    Out()[0] = float(word);
    return true;
}

bool TvnFXState::ParseData(const uint8_t* payload, size_t available, size_t& consumed)
{
    // The expression reads the payload and reports through consumed how many bytes it used.
    return mExpression.SetType(payload, available, mEffect, consumed);
}

void TvnFXState::IdentifyUsedParams(TvnD3DXTECHNIQUE* technique)
{
    // Marks every parameter the expression reads as used by the technique.
    for (size_t i = 0; i < mExpression.GetInputCount(); ++i)
        mExpression.GetInput(i)->IdentifyUsedParams(technique);
}

HRESULT TvnFXState::CommitChanges()
{
    // Without a changed input, no device call is made.
    return mExpression.AnyInputChanged() ? Apply() : S_OK;
}

void TvnFXState::SetClean()
{
    mExpression.ClearInputMarks();
}

TvnD3DXPARAMETER* TvnFXState::Reference() const
{
    // Value kind 1 with at least one input means the state simply refers to a parameter, and that
    // first input is returned.
    return mExpression.GetValueKind() == 1 && mExpression.GetInputCount() > 0 ? mExpression.GetInput(0) : nullptr;
}

// A parameter reference has no input registers: its value is read from the parameter into file 4.
void TvnFXState::Evaluate()
{
    // Calculate runs for every state; for a parameter reference its output is then overwritten
    // with the parameter's own value.
    mExpression.Calculate();
    TvnD3DXPARAMETER* p = Reference();
    if (p == nullptr)
        return;
    float* out = Out();
    D3DXVECTOR4 v;
    D3DXMATRIX m;
    BOOL b;
    INT i;
    float f;
    // The getters are tried in order float, int, bool, vector and transposed matrix, and the first
    // returning S_OK wins; the matrix is stored transposed and transposed back in
    // TvnFXTransformState::Apply.
    if (p->GetFloat(&f, 0) == S_OK)
        out[0] = f;
    else if (p->GetInt(&i, 0) == S_OK)
        out[0] = float(i);
    else if (p->GetBool(&b, 0) == S_OK)
        out[0] = float(b);
    else if (p->GetVector(&v, 0) == S_OK)
        out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w;
    else if (p->GetMatrixTranspose(&m, 0) == S_OK)
        std::memcpy(out, &m, 64);
}

DWORD TvnFXState::Value()
{
    // For a plain copy of an int scalar, the integer is returned as is, because a float round trip
    // would clamp it: -1 gives 0xFFFFFFFF here, but Truncate would give 0.
    if (mExpression.IsPlainCopy() && mExpression.GetInputCount() > 0)
    {
        TvnD3DXPARAMETER* p = mExpression.GetInput(0);
        INT value = 0;
        if (p->mClass == D3DXPC_SCALAR && p->mType == D3DXPT_INT && p->GetInt(&value, 0) == S_OK)
            return DWORD(value);
    }
    Evaluate();
    // Any other value is component 0, truncated toward zero and clamped to the DWORD range.
    return Truncate(Out()[0]);
}

DWORD TvnFXState::ColorValue()
{
    Evaluate();
    const float* c = Out();
    // Component k goes to byte k, with component 3 in the top byte: (1, 0.5, 0, 1) gives
    // 0xFF007FFF.
    return ColorByte(c[0]) | ColorByte(c[1]) << 8 | ColorByte(c[2]) << 16 | ColorByte(c[3]) << 24;
}

// ---- Render states ----

bool TvnFXRenderState::IsFloatState() const
{
    // For these operations, Apply sends the bits of component 0 as the DWORD instead of an integer
    // conversion.
    const uint32_t op = mOperation;
    return (op >= 18 && op <= 20) || (op >= 60 && op <= 67) || op == 74 || op == 79 || (op >= 81 && op <= 86) ||
           op == 98;
}

bool TvnFXRenderState::Construct()
{
    if (!TvnFXState::Construct())
        return false;
    // Operations 76 and 77 have a zero entry, so mHasType stays false and Apply refuses them; the
    // effect is told each device render state the record touches.
    if (mOperation <= 102 && kRenderStates[mOperation] != 0)
    {
        mType = D3DRENDERSTATETYPE(kRenderStates[mOperation]);
        mHasType = true;
        mEffect->AddDeviceRenderState(mType);
    }
    if (mValueType == D3DXPT_FLOAT)
    {
        // A float literal supplies one word for float states, else up to four; for instance a
        // four-component value fills all four, and words not read stay 0.
        const uint32_t width = IsFloatState() ? 1 : std::min<uint32_t>(mValueWidth, 4);
        uint32_t words[4] = {};
        if (!ReadLiteral(width, words))
            return false;
        for (uint32_t k = 0; k < 4; ++k)
            Out()[k] = FromBits(words[k]);
        return true;
    }
    // Non-float literals are integers stored as converted floats.
    return StoreLiteralAsFloat();
}

HRESULT TvnFXRenderState::Apply()
{
    // N-patch mode needs no render state type; its float value goes straight to the effect.
    if (mOperation == 121)
    {
        Evaluate();
        return mEffect->FXSetNPatchMode(Out()[0]);
    }
    if (!mHasType)
        return D3DERR_INVALIDCALL;
    DWORD value;
    if (IsFloatState())
    {
        Evaluate();
        value = Bits(Out()[0]);
    }
    else if ((mOperation == 16 || mOperation == 30 || mOperation == 49) && mValueType == D3DXPT_FLOAT)
        value = ColorValue();
    else
        value = Value();
    return mEffect->FXSetRenderState(mType, value);
}

// ---- Texture stage states ----

bool TvnFXTextureStageState::Construct()
{
    if (!TvnFXState::Construct())
        return false;
    // Create builds this class only for operations 103-119, which keeps the index within the
    // 17-entry table.
    mType = kTextureStageStates[mOperation - 103];
    return StoreLiteralAsFloat();
}

HRESULT TvnFXTextureStageState::Apply()
{
    // The record's index is the texture stage.
    return mEffect->FXSetTextureStageState(mIndex, mType, Value());
}

// ---- Transforms ----

bool TvnFXTransformState::Construct()
{
    if (!TvnFXState::Construct())
        return false;
    switch (mOperation)
    {
    // 125 maps to 256 + index, the D3DTS_WORLDMATRIX numbering, and falls to 0 if that sum would
    // leave the 32-bit range; 126 and any other operation give a texture transform offset by the
    // index.
    case 123: mType = D3DTS_PROJECTION; break;
    case 124: mType = D3DTS_VIEW; break;
    case 125: mType = D3DTRANSFORMSTATETYPE(256 + uint64_t(mIndex) > 0xFFFFFFFF ? 0 : 256 + mIndex); break;
    default: mType = D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + mIndex); break;
    }
    float* out = Out();
    // The file starts cleared, so a value that is not a float matrix, or has a zero dimension,
    // becomes the identity.
    std::fill(out, out + 16, 0.0f);
    const uint32_t rows = mValueWidth; // typedef word 5
    const uint32_t columns = mRows;    // typedef word 6
    const bool matrix = mValueType == D3DXPT_FLOAT &&
                        (mValueClass == D3DXPC_MATRIX_ROWS || mValueClass == D3DXPC_MATRIX_COLUMNS);
    if (!matrix || rows == 0 || columns == 0)
    {
        out[0] = out[5] = out[10] = out[15] = 1.0f;
        return true;
    }
    // The literal is read as up to four groups of rows words each, taking at most four words from
    // each group.
    const uint32_t groups = std::min<uint32_t>(columns, 4);
    const uint32_t perGroup = std::min<uint32_t>(rows, 4);
    // The last group needs only perGroup words: rows 4 and columns 3 give 2 * 4 + 4 = 12, and rows
    // 3 and columns 4 give 3 * 3 + 3 = 12.
    const uint64_t needed = uint64_t(groups - 1) * rows + perGroup;
    // A count beyond the whole binary is refused before allocating, so a huge dimension cannot
    // force a huge vector.
    if (needed > mEffect->Binary().Size() / 4)
        return false;
    std::vector<uint32_t> literal(static_cast<size_t>(needed));
    if (!ReadLiteral(uint32_t(needed), literal.data()))
        return false;
    for (uint32_t r = 0; r < groups; ++r)
        for (uint32_t k = 0; k < perGroup; ++k)
        {
            const float value = FromBits(literal[size_t(r) * rows + k]);
            // Apply passes the transpose of file 4, so (row k, column r) of the result is component 4r + k.
            if (mValueClass == D3DXPC_MATRIX_ROWS)
                out[4 * r + k] = value;
            else
                out[4 * k + r] = value;
        }
    return true;
}

HRESULT TvnFXTransformState::Apply()
{
    // Out holds the matrix transposed, and transposing it again gives the device the row layout it
    // expects.
    Evaluate();
    D3DXMATRIX m;
    std::memcpy(&m, Out(), 64);
    D3DXMatrixTranspose(&m, &m);
    return mEffect->FXSetTransform(mType, &m);
}

// ---- Material ----

bool TvnFXMaterialState::Construct()
{
    if (!TvnFXState::Construct())
        return false;
    float* out = Out();
    // Operation 131 (power) is one float bit pattern; the other material values are colours of
    // three or four components.
    if (mOperation == 131)
    {
        uint32_t word = 0;
        if (!ReadLiteral(1, &word))
            return false;
        out[0] = FromBits(word);
        return true;
    }
    // A three-component colour gets alpha 1.0, so (0.2, 0.4, 0.6) is stored as (0.2, 0.4, 0.6, 1).
    const uint32_t width = mValueWidth == 4 ? 4 : 3;
    uint32_t words[4] = {};
    if (!ReadLiteral(width, words))
        return false;
    for (uint32_t k = 0; k < 3; ++k)
        out[k] = FromBits(words[k]);
    out[3] = width == 4 ? FromBits(words[3]) : 1.0f;
    return true;
}

HRESULT TvnFXMaterialState::Apply()
{
    // Material values are gathered in the pass and flagged changed there, with no device call
    // here, so a state without a pass is refused.
    if (mPass == nullptr)
        return D3DERR_INVALIDCALL;
    mPass->mMaterialChanged = true;
    Evaluate();
    const float* c = Out();
    const D3DCOLORVALUE colour{c[0], c[1], c[2], c[3]};
    switch (mOperation)
    {
    case 127: mPass->mMaterial.Diffuse = colour; break;
    case 128: mPass->mMaterial.Ambient = colour; break;
    case 129: mPass->mMaterial.Specular = colour; break;
    case 130: mPass->mMaterial.Emissive = colour; break;
    // Operation 131 is the only case left by Create's range 127-131.
    default: mPass->mMaterial.Power = c[0]; break;
    }
    return S_OK;
}

// ---- Lights ----

bool TvnFXLightState::Construct()
{
    if (!TvnFXState::Construct())
        return false;
    // Only the light-enable operation has a literal to store; the other light states keep whatever
    // the expression computes.
    return mOperation == 145 ? StoreLiteralAsFloat() : true;
}

// A light index beyond the pass's table is refused.
HRESULT TvnFXLightState::Apply()
{
    // Enabling goes straight to the effect and needs neither the pass nor its light table.
    if (mOperation == 145)
        return mEffect->FXLightEnable(mIndex, BOOL(Value()));
    if (mPass == nullptr || mPass->mLights == nullptr || mIndex >= TvnD3DXPASS::kLightCount)
        return D3DERR_INVALIDCALL;
    // The light's changed flag is set before the operation is looked at, so every accepted light
    // operation marks it.
    mPass->mLights->changed[mIndex] = true;
    D3DLIGHT9& light = mPass->mLights->light[mIndex];
    if (mOperation == 132)
    {
        // The light type is an integer enum, so it goes through Value rather than the float file.
        light.Type = D3DLIGHTTYPE(Value());
        return S_OK;
    }
    Evaluate();
    const float* c = Out();
    switch (mOperation)
    {
    case 133: light.Diffuse = {c[0], c[1], c[2], c[3]}; break;
    case 134: light.Specular = {c[0], c[1], c[2], c[3]}; break;
    case 135: light.Ambient = {c[0], c[1], c[2], c[3]}; break;
    // Position and direction take only the first three components.
    case 136: light.Position = {c[0], c[1], c[2]}; break;
    case 137: light.Direction = {c[0], c[1], c[2]}; break;
    case 138: light.Range = c[0]; break;
    case 139: light.Falloff = c[0]; break;
    case 140: light.Attenuation0 = c[0]; break;
    case 141: light.Attenuation1 = c[0]; break;
    case 142: light.Attenuation2 = c[0]; break;
    case 143: light.Theta = c[0]; break;
    default: light.Phi = c[0]; break;
    }
    return S_OK;
}

// ---- Shaders ----

TvnFXShaderState::TvnFXShaderState(TvnD3DXEffect* effect, TvnD3DXPASS* pass, const SREC& rec)
    : TvnFXState(effect, pass, rec)
{
}

TvnFXShaderState::~TvnFXShaderState() = default;

void TvnFXShaderState::AddBlob(const uint8_t* code, size_t size, const char* name, TvnFXShader* owner)
{
    // The blob keeps its own copy of the bytecode; an owner is registered only when the code came
    // from a shader parameter.
    auto blob = std::make_unique<TvnFXShaderBlob>();
    blob->Create(reinterpret_cast<const unsigned*>(code), unsigned(size), mValueType, mEffect, mPass, name);
    if (owner != nullptr)
        blob->AddOwner(owner);
    mBlobs.push_back(std::move(blob));
}

bool TvnFXShaderState::ParseData(const uint8_t* payload, size_t available, size_t& consumed)
{
    // Payload layout is a usage word, a size word, then size bytes of data.
    if (available < 8)
        return false;
    uint32_t usage = 0;
    uint32_t size = 0;
    std::memcpy(&usage, payload, 4);
    std::memcpy(&size, payload + 4, 4);
    // available is at least 8 here, so the subtraction cannot wrap.
    if (size > available - 8)
        return false;
    uint32_t first = 0;
    if (size >= 4)
        std::memcpy(&first, payload + 8, 4);
    // consumed defaults to the header plus data; when the expression is parsed, its own count
    // replaces it.
    consumed = 8 + size_t(size);
    // The expression is parsed for usages 1 and 2, and for inline data whose first word has 0x4658
    // in its upper half.
    if (usage != 0 || (first >> 16) == 0x4658)
        if (!TvnFXState::ParseData(payload, available, consumed))
            return false;
    // Shaders are read once, by the first record that names them.
    if (!mBlobs.empty())
        return true;
    // Usage 0 is inline bytecode, usage 1 names a shader parameter, and usage 2 takes one blob per
    // element of the expression's selector array.
    const uint8_t* data = payload + 8;
    if (usage == 0)
        AddBlob(data, size, nullptr, nullptr);
    else if (usage == 1)
    {
        // The name is used only if a NUL lies within the data, so the lookup never reads past it.
        TvnD3DXPARAMETER* parameter =
            std::memchr(data, 0, size) != nullptr ? mEffect->FindParameterByName(reinterpret_cast<const char*>(data))
                                                  : nullptr;
        if (auto* shader = parameter != nullptr ? dynamic_cast<TvnFXShader*>(parameter->GetObjectA()) : nullptr)
            AddBlob(shader->GetCode().data(), shader->GetCode().size(), parameter->GetName(), shader);
    }
    else if (usage == 2)
    {
        if (TvnD3DXPARAMETER* array = mExpression.GetSelector())
        {
            // A non-array parameter counts as one element.
            const UINT elements = std::max<UINT>(array->mElementCount, 1);
            for (UINT e = 0; e < elements; ++e)
                if (auto* shader = dynamic_cast<TvnFXShader*>(array->GetObjectAt(e)))
                    AddBlob(shader->GetCode().data(), shader->GetCode().size(), array->GetName(), shader);
        }
    }
    // mNoShader becomes false once data was read, even when no blob was added; ChooseBlob then
    // gives null and Apply binds a null shader.
    mNoShader = false;
    return true;
}

TvnFXShaderBlob* TvnFXShaderState::ChooseBlob()
{
    if (mBlobs.empty())
        return nullptr;
    // A single blob is used without evaluating the selector.
    if (mBlobs.size() == 1)
        return mBlobs[0].get();
    const DWORD index = Value();
    // An index outside the blob list gives null: with 3 blobs a value of 5 binds no shader.
    return index < mBlobs.size() ? mBlobs[index].get() : nullptr;
}

HRESULT TvnFXShaderState::Apply()
{
    TvnFXShaderBlob* blob = mNoShader ? nullptr : ChooseBlob();
    HRESULT result;
    if (mOperation == 147)
        result = mEffect->FXSetPixelShader(blob != nullptr ? blob->GetPixelShader() : nullptr);
    else if (mOperation == 146)
        result = mEffect->FXSetVertexShader(blob != nullptr ? blob->GetVertexShader() : nullptr);
    else
        return D3DERR_INVALIDCALL;
    if (FAILED(result) || mNoShader)
        return result;
    // Constants are sent before the preshader runs, so preshader outputs win for any register both
    // write; the preshader's outcome does not change the result.
    result = ApplyConstants();
    if (blob != nullptr)
        blob->RunPreshader();
    return result;
}

HRESULT TvnFXShaderState::ApplyConstants()
{
    TvnFXShaderBlob* blob = ChooseBlob();
    HRESULT result = S_OK;
    if (blob == nullptr)
        return result;
    // result holds the last record's HRESULT, so an earlier failure is hidden by later successes.
    for (TvnFXShaderBlob::Const& record : blob->Constants())
        if (!record.ignored)
            result = ApplyConstant(&record);
    return result;
}

HRESULT TvnFXShaderState::UploadFloats(UINT first, const float* data, UINT count)
{
    // Operation 146 is the vertex shader; any other operation here writes pixel shader constants.
    return mOperation == 146 ? mEffect->FXSetVertexShaderConstantF(first, data, count)
                             : mEffect->FXSetPixelShaderConstantF(first, data, count);
}

HRESULT TvnFXShaderState::UploadBools(UINT first, const BOOL* data, UINT count)
{
    return mOperation == 146 ? mEffect->FXSetVertexShaderConstantB(first, data, count)
                             : mEffect->FXSetPixelShaderConstantB(first, data, count);
}

HRESULT TvnFXShaderState::ApplySamplers(TvnFXShaderBlob::Const* record, bool changedOnly)
{
    TvnD3DXPARAMETER* parameter = record->parameter;
    HRESULT result = S_OK;
    // Register n of a sampler constant is bound to element n of the parameter and applied to stage
    // RegisterIndex + n; elements that are not samplers are skipped.
    for (UINT n = 0; n < record->desc.RegisterCount; ++n)
    {
        auto* sampler = dynamic_cast<TvnFXSampler*>(parameter->GetObjectAt(n));
        if (sampler == nullptr)
            continue;
        // A sampler with no states is refused, and the first failing state stops the loop.
        if (sampler->mStates.empty())
            return D3DERR_INVALIDCALL;
        for (auto& state : sampler->mStates)
        {
            if (changedOnly && !state->Expression().AnyInputChanged())
                continue;
            result = state->Apply(record->desc.RegisterIndex + n, mEffect);
            if (FAILED(result))
                return result;
        }
    }
    return result;
}

HRESULT TvnFXShaderState::ApplyConstant(TvnFXShaderBlob::Const* record)
{
    TvnD3DXPARAMETER* parameter = record->parameter;
    if (parameter == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DXCONSTANT_DESC& desc = record->desc;
    switch (desc.RegisterSet)
    {
    case D3DXRS_BOOL:
    {
        // One value per register, element by element: never more values than were fetched.
        std::vector<BOOL> values(std::max<UINT>(desc.RegisterCount, 1), 0);
        // At least one value is fetched, and an element that cannot be read as bool is sent as 0.
        for (UINT k = 0; k < values.size(); ++k)
        {
            BOOL value = 0;
            values[k] = parameter->GetBool(&value, k) == S_OK ? value : 0;
        }
        return UploadBools(desc.RegisterIndex, values.data(), desc.RegisterCount);
    }
    // Integer registers are not uploaded.
    case D3DXRS_INT4: return S_OK;
    case D3DXRS_FLOAT4: break;
    case D3DXRS_SAMPLER: return ApplySamplers(record, false);
    default: return S_OK;
    }

    // The buffer exists because a parameter is bound; each element takes one float4, or 16 floats
    // for a matrix.
    float* buffer = record->buffer.data();
    const UINT elements = record->elements;
    switch (desc.Class)
    {
    case D3DXPC_SCALAR:
    case D3DXPC_VECTOR:
    {
        // The read result is not checked: the buffer is uploaded with whatever it holds.
        const HRESULT read = elements == 1
                                 ? parameter->GetVector(reinterpret_cast<D3DXVECTOR4*>(buffer), 0)
                                 : parameter->GetVectorArray(reinterpret_cast<D3DXVECTOR4*>(buffer), elements, 0);
        (void)read;
        return UploadFloats(desc.RegisterIndex, buffer, desc.RegisterCount);
    }
    case D3DXPC_MATRIX_ROWS:
    case D3DXPC_MATRIX_COLUMNS:
    {
        auto* matrices = reinterpret_cast<D3DXMATRIX*>(buffer);
        // Row-major constants read matrices as stored, and column-major ones read them transposed,
        // so in both cases each register is one row of the 4x4 buffer.
        const HRESULT read = desc.Class == D3DXPC_MATRIX_ROWS
                                 ? parameter->GetMatrixArray(matrices, elements, 0)
                                 : parameter->GetMatrixTransposeArray(matrices, elements, 0);
        if (FAILED(read))
            return read;
        // Registers per matrix are the rows for row-major or square matrices, else the columns,
        // capped at 4: a column-major 4x3 array of 2 with RegisterCount 6 sends 3 registers at
        // reg, then 3 at reg + 3.
        UINT perMatrix = desc.Rows == desc.Columns || desc.Class == D3DXPC_MATRIX_ROWS ? desc.Rows : desc.Columns;
        perMatrix = std::min<UINT>(perMatrix, 4);
        HRESULT result = S_OK;
        UINT remaining = desc.RegisterCount;
        UINT reg = desc.RegisterIndex;
        for (UINT m = 0; m < elements && remaining > 0 && perMatrix > 0; ++m)
        {
            const UINT count = std::min(perMatrix, remaining);
            result = UploadFloats(reg, buffer + 16 * size_t(m), count);
            reg += count;
            remaining -= count;
        }
        return result;
    }
    case D3DXPC_STRUCT:
    {
        HRESULT result = S_OK;
        UINT sent = 0;
        // Each struct member takes one float4 register, element by element, until RegisterCount
        // registers are sent; array elements are reached through GetParameterElement.
        for (UINT e = 0; e < elements && sent < desc.RegisterCount; ++e)
        {
            D3DXHANDLE owner = parameter->AsHandle();
            if (desc.Elements >= 2)
                owner = mEffect->TvnD3DXBaseEffect::GetParameterElement(owner, e);
            for (UINT m = 0; m < desc.StructMembers && sent < desc.RegisterCount; ++m)
            {
                TvnD3DXHANDLE* member =
                    owner != nullptr ? TvnD3DXHANDLE::FromLive(mEffect->TvnD3DXBaseEffect::GetParameter(owner, m))
                                     : nullptr;
                D3DXVECTOR4 v{};
                // A member that cannot be found or read still takes its register, filled with
                // zeros.
                if (member != nullptr && member->AsParam() != nullptr)
                    member->AsParam()->GetVector(&v, 0);
                result = UploadFloats(desc.RegisterIndex + sent, &v.x, 1);
                ++sent;
            }
        }
        return result;
    }
    default: return S_OK;
    }
}

HRESULT TvnFXShaderState::CommitConstant(TvnFXShaderBlob::Const* record)
{
    TvnD3DXPARAMETER* parameter = record->parameter;
    if (parameter == nullptr)
        return S_OK;
    // A changed parameter is re-sent whole; an unchanged sampler parameter still re-applies those
    // of its states whose inputs changed.
    if (parameter->IsChanged())
        return ApplyConstant(record);
    if (record->desc.RegisterSet == D3DXRS_SAMPLER)
        return ApplySamplers(record, true);
    return S_OK;
}

HRESULT TvnFXShaderState::CommitConstants()
{
    TvnFXShaderBlob* blob = ChooseBlob();
    HRESULT result = S_OK;
    if (blob == nullptr)
        return result;
    for (TvnFXShaderBlob::Const& record : blob->Constants())
        if (!record.ignored)
            result = CommitConstant(&record);
    return result;
}

HRESULT TvnFXShaderState::CommitChanges()
{
    // A changed selector or input may pick another blob, so the whole shader is rebound.
    if (mExpression.AnyInputChanged())
        return Apply();
    if (mNoShader)
        return S_OK;
    TvnFXShaderBlob* blob = ChooseBlob();
    // A changed preshader input also goes through Apply, which rebinds the shader, uploads all
    // constants and reruns the preshader; otherwise only changed constants are sent.
    if (blob != nullptr && blob->Preshader().AnyInputChanged())
        return Apply();
    return CommitConstants();
}

void TvnFXShaderState::SetClean()
{
    mExpression.ClearInputMarks();
    if (mNoShader)
        return;
    // Only the blob now selected is cleaned, matching the one CommitChanges checks.
    TvnFXShaderBlob* blob = ChooseBlob();
    if (blob == nullptr)
        return;
    blob->Preshader().ClearInputMarks();
    for (TvnFXShaderBlob::Const& record : blob->Constants())
    {
        if (record.parameter == nullptr)
            continue;
        // Parameters are cleared here, after the commit, so that CommitConstant sees each change
        // once.
        record.parameter->SetChanged(false);
        if (record.desc.RegisterSet != D3DXRS_SAMPLER)
            continue;
        for (UINT n = 0; n < record.desc.RegisterCount; ++n)
            if (auto* sampler = dynamic_cast<TvnFXSampler*>(record.parameter->GetObjectAt(n)))
                for (auto& state : sampler->mStates)
                    state->SetClean();
    }
}

void TvnFXShaderState::IdentifyUsedParams(TvnD3DXTECHNIQUE* technique)
{
    TvnFXState::IdentifyUsedParams(technique);
    if (mNoShader)
        return;
    // Every blob is visited, not only the chosen one, because the selector can pick any of them
    // later.
    for (auto& blob : mBlobs)
    {
        for (TvnFXShaderBlob::Const& record : blob->Constants())
            if (record.parameter != nullptr)
                record.parameter->IdentifyUsedParams(technique);
        // Preshader inputs count as used only when the preshader has output ranges.
        if (blob->Preshader().HasOutputRanges())
            for (size_t i = 0; i < blob->Preshader().GetInputCount(); ++i)
                blob->Preshader().GetInput(i)->IdentifyUsedParams(technique);
    }
}

// ---- Sampler stage states ----

bool TvnFXSamplerStageState::Construct()
{
    if (!TvnFXState::Construct())
        return false;
    // 165-175 map to sampler states 1-11 (D3DSAMP_ADDRESSU onward); 164 is the texture and has no
    // sampler state type.
    if (mOperation >= 165 && mOperation <= 175)
    {
        mType = D3DSAMPLERSTATETYPE(mOperation - 164);
        mHasType = true;
    }
    // A state with no fixed stage belongs to a sampler object; it registers nothing and is applied
    // to whatever stage its user passes.
    if (mIndex != kNoStage)
    {
        if (mOperation == 164)
        {
            mEffect->AddSamplerTexture(mIndex);
            mEffect->AddDeviceTexture(mIndex);
        }
        else if (mHasType)
            mEffect->AddSamplerStageState(mIndex, mType);
    }
    return StoreLiteralAsFloat();
}

HRESULT TvnFXSamplerStageState::Apply(DWORD stage, TvnD3DXEffect* via)
{
    // via lets a sampler object's state go through the effect that applies it, with the stage
    // chosen by the caller.
    TvnD3DXEffect* effect = via != nullptr ? via : mEffect;
    if (!mHasType)
    {
        if (mOperation != 164)
            return D3DERR_INVALIDCALL;
        IDirect3DBaseTexture9* texture = nullptr;
        // Without a parameter reference the texture stays null, which unbinds the stage; a failing
        // GetTexture is returned without binding.
        if (TvnD3DXPARAMETER* p = Reference())
        {
            const HRESULT hr = p->GetTexture(&texture, 0);
            if (FAILED(hr))
                return hr;
        }
        return effect->FXSetTexture(stage, texture);
    }
    // Operation 168 is D3DSAMP_BORDERCOLOR, packed from four components when the value is float.
    const DWORD value = (mOperation == 168 && mValueType == D3DXPT_FLOAT) ? ColorValue() : Value();
    return effect->FXSetSamplerState(stage, mType, value);
}

HRESULT TvnFXSamplerStageState::Apply()
{
    // Only a state with a fixed stage can be applied on its own.
    return mIndex == kNoStage ? D3DERR_INVALIDCALL : Apply(mIndex);
}

HRESULT TvnFXSamplerStageState::CommitChanges()
{
    if (mIndex == kNoStage)
        return D3DERR_INVALIDCALL;
    return mExpression.AnyInputChanged() ? Apply(mIndex) : S_OK;
}

// ---- Sampler binding ----

TvnFXSampler* TvnFXSamplerState::GetSampler() const
{
    TvnD3DXPARAMETER* p = Reference();
    // The referenced parameter's object, if it is a sampler; null otherwise.
    return p != nullptr ? dynamic_cast<TvnFXSampler*>(p->GetObjectA()) : nullptr;
}

HRESULT TvnFXSamplerState::ApplyAll(TvnFXSampler* sampler, bool changedOnly)
{
    // An empty sampler is refused, and the first failing state stops the loop with its error.
    if (sampler->mStates.empty())
        return D3DERR_INVALIDCALL;
    HRESULT result = S_OK;
    for (auto& state : sampler->mStates)
    {
        if (changedOnly && !state->Expression().AnyInputChanged())
            continue;
        result = state->Apply(mIndex, mEffect);
        if (FAILED(result))
            break;
    }
    return result;
}

HRESULT TvnFXSamplerState::Apply()
{
    TvnFXSampler* sampler = GetSampler();
    return sampler != nullptr ? ApplyAll(sampler, false) : D3DERR_INVALIDCALL;
}

HRESULT TvnFXSamplerState::CommitChanges()
{
    // With no parameter reference there is nothing to commit, though Apply refuses the same case.
    if (Reference() == nullptr)
        return S_OK;
    TvnFXSampler* sampler = GetSampler();
    if (sampler == nullptr)
        return D3DERR_INVALIDCALL;
    // A changed reference may name another sampler, so all its states are applied; otherwise only
    // those whose inputs changed.
    return ApplyAll(sampler, !mExpression.AnyInputChanged());
}

void TvnFXSamplerState::SetClean()
{
    // The referenced sampler's states are cleaned too, matching the states CommitChanges checks.
    mExpression.ClearInputMarks();
    if (TvnFXSampler* sampler = GetSampler())
        for (auto& state : sampler->mStates)
            state->SetClean();
}
