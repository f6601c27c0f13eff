/*
 * Checks the effect compiler: D3DXCreateEffectCompiler runs the preprocessor over the source with
 * the caller's macros and include handler and reports its messages in the parse-error buffer.
 * CompileEffect is expected to return E_FAIL while still filling the effect buffer with the
 * preprocessed text. ServedInclude answers includes from an in-memory map and counts the closes.
 * BufferText reads a buffer as a zero-terminated string. Error text is expected to begin with the
 * name set through TvnSetShaderEffectNameHint before creation.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXEffectCompiler.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace d3dx_effect_compiler_tests
{

// Serves includes from the files map. Open hands out a pointer into the stored string, which stays
// valid while that entry is unchanged. An unknown name fails with E_FAIL and leaves both outputs
// untouched.
class ServedInclude : public ID3DXInclude
{
  public:
    std::map<std::string, std::string> files;
    int closes = 0;

    HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        auto found = files.find(name);
        if (found == files.end())
            return E_FAIL;
        *data = found->second.data();
        *bytes = UINT(found->second.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override
    {
        // Counting closes lets the tests check that each successful Open is closed once and that a
        // failed one is never closed.
        ++closes;
        return D3D_OK;
    }
};

std::string BufferText(ID3DXBuffer* buffer)
{
    // Reads up to the first zero byte, so the buffer must hold a terminator; a null buffer reads
    // as an empty string.
    return buffer != nullptr ? std::string(static_cast<const char*>(buffer->GetBufferPointer())) : "";
}

} // namespace d3dx_effect_compiler_tests

using namespace d3dx_effect_compiler_tests;

TEST(D3DXEffectCompiler, PreprocessesEveryMacroAndInclude)
{
    ServedInclude include;
    include.files["inc.h"] = "float fromInclude;\n";
    const std::string source = "#include \"inc.h\"\nfloat a = A; float b = B;\n";
    // The same name twice, then a third: every entry reaches the preprocessor.
    const D3DXMACRO macros[] = {{"A", "1"}, {"A", "1"}, {"B", "22"}, {nullptr, nullptr}};
    ID3DXEffectCompiler* compiler = nullptr;
    // Marker value; the call is expected to replace it with a buffer holding the preprocessor's
    // report.
    ID3DXBuffer* parseErrors = reinterpret_cast<ID3DXBuffer*>(1);
    ASSERT_EQ(D3DXCreateEffectCompiler(source.data(), UINT(source.size()), macros, &include, 0, &compiler,
                                       &parseErrors),
              D3D_OK);
    // The preprocessor reports the repeated name; B is still defined after it.
    ASSERT_NE(parseErrors, nullptr);
    EXPECT_NE(BufferText(parseErrors).find("A"), std::string::npos);
    parseErrors->Release();
    EXPECT_EQ(compiler->GetTechniqueByName("T"), nullptr);

    ID3DXBuffer* effect = nullptr;
    ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(1);
    // CompileEffect fails, yet it fills the effect buffer with the preprocessed text and writes
    // null into errors.
    EXPECT_EQ(compiler->CompileEffect(0, &effect, &errors), E_FAIL);
    EXPECT_EQ(errors, nullptr);
    const std::string text = BufferText(effect);
    // Tokens are rejoined with single spaces, hence "fromInclude ;" with a space before the
    // semicolon.
    EXPECT_NE(text.find("float fromInclude ;"), std::string::npos) << text;
    EXPECT_NE(text.find("float b = 22 ;"), std::string::npos) << text;
    EXPECT_EQ(include.closes, 1);
    // One reference: the caller's release frees the buffer.
    EXPECT_EQ(effect->Release(), 0u);

    EXPECT_EQ(compiler->CompileEffect(0, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(compiler->CompileShader(nullptr, "vs_2_0", 0, nullptr, &errors, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(compiler->SetLiteral(nullptr, TRUE), D3DERR_INVALIDCALL);
    // The compiler is a base effect too.
    void* base = nullptr;
    // Querying the base effect returns the same object with a reference added; the next line
    // releases it, so the final Release reaches 0.
    ASSERT_EQ(compiler->QueryInterface(IID_ID3DXBaseEffect, &base), S_OK);
    EXPECT_EQ(base, static_cast<ID3DXBaseEffect*>(compiler));
    static_cast<ID3DXBaseEffect*>(base)->Release();
    EXPECT_EQ(compiler->QueryInterface(IID_ID3DXEffect, &base), E_NOINTERFACE);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(compiler->Release(), 0u);
    // A null compiler out pointer is refused.
    EXPECT_EQ(D3DXCreateEffectCompiler(source.data(), 1, nullptr, nullptr, 0, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST(D3DXEffectCompiler, ErrorsNameTheFileAndPosition)
{
    ServedInclude include; // serves nothing: every open fails
    TvnSetShaderEffectNameHint("water.fx");
    const std::string source = "#include \"gone.h\"\n#error stop here\n";
    ID3DXEffectCompiler* compiler = nullptr;
    ID3DXBuffer* parseErrors = nullptr;
    ASSERT_EQ(D3DXCreateEffectCompiler(source.data(), UINT(source.size()), nullptr, &include, 0, &compiler,
                                       &parseErrors),
              D3D_OK);
    ASSERT_NE(compiler, nullptr);
    ASSERT_NE(parseErrors, nullptr);
    const std::string text = BufferText(parseErrors);
    // rfind from position 0 works as a starts-with check: the text must begin with the name hint.
    EXPECT_EQ(text.rfind("water.fx:", 0), 0u) << text;
    EXPECT_NE(text.find(" - "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    // The include could not be opened, so Close is never called.
    EXPECT_EQ(include.closes, 0);
    parseErrors->Release();
    compiler->Release();
}
