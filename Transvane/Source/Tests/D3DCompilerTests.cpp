// The compiler entry points: compiled code passes through, source is answered from the bundle's
// "VodirShaders" folder by a key of the call's arguments, and blobs carry the results.
#include <d3dcompiler.h>
#include <windows.h>

#include "Files/CVodirBundle.h"
#include "NDataDigest.h"
#include "TvnTestEnvironment.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <cstring>
#include <string>
#include <vector>

namespace D3DCompilerTests
{
// Text of the error blob whenever no replacement is found. The blob holds it plus one terminating
// zero byte, which the checks append as '\0'.
constexpr const char* kMessage = "No binary shader replacement found! Shader compilation will fail.\n";
// Plain HLSL text rather than compiled code, so calls with it go to the folder lookup; Compile
// passes its length without the terminator.
constexpr char kSource[] = "float4 main() : SV_Target { return 1; }";

// Gives each test an existing VodirShaders folder, helpers to fill it, and helpers to read blobs
// back.
class D3DCompiler : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        TvnTestEnvironment::Fixture::SetUp();
        // After the base setup, resolves the bundle's VodirShaders folder and creates it, so Put
        // has a folder to write keys into.
        folder = CVodirBundle(NFile()).GetResource("VodirShaders", "");
        ASSERT_EQ(folder.CreateDirectory(), kNoErr);
    }

    void Put(const std::string& name, const std::string& bytes)
    {
        // Writes the bytes as a file named by the key. ASSERT here only leaves this helper, so the
        // calling test keeps running after a failed write.
        ASSERT_EQ(NFile(folder.GetChild(NString(name))).SetData(NData(bytes.size(), bytes.data())), kNoErr);
    }

    static std::string Text(ID3DBlob* blob)
    {
        // Copies the full blob, trailing zero included, which is why the checks compare against
        // strings ending in '\0'.
        return std::string(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    }

    // The key's CRC part for a defines text.
    static std::string Crc(const std::string& defines)
    {
        // Decimal text of the CRC32. Empty defines give 0, so with no macros the key for entry
        // main and target vs_4_0 is "main_vs_4_0" followed by "0", giving main_vs_4_00.dxbc.
        return std::to_string(NDataDigest::GetCRC32(defines.data(), defines.size()));
    }

    HRESULT Compile(const char* entry, const char* target, const D3D_SHADER_MACRO* macros, ID3DBlob** code,
                    ID3DBlob** errors = nullptr, const char* sourceName = nullptr)
    {
        // Always the same source, with no include handler and zero flags; only entry, target,
        // macros and source name change the key.
        return D3DCompile(kSource, sizeof(kSource) - 1, sourceName, macros, nullptr, entry, target, 0, 0, code,
                          errors);
    }

    NFile folder;
};

TEST(D3DCompilerDigest, CRC32OfTheDefinesText)
{
    EXPECT_EQ(NDataDigest::GetCRC32("", 0), 0u);
    // The standard CRC-32 check value; together with the empty case it pins down the digest the
    // keys are built from.
    EXPECT_EQ(NDataDigest::GetCRC32("123456789", 9), 0xCBF43926u);
}

