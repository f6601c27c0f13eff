// The online services' start-up for a game that uses them ('fkit' set), against the mock online service: the
// configuration, the login, the end of the session, and the online overlay made at the first present.

#include "GameShellFixture.h"

#include "Analytics/CVodirAnalytics.h"
#include "CMockOnlineService.h"
#include "Core/VodirNetCore.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Online/CVodirNetManager.h"
#include "Overlay/CVodirOverlay.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "System/CVodirKeychain.h"
#include "User/VodirNetUser.h"
#include "VFS/CVodirVFS.h"

#include "Testing/NMainLoopThread.h"

#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace OnlineStartupTests
{
// The game with the online services switched on or off.
class OnlineGame : public CMarendo_3Game
{
  public:
    // Both 'fkit' and 'offs' follow the one switch, so flipping mUsesOnline between calls changes
    // what InitVodirNet and the next present see; every other code goes to the game class.
    int32_t GetPropertyNumber(unsigned int code) const override
    {
        // 'fkit': the online overlay exists; 'offs': it may be shown.
        if (code == VodirPropertyCode("fkit") || code == VodirPropertyCode("offs"))
            return mUsesOnline ? 1 : 0;
        return CMarendo_3Game::GetPropertyNumber(code);
    }
    // Reports the online feature as enabled, leaving 'fkit' to switch the services on or off.
    bool IsOnlineEnabled() const override { return true; }

    bool mUsesOnline = true;
};

// Builds a JSON object pointing every online module at one base; the size check skips the comma
// before the first entry, e.g. base B gives {"achievements":"B","chat":"B",...}.
std::string ModuleURLs(const std::string& base)
{
    std::string json = "{";
    for (const char* name : {"achievements", "chat", "friendship", "groups", "leaderboards", "matchmaking", "storage",
                             "stats", "stun", "turn", "user-accounts"})
        json += std::string(json.size() > 1 ? "," : "") + "\"" + name + "\":\"" + base + "\"";
    return json + "}";
}

class OnlineStartup : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        // The game code and short version set here come back as the configuration's login code,
        // game code and version.
        SetInfo(NDictionary{{"InfoPlist", NVariant(NDictionary{{"GameCode", NVariant(NString("VODIR1"))},
                                                               {"VersionShort", NVariant(NString("1.0.0"))}})}});
        Child("Bundle/vfs-config.xml").SetData(Bytes("<vfs version=\"1.0\"/>"));
        // Cleared on both sides of each test so credentials saved by one test cannot log in
        // another.
        ClearKeychain();
        ASSERT_TRUE(mService.Start());
        // The module URLs must be filled in before ServeAccounts, so the account the service hands
        // out points each module back at the service.
        mAccount.moduleURLs = ModuleURLs(mService.GetURL());
        mService.ServeAccounts(mAccount);
    }
    void TearDown() override
    {
        // The online client is ended before its service stops, and the VFS, if a test created one,
        // is terminated after that.
        CVodirGame::TerminateVodirNet();
        mService.Stop();
        ClearKeychain();
        if (CVodirVFS* vfs = CVodirVFS::Get())
            CVodirVFS::Terminate(vfs);
        GameShellFixture::TearDown();
    }

    static void ClearKeychain()
    {
        CVodirKeychain::GetDefaultKeychain()->Remove(CVodirNetManager::kKeychainService, NString());
        CVodirKeychain::GetDefaultKeychain()->Remove(CVodirNetManager::kTokenKeychainService, NString());
    }

  public:
    // The login manager over the mock service in place of the live one, with the folders the game's own
    // configuration names.
    void CreateManagerForTheMock()
    {
        // Copied by value before the manager is destroyed, so the game's folders and codes carry
        // over and only the environment and URL change to reach the service.
        CVodirNetConfig config = *VodirNetCore::GetConfig();
        CVodirNetManager::Destroy();
        config.mEnvironment = 2;
        config.mCustomURL = NString(mService.GetURL());
        CVodirNetManager::Create([] { return CVodirGame::Get()->GetVodirNetDeliveryInfo(); }, config);
    }

  protected:
    VodirNetMock::CMockOnlineService mService;
    VodirNetMock::MockAccount mAccount;
};

