/*
 * Records each Direct3D 10/11 shader variant that compiles while the 3D layer's warmer is open,
 * and makes recorded variants again when the warmer replays them. CompileShaderVariant compiles
 * first, then stores two things in a warmer object tagged with the shader's class name: the
 * bytecode, padded to kMinimumBytecodeSize, and the key, packed by EncodeVariantState into a fixed
 * little-endian block. On replay, NativeCreate calls CreateShaderVariant. That method takes the
 * device's thread ownership, makes the shader through the device front that matches its class, and
 * keeps the returned reference in mShaders. It then compiles the variant whose key
 * DecodeVariantState reads back. While NativeCreate makes a preloaded object, the thread-local
 * mIsPreloading flag keeps CompileShaderVariant on that thread from recording it again.
 */
#include "Direct3D/D3D1x/TvnD3D1xWarmer.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Direct3D/D3D10/TvnD3D10Device.h"
#include "Direct3D/D3D10/TvnD3D10Shader.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3D11Shader.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <chrono>
#include <cstring>
#include <memory>

// Null until set; once set, CreateThroughD3D10 uses it for the vertex, geometry and pixel classes
// instead of the device's own methods.
TvnD3D1xWarmer::D3D10ShaderFactory TvnD3D1xWarmer::sCreateD3D10Shader = nullptr;
// Thread-local so that only the thread making a preloaded object skips recording; other threads
// compiling at the same time still record.
thread_local bool TvnD3D1xWarmer::mIsPreloading = false;

