// Bug-report, download, file-size and table-size exports called from scripts; downloads come from a server on
// 127.0.0.1.
#include "Formats/ioVersion.h"
#include "luaEngineExports.h"
#include "luaExports.h"
#include "luaServiceExports.h"
#include "zekFileFixture.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace luaServiceExportsTests
{

class ServiceExports : public zektest::ScriptFileTest
{
  protected:
    // Both export sets are loaded before the stack is cleared. The server answers /pack with 10
    // bytes and /missing with 404, is bound to a free loopback port and runs on its own thread.
    // The loop waits until it is running so the first download cannot race the listener.
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LuaLoadExportsForGameLua(L);
        lua_settop(L, 0);
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/pack", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("0123456789", "application/octet-stream");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Put("AppData/keep.txt", "");
    }
    void TearDown() override
    {
        // Download threads are stopped before the server. stop() then makes listen_after_bind
        // return, which lets the join finish.
        ZEK::StopWebExports();
        m_server.stop();
        m_thread.join();
        ScriptFileTest::TearDown();
    }
    // Builds a loopback address on the port chosen in SetUp.
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Waits until the download's thread has ended.
    void WaitDownload()
    {
        // Polls about once a millisecond, for at most 5000 tries, while the first value of
        // DownloadStatus is true; the parentheses keep only that first value.
        for (int i = 0; i < 5000 && Run("return (DownloadStatus())") == "true"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

  private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

TEST_F(ServiceExports, DownloadsCopyOnlyAFinishedFile)
{
    // A size limit of 0 starts nothing, and with no download running both DownloadEnd and
    // DownloadStatus return nothing.
    EXPECT_EQ(Run("return DownloadBegin('" + Url("/pack") + "', 0)"), "");
    EXPECT_EQ(Run("return DownloadEnd()"), "");
    EXPECT_EQ(Run("return DownloadStatus()"), "");

    EXPECT_EQ(Run("return DownloadBegin('" + Url("/pack") + "', 100)"), "true");
    // Only one download may run at a time: a second begin returns nothing and logs the message
    // checked below.
    EXPECT_EQ(Run("return DownloadBegin('" + Url("/pack") + "', 100)"), "");
    EXPECT_NE(zektest::g_console.AllErrors().find("Only one download"), std::string::npos);
    WaitDownload();
    // The finished good download reports false|false; the 404 below reports false|true, so the
    // second value marks a failed transfer.
    EXPECT_EQ(Run("return DownloadStatus()"), "false|false");
    // 10 is the length of the "0123456789" body served for /pack.
    EXPECT_EQ(Run("return DownloadSize()"), "10");
    EXPECT_EQ(Run("return DownloadEnd('AppData/pack.bin')"), "true");
    EXPECT_EQ(Contents("AppData/pack.bin"), "0123456789");
    // DownloadEnd removes the temporary file and ends the download, so FileSize gives 0 and
    // DownloadStatus returns nothing.
    EXPECT_EQ(Run("return FileSize('AppData/download.tmp'), DownloadStatus()"), "0");

    // A refused download fails and copies nothing.
    EXPECT_EQ(Run("return DownloadBegin('" + Url("/missing") + "', 100)"), "true");
    WaitDownload();
    EXPECT_EQ(Run("return DownloadStatus()"), "false|true");
    // A failed download copies nothing, so the target file has size 0.
    EXPECT_EQ(Run("return DownloadEnd('AppData/none.bin'), FileSize('AppData/none.bin')"), "false|0");
}

TEST_F(ServiceExports, BugReportsFileSizesAndTableSizes)
{
    const std::string seven = "'a', 'b', 'c', 'd', 'e', 'f', 'g'";
    EXPECT_EQ(Run("return ReportBugBegin(" + seven + "), ReportBugStatus()"), "true|false|false");
    // A second seven-argument begin still returns true, while the two-argument forms return
    // nothing.
    EXPECT_EQ(Run("return ReportBugBegin(" + seven + ")"), "true");
    EXPECT_EQ(Run("return ReportBugBegin('a', 'b')"), "");
    EXPECT_EQ(Run("return ReportBetaBugBegin('x', 'y')"), "");

    Put("Tex/stone.dds", "12345");
    Put("Tex/wood.tga", "123");
    const zektest::ScriptCase cases[] = {
        {"return FileSize('Tex/wood.tga')", "3"},
        {"return FileSize('Tex/stone.tga')", "5"},
        {"return FileSize('Tex/none')", "0"},
        {"return FileSize(5 > 4)", "0"},
        {"return gettablesizes({})", "40|0|1"},
        {"return gettablesizes({1, 2, 3, 4})", "104|4|1"},
        {"return gettablesizes(7)", "0|0|0"},
        {"return gettablesizes()", "0|0|0"},
        {"return xor(6, 3)", "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

TEST_F(ServiceExports, OpenAddressIsHandedToTheShell)
{
    // Static so that the captureless lambda given to SetAddressOpener can reach it.
    static std::u16string opened;
    opened.clear();
    ZEK::SetAddressOpener([](const char16_t* a) { opened = a; });
    // \195\169 is the UTF-8 form of é and must arrive as the single UTF-16 unit u00e9; the boolean
    // call opens nothing, so the first address stays.
    EXPECT_EQ(Run("OpenAddress('http://127.0.0.1/caf\\195\\169') OpenAddress(5 > 4)"), "");
    EXPECT_EQ(opened, u"http://127.0.0.1/caf\u00e9");
    // Too long to convert: nothing opens.
    opened.clear();
    EXPECT_EQ(Run("OpenAddress(string.rep('a', 5000))"), "");
    EXPECT_EQ(opened, u"");
    ZEK::SetAddressOpener(nullptr);
}

struct FakeVersion : YOK::IVersion, virtual YOK::CRefCounted
{
    uint32_t GetMajor() override { return 2; }
    uint32_t GetMinor() override { return 1; }
    uint32_t GetBuild() override { return 477; }
    uint32_t GetRevision() override { return 0; }
    uint32_t GetNetworkVersion() override { return 201; }
    const char* GetOfficialVersionName() override { return "2.01"; }
    const char* GetFullVersionName() override { return "2.01.477"; }
    const char* GetBuildName() override { return "Build 477 (2.01)"; }
};

TEST_F(ServiceExports, VersionSkySpritesAndRenderRequests)
{
    // Without the application's record or a renderer: an empty version, no sprite ids, requests do nothing.
    EXPECT_EQ(Run("return Version()"), "|0");
    EXPECT_EQ(Run("return AddSkySprite('moon', box(0, 0, 1, 1), box(0, 0, 2, 2), 1, 2, 3, 4, 1)"), "");
    EXPECT_EQ(Run("RemoveSkySprite(0) ClearSkySprites() ReloadShadowBias() PrecompileShaders()"), "");
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();

    // Static for the same reason as above: the version source is a captureless lambda.
    static YOK::RCPtr<YOK::IVersion> version(new FakeVersion);
    ZEK::SetVersionSource([] { return version.Get(); });
    // Version returns the full version name and the network version.
    EXPECT_EQ(Run("return Version()"), "2.01.477|201");
    ZEK::SetVersionSource(nullptr);

    // A sky renderer counting ids as its list does.
    static std::vector<std::pair<int, std::string>> sprites;
    static int next = 0, requests = 0;
    static int lastValues[4];
    sprites.clear();
    next = requests = 0;
    // The real links are copied out and restored at the end, so the fakes installed here do not
    // leak into other tests.
    const ZEK::LuaRenderLinks old = ZEK::GetLuaRenderLinks();
    ZEK::LuaRenderLinks& r = ZEK::GetLuaRenderLinks();
    // Gives ids in order from next, and records the texture, the x of the second box's max corner
    // and the blend mode, for example moon:2:2 for box(0, 0, 2, 2) and blend 2.
    r.addSkySprite = [](const char* texture, const YOK::Box&, const YOK::Box& b, const int values[4], int blend) {
        std::copy(values, values + 4, lastValues);
        sprites.emplace_back(next, std::string(texture) + ":" + std::to_string(b.max.x) + ":" +
                                       std::to_string(blend));
        return next++;
    };
    r.removeSkySprite = [](int id) {
        std::erase_if(sprites, [id](const auto& s) { return s.first == id; });
    };
    r.clearSkySprites = [] { sprites.clear(); };
    r.reloadShadowBias = [] { requests += 1; };
    r.requestShaders = [] { requests += 10; };
    const char* const add = "AddSkySprite('moon', box(0, 0, 1, 1), box(0, 0, 2, 2), 5, 6, 7, 8, 2)";
    EXPECT_EQ(Run(std::string("return ") + add + ", " + add + ", " + add), "0|1|2");
    // The four values reach the renderer in order: 5 + 8 = 13.
    EXPECT_EQ(lastValues[0] + lastValues[3], 13);
    EXPECT_EQ(Run("RemoveSkySprite(1) RemoveSkySprite(9)"), "");
    ASSERT_EQ(sprites.size(), 2u);
    // Removing id 1 leaves ids 0 and 2, and an unknown id 9 changes nothing.
    EXPECT_EQ(sprites[1].first, 2);
    EXPECT_EQ(sprites[0].second, "moon:2:2");
    // Clearing does not reset the counter, so the next sprite gets id 3.
    EXPECT_EQ(Run(std::string("ClearSkySprites() return ") + add), "3");
    // A blend mode outside sibmMul..sibmPremul, or a missing argument, is reported and adds nothing.
    EXPECT_EQ(Run("return AddSkySprite('moon', box(0, 0, 1, 1), box(0, 0, 2, 2), 5, 6, 7, 8, 3)"), "");
    EXPECT_EQ(Run("return AddSkySprite('moon', box(0, 0, 1, 1), 5, 6, 7, 8, 1)"), "");
    EXPECT_EQ(sprites.size(), 1u);
    EXPECT_FALSE(zektest::g_console.errors.empty());
    EXPECT_EQ(Run("ReloadShadowBias() PrecompileShaders()"), "");
    // The counter weights reload as 1 and shader requests as 10, so 11 shows that each ran exactly
    // once.
    EXPECT_EQ(requests, 11);
    ZEK::GetLuaRenderLinks() = old;
}

TEST_F(ServiceExports, HostFoldersAndSystemFacts)
{
    // A .svn entry marks Maps as synched; both existing folders count as unpacked, while a file or
    // a missing path does not.
    Put("Maps/.svn/entries", "");
    Put("Plain/readme.txt", "");
    const zektest::ScriptCase cases[] = {
        {"return IsFolderUnpacked('Maps'), IsFolderUnpacked('Plain'), IsFolderUnpacked('Plain/readme.txt'), "
         "IsFolderUnpacked('Missing')",
         "true|true|false|false"},
        {"return IsFolderSynched('Maps'), IsFolderSynched('Plain'), IsFolderSynched('Missing')", "true|false|false"},
        {"return type(GetExecDirectory()), type(GetExecName()), type(GetAppName()), type(ThousandsSeparator())",
         "string|string|string|string"},
        {"return IsDebuggerPresent(), XboxDeviceSuspended(), type(GameObjectStats())", "false|true|string"},
        {"DebugPrint('100%s %d') DumpMemStats() AllocALot() XboxDeviceSuspend() XboxDeviceResume() TexLLDump()", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();
    // Argument errors: false from the folder checks.
    EXPECT_EQ(Run("return IsFolderUnpacked(), IsFolderSynched(5 > 4)"), "false|false");
    EXPECT_FALSE(zektest::g_console.errors.empty());
}

} // namespace luaServiceExportsTests