TEST_F(OnlineStartup, TheConfigurationFollowsTheGameAndItsRegistry)
{
    OnlineGame game;
    game.InitialiseProperties();
    // Turned off after the properties are set up, so only this first InitVodirNet sees 'fkit' 0.
    game.mUsesOnline = false;
    EXPECT_EQ(game.InitVodirNet(), 0);
    EXPECT_EQ(CVodirNetManager::sVodirNetLoginManager, nullptr); // 'fkit' 0: nothing at all

    game.mUsesOnline = true;
    ASSERT_TRUE(game.InitialiseFilesystem());
    const NString key = Brixwin::GetBrixAppRegistryKey();
    // Both values are read by the second InitVodirNet: the test server gives environment 1, and
    // GNS stays off.
    SetBrixRegistryBoolean(key, "UseTestVodirNetServer", true, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(key, "UseVodirNetGNS", false, HKEY_CURRENT_USER);
    EXPECT_EQ(game.InitVodirNet(), 0);
    ASSERT_NE(CVodirNetManager::sVodirNetLoginManager, nullptr);
    const CVodirNetConfig* config = VodirNetCore::GetConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->mEnvironment, 1);
    EXPECT_EQ(config->mLoginCode, "VODIR1");
    EXPECT_EQ(config->mGameCode, "VODIR1"); // no online code of its own
    EXPECT_EQ(config->mGameVersion, "1.0.0");
    EXPECT_FALSE(config->mUseGNS);
    EXPECT_FALSE(config->mCloudSaves);
    // The default cache is a per-game-code folder under "cache"; the saves cache is the VFS
    // Storage folder.
    EXPECT_EQ(config->mCacheFolders[kVodirNetCacheDefault],
              CVodirGame::GetGamePreferences("cache", false).GetChild("VodirNet-VODIR1"));
    EXPECT_EQ(config->mCacheFolders[kVodirNetCacheSaves],
              CVodirGame::GetGamePreferences("VFS/Storage", false));

    // The process's end logs out and ends the online client.
    CVodirGame::TerminateVodirNet();
    EXPECT_EQ(CVodirNetManager::sVodirNetLoginManager, nullptr);
}

TEST_F(OnlineStartup, StoredCredentialsLogInOnceAndAreKept)
{
    OnlineGame game;
    game.InitialiseProperties();
    ASSERT_TRUE(game.InitialiseFilesystem());
    game.InitVodirNet();
    ASSERT_NE(CVodirNetManager::sVodirNetLoginManager, nullptr);
    CreateManagerForTheMock();
    ASSERT_NE(CVodirNetManager::sVodirNetLoginManager, nullptr);
    CVodirKeychain::GetDefaultKeychain()->Save(CVodirNetManager::kKeychainService, NString(mAccount.username),
                                               NString(mAccount.password));
    // Drains the events queued so far, so the next take holds only what the login produced.
    CVodirAnalytics::Get()->TakeQueued();

    EXPECT_EQ(game.LoginVodirNet(), 0);
    EXPECT_TRUE(VodirNetUser::IsLoggedIn());
    const auto events = CVodirAnalytics::Get()->TakeQueued();
    const auto login = std::find_if(events.begin(), events.end(),
                                    [](const CVodirAnalyticsEvent& event)
                                    { return event.GetName() == "Vodir.VodirNet.iOS.Login"; });
    ASSERT_NE(login, events.end());
    // One attempt and a successful login, made from the credentials saved in the keychain above.
    EXPECT_EQ(login->GetValue("attempts"), NVariant(NNumber(int64_t(1))));
    EXPECT_EQ(login->GetValue("did_login"), NVariant(NNumber(int64_t(1))));
    EXPECT_TRUE(CVodirNetManager::CanAutoLogin());

    // A request to forget the account, in the emulation's key, acts once.
    SetBrixRegistryBoolean("Software\\Brixwin\\Config", "ClearVodirNetKeychain", true, HKEY_CURRENT_USER);
    // Empty credentials and no alert manager leave nothing to log in with; the registry request
    // still empties the keychain and is itself cleared.
    CVodirNetManager::sVodirNetLoginManager->SetCredentials(NString(), NString());
    CVodirAlert::SetManager(nullptr); // the sheet goes unanswered: no login this time
    EXPECT_EQ(game.LoginVodirNet(), 0);
    EXPECT_FALSE(CVodirNetManager::CanAutoLogin());
    EXPECT_FALSE(GetBrixRegistryBoolean("Software\\Brixwin\\Config", "ClearVodirNetKeychain", HKEY_CURRENT_USER));
}