namespace
{
// Offsets of the variant state.
constexpr size_t kTessellation = 1;
constexpr size_t kAtoC = 3;
constexpr size_t kInterpolation = 4;
constexpr size_t kComparison = 36;
// Each mask block (non-array, depth, stencil and BGRx) holds 128 register bits in two 64-bit
// words, which is 16 bytes.
constexpr size_t kNonArray = 68;
constexpr size_t kDepth = 84;
constexpr size_t kStencil = 100;
// Two bytes per register: the 128 SRV formats fill bytes 116 to 371 and the 64 UAV formats fill
// 372 to 499, so each table ends where the next one starts.
constexpr size_t kSRVFormatsOffset = 116;
constexpr size_t kUAVFormatsOffset = 372;
constexpr size_t kVertexBGRA = 500;
constexpr size_t kSamplers = 532;
// Each of the 16 sampler records is 14 bytes: six one-byte fields, then MinLOD and MaxLOD as
// 4-byte floats. Slot 15 therefore starts at 532 + 210 = 742, and the records end at 756.
constexpr size_t kSamplerRecord = 14;
constexpr size_t kVertexCompute = 756;
constexpr size_t kIndexFormat = 757;
constexpr size_t kVertexPoint = 758;
constexpr size_t kGeometryCompute = 760;
constexpr size_t kTopology = 761;
constexpr size_t kBGRx = 762;
constexpr size_t kLODBias = 778;

constexpr unsigned kResourceRegisters = 128;
constexpr unsigned kUAVRegisters = 64;
constexpr unsigned kInputRegisters = 32;
constexpr unsigned kSamplerSlots = 16;
// Any comparison filter other than kUncomparedFilter is stored as a single flag bit and comes back
// as kComparedFilter, so the block keeps only whether the filter differed.
constexpr uint32_t kUncomparedFilter = 0x80;
constexpr uint32_t kComparedFilter = 0x95;
// Decoding accepts interpolation and topology bytes up to these values and leaves the key's
// default in place for larger ones.
constexpr uint8_t kLastInterpolationMode = D3D_INTERPOLATION_LINEAR_NOPERSPECTIVE_SAMPLE;
constexpr uint8_t kLastTopology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ;

// Little-endian whatever the host order: 0x1234 is written as 0x34, then 0x12.
void Write16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
uint16_t Read16(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}
void Write64(uint8_t* at, uint64_t value)
{
    for (unsigned i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}
uint64_t Read64(const uint8_t* at)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < 8; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}
// The float's bits are copied out through memcpy and written little-endian, matching ReadFloatLE.
void WriteFloat(uint8_t* at, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (unsigned i = 0; i < 4; ++i)
        at[i] = uint8_t(bits >> (8 * i));
}
float ReadFloatLE(const uint8_t* at)
{
    const uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Registers 0-63 in the word at `at`, 64-127 in the word after it.
template <typename Getter> void WriteMask(uint8_t* at, Getter isSet)
{
    uint64_t words[2] = {};
    for (unsigned reg = 0; reg < kResourceRegisters; ++reg)
        if (isSet(reg))
            words[reg / 64] |= uint64_t(1) << (reg % 64);
    Write64(at, words[0]);
    Write64(at + 8, words[1]);
}
// Register 70, for example, is read from the second word (at + 8), bit 6.
bool MaskBit(const uint8_t* at, unsigned reg)
{
    return (Read64(at + 8 * (reg / 64)) >> (reg % 64)) & 1;
}

// Format 0 stays 0 without searching the DXGI table.
uint16_t DXGIOf(Vodir3D::Format format)
{
    return format == Vodir3D::Format(0) ? 0 : uint16_t(TvnDXGI::GetDXGIFormat(format));
}

// Null when the device has no 3D-layer device.
Vodir3DWarmer* WarmerOf(TvnD3D1xDevice& device)
{
    Vodir3DDevice* vodir3D = device.GetVodir3DDevice();
    return vodir3D != nullptr ? vodir3D->GetWarmer() : nullptr;
}

// Creates one shader through a Direct3D 11 creation method; the core of the facade, or null.
template <typename Facade, typename Interface>
TvnD3D1xShader* CreateD3D11(TvnD3D11Device& front,
                            HRESULT (STDMETHODCALLTYPE TvnD3D11Device::*create)(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                                                Interface**),
                            const NData& code)
{
    // Returns null unless creation returned S_OK and a pointer. On success the interface pointer
    // is cast down to the facade class and handed back as its TvnD3D1xShader base, still carrying
    // the reference that creation returned.
    Interface* made = nullptr;
    if ((front.*create)(code.GetData(), code.GetSize(), nullptr, &made) != S_OK || made == nullptr)
        return nullptr;
    return static_cast<Facade*>(made);
}

// Picks the creation method by warmer class name; any other class gives null.
TvnD3D1xShader* CreateThroughD3D11(TvnD3D11Device& front, const std::string& className, const NData& code)
{
    if (className == "d3d.ps")
        return CreateD3D11<TvnD3D11PixelShader>(front, &TvnD3D11Device::CreatePixelShader, code);
    if (className == "d3d.vs")
        return CreateD3D11<TvnD3D11VertexShader>(front, &TvnD3D11Device::CreateVertexShader, code);
    if (className == "d3d.gs")
        return CreateD3D11<TvnD3D11GeometryShader>(front, &TvnD3D11Device::CreateGeometryShader, code);
    if (className == "d3d.hs")
        return CreateD3D11<TvnD3D11HullShader>(front, &TvnD3D11Device::CreateHullShader, code);
    if (className == "d3d.ds")
        return CreateD3D11<TvnD3D11DomainShader>(front, &TvnD3D11Device::CreateDomainShader, code);
    if (className == "d3d.cs")
        return CreateD3D11<TvnD3D11ComputeShader>(front, &TvnD3D11Device::CreateComputeShader, code);
    return nullptr;
}

// Same as CreateD3D11, but for the Direct3D 10 methods, which take no class linkage.
template <typename Facade, typename Interface>
TvnD3D1xShader* CreateD3D10(TvnD3D10Device& front,
                            HRESULT (STDMETHODCALLTYPE TvnD3D10Device::*create)(const void*, SIZE_T, Interface**),
                            const NData& code)
{
    Interface* made = nullptr;
    if ((front.*create)(code.GetData(), code.GetSize(), &made) != S_OK || made == nullptr)
        return nullptr;
    return static_cast<Facade*>(made);
}

// Direct3D 10 has vertex, geometry and pixel shaders only.
TvnD3D1xShader* CreateThroughD3D10(TvnD3D1xDevice& device, const std::string& className, const NData& code)
{
    // The class is mapped first, so the hull, domain and compute classes give null even when
    // sCreateD3D10Shader is set. The factory receives the 3D-layer shader type as a number.
    uint32_t type = 0;
    if (className == "d3d.ps")
        type = uint32_t(Vodir3D::ShaderType::Pixel);
    else if (className == "d3d.vs")
        type = uint32_t(Vodir3D::ShaderType::Vertex);
    else if (className == "d3d.gs")
        type = uint32_t(Vodir3D::ShaderType::Geometry);
    else
        return nullptr;
    if (TvnD3D1xWarmer::sCreateD3D10Shader != nullptr)
        return TvnD3D1xWarmer::sCreateD3D10Shader(device, type, code.GetData(), code.GetSize());
    // Without the factory, the device must be the Direct3D 10 front to reach its Create*Shader
    // methods.
    auto* front = dynamic_cast<TvnD3D10Device*>(&device);
    if (front == nullptr)
        return nullptr;
    if (className == "d3d.ps")
        return CreateD3D10<TvnD3D10PixelShader>(*front, &TvnD3D10Device::CreatePixelShader, code);
    if (className == "d3d.vs")
        return CreateD3D10<TvnD3D10VertexShader>(*front, &TvnD3D10Device::CreateVertexShader, code);
    // Only the geometry class can reach this point after the two checks above.
    return CreateD3D10<TvnD3D10GeometryShader>(*front, &TvnD3D10Device::CreateGeometryShader, code);
}
} // namespace

// Passes the same six class names that GetShaderClass hands out.
TvnD3D1xWarmer::TvnD3D1xWarmer(TvnD3D1xDevice& device)
    : Vodir3DWarmerClient(WarmerOf(device), {NString("d3d.ps"), NString("d3d.vs"), NString("d3d.gs"),
                                             NString("d3d.hs"), NString("d3d.ds"), NString("d3d.cs")}),
      mDevice(device)
{
    // OpenGL devices warm nothing ahead of use.
    if (Vodir3DDevice* vodir3D = device.GetVodir3DDevice();
        vodir3D != nullptr && (vodir3D->GetAPIVersion() == 1 || vodir3D->GetAPIVersion() == 2))
        SetMaxTasks(0);
}

// Closes a warmer that is still open; ReleaseRecreatedShaders may already have closed it.
TvnD3D1xWarmer::~TvnD3D1xWarmer()
{
    if (GetWarmer() != nullptr && GetWarmer()->IsOpen())
        GetWarmer()->Close();
}

const char* TvnD3D1xWarmer::GetShaderClass(uint32_t shaderType)
{
    // Indexed by the 3D-layer shader type number: 0 vertex, 1 hull, 2 domain, 3 geometry, 4 pixel,
    // 5 compute. Types 6 and above give "d3d.unknown", which no creation path here accepts.
    static constexpr const char* kClasses[] = {"d3d.vs", "d3d.hs", "d3d.ds", "d3d.gs", "d3d.ps", "d3d.cs"};
    return shaderType < std::size(kClasses) ? kClasses[shaderType] : "d3d.unknown";
}

std::string TvnD3D1xWarmer::GetShaderName(const Vodir3DShader& shader)
{
    // The placeholder "<unnamed>" is recorded as an empty name, which CreateShaderVariant turns
    // into a null name hint.
    const std::string& name = shader.GetName().GetStdString();
    return name == "<unnamed>" ? std::string() : name;
}

std::pair<NData, NData> TvnD3D1xWarmer::GetShaderState(const TvnD3DShaderReflection& reflection,
                                                       const Vodir3DShader&, const TvnD3D1xShaderVariantKey& key)
{
    // Short bytecode is padded with zeros: a 20-byte blob is stored as 32 bytes, the last 12 of
    // them zero.
    std::vector<uint8_t> code = reflection.GetBytecode();
    if (code.size() < kMinimumBytecodeSize)
        code.resize(kMinimumBytecodeSize, 0);
    NData variant;
    // The empty key stores an empty variant state, which DecodeVariantState reads back as the
    // empty key because its size is 0.
    if (!key.IsEmpty())
    {
        const std::vector<uint8_t> state = EncodeVariantState(key);
        variant = NData(state.size(), state.data());
    }
    return {NData(code.size(), code.data()), std::move(variant)};
}

std::vector<uint8_t> TvnD3D1xWarmer::EncodeVariantState(const TvnD3D1xShaderVariantKey& key)
{
    // Bytes that no field uses stay zero. Byte 0 holds the version, so an all-zero block reads as
    // version 0 and decodes to the empty key.
    std::vector<uint8_t> block(kVariantStateSize, 0);
    uint8_t* out = block.data();
    out[0] = kVariantStateVersion;
    const TvnD3DTessPartitioningPrimitive tessellation = key.GetTessPartitioningPrimitive();
    out[kTessellation] = uint8_t(tessellation.outputPrimitive);
    out[kTessellation + 1] = uint8_t(tessellation.partitioning);
    out[kAtoC] = key.IsPixelEmulatingAtoC() ? 1 : 0;
    for (unsigned reg = 0; reg < kInputRegisters; ++reg)
        out[kInterpolation + reg] = uint8_t(key.GetPixelInputInterpolation(reg));
    for (unsigned reg = 0; reg < kSamplerSlots; ++reg)
    {
        const TvnD3DColorComparison comparison = key.GetPixelColorComparison(reg);
        // Bit 7 marks a written slot, bit 6 marks a filter other than kUncomparedFilter, and bits
        // 0-3 hold the function. Filter 0x95 with function 4 gives 0x80 | 0x40 | 4 = 0xC4;
        // function bits above the low four are dropped.
        out[kComparison + reg] =
            uint8_t(0x80 | ((comparison.filter & 0xFF) != kUncomparedFilter ? 0x40 : 0) | (comparison.function & 0x0F));
    }
    WriteMask(out + kNonArray, [&](unsigned reg) { return key.IsPixelForcingNonArrayTexture(reg); });
    WriteMask(out + kDepth, [&](unsigned reg) { return key.IsDepthResource(reg); });
    WriteMask(out + kStencil, [&](unsigned reg) { return key.IsStencilResource(reg); });
    for (unsigned reg = 0; reg < kResourceRegisters; ++reg)
        Write16(out + kSRVFormatsOffset + 2 * reg, DXGIOf(key.GetSRVBufferFormat(reg)));
    for (unsigned reg = 0; reg < kUAVRegisters; ++reg)
        Write16(out + kUAVFormatsOffset + 2 * reg, DXGIOf(key.GetUAVBufferFormat(reg)));
    for (unsigned reg = 0; reg < kInputRegisters; ++reg)
        out[kVertexBGRA + reg] = key.IsVertexBGRAInput(reg) ? uint8_t(0x80 + reg) : 0;
    for (unsigned reg = 0; reg < kSamplerSlots; ++reg)
    {
        const D3D1x_SAMPLER_DESC desc = key.GetSamplerState(reg);
        uint8_t* record = out + kSamplers + kSamplerRecord * reg;
        // Each sampler field is cut to one byte, while MinLOD and MaxLOD keep their full 32-bit
        // floats.
        record[0] = uint8_t(desc.ComparisonFunc);
        record[1] = uint8_t(desc.Filter);
        record[2] = uint8_t(desc.AddressU);
        record[3] = uint8_t(desc.AddressV);
        record[4] = uint8_t(desc.AddressW);
        record[5] = uint8_t(desc.MaxAnisotropy);
        WriteFloat(record + 6, desc.MinLOD);
        WriteFloat(record + 10, desc.MaxLOD);
    }
    out[kVertexCompute] = key.IsVertexCompute() ? 1 : 0;
    out[kIndexFormat] = uint8_t(key.GetVertexIndexFormat());
    out[kVertexPoint] = key.IsVertexUsingPoint() ? 1 : 0;
    out[kGeometryCompute] = key.IsGeometryCompute() ? 1 : 0;
    out[kTopology] = uint8_t(key.GetPrimitiveTopology());
    WriteMask(out + kBGRx, [&](unsigned reg) { return key.IsBGRxResource(reg); });
    out[kLODBias] = key.GetUsesSamplerStateLODBias() ? 1 : 0;
    return block;
}

size_t TvnD3D1xWarmer::GetVariantStateMinimumSize(uint8_t version)
{
    // Indexed by version; each entry is the end of the last field that version reads. For example,
    // version 2 reads sampler records up to byte 756, and version 6 reads up to the LOD-bias byte
    // at 778. Versions above 6 are decoded as version 6 and need 779 bytes.
    static constexpr size_t kSizes[] = {0, kSamplers, kVertexCompute, kVertexPoint, kVertexPoint + 1, kBGRx,
                                        kLODBias + 1};
    return version < std::size(kSizes) ? kSizes[version] : kLODBias + 1;
}

TvnD3D1xShaderVariantKey TvnD3D1xWarmer::DecodeVariantState(const uint8_t* in, size_t size)
{
    TvnD3D1xShaderVariantKey key;
    // A null, empty or version-0 block gives the default key, the same result as an empty variant
    // state.
    if (in == nullptr || size == 0 || in[0] == 0)
        return key;
    const uint8_t version = in[0];
    // A block too short for its own version's facts is not read at all.
    if (size < GetVariantStateMinimumSize(version))
        return key;

    // The tessellation bytes are taken without a range check, unlike interpolation and topology.
    key.SetTessPartitioningPrimitive({in[kTessellation], in[kTessellation + 1]});
    key.SetPixelEmulatingAtoC(in[kAtoC] != 0);
    // Bytes that name no mode or topology of the API are not facts.
    for (unsigned reg = 0; reg < kInputRegisters; ++reg)
        if (in[kInterpolation + reg] <= kLastInterpolationMode)
            key.SetPixelInputInterpolation(reg, D3D_INTERPOLATION_MODE(in[kInterpolation + reg]));
    for (unsigned reg = 0; reg < kSamplerSlots; ++reg)
    {
        const uint8_t byte = in[kComparison + reg];
        // Slots without bit 7 were never written and keep the key's default; a slot whose function
        // is 0 is skipped as well.
        if ((byte & 0x80) == 0)
            continue;
        const TvnD3DColorComparison comparison = {(byte & 0x40) != 0 ? kComparedFilter : kUncomparedFilter,
                                                  uint32_t(byte & 0x0F)};
        if (comparison.function != 0)
            key.SetPixelColorComparison(reg, comparison);
    }
    for (unsigned reg = 0; reg < kResourceRegisters; ++reg)
    {
        // Each pass reads one bit from every 128-register mask and one SRV format; the BGRx mask
        // is read only from version 6.
        key.SetPixelForcingNonArrayTexture(reg, MaskBit(in + kNonArray, reg));
        key.SetDepthResource(reg, MaskBit(in + kDepth, reg));
        key.SetStencilResource(reg, MaskBit(in + kStencil, reg));
        // A stored 0 comes back as format 0, through row 0 of the DXGI table.
        key.SetSRVBufferFormat(
            reg, TvnDXGI::GetVodir3DFormat(DXGI_FORMAT(Read16(in + kSRVFormatsOffset + 2 * reg))));
        if (version >= 6)
            key.SetBGRxResource(reg, MaskBit(in + kBGRx, reg));
    }
    for (unsigned reg = 0; reg < kUAVRegisters; ++reg)
        key.SetUAVBufferFormat(
            reg, TvnDXGI::GetVodir3DFormat(DXGI_FORMAT(Read16(in + kUAVFormatsOffset + 2 * reg))));
    for (unsigned reg = 0; reg < kInputRegisters; ++reg)
        if (const uint8_t byte = in[kVertexBGRA + reg]; (byte & 0x80) != 0)
            key.SetVertexBGRAInput(byte & 0x1F, true);
    // Version 1 holds facts only up to the vertex BGRA bytes; each later version adds the fields
    // under its own check.
    if (version >= 2)
        for (unsigned reg = 0; reg < kSamplerSlots; ++reg)
        {
            const uint8_t* record = in + kSamplers + kSamplerRecord * reg;
            // Fields the record does not carry stay zero in desc.
            D3D1x_SAMPLER_DESC desc = {};
            desc.ComparisonFunc = record[0];
            desc.Filter = record[1];
            desc.AddressU = record[2];
            desc.AddressV = record[3];
            desc.AddressW = record[4];
            desc.MaxAnisotropy = record[5];
            desc.MinLOD = ReadFloatLE(record + 6);
            desc.MaxLOD = ReadFloatLE(record + 10);
            key.SetSamplerState(reg, desc);
        }
    if (version >= 3)
    {
        key.SetVertexIsCompute(in[kVertexCompute] != 0);
        // The index format byte is cast back without a range check.
        key.SetVertexIndexFormat(Vodir3D::Index(in[kIndexFormat]));
    }
    if (version >= 4)
        key.SetVertexUsingPoint(in[kVertexPoint] != 0);
    if (version >= 5)
    {
        key.SetGeometryIsCompute(in[kGeometryCompute] != 0);
        if (in[kTopology] <= kLastTopology)
            key.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(in[kTopology]));
    }
    if (version >= 6)
        key.SetUsesSamplerStateLODBias(in[kLODBias] != 0);
    return key;
}

