/*
 * Builds effect binaries with the Body and Finish helpers, parses them into a TvnD3DXEffect and
 * checks what the parse produced: descriptions, value layout, handle lookups, pool sharing, bounds
 * refusal, buffers and the effect name hint. Make constructs the effect, takes an outside
 * reference with ExternalAddRef and then runs _Create, so the returned effect exists even when
 * parsing fails and every test must call ExternalRelease on it. LayoutBinary is the common input
 * for several tests. Effects made against the same pool find parameters flagged as shared through
 * that pool, and the pool stays alive while any such effect lives.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXParameter.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXTechnique.h"
#include "Direct3D/Legacy/D3DX/TvnDirect3DXBuffer.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "TvnFXTestSupport.h"

#include <gtest/gtest.h>

using namespace TvnFXTestSupport;

namespace TvnD3DXEffectParseTests
{

// Pairs the effect with the HRESULT of _Create; Make always sets effect, so callers release it
// whatever hr says.
struct Made
{
    TvnD3DXEffect* effect = nullptr;
    HRESULT hr = E_FAIL;
};

Made Make(RecordingDevice& device, const std::vector<uint8_t>& file, ID3DXEffectPool* pool = nullptr)
{
    Made made;
    // The reference is taken before _Create so that a failed parse still leaves an effect that
    // ExternalRelease can free.
    made.effect = new TvnD3DXEffect(&device, file.data(), UINT(file.size()), nullptr, pool, 0);
    made.effect->ExternalAddRef();
    made.hr = made.effect->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr);
    return made;
}

// Parameters: float4x3 rows, float3 vector, a struct array, a light array with an annotation; one technique.
std::vector<uint8_t> LayoutBinary()
{
    Body b;
    // World is read back as 4 rows by 3 columns with the WORLD semantic, so it needs the 48 bytes
    // that the twelve floats below provide.
    const uint32_t matrix = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "World", 0, 4, 3, "WORLD");
    const uint32_t matrixValue = b.Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const uint32_t vector = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Dir", 0, 3, 1);
    const uint32_t vectorValue = b.Floats({0.5f, 0.25f, 0.125f});
    // struct { float4 a; float b; } S[3]
    const uint32_t sName = b.String("S");
    const uint32_t aName = b.String("a");
    const uint32_t bName = b.String("b");
    // Raw struct typedef with three elements and two members: member a is four floats and member b
    // one, so an element spans 5 floats (20 bytes) and the whole array 60 bytes. The description
    // test checks these as 5 columns and 60 bytes.
    const uint32_t structType = b.Words({D3DXPT_VOID, D3DXPC_STRUCT, sName, 0, 3, 2,                 //
                                         D3DXPT_FLOAT, D3DXPC_VECTOR, aName, 0, 0, 4, 1,              //
                                         D3DXPT_FLOAT, D3DXPC_SCALAR, bName, 0, 0, 1, 1});
    std::vector<float> structValue(15);
    // Each float holds its own index, so element i's copy of b sits at index 5*i+4: element 1
    // gives index 9 and value 9.0.
    for (int i = 0; i < 15; ++i)
        structValue[i] = float(i);
    // Here gives the offset where the next bytes go, which makes the raw 60 bytes below the value
    // of S.
    const uint32_t structAt = b.Here();
    b.AppendBytes(structValue.data(), 60);
    // Four float4 elements whose 64 bytes are all zero; Note becomes their annotation in Finish.
    const uint32_t lights = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Lights", 4, 4, 1);
    const uint32_t lightsValue = b.Here();
    std::vector<float> zeros(16, 0.0f);
    b.AppendBytes(zeros.data(), 64);
    const uint32_t noteType = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "Note", 0, 1, 1);
    const uint32_t noteValue = b.Words({7});
    const uint32_t tech = b.String("Main");
    const uint32_t pass0 = b.String("P0");
    // The third field of a parameter entry is its flags (0 here, 1 marks shared in the pool tests)
    // and the fourth is its annotation list; the technique list gives Main one pass, P0, with no
    // states.
    return Finish(b,
                  {{matrix, matrixValue}, {vector, vectorValue}, {structType, structAt},
                   {lights, lightsValue, 0, {{noteType, noteValue}}}},
                  {{tech, {{pass0, {}}}}});
}

} // namespace TvnD3DXEffectParseTests

using namespace TvnD3DXEffectParseTests;

TEST(TvnD3DXEffectParse, DimensionsSizesAndStructLayout)
{
    RecordingDevice device;
    Made made = Make(device, LayoutBinary());
    ASSERT_EQ(made.hr, S_OK);
    TvnD3DXEffect& fx = *made.effect;

    D3DXEFFECT_DESC desc{};
    EXPECT_EQ(fx.GetDesc(&desc), S_OK);
    // The effect reports Tvn as its creator whatever the binary holds.
    EXPECT_STREQ(desc.Creator, "Tvn");
    EXPECT_EQ(desc.Parameters, 4u);
    EXPECT_EQ(desc.Techniques, 1u);
    // A null description pointer is accepted and returns S_OK instead of failing.
    EXPECT_EQ(fx.GetDesc(nullptr), S_OK);

    D3DXPARAMETER_DESC p{};
    ASSERT_EQ(fx.GetParameterDesc("World", &p), S_OK);
    EXPECT_EQ(p.Rows, 4u);
    EXPECT_EQ(p.Columns, 3u);
    EXPECT_EQ(p.Bytes, 48u);
    EXPECT_STREQ(p.Semantic, "WORLD");
    EXPECT_EQ(fx.GetParameterElement("World", 0), nullptr); // element count 0: a single value

    ASSERT_EQ(fx.GetParameterDesc("Dir", &p), S_OK);
    EXPECT_EQ(p.Columns, 3u);
    EXPECT_EQ(p.Rows, 1u);
    EXPECT_EQ(p.Bytes, 12u);

    ASSERT_EQ(fx.GetParameterDesc("S", &p), S_OK);
    EXPECT_EQ(p.Columns, 5u);
    EXPECT_EQ(p.Bytes, 60u);
    EXPECT_EQ(p.StructMembers, 2u);

    // Element 1's copy of b lies at bytes 36-39 of the value.
    D3DXHANDLE element1 = fx.GetParameterElement("S", 1);
    // Member index 1 of element 1 is b, read at float index 5*1+4 = 9.
    D3DXHANDLE b1 = fx.GetParameter(element1, 1);
    ASSERT_NE(b1, nullptr);
    float read = 0;
    EXPECT_EQ(fx.GetFloat(b1, &read), S_OK);
    EXPECT_EQ(read, 9.0f);
    EXPECT_EQ(fx.SetFloat(b1, 42.0f), S_OK);
    float whole[15];
    // Reading all of S shows that the member handle wrote into S's own storage: index 9 now holds
    // 42, while element 0's b at index 4 keeps its 4.
    ASSERT_EQ(fx.GetValue("S", whole, 60), S_OK);
    EXPECT_EQ(whole[9], 42.0f);
    EXPECT_EQ(whole[4], 4.0f);

    // An element describes itself as all zeros with no name.
    ASSERT_EQ(fx.GetParameterDesc(element1, &p), S_OK);
    EXPECT_EQ(p.Name, nullptr);
    EXPECT_EQ(p.Bytes, 0u);
    made.effect->ExternalRelease();
}

TEST(TvnD3DXEffectParse, LookupsByNameIndexAndFunction)
{
    RecordingDevice device;
    Made made = Make(device, LayoutBinary());
    ASSERT_EQ(made.hr, S_OK);
    TvnD3DXEffect& fx = *made.effect;

    D3DXHANDLE lights = fx.GetParameterByName(nullptr, "Lights");
    ASSERT_NE(lights, nullptr);
    // The index in brackets picks element 2; Lights elements are plain vectors, and the lookup
    // returns element 2 itself despite the .Color suffix.
    EXPECT_EQ(fx.GetParameterByName(nullptr, "Lights[2].Color"), fx.GetParameterElement(lights, 2));
    // Empty brackets resolve to element 0.
    EXPECT_EQ(fx.GetParameterByName(nullptr, "Lights[]"), fx.GetParameterElement(lights, 0));
    // Lights has elements 0 to 3, so index 4 is out of range.
    EXPECT_EQ(fx.GetParameterByName(nullptr, "Lights[4]"), nullptr);
    // With a parent handle the name is searched among that parent's members, and Lights has none
    // called Lights.
    EXPECT_EQ(fx.GetParameterByName(lights, "Lights"), nullptr);
    EXPECT_EQ(fx.GetParameterBySemantic(nullptr, "WORLD"), fx.GetParameterByName(nullptr, "World"));
    // The effect has four top-level parameters, indexed 0 to 3.
    EXPECT_EQ(fx.GetParameter(nullptr, 4), nullptr);

    D3DXHANDLE first = fx.GetFunctionByName("f");
    D3DXHANDLE second = fx.GetFunctionByName("f");
    // Function lookups hand out counter values 1, 2, ... rather than pointers, one per call even
    // for the same name.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second), 2u);
    // A counter handle is no name and is not read.
    D3DXPARAMETER_DESC p{};
    EXPECT_EQ(fx.GetParameterDesc(first, &p), D3DERR_INVALIDCALL);

    // Annotations resolve by pointer, by their parent, and by name.
    D3DXHANDLE note = fx.GetAnnotationByName(lights, "Note");
    ASSERT_NE(note, nullptr);
    // Note is Lights' only annotation, so index 0 returns the same handle.
    EXPECT_EQ(fx.GetAnnotation(lights, 0), note);
    INT value = 0;
    // A plain name also reaches the annotation, whose value in the binary is 7.
    EXPECT_EQ(fx.GetInt("Note", &value), S_OK);
    EXPECT_EQ(value, 7);

    D3DXHANDLE tech = fx.GetTechniqueByName("Main");
    ASSERT_NE(tech, nullptr);
    // After parsing, the first technique is both index 0 and the current technique.
    EXPECT_EQ(fx.GetTechnique(0), tech);
    D3DXHANDLE pass = fx.GetPassByName(tech, "P0");
    EXPECT_EQ(pass, fx.GetPass(tech, 0));
    EXPECT_EQ(fx.GetPass(tech, 1), nullptr);
    D3DXPASS_DESC passDesc{};
    ASSERT_EQ(fx.GetPassDesc(pass, &passDesc), S_OK);
    EXPECT_STREQ(passDesc.Name, "P0");
    // P0 sets no vertex shader state, so the description has no vertex function.
    EXPECT_EQ(passDesc.pVertexShaderFunction, nullptr);
    // Technique handles are not parameters, and the description call refuses them.
    EXPECT_EQ(fx.GetParameterDesc(tech, &p), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx.GetCurrentTechnique(), tech);

    // A handle of a destroyed effect resolves to nothing in another, without being read.
    Made other = Make(device, LayoutBinary());
    ASSERT_EQ(other.hr, S_OK);
    D3DXHANDLE stale = other.effect->GetParameterByName(nullptr, "Dir");
    // The other effect is destroyed before its handle is passed to fx.
    other.effect->ExternalRelease();
    EXPECT_EQ(fx.GetParameterDesc(stale, &p), D3DERR_INVALIDCALL);
    made.effect->ExternalRelease();
}

TEST(TvnD3DXEffectParse, PoolSharesParametersAndWinsNameLookups)
{
    RecordingDevice device;
    // Time carries the shared flag (1) and Own does not; both take their initial value from the
    // same float.
    auto shared = [](float value) {
        Body b;
        const uint32_t type = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Time", 0, 1, 1);
        const uint32_t v = b.Floats({value});
        const uint32_t own = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Own", 0, 1, 1);
        return Finish(b, {{type, v, 1}, {own, v}}, {});
    };
    ID3DXEffectPool* pool = nullptr;
    ASSERT_EQ(D3DXCreateEffectPool(&pool), S_OK);
    EXPECT_EQ(D3DXCreateEffectPool(nullptr), D3DERR_INVALIDCALL);
    Made a = Make(device, shared(1.0f), pool);
    Made b = Make(device, shared(2.0f), pool);
    ASSERT_EQ(a.hr, S_OK);
    ASSERT_EQ(b.hr, S_OK);
    // The shared parameter is a single object in the pool, so both effects return the same handle
    // for index 0, while Own stays separate per effect.
    EXPECT_EQ(a.effect->GetParameter(nullptr, 0), b.effect->GetParameter(nullptr, 0));
    EXPECT_NE(a.effect->GetParameter(nullptr, 1), b.effect->GetParameter(nullptr, 1));
    float value = 0;
    // The second binary holds 2.0, but Time was created and read by the first effect.
    EXPECT_EQ(b.effect->GetFloat("Time", &value), S_OK);
    EXPECT_EQ(value, 1.0f); // not read again from the second binary
    D3DXPARAMETER_DESC p{};
    ASSERT_EQ(b.effect->GetParameterDesc("Time", &p), S_OK);
    // The shared flag shows up in the parameter description.
    EXPECT_EQ(p.Flags, DWORD(D3DX_PARAMETER_SHARED));

    // The pool outlives its last outside reference while effects use it.
    pool->Release();
    a.effect->ExternalRelease();
    // b still reads Time after both the outside pool reference and the effect that first
    // registered Time are gone.
    EXPECT_EQ(b.effect->GetFloat("Time", &value), S_OK);
    b.effect->ExternalRelease();
}

TEST(TvnD3DXEffectParse, SharedParametersHaveOneOwnerAndLiveWhileUsed)
{
    RecordingDevice device;
    // "Time" shared, "Own" not; `broken` puts a parameter whose typedef lies past the end first, so that the
    // parse fails after "Time" was made and before it was read.
    auto binary = [](float value, bool broken) {
        Body b;
        const uint32_t type = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Time", 0, 1, 1);
        const uint32_t v = b.Floats({value});
        const uint32_t own = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "Own", 0, 1, 1);
        std::vector<Param> params = {{type, v, 1}, {own, v}};
        if (broken)
            params.insert(params.begin(), Param{0x00FFFFF0, v});
        return Finish(b, params, {});
    };
    // Gives -1 when GetFloat fails, so a lost parameter cannot pass for a value.
    auto time = [](TvnD3DXEffect* effect) {
        float value = -1;
        return effect->GetFloat("Time", &value) == S_OK ? value : -1.0f;
    };
    // Without a pool first, walked and released; then with a pool, in both release orders.
    Made alone = Make(device, binary(5.0f, false));
    ASSERT_EQ(alone.hr, S_OK);
    EXPECT_EQ(time(alone.effect), 5.0f);
    alone.effect->ExternalRelease();
    // true releases a, which registered Time, first; false releases b first, so both orders of
    // owner and user going away are covered.
    for (bool makerFirst : {true, false})
    {
        ID3DXEffectPool* pool = nullptr;
        ASSERT_EQ(D3DXCreateEffectPool(&pool), S_OK);
        auto* shared = static_cast<TvnD3DXEffectPool*>(pool);
        Made broken = Make(device, binary(9.0f, true), pool);
        EXPECT_NE(broken.hr, S_OK);
        broken.effect->ExternalRelease();
        EXPECT_TRUE(shared->IsEmpty()); // the failed parse took back what it registered

        Made a = Make(device, binary(1.0f, false), pool);
        Made b = Make(device, binary(2.0f, false), pool);
        ASSERT_EQ(a.hr, S_OK);
        ASSERT_EQ(b.hr, S_OK);
        EXPECT_EQ(a.effect->GetParameter(nullptr, 0), b.effect->GetParameter(nullptr, 0));
        EXPECT_NE(a.effect->GetParameter(nullptr, 1), b.effect->GetParameter(nullptr, 1));
        // Writing through b changes the single shared value, and whichever effect remains reads 3.
        ASSERT_EQ(b.effect->SetFloat("Time", 3.0f), S_OK);
        (makerFirst ? a : b).effect->ExternalRelease();
        Made& rest = makerFirst ? b : a;
        EXPECT_EQ(time(rest.effect), 3.0f);
        // Index 0 of the remaining effect is Time, so the handle form reaches the same shared
        // value.
        EXPECT_EQ(rest.effect->SetFloat(rest.effect->GetParameter(nullptr, 0), 4.0f), S_OK);
        // A third effect finds the parameter while any user lives.
        Made c = Make(device, binary(7.0f, false), pool);
        ASSERT_EQ(c.hr, S_OK);
        // c's binary says 7, but it joins the live shared parameter and sees 4.
        EXPECT_EQ(time(c.effect), 4.0f);
        rest.effect->ExternalRelease();
        EXPECT_EQ(time(c.effect), 4.0f);
        c.effect->ExternalRelease();
        // Every parameter is gone and the pool knows none of them.
        EXPECT_TRUE(shared->IsEmpty());
        // Once the pool is empty, a new effect registers Time again and takes 8 from its own
        // binary.
        Made fresh = Make(device, binary(8.0f, false), pool);
        ASSERT_EQ(fresh.hr, S_OK);
        EXPECT_EQ(time(fresh.effect), 8.0f);
        // The outside pool reference is dropped while fresh still uses the pool; fresh's release
        // comes last.
        pool->Release();
        fresh.effect->ExternalRelease();
    }
}

TEST(TvnD3DXEffectParse, BinariesThatPointOutsideThemselvesAreRefused)
{
    RecordingDevice device;
    const std::vector<uint8_t> good = LayoutBinary();
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> file = good;
        std::memcpy(file.data() + offset, &value, 4);
        return file;
    };
    // The word at byte 4 locates the info block, and offsets in the file count from byte 8. The
    // parameter count comes first in the info block, and the parameter entries start 16 bytes
    // after its start.
    uint32_t info = 0;
    std::memcpy(&info, good.data() + 4, 4);
    const size_t entries = 8 + info + 16;
    uint32_t firstTypedef = 0;
    // Each entry's first word is its typedef offset and its second the value offset; the
    // annotation case patches word 12 of the fourth entry, which is Lights.
    std::memcpy(&firstTypedef, good.data() + entries, 4);
    // Each case breaks one offset or count. A typedef offset equal to the file size points 8 bytes
    // past the end. A value offset of size-12 leaves 4 bytes where World needs 48. The name offset
    // points at the last word, so no string fits.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"info offset past the end", patched(4, 0x7FFFFFF0)},
        {"parameter count huge", patched(8 + info, 0x10000000)},
        {"typedef offset past the end", patched(entries, uint32_t(good.size()))},
        {"value offset past the end", patched(entries + 4, uint32_t(good.size() - 12))},
        {"annotation count huge", patched(entries + 3 * 16 + 12, 0x0FFFFFFF)},
        {"name offset at the last word", patched(8 + firstTypedef + 8, uint32_t(good.size() - 8 - 4))},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 20)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
    };
    for (const auto& [what, file] : cases)
    {
        Made made = Make(device, file);
        EXPECT_NE(made.hr, S_OK) << what;
        // A refused parse still leaves an effect that must be released.
        made.effect->ExternalRelease();
    }
    Made made = Make(device, good);
    EXPECT_EQ(made.hr, S_OK);
    made.effect->ExternalRelease();

    // Plain text is no binary; _Create answers it with D3DERR_INVALIDCALL, not the parse failure
    // seen above.
    std::vector<uint8_t> source = {'f', 'l', 'o', 'a', 't', ' ', 'x', ';'};
    made = Make(device, source);
    EXPECT_EQ(made.hr, D3DERR_INVALIDCALL);
    made.effect->ExternalRelease();
}

TEST(TvnD3DXEffectParse, Buffers)
{
    ID3DXBuffer* buffer = nullptr;
    // A missing output pointer is reported as E_OUTOFMEMORY.
    EXPECT_EQ(Transvane_D3DXCreateBuffer_9(4, nullptr), E_OUTOFMEMORY);
    ASSERT_EQ(Transvane_D3DXCreateBuffer_9(0, &buffer), S_OK);
    EXPECT_EQ(buffer->GetBufferSize(), 0u);
    auto* object = static_cast<TvnDirect3DXBuffer9*>(buffer);
    // Growing keeps the existing bytes and zero-fills the new ones: after 3 then 6 the buffer
    // holds abc followed by three zeros.
    ASSERT_TRUE(object->SetBufferSize(3));
    std::memcpy(buffer->GetBufferPointer(), "abc", 3);
    ASSERT_TRUE(object->SetBufferSize(6));
    EXPECT_EQ(buffer->GetBufferSize(), 6u);
    EXPECT_EQ(std::memcmp(buffer->GetBufferPointer(), "abc\0\0\0", 6), 0);
    // The buffer starts with one reference, so AddRef gives 2 and two Releases bring it to 0.
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);
}

TEST(TvnD3DXEffectParse, TakesTheEffectNameHintOnce)
{
    RecordingDevice device;
    // The hint is consumed by the next effect created: named takes it, the global is cleared to
    // null and unnamed gets an empty hint.
    TvnSetShaderEffectNameHint("terrain");
    Made named = Make(device, LayoutBinary());
    Made unnamed = Make(device, LayoutBinary());
    EXPECT_EQ(named.effect->GetNameHint(), "terrain");
    EXPECT_EQ(TvnGetShaderEffectNameHint(), nullptr);
    EXPECT_EQ(unnamed.effect->GetNameHint(), "");
    named.effect->ExternalRelease();
    unnamed.effect->ExternalRelease();
}
