// The game shell's own start-up as the program runs it, over the platform stand-ins: every step, the links it
// installs, what the engine sees of the emulation, a present of the engine's Direct3D device, the missing
// data root and an unanswered consent question.

#include "GameShellFixture.h"

#include "Analytics/CVodirAnalytics.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "User Interface/HelpOverlayUI/CVodirHelpOverlay.h"
#include "Core/Vodir3DOverlay.h"
#include "Files/CVodirBundle.h"
#include "Images/CImage.h"

#include "NRunLoop.h"
#include "UAlertPresenter.h"

#include <d3d10.h>
#include <d3d11.h>
#include <d3d8.h>
#include <d3d9.h>
#include <d3dcompiler.h>
#include <ddraw.h>
#include <dinput.h>
#include <dsound.h>
#include <dxgi.h>
#include <windows.h>
#include <xinput.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace ProgramStartupTests
{
// A help page that reports itself built at once.
constexpr const char* kHelpPage = "<html>\n"
                                  "@bridge set mainStartupStart none []\n"
                                  "@bridge set MainPropLoadComplete none []\n"
                                  "@bridge set mainStartupDone none []\n"
                                  "</html>\n";

std::string ReadSource(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the engine's entry saw.
struct Seen
{
    std::string appData;
    std::string userProfile;
    bool helpShown = false;
    bool presented = false;
    uint32_t drawnWidth = 0;
    std::string missingExports; // the emulated modules' entry points the engine could not look up
} gSeen;

// What hosted code finds through the emulated modules: the translation layer's own functions.
void LookUpExports()
{
    const struct
    {
        const char* module;
        const char* name;
        void* function;
    } exports[] = {
        {"d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9)},
        {"d3d11.dll", "D3D11CreateDevice", reinterpret_cast<void*>(&D3D11CreateDevice)},
        {"d3d10.dll", "D3D10CreateDevice", reinterpret_cast<void*>(&D3D10CreateDevice)},
        {"dxgi.dll", "CreateDXGIFactory", reinterpret_cast<void*>(&CreateDXGIFactory)},
        {"dxgi.dll", "CreateDXGIFactory1", reinterpret_cast<void*>(&CreateDXGIFactory1)},
        {"dxgi.dll", "CreateDXGIFactory2", reinterpret_cast<void*>(&CreateDXGIFactory2)},
        {"d3dcompiler_47.dll", "D3DCompile", reinterpret_cast<void*>(&D3DCompile)},
        {"d3d8.dll", "Direct3DCreate8", reinterpret_cast<void*>(&Direct3DCreate8)},
        {"ddraw.dll", "DirectDrawCreateEx", reinterpret_cast<void*>(&DirectDrawCreateEx)},
        {"dinput8.dll", "DirectInput8Create", reinterpret_cast<void*>(&DirectInput8Create)},
        {"dsound.dll", "DirectSoundCreate8", reinterpret_cast<void*>(&DirectSoundCreate8)},
        {"xinput1_3.dll", "XInputGetState", reinterpret_cast<void*>(&XInputGetState)},
    };
    for (const auto& e : exports)
        if (reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(e.module), e.name)) != e.function)
            gSeen.missingExports += std::string(e.module) + "!" + e.name + " ";
}

std::string Variable(const char* name)
{
    char buffer[MAX_PATH] = {};
    return GetEnvironmentVariableA(name, buffer, MAX_PATH) < MAX_PATH ? std::string(buffer) : "(too long)";
}

LRESULT CALLBACK EngineWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The engine's part in this test: it reads its environment, shows a help page as the scripts do, and presents
// one frame of a Direct3D 9 device on its window.
int WINAPI EngineEntry(HINSTANCE, HINSTANCE, LPSTR, int)
{
    LookUpExports();
    gSeen.appData = Variable("APPDATA");
    gSeen.userProfile = Variable("USERPROFILE");

    CVodirHelpOverlay* help = CVodirGame::Get()->GetHelpOverlay();
    help->SetOverlayData(NRectangleT<float>(0, 0, 64, 32), NDictionary(), true);
    help->SetHelpOverlay("intro", "annotations/intro");
    help->ShowHelpOverlay();
    for (int i = 0; i < 500 && !help->IsOverlayShowing(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gSeen.helpShown = help->IsOverlayShowing();

    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = EngineWindowProc;
    record.lpszClassName = u"ProgramStartupTests.Engine";
    RegisterClassExW(&record);
    HWND window = CreateWindowExW(0, record.lpszClassName, u"Engine", WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = 64;
    parameters.BackBufferHeight = 64;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    IDirect3DDevice9* device = nullptr;
    if (direct3d != nullptr &&
        direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                               &device) == D3D_OK)
    {
        gSeen.presented = device->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK;
        if (help->IsOverlayInitialised())
            gSeen.drawnWidth = help->GetOverlay()->GetImage().GetWidth();
        device->Release();
    }
    if (direct3d != nullptr)
        direct3d->Release();
    DestroyWindow(window);
    return 0;
}

bool RunOnScriptThread(const std::function<void()>& task)
{
    task();
    return true;
}
void NoSession() {}

class ProgramStartup : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        // The program's own bundle resources.
        const std::string resources = VODIR_PROGRAM_RESOURCES;
        const NFile bundle = Child("Bundle");
        for (const char* name : {"vfs-config.xml", "UpdateBeforeUseFiles.plist", "en.lproj/Localizable.strings"})
        {
            NFile file = bundle.GetChild(name);
            file.GetParent().CreateDirectory();
            file.SetData(Bytes(ReadSource(resources + "/" + name)));
        }
        NFile page = CVodirBundle(NFile()).GetResource("HelpOverlays", NString()).GetChild("annotations/intro.html");
        page.GetParent().CreateDirectory();
        page.SetData(Bytes(kHelpPage));
        // Nothing is fetched from the update service here.
        CaptureLog();
    }
    void TearDown() override
    {
        CMarendo_3Game::SetPortLinks({});
        UAlertPresenter::Reset();
        GameShellFixture::TearDown();
    }

    // The engine's entry and the port's services, as the program's entry installs them.
    static void InstallProgramEntry()
    {
        CVodirGame::SetEngineEntry(&EngineEntry);
        CMarendo_3Game::SetPortLinks({&RunOnScriptThread, &NoSession, &NoSession});
    }

    // Runs the program's start-up, engine and shut-down in a process of its own (the emulation starts once per
    // process); the exit code has one bit for each thing that went wrong, described on standard error.
    [[noreturn]] void RunProgramAndReport()
    {
        int failures = 0;
        const auto check = [&failures](int bit, bool good, const std::string& what)
        {
            if (!good)
            {
                failures |= bit;
                std::fprintf(stderr, "%s\n", what.c_str());
            }
        };
        InstallProgramEntry();
        mAlerts.mAnswer = 6; // the consent question: no statistics
        int result = -1;
        {
            std::unique_ptr<CVodirGame> game(CVodirGame::Create());
            result = game->Run();
        }
        check(1, result == 0, "Run answered " + std::to_string(result));

        const std::vector<NString> steps = LogLines("GameShell: start-up step ");
        bool ordered = steps.size() == 30;
        for (size_t i = 0; ordered && i < steps.size(); i++)
            ordered = steps[i].StartsWith(NString::Format("GameShell: start-up step %zu ", i + 1));
        check(2, ordered && LogLines("GameShell: start-up done").size() == 1,
              "start-up steps: " + std::to_string(steps.size()));
        const std::vector<NString> pre = LogLines("GameShell: pre-execution step ");
        bool preOrdered = pre.size() == 6;
        for (size_t i = 0; preOrdered && i < pre.size(); i++)
            preOrdered = pre[i].StartsWith(NString::Format("GameShell: pre-execution step %zu ", i + 1));
        check(2, preOrdered, "pre-execution steps: " + std::to_string(pre.size()));
        const std::vector<NString> links = LogLines("GameShell: unset links: ");
        check(4, links.size() == 1 && links[0] == "GameShell: unset links: none",
              links.empty() ? std::string("no link line") : links[0].GetStdString());
        check(4, LogLines("GameShell: execute: engine ended").size() == 1, "the engine did not run");
        check(8, gSeen.helpShown && gSeen.presented, "no help page shown or no present");
        check(16, gSeen.drawnWidth > 0, "the present drew no help page");
        check(16, LogLines("GameShell: first present").size() == 1, "no first present in the log");
        check(32, gSeen.appData == "C:\\Vodir\\Users\\Default\\AppData\\Roaming", "APPDATA " + gSeen.appData);
        check(32, gSeen.userProfile == "C:\\Vodir\\Users\\Default", "USERPROFILE " + gSeen.userProfile);
        check(64, gSeen.missingExports.empty(), "entry points not found: " + gSeen.missingExports);
        std::fflush(stderr);
        std::_Exit(failures);
    }
};

TEST_F(ProgramStartup, EveryStepRunsAndAPresentDrawsTheHelpPage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunProgramAndReport(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ProgramStartup, WithoutDataTheStartUpEndsNamingTheFoldersSearched)
{
    Child("Bundle/Data").Delete();
    InstallProgramEntry();
    std::unique_ptr<CVodirGame> game(CVodirGame::Create());
    EXPECT_EQ(game->Run(), 2);
    // Nothing after the file-system step ran, and no file system names the host's folders.
    EXPECT_EQ(LogLines("GameShell: start-up step ").size(), 9u);
    EXPECT_EQ(CVodirVFS::Get(), nullptr);
    const std::vector<NString> ended = LogLines("GameShell: start-up ended: no game data found; searched ");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].Contains(Child("Bundle/Data").GetPath())) << ended[0].GetUTF8();
    EXPECT_TRUE(ended[0].Contains("Marendo3Data")) << ended[0].GetUTF8();
}

