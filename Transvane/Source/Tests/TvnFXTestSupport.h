/*
 * Builds compiled effect binaries word by word for tests, and supplies a device that logs each
 * state call as a text line. A Body collects names, typedefs and values and hands back their byte
 * offsets. Those offsets are placed into Param, Technique, Object and Record descriptions, and
 * Finish then appends the info block and the two-word header. FxlcTokens, CtabWords and
 * ShaderBytes build the token streams that go inside values. RecordingDevice owns every shader and
 * state block it creates. While a block is recording, its Log sends lines to that block's list
 * instead of the device's calls.
 */
#pragma once

// Builds small compiled effect binaries from their parts, and a device that records the state calls an
// effect makes.

#include "TvnDevice9Stubs.h"

#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

#include <d3dx9effect.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace TvnFXTestSupport
{

// Default first word of the file that Finish writes; tests can pass a different tag to Finish
// instead.
constexpr uint32_t kTag = 0xFEFF0901;

// The body of a binary: data first (strings, typedefs, values), then the info block from Finish.
class Body
{
  public:
    // Offset 0 means "none" for names, so the body starts with a spare word.
    Body() : mWords{0} {}

    // Byte offset where the next word will go, counted from the start of the body. The file header
    // adds 8 more bytes. Right after construction this is 4, because of the spare word.
    uint32_t Here() const { return uint32_t(mWords.size() * 4); }

    // Returns the body offset of the first word written, so a caller can keep it as a reference.
    // Example: on a fresh body, Words({7, 8}) returns 4.
    uint32_t Words(std::initializer_list<uint32_t> words)
    {
        const uint32_t at = Here();
        mWords.insert(mWords.end(), words);
        return at;
    }

    // Each float is bit-copied into one word with memcpy, so its exact bit pattern is kept and no
    // conversion happens.
    uint32_t Floats(std::initializer_list<float> values)
    {
        const uint32_t at = Here();
        for (float f : values)
        {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            mWords.push_back(u);
        }
        return at;
    }

    // A name: one word (its length, never read) and the text with its NUL, padded.
    uint32_t String(const char* text, uint32_t lengthWord = 0)
    {
        // The returned offset points at the length word, not at the text. Example: "ab" takes two
        // words, the length word and then 'a','b',NUL plus one zero pad byte.
        const uint32_t at = Here();
        mWords.push_back(lengthWord);
        AppendBytes(text, std::strlen(text) + 1);
        return at;
    }

    // Rounds the size up to whole words and zero-fills the padding. Example: 5 bytes grow the body
    // by 2 words, and the last 3 bytes are zero.
    void AppendBytes(const void* data, size_t size)
    {
        const size_t start = mWords.size();
        mWords.resize(start + (size + 3) / 4, 0);
        std::memcpy(mWords.data() + start, data, size);
    }

    // Scalar, vector or matrix typedef: words 5 and 6 as the file has them.
    uint32_t Typedef(D3DXPARAMETER_TYPE type, D3DXPARAMETER_CLASS cls, const char* name, uint32_t elements,
                     uint32_t word5, uint32_t word6, const char* semantic = nullptr)
    {
        // Strings are written before the typedef words, so the returned offset is that of the
        // seven typedef words, not of the name. A null name or semantic is stored as 0, which
        // means "none".
        const uint32_t nameAt = name != nullptr ? String(name) : 0;
        const uint32_t semanticAt = semantic != nullptr ? String(semantic) : 0;
        return Words({uint32_t(type), uint32_t(cls), nameAt, semanticAt, elements, word5, word6});
    }

    // Five words only: the class is fixed to object and the semantic slot is 0.
    uint32_t ObjectTypedef(D3DXPARAMETER_TYPE type, const char* name, uint32_t elements)
    {
        const uint32_t nameAt = name != nullptr ? String(name) : 0;
        return Words({uint32_t(type), uint32_t(D3DXPC_OBJECT), nameAt, 0, elements});
    }

    // Mutable access, used by Finish to copy the finished words into the file.
    std::vector<uint32_t>& Raw() { return mWords; }

  private:
    std::vector<uint32_t> mWords;
};

// One parameter entry: its typedef and value offsets in the body, plus flags. Each annotation pair
// is written as two words after the entry's count.
struct Param
{
    uint32_t typedefOffset;
    uint32_t valueOffset;
    uint32_t flags = 0;
    std::vector<std::pair<uint32_t, uint32_t>> annotations = {};
};

// Written as four words in field order, with the two offsets pointing into the body.
struct State
{
    uint32_t operation, index, typedefOffset, valueOffset;
};

struct Pass
{
    // Body offset of the pass name string, or 0 for none.
    uint32_t name;
    std::vector<State> states;
};

struct Technique
{
    // Body offset of the technique name string, or 0 for none.
    uint32_t name;
    std::vector<Pass> passes;
};

// Written as its id and byte size, then its bytes padded to whole words.
struct Object
{
    uint32_t id;
    std::vector<uint8_t> data;
};

// Written as six words (five fields and the data size), then the data padded to whole words.
struct Record
{
    uint32_t technique, pass, element, state, usage;
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> Bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// Reinterprets the words as bytes in host byte order, 4 bytes per word.
inline std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words)
{
    return Bytes(words.data(), words.size() * 4);
}

// Writes the info block after the data and returns the whole file.
inline std::vector<uint8_t> Finish(Body& body, const std::vector<Param>& params,
                                   const std::vector<Technique>& techniques, const std::vector<Object>& objects = {},
                                   const std::vector<Record>& records = {}, uint32_t tag = kTag)
{
    // The info offset is Here() at the moment Finish is called, so all data must be added to the
    // body first. Finish appends to the body; calling it twice would write a second info block.
    // The two trailing zero words are written as-is.
    const uint32_t info = body.Words({uint32_t(params.size()), uint32_t(techniques.size()), 0, 0});
    for (const Param& p : params)
    {
        body.Words({p.typedefOffset, p.valueOffset, p.flags, uint32_t(p.annotations.size())});
        for (const auto& a : p.annotations)
            body.Words({a.first, a.second});
    }
    for (const Technique& t : techniques)
    {
        // Technique header: name offset, a zero word, then the pass count, followed by each pass.
        body.Words({t.name, 0, uint32_t(t.passes.size())});
        for (const Pass& p : t.passes)
        {
            // Pass header in the same three-word shape, followed by four words per state.
            body.Words({p.name, 0, uint32_t(p.states.size())});
            for (const State& s : p.states)
                body.Words({s.operation, s.index, s.typedefOffset, s.valueOffset});
        }
    }
    // Object and record counts follow the techniques, then each object and record with its padded
    // bytes.
    body.Words({uint32_t(objects.size()), uint32_t(records.size())});
    for (const Object& o : objects)
    {
        body.Words({o.id, uint32_t(o.data.size())});
        body.AppendBytes(o.data.data(), o.data.size());
    }
    for (const Record& r : records)
    {
        body.Words({r.technique, r.pass, r.element, r.state, r.usage, uint32_t(r.data.size())});
        body.AppendBytes(r.data.data(), r.data.size());
    }
    // File layout is tag, info offset, then the body. Example: with nothing added, the body is 4 +
    // 16 + 8 = 28 bytes, the info offset is 4, and the file is 36 bytes.
    std::vector<uint8_t> file(8 + body.Here());
    std::memcpy(file.data(), &tag, 4);
    std::memcpy(file.data() + 4, &info, 4);
    std::memcpy(file.data() + 8, body.Raw().data(), body.Here());
    return file;
}

// Token stream of an expression: version word, then comments (four-character code and data words).
class FxlcTokens
{
  public:
    // Every stream starts with this fixed version word; comments are appended after it with the
    // chaining methods.
    FxlcTokens() { mWords.push_back(0x46580200); }

    FxlcTokens& Comment(uint32_t fourCC, const std::vector<uint32_t>& data)
    {
        // Header word: the low half is 0xFFFE, and the high half counts the FourCC plus the data
        // words. Example: 6 data words give 0x0007FFFE.
        mWords.push_back(0xFFFE | uint32_t(data.size() + 1) << 16);
        mWords.push_back(fourCC);
        mWords.insert(mWords.end(), data.begin(), data.end());
        return *this;
    }

    FxlcTokens& Literals(const std::vector<double>& values)
    {
        // A count word, then each double split into two words in host byte order, so n literals
        // take 1 + 2n words.
        std::vector<uint32_t> data{uint32_t(values.size())};
        for (double d : values)
        {
            uint32_t w[2];
            std::memcpy(w, &d, 8);
            data.push_back(w[0]);
            data.push_back(w[1]);
        }
        return Comment(0x54494C43, data);
    }

    // Each instruction: opcode word, then operands (table, offset) pairs, the output last.
    struct Instruction
    {
        uint32_t opcode;
        std::vector<std::pair<uint32_t, uint32_t>> inputs;
        std::pair<uint32_t, uint32_t> output;
    };

    FxlcTokens& Code(const std::vector<Instruction>& list)
    {
        // A count word, then per instruction: its opcode, its input count, and three words (0,
        // table, offset) for each input and for the output. Example: one instruction with two
        // inputs adds 2 + 3*3 = 11 words.
        std::vector<uint32_t> data{uint32_t(list.size())};
        for (const Instruction& i : list)
        {
            data.push_back(i.opcode);
            data.push_back(uint32_t(i.inputs.size()));
            for (const auto& o : i.inputs)
                data.insert(data.end(), {0u, o.first, o.second});
            data.insert(data.end(), {0u, i.output.first, i.output.second});
        }
        return Comment(0x434C5846, data);
    }

    FxlcTokens& Ranges(uint32_t floatFirst, uint32_t boolFirst, uint32_t intFirst, uint32_t floatCount,
                   uint32_t boolCount, uint32_t intCount)
    {
        // Six words in argument order: the three first indices, then the three counts.
        return Comment(0x49535250, {floatFirst, boolFirst, intFirst, floatCount, boolCount, intCount});
    }

    const std::vector<uint32_t>& Words() const { return mWords; }
    // The same words as the pointer type that shader-creation calls take; Size is in bytes.
    const DWORD* Data() const { return reinterpret_cast<const DWORD*>(mWords.data()); }
    UINT Size() const { return UINT(mWords.size() * 4); }

  private:
    std::vector<uint32_t> mWords;
};

// A constant of a "CTAB" comment.
struct CtabConstant
{
    // The two-byte fields are stored as written, with no range check; name is appended to the name
    // area.
    std::string name;
    uint16_t registerSet, registerIndex, registerCount;
    uint16_t parameterClass, type, rows, columns, elements;
};

constexpr uint32_t kCTAB = 0x42415443;
constexpr uint32_t kPRES = 0x53455250;

// The words of a "CTAB" comment's data after its FourCC: head, 20-byte constant records, 16-byte type records
// and the names.
inline std::vector<uint32_t> CtabWords(const std::vector<CtabConstant>& constants)
{
    // Head of 28 bytes, then 20 bytes per constant record and 16 per type record, all
    // zero-initialised. Names are appended after them, and every offset is counted from the start
    // of this block.
    std::vector<uint8_t> block(28 + 36 * constants.size());
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&block[at], &v, 2); };
    // Appends the text with its NUL and returns where it starts; put32 and put16 index the block
    // afresh, so growth does not break them.
    auto append = [&](const std::string& text) {
        const size_t at = block.size();
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(0);
        return uint32_t(at);
    };
    put32(0, 28);
    put32(4, append("tests"));
    put32(8, 0xFFFE0300);
    put32(12, uint32_t(constants.size()));
    put32(16, 28);
    // Example with two constants: records at 28 and 48, type records at 68 and 84, "tests" at 100
    // and the first name at 106. Only the first 10 bytes of each type record are set.
    for (size_t i = 0; i < constants.size(); ++i)
    {
        const CtabConstant& c = constants[i];
        const size_t info = 28 + 20 * i;
        const size_t type = 28 + 20 * constants.size() + 16 * i;
        put32(info, append(c.name));
        put16(info + 4, c.registerSet);
        put16(info + 6, c.registerIndex);
        put16(info + 8, c.registerCount);
        put32(info + 12, uint32_t(type));
        put16(type, c.parameterClass);
        put16(type + 2, c.type);
        put16(type + 4, c.rows);
        put16(type + 6, c.columns);
        put16(type + 8, c.elements);
    }
    // Pads the block to a multiple of 4 with zeros, so it converts to whole words.
    block.resize((block.size() + 3) & ~size_t(3));
    std::vector<uint32_t> words(block.size() / 4);
    std::memcpy(words.data(), block.data(), block.size());
    return words;
}

