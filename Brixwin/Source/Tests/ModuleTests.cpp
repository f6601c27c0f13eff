/*
 * Tests module emulation: the export-name hash, ordinal-only export tables, system modules found
 * under several spellings, GetProcAddress by name and ordinal, file modules loaded by path,
 * GetModuleFileName truncation, the main module derived from the install executable, and
 * CreateProcess limited to relaunching. System modules come from a built-in name map and keep
 * resolving after FreeLibrary, while file modules are retain-counted and vanish after their last
 * free. The fixture at the end writes a built PE image into a file fixture and points the install
 * executable at it, so the main module loads from that image and serves its resources.
 */
#include "BrixFileFixture.h"
#include "BrixPEBuilder.h"
#include "Brix/CBrixVodir.h"
#include "Modules/CHModule.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"

#include <brixwin_malloc.h>
#include <dbghelp.h>
#include <tlhelp32.h>
#include <windows.h>

#include <gtest/gtest.h>

namespace ModuleTestsLocal
{
// Every name here must resolve by handle, in upper case and without its ".dll".
const char* const kSystemModules[] = {
    "advapi32.dll",       "api_ms_win_crt_heap_l1_1_0.dll",
    "comctl32.dll",       "d3d8.dll",
    "d3d9.dll",           "d3d10.dll",
    "d3d11.dll",          "d3dcompiler.dll",
    "d3dcompiler_46.dll", "d3dcompiler_47.dll",
    "dbghelp.dll",        "ddraw.dll",
    "dinput8.dll",        "dsound.dll",
    "dxgi.dll",           "imm32.dll",
    "gdi32.dll",          "kernel32.dll",
    "ole32.dll",          "shell32.dll",
    "user32.dll",         "userenv.dll",
    "usp10.dll",          "version.dll",
    "winhttp.dll",        "wininet.dll",
    "windowscodecs.dll",  "xinput1_3.dll",
    "xinput9_1_0.dll",
};

// Converts a FARPROC to void* so results compare with plain function addresses.
void* Address(FARPROC function)
{
    return reinterpret_cast<void*>(function);
}
} // namespace ModuleTestsLocal

TEST(ExportHash, MatchesTheReflectedCRC64)
{
    struct Case
    {
        const char* text;
        uint64_t hash;
    };
    const Case cases[] = {
        {"123456789", 0x66A2364420E6C605ull},
        {"abc", 0xD327F6B5E5D889D8ull},
        {"", 0xFFFFFFFFFFFFFFFFull},
        {"CloseHandle", 0x96D9E7E11B010ECAull},
        {"GetProcAddress", 0x1A900F558DAA5488ull},
    };
    for (const Case& c : cases)
    {
        // The runtime hash and the constexpr hash must agree on every case.
        EXPECT_EQ(BrixExportNameHashRuntime(c.text), c.hash) << c.text;
        EXPECT_EQ(BrixExportNameHash(c.text), c.hash) << c.text;
    }
    // Proves the hash can be evaluated at compile time.
    static_assert(BrixExportNameHash("123456789") == 0x66A2364420E6C605ull);
}

TEST(ExportTable, OrdinalTableAnswersOnlyItsOrdinals)
{
    static int target = 0;
    std::vector<void*> ordinals{&target};
    // One entry starting at ordinal 17: ordinal 17 maps to index 0, 16 falls below the base and 18
    // past the end, so both give nullptr; name lookups never match.
    CWPEFakeExportInfo table(&ordinals, 17);
    EXPECT_EQ(table[static_cast<unsigned short>(17)], &target);
    EXPECT_EQ(table[static_cast<unsigned short>(16)], nullptr);
    EXPECT_EQ(table[static_cast<unsigned short>(18)], nullptr);
    EXPECT_EQ(table["InitCommonControls"], nullptr);
}

