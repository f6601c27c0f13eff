/*
 * Tests the Direct3D 11 and 10 shader reflection objects and the DXBC token helpers against
 * containers built in memory with TvnDXBCBuilder. Held keeps one reference on each reflection for
 * the test's scope and parses it unless told not to, while SampleRDEF and SampleShader give most
 * tests the same resource definitions and shader. The tests cover the description fields,
 * constant-buffer, variable and type lookups, damaged inputs that must mark translation as failed,
 * signature masks and lookups, the Direct3D 10 facade, QueryInterface, operand identifiers, and
 * the swizzle, operand-size and literal-text helpers.
 */
#include "Direct3D/D3D10/TvnD3D10ShaderReflection.h"
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "TvnDXBCBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TvnD3DShaderReflectionTests
{
using namespace TvnDXBCBuilder;

// A reflection that lives as long as the test holds it.
template <class T> struct Held
{
    T* object;
    explicit Held(const std::vector<uint8_t>& bytes, bool parse = true)
        : object(new T(nullptr, bytes.data(), static_cast<unsigned long>(bytes.size())))
    {
        // The reference taken here is the one the destructor gives back.
        object->AddRef();
        // Passing false leaves InitReflectionData uncalled, which the unparsed case in
        // WithoutRDEFBindingsComeFromDeclarations relies on.
        if (parse)
            object->InitReflectionData();
    }
    ~Held() { object->Release(); }
    T* operator->() const { return object; }
};
using Held11 = Held<TvnD3D11ShaderReflection>;
using Held10 = Held<TvnD3D10ShaderReflection>;

// Reads two hex digits per byte and stops at the terminator; the short-circuit keeps hex[i + 1]
// from being read past it, and an odd last digit is dropped, so "4a5" gives the single byte 0x4A.
std::vector<uint8_t> ContainerFromHex(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
        bytes.push_back(uint8_t(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

// Two constant buffers, "$Globals" of 128 bytes with four variables and "Empty" with none, plus
// four bindings; the tests read MakeType's first four arguments back as class, type, rows and
// columns.
ResourceDefinitions SampleRDEF()
{
    ResourceDefinitions rdef;
    auto float4x4 = MakeType(3, 3, 4, 4);
    auto structType = MakeType(5, 0, 1, 4, {{"a", MakeType(1, 3, 1, 3), 0}, {"b", MakeType(0, 3, 1, 1), 12}});
    auto outer = MakeType(5, 0, 1, 8, {{"inner", structType, 0}, {"c", MakeType(0, 2, 1, 1), 16}});
    // Sixteen default bytes for "tint", whose last byte ConstantBuffersVariablesAndTypes reads
    // back.
    std::vector<uint8_t> defaults(16, 0x7F);
    rdef.buffers.push_back({"$Globals",
                            128,
                            {{"tint", 0, 16, 2, MakeType(1, 3, 1, 4), defaults},
                             {"world", 64, 64, 2, float4x4, {}},
                             {"pair", 16, 16, 0, structType, {}},
                             {"nested", 32, 20, 0, outer, {}}}});
    rdef.buffers.push_back({"Empty", 16, {}});
    // The sixth field is the register the identifier test looks up: DiffuseMap at 2, input at 3
    // and Linear at 1.
    rdef.bindings.push_back({"DiffuseMap", 2, 5, 4, 0, 2, 1, 0});
    rdef.bindings.push_back({"input", 2, 5, 4, 0, 3, 1, 0});
    rdef.bindings.push_back({"$Globals", 0, 0, 0, 0, 0, 1, 0});
    rdef.bindings.push_back({"Linear", 3, 0, 0, 0, 1, 1, 0});
    return rdef;
}

std::vector<uint8_t> SampleShader()
{
    // Opcode 88 declares a resource at register 3; WithoutRDEFBindingsComeFromDeclarations reads
    // its binding back from this declaration.
    return Shader(1, 5, 0, {Instruction(88, {Reg(kResource, 3)}, 0), Instruction(62, {})});
}

TEST(TvnD3DShaderReflection, ContainerChunksChecksumAndVersion)
{
    const uint32_t checksum[4] = {1, 171, 0, 0xFFFFFFFF};
    const auto bytes = Container({{FourCC("RDEF"), RDEF(SampleRDEF())},
                                  {FourCC("ISGN"), Signature({{"POSITION", 0, 0, 3, 0, 0xF, 0xF}})},
                                  {FourCC("OSGN"), Signature({{"SV_Position", 0, 1, 3, 0, 0xF, 0}})},
                                  {FourCC("SHEX"), SampleShader()},
                                  {FourCC("STAT"), std::vector<uint8_t>(16, 0)}},
                                 checksum);
    Held11 reflection(bytes);
    EXPECT_EQ(reflection->GetChunks().size(), 5u);
    // Each checksum word becomes eight lowercase hex digits, joined by underscores, so 171 reads
    // 000000ab.
    EXPECT_EQ(reflection->GetChecksum(), "00000001_000000ab_00000000_ffffffff");
    EXPECT_FALSE(reflection->IsTranslationFailed());
    D3D11_SHADER_DESC desc;
    ASSERT_EQ(reflection->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Version, 0x10050u);
    EXPECT_STREQ(desc.Creator, "Test Shader Compiler");
    // Two buffers and four bound resources, matching what SampleRDEF supplies.
    EXPECT_EQ(desc.ConstantBuffers, 2u);
    EXPECT_EQ(desc.BoundResources, 4u);
    EXPECT_EQ(desc.InputParameters, 1u);
    EXPECT_EQ(desc.OutputParameters, 1u);
    EXPECT_EQ(reflection->GetK3DShaderType(), 0u);

    struct Case
    {
        uint16_t programType;
        uint8_t major, minor;
        uint32_t version;
    };
    // Major and minor land in bits 4 to 7 and 0 to 3, and the upper half depends on the program
    // type: 0, 5, or 0xFFFF for a type the cases give no other value, so version 5.0 with 0x4353
    // gives 0x50050.
    for (const Case& c : {Case{0xFFFF, 4, 1, 0x00041}, Case{0x4353, 5, 0, 0x50050}, Case{0x1234, 4, 0, 0xFFFF0040}})
    {
        ResourceDefinitions rdef;
        rdef.programType = c.programType;
        rdef.major = c.major;
        rdef.minor = c.minor;
        Held11 other(Container({{FourCC("RDEF"), RDEF(rdef)}}));
        other->GetDesc(&desc);
        EXPECT_EQ(desc.Version, c.version) << c.programType;
    }
}

TEST(TvnD3DShaderReflection, WithoutRDEFBindingsComeFromDeclarations)
{
    const auto shader = SampleShader();
    Held11 reflection(Container({{FourCC("SHDR"), shader}}));
    D3D11_SHADER_DESC desc;
    reflection->GetDesc(&desc);
    uint32_t versionToken;
    // The shader's first token is its version token, which the description reports when no RDEF
    // chunk exists.
    std::memcpy(&versionToken, shader.data(), 4);
    EXPECT_EQ(desc.Version, versionToken);
    EXPECT_EQ(desc.Creator, nullptr);
    EXPECT_EQ(desc.BoundResources, 0u);
    D3D11_SHADER_INPUT_BIND_DESC binding;
    ASSERT_EQ(reflection->GetResourceBindingDesc(0, &binding), S_OK);
    EXPECT_EQ(binding.Name, nullptr);
    EXPECT_EQ(binding.Type, 2u);
    EXPECT_EQ(binding.BindPoint, 3u);
    EXPECT_EQ(binding.BindCount, 1u);
    EXPECT_EQ(binding.ReturnType, 5u);
    EXPECT_EQ(binding.Dimension, 1u);
    // Index 1 is past the single binding taken from the declaration.
    EXPECT_EQ(reflection->GetResourceBindingDesc(1, &binding), E_INVALIDARG);
    // Even an empty name matches nothing, though the one binding has a null name.
    EXPECT_EQ(reflection->GetResourceBindingDescByName("", &binding), E_INVALIDARG);

    uint32_t x = 0, y = 0, z = 0;
    // Returns the product of the three sizes; a product of 1 with a sum of 3 means each size is 1.
    EXPECT_EQ(reflection->GetThreadGroupSize(&x, &y, &z), 1u);
    EXPECT_EQ(x + y + z, 3u);
    // Opcode 155 with 8, 4 and 2 gives 8 × 4 × 2 = 64, and null pointers are accepted for the
    // sizes not wanted.
    Held11 compute(Container({{FourCC("SHEX"), Shader(5, 5, 0, {Instruction(155, {{8}, {4}, {2}})})}}));
    EXPECT_EQ(compute->GetThreadGroupSize(nullptr, &y, nullptr), 64u);
    EXPECT_EQ(y, 4u);
    EXPECT_EQ(compute->GetK3DShaderType(), 5u);

    // A reflection that never ran InitReflectionData still answers GetK3DShaderType, with 4 here.
    Held11 unparsed(Container({{FourCC("SHEX"), shader}}), false);
    EXPECT_EQ(unparsed->GetK3DShaderType(), 4u);
}

TEST(TvnD3DShaderReflection, ConstantBuffersVariablesAndTypes)
{
    Held11 reflection(Container({{FourCC("RDEF"), RDEF(SampleRDEF())}}));
    ID3D11ShaderReflection* api = reflection.object;
    ID3D11ShaderReflectionConstantBuffer* globals = api->GetConstantBufferByIndex(0);
    ASSERT_NE(globals, nullptr);
    // Index 2 is past the two buffers.
    EXPECT_EQ(api->GetConstantBufferByIndex(2), nullptr);
    // Lookup by name and by index hand back the same object.
    EXPECT_EQ(api->GetConstantBufferByName("Empty"), api->GetConstantBufferByIndex(1));
    // "Empty" has no variables, so even index 0 is null.
    EXPECT_EQ(api->GetConstantBufferByIndex(1)->GetVariableByIndex(0), nullptr);
    D3D11_SHADER_BUFFER_DESC bufferDesc;
    globals->GetDesc(&bufferDesc);
    EXPECT_STREQ(bufferDesc.Name, "$Globals");
    EXPECT_EQ(bufferDesc.Variables, 4u);
    EXPECT_EQ(bufferDesc.Size, 128u);

    // The reflection-wide lookup searches every buffer, and the variable points back to the buffer
    // holding it.
    ID3D11ShaderReflectionVariable* world = api->GetVariableByName("world");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetBuffer(), globals);
    D3D11_SHADER_VARIABLE_DESC variable;
    world->GetDesc(&variable);
    EXPECT_EQ(variable.StartOffset, 64u);
    EXPECT_EQ(variable.Size, 64u);
    // Only "tint" was given defaults, so "world" has none.
    EXPECT_EQ(variable.DefaultValue, nullptr);
    D3D11_SHADER_TYPE_DESC type;
    ASSERT_EQ(world->GetType()->GetDesc(&type), S_OK);
    EXPECT_EQ(type.Class, 3u);
    EXPECT_EQ(type.Type, 3u);
    EXPECT_EQ(type.Rows, 4u);
    EXPECT_EQ(type.Columns, 4u);
    EXPECT_EQ(type.Members, 0u);
    EXPECT_EQ(type.Name, nullptr);
    // A null description pointer is refused here, while the Direct3D 10 facade returns S_OK for
    // the same call.
    EXPECT_EQ(world->GetType()->GetDesc(nullptr), E_INVALIDARG);

    globals->GetVariableByName("tint")->GetDesc(&variable);
    ASSERT_NE(variable.DefaultValue, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(variable.DefaultValue)[15], 0x7F);

    ID3D11ShaderReflectionType* pair = globals->GetVariableByName("pair")->GetType();
    pair->GetDesc(&type);
    EXPECT_EQ(type.Members, 2u);
    EXPECT_STREQ(pair->GetMemberTypeName(0), "a");
    EXPECT_STREQ(pair->GetMemberTypeName(1), "b");
    // Index 2 is past the two members.
    EXPECT_EQ(pair->GetMemberTypeName(2), nullptr);
    pair->GetMemberTypeByIndex(1)->GetDesc(&type);
    // The offset is the 12 given to member "b" in SampleRDEF.
    EXPECT_EQ(type.Offset, 12u);
    // Member lookup by name returns null even for "a", a name the structure has, and comparing the
    // type with itself is refused.
    EXPECT_EQ(pair->GetMemberTypeByName("a"), nullptr);
    EXPECT_EQ(pair->IsEqual(pair), E_INVALIDARG);

    ID3D11ShaderReflectionType* nested = api->GetVariableByName("nested")->GetType();
    // Member 0 of "nested" is the "pair" structure, whose member 1 is "b".
    EXPECT_STREQ(nested->GetMemberTypeByIndex(0)->GetMemberTypeName(1), "b");
    nested->GetMemberTypeByIndex(1)->GetDesc(&type);
    EXPECT_EQ(type.Offset, 16u);

    // After TranslationFinished every buffer and variable lookup returns null until
    // RegenerateRDEFInfo rebuilds them, and DumpState then lists the variable with a leading '#'.
    reflection->TranslationFinished();
    EXPECT_EQ(api->GetConstantBufferByIndex(0), nullptr);
    EXPECT_EQ(api->GetConstantBufferByName("$Globals"), nullptr);
    EXPECT_EQ(api->GetVariableByName("world"), nullptr);
    reflection->RegenerateRDEFInfo();
    ASSERT_NE(api->GetVariableByName("world"), nullptr);
    EXPECT_NE(reflection->DumpState().find("#world"), std::string::npos);
}

TEST(TvnD3DShaderReflection, ShaderModel4VariablesHaveNoTextureRanges)
{
    ResourceDefinitions rdef = SampleRDEF();
    // With rd11 false the variables report 0xFFFFFFFF as start texture and sampler and 0 as
    // texture size, while the byte offset is still read.
    rdef.rd11 = false;
    Held11 reflection(Container({{FourCC("RDEF"), RDEF(rdef)}}));
    D3D11_SHADER_VARIABLE_DESC variable;
    ASSERT_NE(reflection->GetVariableByName("world"), nullptr);
    reflection.object->GetVariableByName("world")->GetDesc(&variable);
    EXPECT_EQ(variable.StartTexture, 0xFFFFFFFFu);
    EXPECT_EQ(variable.TextureSize, 0u);
    EXPECT_EQ(variable.StartSampler, 0xFFFFFFFFu);
    EXPECT_EQ(variable.StartOffset, 64u);
}

// Patches the member entry of the first variable's structure type so the structure contains itself.
std::vector<uint8_t> SelfContainingType()
{
    ResourceDefinitions rdef;
    rdef.buffers.push_back(
        {"cb", 16, {{"s", 0, 16, 0, MakeType(5, 0, 1, 4, {{"m", MakeType(0, 3, 1, 1), 0}}), {}}}});
    auto chunk = RDEF(rdef);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, chunk.data() + at, 4);
        return v;
    };
    // Follows offsets inside the chunk: the word at 4 leads to the constant buffers, whose word at
    // 8 leads to the first variable, then to its type and to that type's member entries.
    const uint32_t variable = u32(u32(4) + 8);
    const uint32_t type = u32(variable + 16);
    const uint32_t entries = u32(type + 12);
    // The member's type offset is pointed back at the structure type itself, the loop the "type
    // that contains itself" case must refuse.
    std::memcpy(chunk.data() + entries + 4, &type, 4);
    return chunk;
}

TEST(TvnD3DShaderReflection, DamagedContainersAreRefused)
{
    const auto good = Container({{FourCC("RDEF"), RDEF(SampleRDEF())}, {FourCC("SHEX"), SampleShader()}});
    auto patched = [&](size_t at, uint32_t value) {
        auto bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    uint32_t rdefAt;
    // The header is 32 bytes, so the word at 32 is the first chunk's offset, and the chunk's data
    // starts 8 bytes later, past its four-character code and its size.
    std::memcpy(&rdefAt, good.data() + 32, 4);
    const uint32_t rdefData = rdefAt + 8;

    auto withShader = [](std::initializer_list<Tokens> instructions) {
        return Container({{FourCC("SHEX"), Shader(1, 5, 0, instructions)}});
    };
    // dcl_resource whose operand needs two tokens but the instruction gives it one.
    const Tokens shortOperand = {88u | 2u << 24, OperandToken(0, 0, 0, kResource, 1, {0})};
    // A relative index whose nested operand runs past the instruction.
    const Tokens relative = {88u | 3u << 24, OperandToken(0, 0, 0, kResource, 1, {2}),
                             OperandToken(2, 1, 0xE4, kTemp, 1, {0})};
    // The signature's count word is set to 1000 while it holds a single element.
    auto sig = Signature({{"POSITION", 0, 0, 3, 0, 0xF, 0xF}});
    auto badSig = sig;
    const uint32_t many = 1000;
    std::memcpy(badSig.data(), &many, 4);
    auto unterminated = RDEF(SampleRDEF());
    unterminated.resize(unterminated.size() - 4); // the creator string loses its NUL

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each case changes one thing in an otherwise loadable container: 24 bytes cuts the 32-byte
    // header short, and the patched words are the chunk count at 28, the first chunk offset at 32,
    // the RDEF size at rdefAt + 4 and words inside the RDEF data.
    const Case cases[] = {
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
        {"chunk count past the end", patched(28, 0x40000000)},
        {"chunk offset past the end", patched(32, uint32_t(good.size()))},
        {"chunk size past the end", patched(rdefAt + 4, 0x7FFFFFFF)},
        {"constant-buffer offset past the RDEF chunk", patched(rdefData + 4, 0xFFFFFF00)},
        {"binding count past the RDEF chunk", patched(rdefData + 8, 0x10000000)},
        {"creator offset past the RDEF chunk", patched(rdefData + 24, 0x00FFFFFF)},
        {"creator without its NUL", Container({{FourCC("RDEF"), unterminated}})},
        {"zero-length instruction", withShader({{62u}})},
        {"instruction past the stream", withShader({{62u | 9u << 24}})},
        {"custom data without its length", withShader({{53u}})},
        {"operand past its instruction", withShader({shortOperand})},
        {"relative operand past its instruction", withShader({relative})},
        {"thread group without its sizes", withShader({{155u | 2u << 24, 8}})},
        {"signature count past its chunk", Container({{FourCC("ISGN"), badSig}})},
        {"type that contains itself", Container({{FourCC("RDEF"), SelfContainingType()}})},
        // Fields read later as enumerations, with values none of them holds.
        {"component type 21314", ContainerFromHex(
        "445842430000000000000000000000000000000001000000d4000000030000002c00000060000000940000004953474e2c0000000100"
        "00000800000020000000000000000000000042530000000000000f0f0000504f534954494f4e000000004f53474e2c00000001000000"
        "0800000020000000000000000100000003000000000000000f00000053565f506f736974696f6e005348455838000000500001000e00"
        "00005f000003461e10000000000067000003f22010000000000036000005f220100000000000461e1000000000003e000001")},
        {"component type 4", Container({{FourCC("OSGN"), Signature({{"SV_Target", 0, 64, 4, 0, 0xF, 0}})}})},
        {"system value 128", Container({{FourCC("ISGN"), Signature({{"X", 0, 128, 3, 0, 0xF, 0xF}})}})},
        {"minimum precision 256",
         Container({{FourCC("ISG1"), Signature({{"X", 0, 0, 3, 0, 0xF, 0xF, 0, 256}}, 32)}})},
    };
    // Every damaged input must mark translation failed, yet GetDesc still succeeds and
    // RegenerateRDEFInfo yields no constant buffer.
    for (const Case& c : cases)
    {
        Held11 reflection(c.bytes);
        EXPECT_TRUE(reflection->IsTranslationFailed()) << c.name;
        D3D11_SHADER_DESC desc;
        EXPECT_EQ(reflection->GetDesc(&desc), S_OK);
        reflection->RegenerateRDEFInfo();
        EXPECT_EQ(reflection->GetConstantBufferByIndex(0), nullptr) << c.name;
    }
    // The unchanged container loads, so each failure above comes from its single change.
    Held11 intact(good);
    EXPECT_FALSE(intact->IsTranslationFailed());
    // The largest values the enumerations hold still load.
    Held11 largest(Container({{FourCC("ISG1"), Signature({{"X", 0, 127, 3, 0, 0xF, 0xF, 0, 255}}, 32)}}));
    EXPECT_FALSE(largest->IsTranslationFailed());

    // Not a container at all: the checksum is formatted, nothing else is read, nothing is marked.
    auto other = good;
    other[0] = 'X';
    Held11 notDXBC(other);
    EXPECT_TRUE(notDXBC->GetChunks().empty());
    // Four eight-digit groups and three underscores make 35 characters.
    EXPECT_EQ(notDXBC->GetChecksum().size(), 35u);
    Held11 empty(std::vector<uint8_t>{});
    // Empty input gives an empty checksum.
    EXPECT_TRUE(empty->GetChecksum().empty());

    // An SFI0 chunk whose first byte is 1 is enough to mark translation failed.
    Held11 doubles(Container({{FourCC("SFI0"), {1, 0, 0, 0, 0, 0, 0, 0}}}));
    EXPECT_TRUE(doubles->IsTranslationFailed());
}

TEST(TvnD3DShaderReflection, SignaturesMasksAndRegisterLookups)
{
    const auto inputs = Signature({{"A", 0, 0, 3, 2, 0x3, 0x3},
                                   {"B", 0, 0, 1, 2, 0xC, 0xC},
                                   {"C", 0, 0, 3, 33, 0x1, 0x1},
                                   {"D", 0, 0, 2, 33, 0x2, 0x2},
                                   {"E", 0, 0, 3, 1, 0x3, 0x3},
                                   {"F", 0, 0, 3, 1, 0x4, 0x4}});
    const auto outputs = Signature({{"X", 0, 0, 3, 4, 0x1, 0}, {"Y", 0, 0, 1, 5, 0x2, 0}}, 28);
    Held11 reflection(Container({{FourCC("ISGN"), inputs}, {FourCC("OSG5"), outputs}}));
    // Registers 2 and 1 each hold two elements and their bits are set; register 33 also holds two
    // but has no bit in the mask, and the outputs at 4 and 5 hold one each.
    EXPECT_EQ(reflection->GetInputMixedTypeMask(), (1u << 2) | (1u << 1));
    EXPECT_EQ(reflection->GetOutputMixedTypeMask(), 0u);
    EXPECT_EQ(reflection->GetHighestInputRegister(), 33);
    // Register 33 is the highest input; with no patch signature the highest patch register is -1.
    EXPECT_EQ(reflection->GetHighestPatchRegister(), -1);

    D3D11_SIGNATURE_PARAMETER_DESC element;
    // Looks up by register and component mask: mask 0x4 on register 1 is "F", and 0x8 on the same
    // register matches nothing.
    ASSERT_TRUE(reflection->GetSignatureDescForRegister(1, 0x4, false, element));
    EXPECT_STREQ(element.SemanticName, "F");
    EXPECT_FALSE(reflection->GetSignatureDescForRegister(1, 0x8, false, element));
    // With true the lookup finds "Y", the output at register 5.
    ASSERT_TRUE(reflection->GetSignatureDescForRegister(5, 0x2, true, element));
    EXPECT_STREQ(element.SemanticName, "Y");
}

TEST(TvnD3DShaderReflection, Direct3D10FacadeDropsNewerFields)
{
    const auto inputs = Signature({{"TEXCOORD", 1, 0, 3, 2, 0x3, 0x3, 1, 1}}, 32);
    const auto bytes = Container({{FourCC("RDEF"), RDEF(SampleRDEF())}, {FourCC("ISG1"), inputs}});
    Held11 reflection11(bytes);
    Held10 reflection10(bytes);

    // A null description pointer fails in the Direct3D 11 form but returns S_OK in the Direct3D 10
    // form.
    EXPECT_EQ(static_cast<ID3D11ShaderReflection*>(reflection11.object)->GetDesc(nullptr), E_FAIL);
    EXPECT_EQ(static_cast<ID3D10ShaderReflection*>(reflection10.object)->GetDesc(nullptr), S_OK);
    D3D10_SHADER_DESC desc10;
    reflection10.object->GetDesc(&desc10);
    EXPECT_EQ(desc10.Version, 0x10050u);
    EXPECT_EQ(desc10.InputParameters, 1u);

    D3D11_SIGNATURE_PARAMETER_DESC element11;
    ASSERT_EQ(reflection11.object->GetInputParameterDesc(0, &element11), S_OK);
    // The Direct3D 11 element keeps Stream and MinPrecision, fields the Direct3D 10 description
    // has no room for.
    EXPECT_EQ(element11.Stream, 1u);
    EXPECT_EQ(element11.MinPrecision, 1u);
    D3D10_SIGNATURE_PARAMETER_DESC element10 = {};
    ASSERT_EQ(reflection10.object->GetInputParameterDesc(0, &element10), S_OK);
    EXPECT_STREQ(element10.SemanticName, "TEXCOORD");
    EXPECT_EQ(element10.SemanticIndex, 1u);
    EXPECT_EQ(element10.Register, 2u);
    EXPECT_EQ(reflection10.object->GetInputParameterDesc(0, nullptr), S_OK);
    // Register is set beforehand to show that a failing call leaves the caller's struct untouched.
    element10.Register = 77;
    EXPECT_EQ(reflection10.object->GetInputParameterDesc(1, &element10), E_INVALIDARG);
    EXPECT_EQ(element10.Register, 77u);

    ID3D10ShaderReflectionVariable* world = reflection10.object->GetConstantBufferByIndex(0)->GetVariableByName("world");
    D3D10_SHADER_TYPE_DESC type10;
    // Unlike the Direct3D 11 type, a null description pointer returns S_OK here.
    EXPECT_EQ(world->GetType()->GetDesc(nullptr), S_OK);
    world->GetType()->GetDesc(&type10);
    EXPECT_EQ(type10.Rows, 4u);
}

TEST(TvnD3DShaderReflection, QueryInterfaceAnswersIUnknownOnly)
{
    Held11 reflection(Container({{FourCC("SHEX"), SampleShader()}}));
    ID3D11ShaderReflection* api = reflection.object;
    void* out = nullptr;
    EXPECT_EQ(api->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(api));
    // The count is 2, Held's reference plus the one QueryInterface added, and the Release below
    // gives it back.
    EXPECT_EQ(reflection->GetExternalCountForTesting(), 2u);
    api->Release();
    // Even the reflection's own interface ID is refused, and out is cleared.
    EXPECT_EQ(api->QueryInterface(IID_ID3D11ShaderReflection, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(api->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    Held10 reflection10(Container({{FourCC("SHEX"), SampleShader()}}));
    EXPECT_EQ(reflection10.object->QueryInterface(IID_ID3D10ShaderReflection, &out), E_NOINTERFACE);
}

TEST(TvnD3DShaderReflection, IdentifiersFromBindingsOnlyWhenSafe)
{
    Held11 reflection(Container({{FourCC("RDEF"), RDEF(SampleRDEF())}}));
    // By default identifiers are generic: kind 7 with register 2 gives "res2", kind 0 gives "r3",
    // and kind 99 gives "<<UNKNOWN>>1".
    EXPECT_EQ(reflection->GetOperandIdentifier(7, 2, kTvnMinPrecisionDefault), "res2");
    EXPECT_EQ(reflection->GetOperandIdentifier(0, 3, kTvnMinPrecisionFloat16), "r3");
    EXPECT_EQ(reflection->GetOperandIdentifier(99, 1, kTvnMinPrecisionDefault), "<<UNKNOWN>>1");
    // With the flag set, a binding name from RDEF replaces the generic identifier where one fits.
    reflection->SetFlag(TvnD3DShaderReflection::kFlagUseReflectionIdentifiers, true);
    EXPECT_EQ(reflection->GetOperandIdentifier(7, 2, kTvnMinPrecisionDefault), "DiffuseMap");
    EXPECT_EQ(reflection->GetOperandIdentifier(6, 1, kTvnMinPrecisionDefault), "Linear");
    // "input" is reserved, "$Globals" no identifier, and register 9 has no binding.
    EXPECT_EQ(reflection->GetOperandIdentifier(7, 3, kTvnMinPrecisionDefault), "res3");
    EXPECT_EQ(reflection->GetOperandIdentifier(8, 0, kTvnMinPrecisionDefault), "cb0");
    EXPECT_EQ(reflection->GetOperandIdentifier(7, 9, kTvnMinPrecisionDefault), "res9");
    // Kind 0 gets "r" and the register even with the flag set.
    EXPECT_EQ(reflection->GetOperandIdentifier(0, 2, kTvnMinPrecisionDefault), "r2");
}

TEST(TvnD3DShaderTokens, SwizzlesAndMasks)
{
    // Each two-bit selector names a component from the low bits up; 0xE4 selects x, y, z, w in
    // order, which prints as an empty string.
    const TvnDXBCShaderOperandSwizzle identity(OperandToken(2, 1, 0xE4, kTemp, 1, {0}));
    EXPECT_EQ(identity.GetCount(), 4);
    EXPECT_TRUE(identity.IsIdentity());
    EXPECT_EQ(identity.GetString(-1, 0), "");
    // 0x1B selects 3, 2, 1, 0 from the low bits up, giving ".wzyx".
    const TvnDXBCShaderOperandSwizzle reversed(OperandToken(2, 1, 0x1B, kTemp, 1, {0}));
    EXPECT_EQ(reversed.GetString(-1, 0), ".wzyx");
    // Mask mode: 0x5 sets bits 0 and 2, giving two components, x and z.
    const TvnDXBCShaderOperandSwizzle xz(OperandToken(2, 0, 0x5, kTemp, 1, {0}));
    EXPECT_EQ(xz.GetCount(), 2);
    EXPECT_EQ(xz.GetMask(), 5);
    EXPECT_FALSE(xz.IsIdentity());
    EXPECT_EQ(xz.GetString(-1, 0), ".xz");
    // 0x39 selects 1, 2, 3, 0 from the low bits up, giving ".yzwx".
    const TvnDXBCShaderOperandSwizzle yzwx(OperandToken(2, 1, 0x39, kTemp, 1, {0}));
    EXPECT_EQ(yzwx.GetString(-1, 0), ".yzwx");
    // Applying the mask x, z to .yzwx picks components 0 and 2, which are y and w.
    EXPECT_EQ(yzwx.GetStringFromOperandSwizzle(xz), ".yw");
    EXPECT_EQ(identity.GetStringFromOperandSwizzle(identity), "");
    const TvnDXBCShaderOperandSwizzle scalar(OperandToken(1, 0, 0, kTemp, 1, {0}));
    EXPECT_EQ(scalar.GetCount(), 1);
    EXPECT_EQ(scalar.GetComponent(0), 4u);
    EXPECT_EQ(scalar.GetComponent(7), 5u);

    // The static helper gives the same text; mask 0x9 sets bits 0 and 3, giving ".xw", and a
    // scalar prints nothing.
    EXPECT_EQ(TvnD3DShaderReflection::GetSwizzleString(OperandToken(2, 1, 0x1B, kTemp, 1, {0})), ".wzyx");
    EXPECT_EQ(TvnD3DShaderReflection::GetSwizzleString(OperandToken(2, 0, 0x9, kTemp, 1, {0})), ".xw");
    EXPECT_EQ(TvnD3DShaderReflection::GetSwizzleString(OperandToken(1, 0, 0, kTemp, 1, {0})), "");
}

TEST(TvnD3DShaderTokens, OperandSizesAndDecoding)
{
    const uint32_t temp = OperandToken(2, 1, 0xE4, kTemp, 1, {0});
    struct Case
    {
        const char* name;
        Tokens tokens;
        uint32_t size;
    };
    // Sizes count the operand token, an extended token if any, immediate indices, nested relative
    // operands and literal words; the 2-D case is token, index 0, then the temporary with its
    // index 5, four tokens in all.
    const Case cases[] = {
        {"temporary", {temp, 3}, 2},
        {"temporary with an extended token", {temp | 0x80000000u, 1u << 14, 3}, 3},
        {"four 32-bit immediates", Imm32({1, 2, 3, 4}), 5},
        {"one 32-bit immediate", Imm32({7}), 2},
        {"one 64-bit immediate", {OperandToken(1, 0, 0, kImm64, 0), 1, 2}, 3},
        {"2-D index with a relative temporary", {OperandToken(2, 1, 0xE4, kConstantBuffer, 2, {0, 2}), 0, temp, 5}, 4},
        {"indexed 32-bit immediate", {OperandToken(1, 0, 0, kImm32, 1, {0}), 9, 7}, 3},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TvnD3DShaderReflection::GetOperandSize(c.tokens.data()), c.size) << c.name;
        // Given one token fewer than the operand needs, the checked size is 0.
        EXPECT_EQ(TvnDXBC::GetOperandSizeChecked(c.tokens.data(), c.size - 1), 0u) << c.name;
        EXPECT_TRUE(TvnDXBCShaderOperand(c.tokens.data(), c.size).IsValid()) << c.name;
    }
    const TvnDXBCShaderOperand half(cases[1].tokens.data(), 3);
    // The extended token 1 << 14 gives minimum precision 1, and index 0 still reads 3.
    EXPECT_EQ(half.GetMinPrecision(), 1u);
    EXPECT_EQ(half.GetIndexImm32(0), 3);
    const TvnDXBCShaderOperand cb(cases[5].tokens.data(), 4);
    EXPECT_EQ(cb.GetType(), kConstantBuffer);
    // The second index is the relative temporary, which reads back as immediate 0.
    EXPECT_TRUE(cb.IsIndexed(1));
    EXPECT_EQ(cb.GetIndexImm32(1), 0);
    const TvnDXBCShaderOperand literal(cases[2].tokens.data(), 5);
    EXPECT_TRUE(literal.IsLiteral());
    // Reads the fourth of the immediates 1, 2, 3, 4.
    EXPECT_EQ(literal.GetImmediate32(3), 4u);

    const Tokens customData = {53u | 3u << 11 | 0x7Fu << 24, 10};
    // For opcode 53 with 3 in bits 11 and up, the length comes from the second token, 10, and not
    // from bits 24 and up.
    EXPECT_EQ(TvnD3DShaderReflection::GetOpcodeSize(customData.data()), 10u);
    // Opcode 53 counts as a declaration only with 3 in bits 11 and up.
    EXPECT_TRUE(TvnD3DShaderReflection::IsOpcodeDCL(53u | 3u << 11));
    EXPECT_FALSE(TvnD3DShaderReflection::IsOpcodeDCL(53));
    EXPECT_TRUE(TvnD3DShaderReflection::IsOpcodeDCL(104));
    EXPECT_TRUE(TvnD3DShaderReflection::IsOpcodeDCL(115));
    EXPECT_FALSE(TvnD3DShaderReflection::IsOpcodeDCL(69));
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(TvnD3DShaderReflection::GetOperandType(55, i), kTvnOperandUint);
        EXPECT_EQ(TvnD3DShaderReflection::GetOperandType(128, i), kTvnOperandFloat);
    }
    EXPECT_EQ(TvnD3DShaderReflection::GetOperandType(45, 2), kTvnOperandNone);
    EXPECT_EQ(TvnD3DShaderReflection::GetOperandType(164, 2), kTvnOperandAsRegister);
}

TEST(TvnD3DShaderTokens, LiteralTexts)
{
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    struct Case
    {
        uint32_t bits;
        TvnOperandType type;
        const char* text;
    };
    // Floats print with an "f" suffix and as many digits as they need, 0.1f takes nine; negative
    // zero prints as "0.f", infinity and NaN as divisions, and the same bits print signed or as
    // hexadecimal by type.
    const Case cases[] = {
        {bits(1.0f), kTvnOperandFloat, "1.f"},
        {bits(0.1f), kTvnOperandFloat, "0.100000001f"},
        {bits(-0.0f), kTvnOperandFloat, "0.f"},
        {0x7F800000, kTvnOperandFloat, "(1.f / 0.f)"},
        {0x7FC00000, kTvnOperandFloat, "(0.f / 0.f)"},
        {0xFFFFFFFF, kTvnOperandInt, "-1"},
        {3, kTvnOperandInt, "3"},
        {0xFFFFFFFF, kTvnOperandUint, "0xffffffff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TvnD3DShaderReflection::GetLiteral32String(0, 0, &c.bits, c.type), c.text) << c.text;
    const uint64_t wide = 0xABC;
    // The 64-bit value prints after "0x" right-aligned in sixteen characters, so 0xABC gets
    // thirteen spaces before "abc".
    EXPECT_EQ(TvnD3DShaderReflection::GetLiteral64String(0, 0, &wide, kTvnOperandDouble), "0x             abc");
}
} // namespace TvnD3DShaderReflectionTests

namespace TvnD3DShaderReflectionTests
{
TEST(TvnD3DShaderTokens, ShiftedAndDirect3D9Swizzles)
{
    // .zw shifted down by two components reads .xy.
    TvnDXBCShaderOperandSwizzle zw(OperandToken(2, 0, 0xC, kTemp, 1, {0}));
    // Shifting by two moves mask 0xC, z and w, down to 0x3, x and y.
    zw.ShiftSwizzle(2);
    EXPECT_EQ(zw.GetString(-1, 0), ".xy");
    EXPECT_EQ(zw.GetMask(), 0x3);

    // The Direct3D 9 swizzle sits in bits 16 and up; 0x1B there gives ".wzyx".
    const TvnD3DShaderOperandSwizzle source(0x1B << 16, false, false);
    EXPECT_EQ(source.GetString(-1, 0), ".wzyx");
    // With the first flag set, 0x5 is read as a mask, x and z.
    const TvnD3DShaderOperandSwizzle destination(0x5 << 16, true, false);
    EXPECT_EQ(destination.GetString(-1, 0), ".xz");
    const TvnD3DShaderOperandSwizzle scalar(0, true, true);
    EXPECT_EQ(scalar.GetString(-1, 0), ".x");

    // Only an immediate index can be replaced.
    const Tokens relative = {OperandToken(2, 1, 0xE4, kConstantBuffer, 2, {0, 2}), 4,
                             OperandToken(2, 1, 0xE4, kTemp, 1, {0}), 5};
    TvnDXBCShaderOperand operand(relative.data(), 4);
    // Index 0 holds the immediate 4 and becomes 9; index 1 is the relative temporary, so the
    // second call leaves it reading 0.
    operand.SetIndexImm32(9, 0);
    operand.SetIndexImm32(9, 1);
    EXPECT_EQ(operand.GetIndexImm32(0), 9);
    EXPECT_EQ(operand.GetIndexImm32(1), 0);
    // Three tokens are one short of the four this operand needs.
    EXPECT_FALSE(TvnDXBCShaderOperand(relative.data(), 3).IsValid());
}
} // namespace TvnD3DShaderReflectionTests