LRESULT CALLBACK GameWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Default handling is enough: the window only has to exist for the device and the overlay.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A Direct3D 9 device on the window, kept while it lives.
struct WindowDevice
{
    // On any failure the pointers stay or become null, and Present then returns false without
    // touching the device.
    explicit WindowDevice(HWND window)
    {
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (direct3d == nullptr)
            return;
        D3DPRESENT_PARAMETERS parameters{};
        parameters.Windowed = TRUE;
        // A small windowed back buffer; only whether a frame presents matters here.
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 64;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        if (direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                   &device) != D3D_OK)
            device = nullptr;
    }
    // The device is released before the Direct3D object that created it.
    ~WindowDevice()
    {
        if (device != nullptr)
            device->Release();
        if (direct3d != nullptr)
            direct3d->Release();
    }
    // True when one frame went through.
    bool Present() { return device != nullptr && device->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK; }

    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// The overlay is made once per process: a process of its own. The exit code has one bit per failure.
[[noreturn]] void PresentWithAndWithoutTheOnlineServices(OnlineStartup& fixture)
{
    // Each failed check ORs its bit into the exit code, e.g. no file system plus an overlay made
    // without the online services gives 1 | 2 = 3.
    int failures = 0;
    const auto check = [&failures](int bit, bool good, const char* what)
    {
        if (!good)
        {
            failures |= bit;
            std::fprintf(stderr, "%s\n", what);
        }
    };
    // Declared outside the block, so it is still running while the game and window are torn down.
    NMainLoopThread mainLoop;
    {
        OnlineGame game;
        game.InitialiseProperties();
        check(1, game.InitialiseFilesystem(), "no file system");
        game.InitialiseVodir3D();
        game.InitVodirNet();
        // Runs after InitVodirNet, replacing the manager that call made.
        fixture.CreateManagerForTheMock();
        check(1, CVodirNetManager::sVodirNetLoginManager != nullptr, "no login manager");
        game.StartInitialiseSelf();

        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = GameWindowProc;
        record.lpszClassName = u"OnlineStartupTests.Game";
        RegisterClassExW(&record);
        // The game is given its window before any device is made on it.
        HWND window = CreateWindowExW(0, record.lpszClassName, u"Game", WS_VISIBLE, 0, 0, 320, 200, nullptr,
                                      nullptr, nullptr, nullptr);
        game.SetGameWindow(window);

        {
            // This game: 'fkit' 0 makes no overlay.
            WindowDevice device(window);
            // The switch flips between two presents on one device, so whether the overlay exists
            // depends on the value at the present, not at start-up.
            game.mUsesOnline = false;
            check(2, device.Present(), "no present");
            check(2, !CVodirOverlay::Get()->IsInitialised(), "an overlay without the online services");

            game.mUsesOnline = true;
            check(4, device.Present(), "no present");
            check(4, CVodirOverlay::Get()->IsInitialised(), "no overlay after the present");
            check(4, CVodirOverlay::Get()->HasListener(&game), "the game does not hear the overlay");
            // Shown, checked, then hidden again before the device's scope ends.
            CVodirOverlay::Get()->Show(0);
            check(8, CVodirOverlay::Get()->IsVisible(), "the overlay is not shown");
            check(8, CVodirOverlay::Get()->IsAttached(), "the overlay is not on the game's 3D view");
            CVodirOverlay::Get()->Hide();
        }
        // The device leaves scope before the window is destroyed, and the game before the exit.
        DestroyWindow(window);
    }
    // std::_Exit runs no atexit handlers and may skip flushing streams, so stderr is flushed first
    // to keep the failure messages.
    std::fflush(stderr);
    std::_Exit(failures);
}

TEST_F(OnlineStartup, TheFirstPresentMakesTheOverlayOnlyWhenTheGameIsOnline)
{
    // The threadsafe style runs the child as a fresh run of the test binary; exit code 0 means no
    // check set its bit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PresentWithAndWithoutTheOnlineServices(*this), ::testing::ExitedWithCode(0), "");
}
} // namespace OnlineStartupTests