TEST(Modules, EverySystemNameResolves)
{
    using namespace ModuleTestsLocal;
    for (const char* name : kSystemModules)
    {
        SCOPED_TRACE(name);
        // Lookup by the exact lowercase name must find the module already present.
        HMODULE byHandle = GetModuleHandleA(name);
        ASSERT_NE(byHandle, nullptr);
        std::string upper(name);
        for (char& c : upper)
            c = char(toupper(c));
        // Names match case-insensitively: "USER32.DLL" gives the same handle as "user32.dll".
        EXPECT_EQ(LoadLibraryA(upper.c_str()), byHandle);
        // Cuts the last four characters, e.g. "user32.dll" becomes "user32".
        std::string stem(name, std::strlen(name) - 4);
        EXPECT_EQ(GetModuleHandleA(stem.c_str()), byHandle); // ".dll" appended
        // Freeing a system module succeeds but does not unload it.
        EXPECT_TRUE(FreeLibrary(byHandle));
        EXPECT_EQ(GetModuleHandleA(name), byHandle); // the map keeps it alive
    }
    HMODULE kernel = GetModuleHandleW(u"kernel32");
    // A full System32 path, in any case, still maps onto the system module when loaded.
    EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\KERNEL32.dll"), kernel);
    EXPECT_TRUE(FreeLibrary(kernel));
    // GetModuleHandleA takes the path as a whole name, so it finds nothing.
    EXPECT_EQ(GetModuleHandleA("C:\\Windows\\System32\\kernel32.dll"), nullptr); // paths are not cut here
    // The two compiler names are separate handles, even though their exports agree further down.
    EXPECT_NE(GetModuleHandleA("d3dcompiler_47"), GetModuleHandleA("d3dcompiler"));
}

TEST(Modules, GetProcAddressByNameAndOrdinal)
{
    using namespace ModuleTestsLocal;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // A sentinel error code; every lookup below, found or not, must leave it untouched.
    SetLastError(1234);
    struct Case
    {
        HMODULE module;
        const char* name;
        void* expected;
    };
    // Each lookup is per module: user32 has no CloseHandle, and a null module resolves nothing.
    const Case cases[] = {
        {kernel, "CloseHandle", reinterpret_cast<void*>(&CloseHandle)},
        {kernel, "closehandle", nullptr}, // names are case-sensitive
        {kernel, "HeapAlloc", reinterpret_cast<void*>(&HeapAlloc)},
        {kernel, "VirtualAlloc", reinterpret_cast<void*>(&VirtualAlloc)},
        {kernel, "GetProcAddress", reinterpret_cast<void*>(&GetProcAddress)},
        {kernel, "FindResourceW", reinterpret_cast<void*>(&FindResourceW)},
        // The undecorated names point at the A functions.
        {kernel, "Module32First", reinterpret_cast<void*>(&Module32FirstA)},
        {kernel, "GetCurrentProcess", reinterpret_cast<void*>(&Vodir_GetCurrentProcess)},
        {kernel, "NoSuchFunction", nullptr},
        {kernel, "", nullptr},
        {GetModuleHandleA("dbghelp"), "SymCleanup", reinterpret_cast<void*>(&SymCleanup)},
        {GetModuleHandleA("advapi32"), "RegOpenKeyExW", reinterpret_cast<void*>(&RegOpenKeyExW)},
        {GetModuleHandleA("api_ms_win_crt_heap_l1_1_0"), "_aligned_malloc",
         reinterpret_cast<void*>(&_aligned_malloc)},
        {GetModuleHandleA("api_ms_win_crt_heap_l1_1_0"), "_recalloc", reinterpret_cast<void*>(&_recalloc)},
        {GetModuleHandleA("user32"), "CloseHandle", nullptr},
        // The file, directory, process and string functions.
        {kernel, "CreateFileW", reinterpret_cast<void*>(&CreateFileW)},
        {kernel, "FindFirstFileA", reinterpret_cast<void*>(&FindFirstFileA)},
        {kernel, "GetDiskFreeSpaceExW", reinterpret_cast<void*>(&GetDiskFreeSpaceExW)},
        {kernel, "CreateProcessW", reinterpret_cast<void*>(&CreateProcessW)},
        {kernel, "GetCommandLineA", reinterpret_cast<void*>(&GetCommandLineA)},
        {kernel, "lstrcat", reinterpret_cast<void*>(&lstrcatA)},
        {kernel, "lstrcatA", reinterpret_cast<void*>(&lstrcatA)},
        {kernel, "lstrlen", reinterpret_cast<void*>(&lstrlenA)},
        {GetModuleHandleA("version"), "GetFileVersionInfoSizeW", reinterpret_cast<void*>(&GetFileVersionInfoSizeW)},
        {nullptr, "CloseHandle", nullptr},
    };
    // Address converts both sides so the function pointers compare as void*.
    for (const Case& c : cases)
        EXPECT_EQ(Address(GetProcAddress(c.module, c.name)), c.expected) << c.name;
    EXPECT_EQ(GetLastError(), 1234u); // never set

    // The three compiler names are three modules over one table.
    EXPECT_EQ(Address(GetProcAddress(GetModuleHandleA("d3dcompiler_47"), "D3DCompile")),
              Address(GetProcAddress(GetModuleHandleA("d3dcompiler"), "D3DCompile")));

    // Name tables have no ordinals; COMCTL32 has nothing but ordinal 17.
    EXPECT_EQ(Address(GetProcAddress(kernel, MAKEINTRESOURCEA(1))), nullptr);
    HMODULE comctl = GetModuleHandleA("comctl32.dll");
    EXPECT_EQ(Address(GetProcAddress(comctl, "InitCommonControls")), nullptr);
    EXPECT_EQ(Address(GetProcAddress(comctl, MAKEINTRESOURCEA(16))), nullptr);
    EXPECT_EQ(Address(GetProcAddress(comctl, MAKEINTRESOURCEA(18))), nullptr);
    // Ordinal 17 must return the very entry held in the COMCTL32 ordinal table.
    EXPECT_EQ(Address(GetProcAddress(comctl, MAKEINTRESOURCEA(17))),
              GetCOMCTL32_dllExportInfo()[static_cast<unsigned short>(17)]);
}

