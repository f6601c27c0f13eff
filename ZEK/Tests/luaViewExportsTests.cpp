// The cursor, selection and screen coordinate exports called from scripts, against a fake renderer.
#include "luaExports.h"
#include "luaGameLinks.h"
#include "luaViewExports.h"
#include "zekGameObject.h"
#include "zekScriptFixture.h"

#include <string>

namespace luaViewExportsTests
{

// What the fake renderer saw and answers.
struct FakeView
{
    // Set by requestPixel and cleared only by the test, which plays the render thread's next
    // frame; returnPixel answers nothing while it is set.
    bool pixelPending = false;
    // Last requested pixel; returnPixel turns it into the colour x * 1000 + y, so a request for
    // (10, 10) reads back as 10010.
    int pixel[2] = {0, 0};
    // File name of the last screenshot request; screenshotWritten is true once it is non-empty.
    std::string shot;
    // Starts at -1, -1 so a write shows: after WriteScreenshot('shot.png') the two must add up to
    // 0, which the start values (sum -2) never do.
    int shotSize[2] = {-1, -1};
    // Stored by setPreciseFilter and read back by getPreciseFilter, so SetPreciseCursorFilter(9)
    // reads back as 9.
    int filter = 0;
    // Eye point that gameToCamera last received; the test expects the second script argument,
    // point(1, 2, 3).
    YOK::Point lastEye;
};
// The renderer hooks are lambdas without captures, so they share this global; SetUp replaces it
// with a fresh value for each test.
FakeView g_view;

// Live objects, since the object readers take no other; made for each test.
ZEK::GameObject* kUnder = nullptr;
ZEK::GameObject* kEditor = nullptr;

class ViewExports : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        g_view = FakeView();
        // Both link tables are copied before any hook changes, and TearDown assigns the copies
        // back, so hooks set in this fixture do not reach other tests.
        m_game = ZEK::GetLuaGameLinks();
        m_view = ZEK::GetLuaViewLinks();
        kUnder = new ZEK::GameObject;
        kEditor = new ZEK::GameObject;
        // Twins are tables holding the object, as the readers expect; pushed ones print as obj1 and obj2.
        ZEK::GetLuaGameLinks().pushLuaObject = [](lua_State* S, ZEK::GameObject* o) {
            // Any object other than these two prints as obj0.
            lua_pushfstring(S, "obj%d", o == kUnder ? 1 : o == kEditor ? 2 : 0);
        };
        // Loads the global and game exports into the fixture's state, then empties the stack so
        // each Run starts from nothing.
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LuaLoadExportsForGameLua(L);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        ZEK::GetLuaGameLinks() = m_game;
        ZEK::GetLuaViewLinks() = m_view;
        // The objects go after the links are restored; SetUp makes a fresh pair for every test.
        delete kUnder;
        delete kEditor;
        ScriptTest::TearDown();
    }

    // A renderer whose camera looks along +x from the origin: a point's screen position is (y, z) in game
    // units, behind is x <= 0.
    static void InstallRenderer()
    {
        // Only some tests call this; without it the links stay as SetUp left them, which the test
        // for a missing renderer relies on.
        ZEK::LuaViewLinks& v = ZEK::GetLuaViewLinks();
        v.cursorPos = [](bool pad, YOK::Point& out) {
            // The pad flag picks the controller cursor: GetTerrainXInputCursor reads (7, 8) and
            // GetTerrainCursor (100, 200); with kUnsetZ both print two coordinates.
            out = pad ? YOK::Point(7, 8, YOK::kUnsetZ) : YOK::Point(100, 200, YOK::kUnsetZ);
            return true;
        };
        // Reports kEditor as the editor object and echoes the selection flag as rayTested, so
        // tco() reads obj1|obj2|false and GetTerrainCursorObjSel reads obj1|true; a point is over
        // kUnder only when none is given or its x is 5.
        v.cursorObj = [](const YOK::Point* screen, bool selection, ZEK::GameObject** editor, bool* rayTested) {
            if (editor != nullptr)
                *editor = kEditor;
            if (rayTested != nullptr)
                *rayTested = selection;
            return screen == nullptr || screen->x == 5 ? kUnder : nullptr;
        };
        // The y coordinate is ignored: IsObjectSelected(under, point(5, 0)) is true and point(6,
        // 0) false.
        v.isPointingOnObject = [](ZEK::GameObject* o, int x, int) { return o == kUnder && x == 5; };
        v.setPreciseFilter = [](int f) { g_view.filter = f; };
        v.getPreciseFilter = [] { return g_view.filter; };
        // The screen position is the point's (y, z); the height 123 does not show in the script
        // result, which reads (20, 30).
        v.gameToScreen = [](const YOK::Point& p, YOK::Point& out, bool) {
            out = YOK::Point(p.y, p.z, 123);
            return p.x > 0;
        };
        // Records the eye and measures from it: with eye (1, 2, 3), point(0, 20, 30) has x 0, not
        // beyond 1, so the export returns false.
        v.gameToCamera = [](const YOK::Point& p, const YOK::Point& eye, YOK::Point& out) {
            g_view.lastEye = eye;
            out = YOK::Point(p.y - eye.y, p.z - eye.z, 123);
            return p.x > eye.x;
        };
        // Eye in metres; the export gives int(m x 100 + 0.1), so 1.5 becomes 150 and 10.0 becomes
        // 1000.
        v.lastFrameEye = [](float eye[3]) {
            eye[0] = 1.5f, eye[1] = -2.25f, eye[2] = 10.0f;
            return true;
        };
        v.writeScreenshot = [](const char* file, int w, int h) {
            g_view.shot = file;
            g_view.shotSize[0] = w, g_view.shotSize[1] = h;
        };
        // Stays true for the rest of the test once any screenshot was requested.
        v.screenshotWritten = [] { return !g_view.shot.empty(); };
        v.requestPixel = [](int x, int y) {
            g_view.pixelPending = true;
            g_view.pixel[0] = x, g_view.pixel[1] = y;
        };
        // While a request is pending nothing is returned, so a ReturnPixel in the same run as its
        // RequestPixel gives an empty result.
        v.returnPixel = [](uint32_t& colour) {
            if (g_view.pixelPending)
                return false;
            colour = uint32_t(g_view.pixel[0] * 1000 + g_view.pixel[1]);
            return true;
        };
    }

  private:
    // Copies restored in TearDown.
    ZEK::LuaGameLinks m_game;
    ZEK::LuaViewLinks m_view;
};