// A shader-model 3 token stream: version, comments (FourCC and data words), one mov and the end token.
inline std::vector<uint8_t> ShaderBytes(uint32_t version,
                                        const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& comments)
{
    std::vector<uint32_t> tokens{version};
    for (const auto& [fourCC, data] : comments)
    {
        // Same header rule as FxlcTokens::Comment: the high half holds the FourCC plus the data
        // word count.
        tokens.push_back(0xFFFE | uint32_t(data.size() + 1) << 16);
        tokens.push_back(fourCC);
        tokens.insert(tokens.end(), data.begin(), data.end());
    }
    // The four fixed words follow every comment, so the stream always ends with the same mov and
    // end token.
    tokens.insert(tokens.end(), {0x02000001, 0x800F0000, 0x80E40001, 0x0000FFFF});
    return Bytes(tokens);
}

// A shader object that keeps the name it was created under.
template <class Interface>
class FakeShader : public Interface
{
  public:
    // Release never deletes; RecordingDevice's vectors own each shader, so refs only counts calls.
    // GetDevice and GetFunction report success without writing to their outputs.
    explicit FakeShader(std::string shaderName) : name(std::move(shaderName)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFunction(void*, UINT*) override { return S_OK; }

    std::string name;
    ULONG refs = 1;
};

// Declared ahead because FakeStateBlock keeps a device pointer and logs through it.
class RecordingDevice;

// A state block of the recording device: the calls recorded into it, and a log line on Capture and Apply.
class FakeStateBlock : public IDirect3DStateBlock9
{
  public:
    FakeStateBlock(RecordingDevice* device, std::string blockName) : mDevice(device), name(std::move(blockName)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return S_OK; }
    // Defined after RecordingDevice because they call its Log.
    inline HRESULT STDMETHODCALLTYPE Capture() override;
    inline HRESULT STDMETHODCALLTYPE Apply() override;