bool TvnD3D1xWarmer::CompileShaderVariant(TvnD3DShaderReflection& reflection, Vodir3DShader& shader,
                                          const TvnD3D1xShaderVariantKey& key)
{
    if (!TvnD3D1xShader::sCompileShaderVariant(reflection, shader, key))
        return false;
    Vodir3DWarmer* warmer = GetWarmer();
    // Variants are recorded only while the warmer is open. They are also not recorded while this
    // thread is making a preloaded object again, since that object came from the warmer.
    if (warmer == nullptr || !warmer->IsOpen() || mIsPreloading)
        return true;
    auto [code, variant] = GetShaderState(reflection, shader, key);
    // The start time is taken after the compile, so the create time covers building the record,
    // not compiling.
    const auto start = std::chrono::steady_clock::now();
    auto object =
        std::make_unique<Vodir3DWarmerObject>(this, NString(GetShaderClass(reflection.GetK3DShaderType())), false);
    object->SetState(kBytecodeState, code);
    object->SetState(kVariantState, variant);
    object->SetName(NString(GetShaderName(shader)));
    object->SetCreateTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    object->SetNative(&shader);
    // The ID is read before ownership of the object moves to the warmer; the shader takes it only
    // when the warmer accepts the object.
    const NDigest128 id = object->GetID();
    if (warmer->AddObject(std::move(object)) != nullptr)
        shader.SetID(id);
    return true;
}