TEST(Modules, FileModulesByNameAndPath)
{
    // Forward slashes are no system path: a file module named after the leaf.
    HMODULE slashed = LoadLibraryW(u"C:/Windows/System32/kernel32.dll");
    // The slashed path gives a new module, distinct from the system kernel32, named after its leaf
    // and exporting nothing.
    ASSERT_NE(slashed, nullptr);
    EXPECT_NE(slashed, GetModuleHandleA("kernel32.dll"));
    EXPECT_EQ(Brixwin::HMODULEToCHModulePtr(slashed)->GetName(), NString("kernel32.dll"));
    EXPECT_EQ(GetProcAddress(slashed, "CloseHandle"), nullptr);

    // A bare name loaded this way keeps its name as given, without ".dll" appended.
    HMODULE bare = LoadLibraryW(u"kernel32");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Brixwin::HMODULEToCHModulePtr(bare)->GetName(), NString("kernel32"));

    // An unknown DLL still loads as a module with no exports rather than failing.
    HMODULE missing = LoadLibraryA("cryptdll.dll");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(GetProcAddress(missing, "MD5Init"), nullptr);
    // Loading the same name again returns the existing module and raises its retain count to 2.
    EXPECT_EQ(LoadLibraryA("cryptdll.dll"), missing);
    EXPECT_EQ(Brixwin::HMODULEToCHModulePtr(missing)->GetRetainCount(), 2);

    // The unknown DLL is freed twice to balance its two loads.
    for (HMODULE module : {slashed, bare, missing, missing})
        EXPECT_TRUE(FreeLibrary(module));
    // After its last free the handle no longer maps to a module.
    EXPECT_EQ(Brixwin::HMODULEToCHModulePtr(missing), nullptr);
    // Freeing a null handle succeeds, while loading a null name yields no module.
    EXPECT_TRUE(FreeLibrary(nullptr));
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

TEST(Modules, ModuleFileNameFitsTheBuffer)
{
    HMODULE module = LoadLibraryA("C:\\Games\\Data\\extra.dll");
    ASSERT_NE(module, nullptr);
    const std::u16string path = u"C:\\Games\\Data\\extra.dll";
    WCHAR buffer[64];
    // The 23-character path fits in 64 units, and the returned length excludes the terminator.
    EXPECT_EQ(GetModuleFileNameW(module, buffer, 64), path.size());
    EXPECT_EQ(std::u16string(buffer), path);

    SetLastError(0);
    DWORD n = DWORD(path.size());
    // A buffer of exactly the path length returns that length, sets ERROR_INSUFFICIENT_BUFFER and
    // holds the first n - 1 characters plus a terminator.
    EXPECT_EQ(GetModuleFileNameW(module, buffer, n), n);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(buffer), path.substr(0, n - 1));

    char narrow[8];
    // Eight bytes hold seven characters and the terminator; the return is the full buffer size, 8.
    EXPECT_EQ(GetModuleFileNameA(module, narrow, 8), 8u);
    EXPECT_STREQ(narrow, "C:\\Game");
    SetLastError(0);
    // A zero-sized buffer returns 0 with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(module, narrow, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // A system module yields 0 and leaves an empty string in the buffer.
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA("user32"), narrow, 8), 0u); // system modules have no path
    EXPECT_STREQ(narrow, "");
    FreeLibrary(module);
}

