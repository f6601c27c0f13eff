/*
 * Tests the shader source dump: the option and define strings for an fxc batch line, the check
 * that include names are plain relative paths, and the dump itself. The dump writes the source,
 * each include fetched through an ID3DXInclude, and a batch file into one folder. MapInclude
 * serves include text from a map and records every name asked for and every Close, so a test can
 * check which includes were requested and how many were closed. ScratchFolder gives each test its
 * own temporary folder and deletes it when it goes out of scope.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXSourceDump.h"

#include <Log/CVodirLog.h>

#include "NData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace d3dx_source_dump_tests
{

// Serves files from a map and records the calls.
class MapInclude : public ID3DXInclude
{
  public:
    // Maps each include name to its text; Open hands out a pointer into the stored string, so an
    // entry must stay unchanged while the dump reads it.
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;
    int closes = 0;

    HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        // The name is recorded before the lookup, so failed opens such as missing.h also show up
        // in opened.
        opened.push_back(name);
        auto found = files.find(name);
        // An unknown name fails with E_FAIL and leaves data and bytes untouched.
        if (found == files.end())
            return E_FAIL;
        *data = found->second.data();
        *bytes = UINT(found->second.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override
    {
        // Only counted: with three found files among four opens, the test expects 3.
        ++closes;
        return D3D_OK;
    }
};

std::string Read(const NFile& file)
{
    const NData data = file.GetData();
    // The string is built from the stated size, so contents compare byte for byte, embedded NULs
    // included.
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

struct ScratchFolder
{
    NFile folder;
    ScratchFolder()
    {
        // mkdtemp replaces the XXXXXX in place and creates the folder, so the template must be a
        // writable array rather than a pointer to a literal.
        char path[] = "/tmp/tvn_dump_XXXXXX";
        folder = NFile(mkdtemp(path));
    }
    ~ScratchFolder() { folder.Delete(); }
};

} // namespace d3dx_source_dump_tests

using namespace d3dx_source_dump_tests;

TEST(D3DXSourceDump, CompileOptionsAndDefines)
{
    EXPECT_EQ(TvnShaderCompileOptions(0x1 | 0x4), "/Zi /Od /O1 ");
    EXPECT_EQ(TvnShaderCompileOptions(0x10000 | 0x8000 | 0x4000), "/LD /O2 ");
    const D3DXMACRO plain[] = {{"A", "1"}, {"B", nullptr}, {"DEFINE_LITERALS", "x"}, {"S", "\"t\""}, {nullptr, nullptr}};
    // A null value gives a bare "/D B". DEFINE_LITERALS is left out of the options because its
    // value goes into the dumped source (see the check on water.Tvn9.txt).
    EXPECT_EQ(TvnShaderDefineOptions(plain), "/D A=1 /D B /D S=\\\"t\\\" ");
    // Definitions that could end or chain the batch command are escaped for cmd.exe.
    const D3DXMACRO hostile[] = {{"A", "1&del x"}, {"P", "%PATH%"}, {"Q", "\"a\"b\""}, {nullptr, nullptr}};
    // Going by the expected text: & gets a caret, % is doubled and each quote gains a caret, with
    // the outer quotes also keeping a backslash.
    EXPECT_EQ(TvnShaderDefineOptions(hostile), "/D A=1^&del x /D P=%%PATH%% /D Q=\\^\"a^\"b\\^\" ");
}

TEST(D3DXSourceDump, PlainRelativeNames)
{
    for (const char* good : {"a.h", "sub/a.h", "sub\\a.h", "a..h"})
        EXPECT_TRUE(TvnIsPlainRelativeName(good)) << good;
    // Refused: an empty name, any . or .. component, a leading separator, a drive colon and an
    // empty component.
    for (const char* bad : {"", "../../x", "a/../b", "/etc/x", "\\x", "C:x", "a//b", "./a"})
        EXPECT_FALSE(TvnIsPlainRelativeName(bad)) << bad;
}

TEST(D3DXSourceDump, WritesSourceIncludesAndBatchFile)
{
    ScratchFolder scratch;
    MapInclude include;
    // The two files include each other, yet opened lists each of them once.
    include.files = {{"a.h", "#include \"b.h\"\nfloat a;"},
                     {"b.h", "#include \"a.h\"\nfloat b;"}, // the two include each other
                     {"c.h", std::string("float c;\0tail", 13)},
                     {"../../x", "escaped"},
                     {"d.h", "float d;"}};
    const std::string source = "#include \"a.h\" // note\n#include \"d.h\"\n"
                               "/* #include \"d.h\" */\n  #include <c.h>\n#include \"../../x\"\n"
                               "#include \"missing.h\"\nDEFINE_LITERALS\n";
    // The backslash-newline inside the DEFINE_LITERALS value is expected to come out as a plain
    // newline in the dumped source.
    const D3DXMACRO macros[] = {{"DEFINE_LITERALS", "float k;\\\nfloat m;"}, {"A", "1"}, {nullptr, nullptr}};
    NFile folder = scratch.folder.GetChild("water.Tvn9");
    TvnDumpShaderSourceTo(folder, "water.Tvn9", source.data(), source.size(), macros, &include, nullptr, "fx_2_0",
                          0);

    EXPECT_EQ(Read(folder.GetChild("a.h")), "#include \"b.h\"\nfloat a;");
    EXPECT_EQ(Read(folder.GetChild("b.h")), "#include \"a.h\"\nfloat b;");
    EXPECT_EQ(Read(folder.GetChild("c.h")), "float c;");
    // d.h stood after a line comment and inside a block comment; the escaping name is never asked for.
    EXPECT_FALSE(folder.GetChild("d.h").Exists());
    EXPECT_FALSE(scratch.folder.GetParent().GetParent().GetChild("x").Exists());
    EXPECT_EQ(include.opened, (std::vector<std::string>{"a.h", "b.h", "c.h", "missing.h"}));
    // Three closes for the three names Open found; missing.h failed and gets no Close.
    EXPECT_EQ(include.closes, 3);
    EXPECT_NE(Read(folder.GetChild("water.Tvn9.txt")).find("float k;\nfloat m;"), std::string::npos);
    // Flags of 0 still give /O1, and the output file is named after the dump name.
    EXPECT_EQ(Read(folder.GetChild("fxccompile.bat")), "fxc.exe /T fx_2_0 /O1 /D A=1 /Fo water.Tvn9 water.Tvn9.txt");
}