TEST_F(ViewExports, WithoutARendererEverythingAnswersNothing)
{
    // Each expected string is the script's results joined by '|'; an empty string means the call
    // returned nothing.
    const zektest::ScriptCase cases[] = {
        {"return GetTerrainCursor()", ""},
        {"return GetClosestWalkSurfHitPoint()", ""},
        {"return tco()", "nil|nil|false"},
        {"return GameToScreen(point(1, 2, 3)), ScreenToGame(point(1, 2)), GameToCamera(point(1, 2), point(0, 0), "
         "point(0, 0))",
         "false|false|false"},
        {"RequestPixel(1, 2) WriteScreenshot('a.png') return ReturnPixel()", ""},
        {"return ScreenshotWritten(), IsGildmoorEnabled(), GetPreciseSelectionFilter(), GetPreciseCursorObj()",
         "false|false|0|nil"},
        {"return IsObjectSelected(false, point(5, 5)), GetTerrainCursorObjSelXY(point(5, 5))", "false|nil"},
        {"return CameraPosLastRenderedFrame()", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // A missing renderer is not reported as an error.
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();
}

TEST_F(ViewExports, CameraArithmetic)
{
    // GetCameraLH(angle, length) splits the length by the angle in degrees: 45 and 1000 give 1000
    // x cos 45 = 707.1, read as 707, and -45 flips the sign of the second value.
    const zektest::ScriptCase cases[] = {
        {"return GetCameraLH(0, 500)", "500|0"},
        {"return GetCameraLH(90, 500)", "0|500"},
        {"return GetCameraLH(45, 1000)", "707|707"},
        {"return GetCameraLH(-45, 1000)", "707|-707"},
        // Two turns about the vertical add up; opposite axes subtract.
        {"local axis, angle = ComposeRotation(point(0, 0, 4096), 30, point(0, 0, 4096), 60) "
         "return angle, axis:x(), axis:y(), axis:z()",
         "90|0|0|4096"},
        {"local axis, angle = ComposeRotation(point(0, 0, 4096), 30, point(0, 0, -4096), 10) return angle", "20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // Missing arguments return nothing and write an error, checked below.
    EXPECT_EQ(Run("return GetCameraLH(45)"), "");
    EXPECT_EQ(Run("return ComposeRotation(point(0, 0, 1), 1, 2)"), "");
    EXPECT_EQ(zektest::g_console.errors.empty(), false);
}

TEST_F(ViewExports, CursorObjectsAndCoordinatesThroughTheRenderer)
{
    InstallRenderer();
    // Builds a twin table by hand: its __cobject field gets kUnder as light userdata, the form the
    // object readers take.
    ASSERT_EQ(Run("under = { __cobject = nil }"), "");
    lua_getglobal(L, "under");
    lua_pushlightuserdata(L, kUnder);
    lua_setfield(L, -2, "__cobject");
    // Leaves the stack empty again before the cases run.
    lua_settop(L, 0);
    const zektest::ScriptCase cases[] = {
        {"return GetTerrainCursor(), GetTerrainXInputCursor()", "(100, 200)|(7, 8)"},
        {"return tco == GetTerrainCursorObj, tco()", "true|obj1|obj2|false"},
        {"return GetTerrainCursorObjSel()", "obj1|true"},
        {"return GetTerrainCursorObjXY(point(5, 0)), GetTerrainCursorObjXY(point(6, 0))", "obj1|nil"},
        {"return IsObjectSelected(under, point(5, 0)), IsObjectSelected(under, point(6, 0)), "
         "IsObjectSelected(false, point(5, 0))",
         "true|false|false"},
        {"SetPreciseCursorFilter(9) return GetPreciseSelectionFilter()", "9"},
        // Screen results have no height of their own; behind the camera gives false.
        {"return GameToScreen(point(10, 20, 30)), GameToScreen(point(-10, 20, 30))", "(20, 30)|false"},
        // The third point is read but changes nothing.
        {"return GameToCamera(point(10, 20, 30), point(1, 2, 3), point(9, 9, 9)) == "
         "GameToCamera(point(10, 20, 30), point(1, 2, 3), point(-5, 0, 0))",
         "true"},
        {"return GameToCamera(point(0, 20, 30), point(1, 2, 3), point(0, 0))", "false"},
        // int(metres x 100 + 0.1): -2.25 m is -224.
        {"return CameraPosLastRenderedFrame()", "(150, -224, 1000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // gameToCamera kept the eye of the last GameToCamera call.
    EXPECT_EQ(g_view.lastEye, YOK::Point(1, 2, 3));
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();
}

TEST_F(ViewExports, PixelsAndScreenshotsAreServedWithTheNextFrame)
{
    InstallRenderer();
    // The request leaves pixelPending set, so the ReturnPixel in the same run answers nothing.
    EXPECT_EQ(Run("RequestPixel(10, 10) return ReturnPixel()"), "");
    g_view.pixelPending = false; // the render thread's next frame
    EXPECT_EQ(Run("return ReturnPixel()"), "10010");
    // A wrong request is reported and requests nothing.
    EXPECT_EQ(Run("RequestPixel(3) RequestPixel('x', 1) return ReturnPixel()"), "10010");
    EXPECT_EQ(zektest::g_console.errors.empty(), false);

    // ScreenshotWritten is false before the first request because g_view.shot starts empty.
    EXPECT_EQ(Run("local before = ScreenshotWritten() WriteScreenshot('shot.png') return before, "
                  "ScreenshotWritten()"),
              "false|true");
    // Without sizes the writer is given sizes that add up to 0.
    EXPECT_EQ(g_view.shotSize[0] + g_view.shotSize[1], 0);
    EXPECT_EQ(Run("WriteScreenshot('big.png', 1920, 1080)"), "");
    // A later request replaces the file name and passes the sizes given.
    EXPECT_EQ(g_view.shot, "big.png");
    EXPECT_EQ(g_view.shotSize[1], 1080);
}

} // namespace luaViewExportsTests