void TvnD3D1xWarmer::NativeCreate(Vodir3DWarmerObject& object)
{
    // ClearFlag resets the thread-local flag on every return, including the early one when
    // creation fails.
    mIsPreloading = object.IsPreloaded();
    struct ClearFlag
    {
        ~ClearFlag() { mIsPreloading = false; }
    } clear;
    Vodir3DShader* made = CreateShaderVariant(mDevice, object, nullptr);
    if (made == nullptr)
        return;
    object.SetNative(made);
    // Only a preloaded object passes its ID to the shader here.
    if (mIsPreloading)
        made->SetID(object.GetID());
}

Vodir3DShader* TvnD3D1xWarmer::CreateShaderVariant(TvnD3D1xDevice& device, Vodir3DWarmerObject& object, void*)
{
    const std::string className = object.GetClass().GetStdString();
    const std::string name = object.GetName().GetStdString();
    const NData code = object.GetState(kBytecodeState);
    // The device's counts and its fronts expect one thread at a time; pool threads queue like the application's.
    struct Ownership
    {
        // The destructor releases ownership on every return, including both null returns.
        explicit Ownership(TvnD3D1xDevice& owned) : device(owned) { device.AcquireThreadOwnership(); }
        ~Ownership() { device.ReleaseThreadOwnership(); }
        TvnD3D1xDevice& device;
    } ownership(device);
    // The hint is set before creation and cleared here only when no shader was made.
    TvnSetShaderNameHint(name.empty() ? nullptr : name.c_str());
    TvnD3D1xShader* shader = nullptr;
    // A Direct3D 11 front takes priority; the version check picks Direct3D 10 only for devices
    // that are not one.
    if (auto* front = dynamic_cast<TvnD3D11Device*>(&device))
        shader = CreateThroughD3D11(*front, className, code);
    else if (device.GetVersion() == TvnD3DDevice::kVersionD3D10)
        shader = CreateThroughD3D10(device, className, code);
    if (shader == nullptr)
    {
        TvnSetShaderNameHint(nullptr);
        return nullptr;
    }
    // The reference creation returned stays with the client while the application holds the device.
    if (TvnD3D1xWarmer* client = device.GetWarmerClient())
        client->KeepRecreatedShader(shader);
    // The variant is compiled on the new shader from the decoded key; an empty state gives the
    // empty key.
    const NData variant = object.GetState(kVariantState);
    return shader->CreateVariant(DecodeVariantState(variant.GetData(), variant.GetSize()));
}

void TvnD3D1xWarmer::KeepRecreatedShader(TvnD3D1xShader* shader)
{
    // The lock orders this with GetRecreatedShaderCount and ReleaseRecreatedShaders.
    std::lock_guard<std::mutex> lock(mShadersLock);
    mShaders.push_back(shader);
}

size_t TvnD3D1xWarmer::GetRecreatedShaderCount()
{
    std::lock_guard<std::mutex> lock(mShadersLock);
    return mShaders.size();
}

void TvnD3D1xWarmer::ReleaseRecreatedShaders()
{
    // No pool thread may make another one, and no warmer object may keep pointing at their variants.
    if (GetWarmer() != nullptr && GetWarmer()->IsOpen())
        GetWarmer()->Close();
    // The list is swapped out under the lock and released after it. Release therefore never runs
    // with mShadersLock held, and a shader kept afterwards lands in the fresh, empty list.
    std::vector<TvnD3D1xShader*> shaders;
    {
        std::lock_guard<std::mutex> lock(mShadersLock);
        shaders.swap(mShaders);
    }
    for (TvnD3D1xShader* shader : shaders)
        shader->Release();
}