TEST(D3DXSourceDump, GoesBelowTheLogFolderAndRefusesPathNames)
{
    ScratchFolder scratch;
    // The log folder is global state, so it is saved here and restored before any check runs.
    const NFile saved = CVodirLog::GetFileLogDir();
    CVodirLog::SetFileLogDir(scratch.folder);
    const char source[] = "technique T {}";
    std::string name = "water.Tvn9";
    // With no folder given, the dump goes to VodirShaders/<name> under the log folder, and "main"
    // becomes /E main.
    TvnDumpShaderSource(name, source, sizeof(source) - 1, nullptr, nullptr, "main", "fx_2_0", 0);
    std::string escaping = "../escape";
    TvnDumpShaderSource(escaping, source, sizeof(source) - 1, nullptr, nullptr, nullptr, "fx_2_0", 0);
    CVodirLog::SetFileLogDir(saved);

    const NFile folder = scratch.folder.GetChild("VodirShaders").GetChild("water.Tvn9");
    EXPECT_EQ(Read(folder.GetChild("water.Tvn9.txt")), "technique T {}");
    EXPECT_EQ(Read(folder.GetChild("fxccompile.bat")), "fxc.exe /T fx_2_0 /E main /O1 /Fo water.Tvn9 water.Tvn9.txt");
    EXPECT_FALSE(scratch.folder.GetChild("escape").Exists());
    // The refused "../escape" call left nothing, so only the water.Tvn9 folder exists.
    EXPECT_EQ(scratch.folder.GetChild("VodirShaders").GetChildren().size(), 1u);
}
