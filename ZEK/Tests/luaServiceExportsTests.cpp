// Bug-report, download, file-size and table-size exports called from scripts; downloads come from a server on
// 127.0.0.1.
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
        ZEK::StopWebExports();
        m_server.stop();
        m_thread.join();
        ScriptFileTest::TearDown();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Waits until the download's thread has ended.
    void WaitDownload()
    {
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
    EXPECT_EQ(Run("return DownloadBegin('" + Url("/pack") + "', 0)"), "");
    EXPECT_EQ(Run("return DownloadEnd()"), "");
    EXPECT_EQ(Run("return DownloadStatus()"), "");

    EXPECT_EQ(Run("return DownloadBegin('" + Url("/pack") + "', 100)"), "true");
    EXPECT_EQ(Run("return DownloadBegin('" + Url("/pack") + "', 100)"), "");
    EXPECT_NE(zektest::g_console.AllErrors().find("Only one download"), std::string::npos);
    WaitDownload();
    EXPECT_EQ(Run("return DownloadStatus()"), "false|false");
    EXPECT_EQ(Run("return DownloadSize()"), "10");
    EXPECT_EQ(Run("return DownloadEnd('AppData/pack.bin')"), "true");
    EXPECT_EQ(Contents("AppData/pack.bin"), "0123456789");
    EXPECT_EQ(Run("return FileSize('AppData/download.tmp'), DownloadStatus()"), "0");

    // A refused download fails and copies nothing.
    EXPECT_EQ(Run("return DownloadBegin('" + Url("/missing") + "', 100)"), "true");
    WaitDownload();
    EXPECT_EQ(Run("return DownloadStatus()"), "false|true");
    EXPECT_EQ(Run("return DownloadEnd('AppData/none.bin'), FileSize('AppData/none.bin')"), "false|0");
}

TEST_F(ServiceExports, BugReportsFileSizesAndTableSizes)
{
    const std::string seven = "'a', 'b', 'c', 'd', 'e', 'f', 'g'";
    EXPECT_EQ(Run("return ReportBugBegin(" + seven + "), ReportBugStatus()"), "true|false|false");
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
    static std::u16string opened;
    opened.clear();
    ZEK::SetAddressOpener([](const char16_t* a) { opened = a; });
    EXPECT_EQ(Run("OpenAddress('http://127.0.0.1/caf\\195\\169') OpenAddress(5 > 4)"), "");
    EXPECT_EQ(opened, u"http://127.0.0.1/caf\u00e9");
    // Too long to convert: nothing opens.
    opened.clear();
    EXPECT_EQ(Run("OpenAddress(string.rep('a', 5000))"), "");
    EXPECT_EQ(opened, u"");
    ZEK::SetAddressOpener(nullptr);
}

} // namespace luaServiceExportsTests