TEST_F(D3DCompiler, CompiledCodePassesThrough)
{
    // Input that begins with the four characters DXBC counts as compiled. The remaining bytes are
    // arbitrary and must come back unchanged.
    const uint8_t dxbc[] = {'D', 'X', 'B', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    ASSERT_EQ(D3DCompile(dxbc, sizeof(dxbc), nullptr, nullptr, nullptr, nullptr, "anything", 0, 0, &code, &errors),
              S_OK);
    ASSERT_EQ(code->GetBufferSize(), sizeof(dxbc));
    EXPECT_EQ(std::memcmp(code->GetBufferPointer(), dxbc, sizeof(dxbc)), 0);
    // On pass-through the error blob exists but holds only a zero byte.
    EXPECT_EQ(Text(errors), std::string(1, '\0'));
    code->Release();
    errors->Release();

    // A Direct3D 9 version token is compiled code too; a target is still needed.
    const uint32_t vs30[] = {0xFFFE0300, 0x0000FFFF};
    ASSERT_EQ(D3DCompile(vs30, sizeof(vs30), nullptr, nullptr, nullptr, nullptr, "vs_3_0", 0, 0, &code, nullptr),
              S_OK);
    EXPECT_EQ(code->GetBufferSize(), sizeof(vs30));
    code->Release();
    // A non-null marker before the call shows that the failure path writes null into the out
    // pointer rather than leaving it as it was.
    code = reinterpret_cast<ID3DBlob*>(1);
    EXPECT_EQ(D3DCompile(vs30, sizeof(vs30), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &code, nullptr),
              E_FAIL);
    EXPECT_EQ(code, nullptr);
}

TEST_F(D3DCompiler, SourceIsAnsweredFromThePrebuiltFolder)
{
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
    ID3DBlob* errors = nullptr;
    // The folder is still empty, so there is no replacement: the call gives E_FAIL, a null code
    // pointer and the standard message.
    EXPECT_EQ(Compile("main", "vs_4_0", nullptr, &code, &errors), E_FAIL);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(Text(errors), std::string(kMessage) + '\0');
    errors->Release();

    // Key for entry main, target vs_4_0 and no macros: "main" + "_" + "vs_4_0" + "0".
    Put("main_vs_4_00.dxbc", "dxbc bytes");
    ASSERT_EQ(Compile("main", "vs_4_0", nullptr, &code), S_OK);
    EXPECT_EQ(Text(code), "dxbc bytes");
    code->Release();
    // ".Tvn10" comes first; an empty one is passed over.
    Put("main_vs_4_00.Tvn10", "");
    ASSERT_EQ(Compile("main", "vs_4_0", nullptr, &code), S_OK);
    EXPECT_EQ(Text(code), "dxbc bytes");
    code->Release();
    Put("main_vs_4_00.Tvn10", "tvn10 bytes");
    ASSERT_EQ(Compile("main", "vs_4_0", nullptr, &code), S_OK);
    EXPECT_EQ(Text(code), "tvn10 bytes");
    code->Release();

    // The source name leads the key.
    Put("water.hlsl_PS_ps_5_00.dxbc", "water");
    ASSERT_EQ(Compile("PS", "ps_5_0", nullptr, &code, nullptr, "water.hlsl"), S_OK);
    EXPECT_EQ(Text(code), "water");
    code->Release();
}

TEST_F(D3DCompiler, MacrosEndTheKeyWithTheirCRC)
{
    struct Case
    {
        const char* what;
        std::vector<D3D_SHADER_MACRO> macros;
        std::string defines;
    };
    const Case cases[] = {
        {"name and value, name alone", {{"A", "1"}, {"B", nullptr}, {nullptr, nullptr}}, "_A=1_B"},
        {"a quoted value loses its quotes", {{"A", "\"1\""}, {"B", nullptr}, {nullptr, nullptr}}, "_A=1_B"},
        {"a lone quote stays", {{"A", "\""}, {nullptr, nullptr}}, "_A=\""},
        {"an opening quote takes the last character with it", {{"A", "\"xy"}, {nullptr, nullptr}}, "_A=x"},
        {"empty list", {{nullptr, nullptr}}, ""},
    };
    for (const Case& c : cases)
    {
        // Each macro adds "_" and its name, then "=" and its value when it has one, and the CRC of
        // that text ends the key. The empty list gives CRC 0 and main_ps_5_00.dxbc.
        const std::string name = "main_ps_5_0" + Crc(c.defines) + ".dxbc";
        // The case label is also the file's content, so the returned blob shows which file
        // answered.
        Put(name, c.what);
        ID3DBlob* code = nullptr;
        ASSERT_EQ(Compile("main", "ps_5_0", c.macros.data(), &code), S_OK) << c.what << " -> " << name;
        EXPECT_EQ(Text(code), c.what);
        code->Release();
        // Removes the case's file before the next case runs; the first two cases build the same
        // defines text, and so the same name.
        NFile(folder.GetChild(NString(name))).Delete();
    }
}

TEST_F(D3DCompiler, KeysThatLeaveTheFolderAreRefused)
{
    // A file one level up that a key with a parent step would reach.
    ASSERT_EQ(NFile(folder.GetParent().GetChild("x_ps_5_00.dxbc")).SetData(NData(4, "evil")), kNoErr);
    for (const char* entry : {"..\\x", "../x", "a/b", "a\\b"})
    {
        ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
        ID3DBlob* errors = nullptr;
        // Every entry holds a slash or a backslash. Each must fail as a missing replacement with
        // the same message and never return the planted bytes.
        EXPECT_EQ(Compile(entry, "ps_5_0", nullptr, &code, &errors), E_FAIL) << entry;
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_EQ(Text(errors), std::string(kMessage) + '\0');
        errors->Release();
    }
    ID3DBlob* errors = nullptr;
    // A null source of length zero, with no code out-pointer, still fails and still fills the
    // error blob.
    EXPECT_EQ(D3DCompile(nullptr, 0, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, nullptr, &errors), E_FAIL);
    EXPECT_EQ(Text(errors), std::string(kMessage) + '\0');
    errors->Release();
}

TEST_F(D3DCompiler, FromFileUsesTheNameAfterTheLastBackslash)
{
    // C:\\shaders is a scratch folder of the test.
    const NFile shaders = mFolder.GetChild("shaders");
    ASSERT_EQ(NFile(shaders).CreateDirectory(), kNoErr);
    // Maps C:\shaders onto the shaders directory in the test folder; ${Root} gets its value before
    // Load reads this text.
    const std::string config = "<vfs version=\"1.0\"><file src=\"C:\\shaders\" dst=\"${Root}/shaders\"/></vfs>";
    ASSERT_EQ(NFile(mFolder.GetChild("vfs-config.xml")).SetData(NData(config.size(), config.data())), kNoErr);
    CVodirVFSXMLBuilder builder;
    builder.SetValue("${Root}", mFolder.GetPath());
    ASSERT_EQ(builder.Load(mFolder.GetChild("vfs-config.xml")), kNoErr);
    // The VFS created here is released by Terminate at the end.
    CVodirVFS* vfs = CVodirVFS::Create(builder);
    ASSERT_NE(vfs, nullptr);

    // Written through the mapped path, so the file lands in the scratch folder.
    HANDLE file = CreateFileW(u"C:\\shaders\\water.hlsl", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, kSource, sizeof(kSource) - 1, &written, nullptr));
    CloseHandle(file);

    // Only "water.hlsl", the part after the last backslash, leads the key; the directory is not
    // part of it.
    Put("water.hlsl_PS_ps_5_00.Tvn10", "prebuilt water");
    ID3DBlob* code = nullptr;
    ASSERT_EQ(D3DCompileFromFile(u"C:\\shaders\\water.hlsl", nullptr, nullptr, "PS", "ps_5_0", 0, 0, &code, nullptr),
              S_OK);
    EXPECT_EQ(Text(code), "prebuilt water");
    code->Release();
    // No replacement exists for missing.hlsl, so the call fails.
    EXPECT_EQ(D3DCompileFromFile(u"C:\\shaders\\missing.hlsl", nullptr, nullptr, "PS", "ps_5_0", 0, 0, &code,
                                 nullptr),
              E_FAIL);
    CVodirVFS::Terminate(vfs);
}

TEST_F(D3DCompiler, Blobs)
{
    // A null out pointer is refused even for a valid size.
    EXPECT_EQ(D3DCreateBlob(16, nullptr), E_FAIL);
    ID3DBlob* blob = nullptr;
    // Zero-size blobs are allowed.
    ASSERT_EQ(D3DCreateBlob(0, &blob), S_OK);
    EXPECT_EQ(blob->GetBufferSize(), 0u);
    void* out = reinterpret_cast<void*>(1);
    // ID3D10Blob is refused and the out pointer is cleared.
    EXPECT_EQ(blob->QueryInterface(IID_ID3D10Blob, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(blob->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(blob));
    // The IUnknown query returned the blob itself with an added reference, so it takes two
    // Releases, reaching 0 on the second.
    EXPECT_EQ(blob->Release(), 1u);
    EXPECT_EQ(blob->Release(), 0u);
}
} // namespace D3DCompilerTests