    // Not owned; the device owns this block through its blocks vector.
    RecordingDevice* mDevice;
    std::string name;
    // Lines logged while this block was recording, in call order.
    std::vector<std::string> recorded;
    ULONG refs = 1;
};

// Records every state call an effect makes, in order.
class RecordingDevice : public TvnTestEnvironment::Device9Stubs
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++mRefs; }
    ULONG STDMETHODCALLTYPE Release() override { return --mRefs; }

    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        *caps = D3DCAPS9{};
        // Caps are zeroed first, so every other capability reads as absent; only the two shader
        // versions are set.
        caps->VertexShaderVersion = 0xFFFE0300;
        caps->PixelShaderVersion = 0xFFFF0300;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override
    {
        return Log("RS " + std::to_string(s) + " " + Hex(v));
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD stage, D3DSAMPLERSTATETYPE s, DWORD v) override
    {
        return Log("SS " + std::to_string(stage) + " " + std::to_string(s) + " " + Hex(v));
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override
    {
        return Log("TEX " + std::to_string(stage) + (t != nullptr ? " set" : " null"));
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override
    {
        return Log("TSS " + std::to_string(stage) + " " + std::to_string(s) + " " + Hex(v));
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override
    {
        // Keeps the last matrix so a test can check its values; the log line carries only the
        // state number.
        lastMatrix = *m;
        return Log("TRANSFORM " + std::to_string(s));
    }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* m) override
    {
        // Keeps the last material for value checks; the log line is only "MATERIAL".
        lastMaterial = *m;
        return Log("MATERIAL");
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD i, BOOL e) override
    {
        return Log("LIGHT " + std::to_string(i) + " " + std::to_string(e));
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override
    {
        // Works only with shaders this device created, since it casts to FakeShader to read the
        // name.
        return Log(shader != nullptr ? "VS " + static_cast<FakeShader<IDirect3DVertexShader9>*>(shader)->name : "VS");
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        return Log(shader != nullptr ? "PS " + static_cast<FakeShader<IDirect3DPixelShader9>*>(shader)->name : "PS");
    }

    // Shaders are accepted when the version token matches their kind; the name is the shader-name hint.
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) override
    {
        // Checks only the upper half of the version token: 0xFFFE for vertex shaders and 0xFFFF
        // for pixel shaders. The rest of the code is not read.
        if (code == nullptr || out == nullptr || (code[0] >> 16) != 0xFFFE)
            return D3DERR_INVALIDCALL;
        // The name is taken from the shader-name hint at creation time; the device keeps
        // ownership, and the returned pointer stays valid while the device lives.
        vertexShaders.push_back(std::make_unique<FakeShader<IDirect3DVertexShader9>>(HintName()));
        *out = vertexShaders.back().get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) override
    {
        if (code == nullptr || out == nullptr || (code[0] >> 16) != 0xFFFF)
            return D3DERR_INVALIDCALL;
        pixelShaders.push_back(std::make_unique<FakeShader<IDirect3DPixelShader9>>(HintName()));
        *out = pixelShaders.back().get();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT first, const float* data, UINT count) override
    {
        return Log("VSF " + std::to_string(first) + " " + Floats(data, count));
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT first, const INT* data, UINT count) override
    {
        // Integer constants are logged as four values per register, so count registers log 4*count
        // numbers. Boolean constants log one value each.
        return Log("VSI " + std::to_string(first) + " " + Ints(data, 4 * count));
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT first, const BOOL* data, UINT count) override
    {
        return Log("VSB " + std::to_string(first) + " " + Ints(data, count));
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT first, const float* data, UINT count) override
    {
        return Log("PSF " + std::to_string(first) + " " + Floats(data, count));
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT first, const INT* data, UINT count) override
    {
        return Log("PSI " + std::to_string(first) + " " + Ints(data, 4 * count));
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT first, const BOOL* data, UINT count) override
    {
        return Log("PSB " + std::to_string(first) + " " + Ints(data, count));
    }

    // Blocks are named by creation order: an effect records its render, sampler and shader blocks.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override
    {
        // Nested recording is rejected; EndStateBlock must come before the next BeginStateBlock.
        if (recording != nullptr)
            return D3DERR_INVALIDCALL;
        static const char* const kNames[] = {"render", "sampler", "shader"};
        const size_t n = blocks.size();
        // The first three blocks get fixed names by index, and later ones are "block" plus the
        // index. Example: the fourth block is "block3".
        blocks.push_back(std::make_unique<FakeStateBlock>(this, n < 3 ? kNames[n] : "block" + std::to_string(n)));
        recording = blocks.back().get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** out) override
    {
        // Hands out the block without AddRef; the device keeps ownership, and later Log calls go
        // back to calls.
        if (recording == nullptr || out == nullptr)
            return D3DERR_INVALIDCALL;
        *out = recording;
        recording = nullptr;
        return S_OK;
    }
    // Returns the first block with that name, or null if none has it.
    FakeStateBlock* Block(const std::string& name)
    {
        for (auto& block : blocks)
            if (block->name == name)
                return block.get();
        return nullptr;
    }

    static std::string HintName()
    {
        const char* hint = TvnGetShaderNameHint();
        // Empty when no hint is set, so the shader name and its log line have no suffix.
        return hint != nullptr ? hint : "";
    }
    // Values as %g, comma-separated, four per register.
    static std::string Floats(const float* data, UINT registers)
    {
        // Reads 4*registers floats. Example: one register holding 0.5, 1, 0, 2 gives "0.5,1,0,2".
        std::string text;
        for (UINT i = 0; i < 4 * registers; ++i)
        {
            char value[32];
            std::snprintf(value, sizeof(value), "%s%g", i == 0 ? "" : ",", double(data[i]));
            text += value;
        }
        return text;
    }
    static std::string Ints(const INT* data, UINT count)
    {
        std::string text;
        for (UINT i = 0; i < count; ++i)
            text += (i == 0 ? "" : ",") + std::to_string(data[i]);
        return text;
    }

    static std::string Hex(DWORD v)
    {
        // Always eight uppercase hex digits. Example: 1 becomes "00000001".
        char text[16];
        std::snprintf(text, sizeof(text), "%08X", unsigned(v));
        return text;
    }

    HRESULT Log(std::string line)
    {
        (recording != nullptr ? recording->recorded : calls).push_back(std::move(line));
        return S_OK;
    }

    std::vector<std::string> calls;
    D3DMATRIX lastMatrix{};
    D3DMATERIAL9 lastMaterial{};
    ULONG mRefs = 1;
    std::vector<std::unique_ptr<FakeShader<IDirect3DVertexShader9>>> vertexShaders;
    std::vector<std::unique_ptr<FakeShader<IDirect3DPixelShader9>>> pixelShaders;
    std::vector<std::unique_ptr<FakeStateBlock>> blocks;
    FakeStateBlock* recording = nullptr;
};

HRESULT STDMETHODCALLTYPE FakeStateBlock::Capture()
{
    return mDevice->Log("CAPTURE " + name);
}

HRESULT STDMETHODCALLTYPE FakeStateBlock::Apply()
{
    return mDevice->Log("APPLY " + name);
}

} // namespace TvnFXTestSupport
