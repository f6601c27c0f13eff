/*
 * Tests two things in the cursor module. First, the hot spot is read from a companion image whose
 * name has ".hotspot" inserted before the extension; this is shown for tga and DDS, while a png
 * name is left as is. Second, the cursor choice depends on whether the cursor image exists and on
 * g_nUseDXCursor. Each test gets a fresh empty memory file system as the global one. TearDown
 * switches the setting back off and shuts the file system down.
 */
#include "qvCursor.h"
#include "qvUILFixture.h"

#include <gtest/gtest.h>

namespace qvCursorTests
{

class Cursors : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        files = new YOKMemFS::MemFS();
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
    }
    void TearDown() override
    {
        // The setting is global, so it is reset here; otherwise a test that sets it would change
        // the next test's cursor choice.
        QV::g_nUseDXCursor.m_Value = 0;
        YOK::FS::Done();
        files.Reset();
    }
    static int ShowCount()
    {
        // ShowCursor returns the display counter after its change, so one show and one hide leave
        // the counter as it was and report its current value.
        ShowCursor(TRUE);
        return ShowCursor(FALSE);
    }
    YOK::RCPtr<YOKMemFS::MemFS> files;
};

TEST_F(Cursors, HotSpotComesFromTheCompanionImage)
{
    EXPECT_EQ(QV::HotSpotImageName("Common/ui/cursor.tga"), "Common/ui/cursor.hotspot.tga");
    EXPECT_EQ(QV::HotSpotImageName("a/b.DDS"), "a/b.hotspot.DDS");
    EXPECT_EQ(QV::HotSpotImageName("a/b.png"), "a/b.png");

    files->AddFile("c.hotspot.tga", qvUILFixture::MakeTGA(10, 10, [](int x, int y) {
                       return (x == 0 && y == 0) || (x == 9 && y == 9) ? 0xFFFFFFFFu : 0xFF000000u;
                   }));
    files->AddFile("p.png", qvUILFixture::MakeTGA(8, 8, [](int x, int y) {
                       return x == 6 && y == 2 ? 0xFF0000FFu : 0u;
                   }));
    // Starting at 9 shows that each call overwrites both outputs: the missing image below ends
    // with 0,0.
    unsigned x = 9, y = 9;
    QV::SetCursorHotSpot("c.tga", x, y);
    // The companion image has two white pixels, at (0,0) and (9,9), on opaque black, and the
    // expected spot is (4,4).
    EXPECT_EQ(x, 4u);
    EXPECT_EQ(y, 4u);
    // In p.png only pixel (6,2) is nonzero, so the spot comes out at (6,2).
    QV::SetCursorHotSpot("p.png", x, y); // the image itself serves
    EXPECT_EQ(x, 6u);
    EXPECT_EQ(y, 2u);
    QV::SetCursorHotSpot("missing.tga", x, y);
    EXPECT_EQ(x + y, 0u);
}

TEST_F(Cursors, TheChoiceFollowsTheSettingAndTheImage)
{
    // No cursor image: the self-drawn cursor, system cursor hidden.
    int before = ShowCount();
    EXPECT_EQ(QV::GetProperCursor(), &QV::GetDXCursor());
    // Choosing the self-drawn cursor hides the system cursor once, which drops the counter by one.
    EXPECT_EQ(ShowCount(), before - 1);
    EXPECT_EQ(QV::GetDXCursor().GetName(), QV::kCursorImage);

    files->AddFile("Common/ui/cursor.tga", qvUILFixture::SolidTGA(16, 16, 0xFFFFFFFF));
    before = ShowCount();
    EXPECT_EQ(QV::GetProperCursor(), &QV::GetWINCursor());
    // `before` was measured after the first hide, so the system-cursor choice leaves the counter
    // unchanged.
    EXPECT_EQ(ShowCount(), before);
    EXPECT_STREQ(QV::GetWINCursor().GetName().c_str(), QV::kCursorImage);
    EXPECT_NE(QV::CreateCursorFromFile98(QV::kCursorImage), nullptr);

    QV::g_nUseDXCursor.m_Value = 1;
    EXPECT_EQ(QV::GetProperCursor(), &QV::GetDXCursor());
    EXPECT_EQ(ShowCount(), before - 1);
    // The self-drawn cursor was chosen twice, each time with one hide, so two shows put the
    // counter back for later tests.
    ShowCursor(TRUE);
    ShowCursor(TRUE);
}

} // namespace qvCursorTests