TEST(Modules, MainModulePathFollowsTheExecutable)
{
    // The extension is replaced by ".dll" whatever its case, and the directory and stem keep their
    // spelling.
    EXPECT_EQ(Brixwin::MainModulePathForExecutable("C:\\Games\\Game.exe"), NString("C:\\Games\\Game.dll"));
    EXPECT_EQ(Brixwin::MainModulePathForExecutable("/app/GAME.EXE"), NString("/app/GAME.dll"));
    // Without an install location the main module has no path, but it is one module.
    HMODULE main = GetModuleHandleW(nullptr);
    ASSERT_NE(main, nullptr);
    // The A and W forms of a null lookup give the same handle.
    EXPECT_EQ(GetModuleHandleA(nullptr), main);
}

namespace ModuleTestsLocal
{
// The application's locations with the install executable named Game.exe.
class MainModuleFiles : public BrixFileFixture
{
  protected:
    // Overrides the install-executable value in the built locations and re-initializes drive
    // locations from the fixture's VFS.
    void UseExecutable(const char* path)
    {
        auto values = mBuilder.GetBuiltValues();
        values[NString("${BrixAppInstallExe}")] = NString(path);
        CBrixDriveLocations::InitLocationsFromVFS(values, *mVFS);
    }
};
} // namespace ModuleTestsLocal

using ModuleMainFiles = ModuleTestsLocal::MainModuleFiles;

TEST_F(ModuleMainFiles, MainModuleIsNamedAfterTheExecutableAndServesItsResources)
{
    BrixPEBuilderTest::PEBuilder builder;
    // A resource of type 6, id 1 and language 0x0409, found again below through FindResourceW.
    builder.Add(6, 1, 0x0409, {1, 0, 'x', 0});
    const std::vector<uint8_t> image = builder.Build();
    // The image sits under App with the executable's stem, from which the main module loads.
    Put("App/Game.dll", std::string(image.begin(), image.end()));
    UseExecutable("C:\\Vodir\\Program Files\\WinDeveloper\\Game.exe");

    HMODULE main = GetModuleHandleA(nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Brixwin::HMODULEToCHModulePtr(main)->GetName(), NString("Game.dll"));
    // Resolving the main module also makes the executable's directory the current directory.
    EXPECT_EQ(CBrixDrive::GetCurrentDir(), "C:\\Vodir\\Program Files\\WinDeveloper\\"); // made current
    EXPECT_EQ(GetModuleHandleW(nullptr), main);
    EXPECT_EQ(Brixwin::GetBrixMainInstance(), main);
    EXPECT_NE(FindResourceW(main, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(6)), nullptr);

    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // More than eight units are required so the eight-unit tail below is in range.
    ASSERT_GT(length, 8u);
    const std::u16string text(path, length);
    EXPECT_EQ(text.substr(text.size() - 8), u"Game.dll");

    // Relaunching oneself is the only process that can be created.
    std::u16string upper = NString(std::u16string_view(text)).GetUpper().GetUTF16();
    // The upper-cased path still counts as the running executable, so the match ignores case.
    EXPECT_TRUE(CreateProcessW(nullptr, upper.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               nullptr));
    std::string narrow = NString(std::u16string_view(text)).GetStdString();
    PROCESS_INFORMATION info;
    // Filling with 0xAB shows that the successful call overwrites the structure.
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_TRUE(
        CreateProcessA(nullptr, narrow.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    // Zeroed, so a caller waiting on the relaunch sees no process rather than garbage.
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_EQ(info.hThread, nullptr);
    EXPECT_EQ(info.dwProcessId, 0u);
    std::u16string other = u"C:\\Windows\\notepad.exe";
    // Seeding a different error proves the failing call sets ERROR_NOT_SUPPORTED itself.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CreateProcessW(nullptr, other.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    SetLastError(ERROR_FILE_NOT_FOUND);
    // A null command line is refused as well.
    EXPECT_FALSE(
        CreateProcessA(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}