TEST_F(ProgramStartup, AnUnansweredConsentQuestionIsNeverConsent)
{
    // Nobody answers: the stand-in's alert goes without a button.
    CVodirAlert::SetManager(nullptr);
    UAlertPresenter::Reset();
    const NString usage = "AllowSendUsageData";
    const NString crashes = "AllowSendCrashReports";
    // A language of its own, so that the strings come from this bundle and from no table cached before.
    const NString savedStrings = CVodirStrings::Get().GetLanguage();
    const NString savedLanguage = CVodirLanguage::GetCurrent();
    NFile welsh = Child("Bundle/cy.lproj/Localizable.strings");
    welsh.GetParent().CreateDirectory();
    welsh.SetData(Child("Bundle/en.lproj/Localizable.strings").GetData());
    NPreferences::Get()->SetValue("LanguageSelectMultiValue", NVariant(NString("cy")));
    for (int start = 1; start <= 2; start++)
    {
        SCOPED_TRACE(start);
        std::unique_ptr<CVodirGame> game(CVodirGame::Create());
        ASSERT_EQ(game->Initialise(), 0);
        const std::vector<UAlertRecord> shown = UAlertPresenter::GetShown();
        ASSERT_EQ(shown.size(), size_t(start)); // asked at every start
        // The buttons' texts come from the program's strings: type 1 first, the default last.
        std::vector<NString> titles;
        for (const UAlertButton& button : shown.back().buttons)
            titles.push_back(button.title);
        EXPECT_EQ(titles, (std::vector<NString>{"Don't Send", "Send Crash Reports Only", "Send"}));
        const NString key = Brixwin::GetBrixAppRegistryKey();
        for (const NString& name : {usage, crashes})
        {
            EXPECT_FALSE(Brixwin::HasBrixRegistryValue(key, name, HKEY_CURRENT_USER)) << name.GetUTF8();
            EXPECT_FALSE(NPreferences::Get()->HasKey(name)) << name.GetUTF8();
        }
        game->InitialiseAnalytics();
        EXPECT_FALSE(CVodirAnalytics::Get()->IsActive());
        EXPECT_FALSE(CVodirAnalytics::Get()->IsLoaded());
    }
    CVodirLanguage::SetCurrent(savedLanguage);
    CVodirStrings::Get().SetLanguage(savedStrings);
}
} // namespace ProgramStartupTests
