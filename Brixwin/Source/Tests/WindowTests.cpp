/*
 * Checks window classes, procedure wrappers, the default window and dialog procedures, and the
 * window tree's geometry. Four test classes are registered once per suite, and each test procedure
 * writes what it saw into shared globals: the log of messages, the texts built from WM_CREATE and
 * WM_SETTEXT, and a call count. SetUp clears only the log and the count. Make builds windows
 * through CHWindow::Create with a BrixWindowInfo instead of CreateWindowEx, adding WS_CHILD
 * whenever a parent is given. Tests then drive DefWindowProcW, DefDlgProc or CallWindowProc
 * directly and check what the procedures logged and what the window's state became.
 */
#include "Messages/BrixMessages.h"
#include "Windows/CHWindow.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"
#include "Windows/CWindowProcedure.h"

#include "Cursors/CVodirCursor.h"
#include "Input/CMouseUtilities.h"
#include "Window/CVodirWindow.h"

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace WindowTests
{
// What the test procedures saw.
std::vector<UINT> gMessages;
// Set by NarrowProc from WM_CREATE ("name|class") and from WM_SETTEXT. It is not reset between
// tests, so each test assigns it before reading.
std::string gNarrowText;
// Set by WideProc from WM_CREATE in the same "name|class" form.
std::u16string gWideText;
// Counts the calls to NarrowProc and WideProc. Tests that count zero it after creation, so the
// creation messages are left out.
int gCalls = 0;

// A narrow-character procedure. Its WM_CREATE text shows "#" for a class given as an atom and an
// empty name for a null one, and WM_GETTEXT always answers with one fixed title.
LRESULT CALLBACK NarrowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++gCalls;
    switch (message)
    {
    case WM_CREATE:
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        gNarrowText = std::string(create->lpszName != nullptr ? create->lpszName : "") + "|" +
                      (IS_INTRESOURCE(create->lpszClass) ? "#" : create->lpszClass);
        return 0;
    }
    case WM_SETTEXT:
        gNarrowText = reinterpret_cast<const char*>(lParam);
        return 1;
    case WM_GETTEXT:
    {
        const char* title = "caf\xC3\xA9 au lait"; // UTF-8 under the C locale's multi-byte encoding
        // Leaves room for the terminator: with a buffer of 6, at most 5 bytes are copied and 5 is
        // returned.
        const size_t count = std::min(std::strlen(title), size_t(wParam) - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), title, count);
        reinterpret_cast<char*>(lParam)[count] = 0;
        return LRESULT(count);
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Logs every message it receives, including those sent while the window is being created.
LRESULT CALLBACK WideProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++gCalls;
    gMessages.push_back(message);
    switch (message)
    {
    case WM_CREATE:
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        gWideText = std::u16string(create->lpszName != nullptr ? create->lpszName : u"") + u"|" +
                    (IS_INTRESOURCE(create->lpszClass) ? u"#" : create->lpszClass);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A procedure that keeps WM_CLOSE from destroying the window.
LRESULT CALLBACK KeepOpenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logging here lets a test see WM_CLOSE arrive even though the window stays open.
    gMessages.push_back(message);
    return message == WM_CLOSE ? 0 : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Answers WM_CONTEXTMENU itself and keeps what it was given.
WPARAM gMenuWParam = 0;
// The point from WM_CONTEXTMENU, x in the low word and y in the high word.
LPARAM gMenuLParam = 0;
// Its answer of 77 lets a test tell that the request reached this procedure and that the result
// came back to the caller.
LRESULT CALLBACK ContextMenuProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    gMessages.push_back(message);
    if (message != WM_CONTEXTMENU)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    gMenuWParam = wParam;
    gMenuLParam = lParam;
    return 77;
}

// Answers 5 to WM_NOTIFY, so a test can check whether DefDlgProc passes that value on.
INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_NOTIFY ? 5 : 0;
}

// The fixed instance value is read back later through GetClassInfoExW and GCLP_HMODULE. Returns
// the class atom, or 0 if registration fails.
ATOM Register(const char16_t* name, WNDPROC procedure)
{
    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = procedure;
    record.hInstance = reinterpret_cast<HINSTANCE>(0x400000);
    record.lpszClassName = name;
    return RegisterClassExW(&record);
}

// The id travels in hMenu, which is how the dialog test gives a child the IDCANCEL id. Returns
// null when CHWindow::Create refuses.
HWND Make(const char16_t* className, HWND parent = nullptr, int x = 0, int y = 0, int width = 100,
          int height = 100, DWORD style = WS_VISIBLE, CWindowProcedure* dialog = nullptr, HMENU id = nullptr)
{
    BrixWindowInfo info;
    info.wide = true;
    info.dialogProcedure = dialog;
    info.create.lpszClass = className;
    info.create.hwndParent = parent;
    info.create.x = x;
    info.create.y = y;
    info.create.cx = width;
    info.create.cy = height;
    // Any window given a parent becomes a child, so callers never pass WS_CHILD themselves.
    info.create.style = LONG(style | (parent != nullptr ? WS_CHILD : 0));
    info.create.hMenu = id;
    CHWindow* window = CHWindow::Create(info);
    return window != nullptr ? window->GetHandle() : nullptr;
}

class Windows : public ::testing::Test
{
  protected:
    // Runs once for the suite. The narrow class is registered through RegisterClassA, so
    // NarrowProc is called with narrow text.
    static void SetUpTestSuite()
    {
        Register(u"WindowTests.Wide", WideProc);
        WNDCLASSA narrow{};
        narrow.lpfnWndProc = NarrowProc;
        narrow.lpszClassName = "WindowTests.Narrow";
        RegisterClassA(&narrow);
        Register(u"WindowTests.KeepOpen", KeepOpenProc);
        Register(u"WindowTests.ContextMenu", ContextMenuProc);
    }
    // Clears only the log and the count; the text globals and the menu values keep their last
    // contents.
    void SetUp() override
    {
        gMessages.clear();
        gCalls = 0;
    }
    NMainLoopThread mMainLoop;
};
} // namespace WindowTests

using WindowTests::Windows;

TEST_F(Windows, ClassesRegisterWithConsecutiveAtomsAndAreFoundWithoutCase)
{
    const ATOM first = WindowTests::Register(u"WindowTests.Atoms", WindowTests::WideProc);
    // The two names differ only in case, yet both registrations succeed, and they get consecutive
    // atoms.
    const ATOM second = WindowTests::Register(u"windowtests.atoms", WindowTests::WideProc);
    ASSERT_NE(first, 0);
    EXPECT_EQ(second, first + 1);
    CHWindowClass* byName = CHWindowClass::FindClass(nullptr, BrixResourceName::FromNarrow("WINDOWTESTS.ATOMS"));
    CHWindowClass* bySecond = CHWindowClass::FindClass(nullptr, BrixResourceName::FromNumber(second));
    ASSERT_NE(byName, nullptr);
    ASSERT_NE(bySecond, nullptr);
    // A search by name ignores case and finds the first class registered under that name.
    EXPECT_EQ(byName->GetAtom(), first); // by name: the first registered
    EXPECT_EQ(bySecond->GetAtom(), second);
    // Each class that FindClass returned is given back with Release.
    byName->Release();
    bySecond->Release();

    WNDCLASSEXA narrow{};
    WNDCLASSEXW wide{};
    ASSERT_TRUE(GetClassInfoExA(nullptr, "WindowTests.Atoms", &narrow));
    ASSERT_TRUE(GetClassInfoExW(nullptr, u"WINDOWTESTS.ATOMS", &wide));
    // The name is returned in the case it was registered with, whichever case the lookup used.
    EXPECT_STREQ(narrow.lpszClassName, "WindowTests.Atoms");
    EXPECT_EQ(std::u16string(wide.lpszClassName), u"WindowTests.Atoms");
    EXPECT_EQ(wide.hInstance, reinterpret_cast<HINSTANCE>(0x400000));
    EXPECT_FALSE(GetClassInfoExA(nullptr, "WindowTests.Missing", &narrow));

    // The name removes the first class and the atom removes the second, so a third removal by name
    // finds nothing.
    EXPECT_TRUE(UnregisterClassW(u"WindowTests.Atoms", nullptr));
    EXPECT_TRUE(UnregisterClassA(MAKEINTATOM(second), nullptr));
    EXPECT_FALSE(UnregisterClassA("WindowTests.Atoms", nullptr));
}

TEST_F(Windows, ClassNamesValuesAndUnregisteringAClassInUse)
{
    const ATOM atom = WindowTests::Register(u"EDIT2", WindowTests::WideProc);
    HWND window = WindowTests::Make(u"EDIT2");
    ASSERT_NE(window, nullptr);
    char narrow[8];
    EXPECT_EQ(GetClassNameA(window, narrow, 8), 5);
    EXPECT_STREQ(narrow, "EDIT2");
    // The answer is the name's length; a short buffer still gets a terminated copy.
    EXPECT_EQ(GetClassNameA(window, narrow, 4), 5);
    EXPECT_STREQ(narrow, "EDI");
    WCHAR wide[5];
    // Five wide slots hold "EDIT" and the terminator, and the full length, 5, is still returned.
    EXPECT_EQ(GetClassNameW(window, wide, 5), 5);
    EXPECT_EQ(std::u16string(wide), u"EDIT");
    EXPECT_EQ(GetClassLongW(window, GCW_ATOM), DWORD(atom));
    EXPECT_EQ(GetClassLongPtrA(window, GCLP_HMODULE), ULONG_PTR(0x400000));
    EXPECT_EQ(GetClassNameA(reinterpret_cast<HWND>(0x10), narrow, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));

    // A class that still has a window cannot be unregistered.
    EXPECT_FALSE(UnregisterClassW(u"EDIT2", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassW(u"EDIT2", nullptr));
    // After unregistering, creation through CHWindow::Create fails with
    // ERROR_CANNOT_FIND_WND_CLASS.
    EXPECT_EQ(WindowTests::Make(u"EDIT2"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Windows, RewrappingTheWindowProcedureBuildsNoChain)
{
    HWND window = WindowTests::Make(u"WindowTests.Wide");
    WindowTests::gCalls = 0; // the creation messages are not counted
    // The narrow read returns WideProc itself, while the wide read returns a wrapper that
    // FromPointer recognises.
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&WindowTests::WideProc));
    const LONG_PTR wrapper = GetWindowLongPtrW(window, GWLP_WNDPROC);
    ASSERT_NE(CWindowProcedure::FromPointer(reinterpret_cast<void*>(wrapper)), nullptr);
    // The wrapper is written back three times, and each write replaces the procedure rather than
    // wrapping the wrapper.
    for (int i = 0; i < 3; ++i)
        SetWindowLongPtrW(window, GWLP_WNDPROC, GetWindowLongPtrW(window, GWLP_WNDPROC));
    const auto* rewrapped = CWindowProcedure::FromPointer(reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_WNDPROC)));
    ASSERT_NE(rewrapped, nullptr);
    // After the rewrites the wrapper still points straight at WideProc and remains wide.
    EXPECT_EQ(rewrapped->GetProc(), &WindowTests::WideProc);
    EXPECT_TRUE(rewrapped->IsUnicode());
    EXPECT_EQ(CallWindowProcA(reinterpret_cast<WNDPROC>(wrapper), window, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    // One direct call through the wrapper and one sent message make two calls in all, so no nested
    // wrapper ran the procedure twice.
    EXPECT_EQ(WindowTests::gCalls, 2); // each call ran the procedure once
    DestroyWindow(window);
}

TEST_F(Windows, CallWindowProcConvertsTextBetweenCharacterSets)
{
    HWND narrowWindow = WindowTests::Make(u"WindowTests.Narrow");
    HWND wideWindow = WindowTests::Make(u"WindowTests.Wide");
    const auto narrowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(narrowWindow, GWLP_WNDPROC));
    const auto wideProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(wideWindow, GWLP_WNDPROC));

    CREATESTRUCTW createW{};
    createW.lpszName = u"Title";
    createW.lpszClass = u"Klass";
    // A wide CREATESTRUCT passed to the narrow procedure arrives converted, names included.
    EXPECT_EQ(CallWindowProcW(narrowProc, narrowWindow, WM_CREATE, 0, reinterpret_cast<LPARAM>(&createW)), 0);
    EXPECT_EQ(WindowTests::gNarrowText, "Title|Klass");
    CREATESTRUCTA createA{};
    createA.lpszName = nullptr;
    createA.lpszClass = "Narrow";
    // A null name converts to an empty string and the class name to UTF-16, giving "|Narrow".
    CallWindowProcA(wideProc, wideWindow, WM_CREATE, 0, reinterpret_cast<LPARAM>(&createA));
    EXPECT_EQ(WindowTests::gWideText, u"|Narrow");

    // The wide text is converted to narrow before NarrowProc copies it.
    EXPECT_EQ(CallWindowProcW(narrowProc, narrowWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"wide")), 1);
    EXPECT_EQ(WindowTests::gNarrowText, "wide");
    // The wide procedure is the default one: the title lands on the window, as UTF-16.
    EXPECT_EQ(CallWindowProcA(wideProc, wideWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Seven!!")), 1);
    char narrowText[5];
    // A 5-character buffer gets "Seve" and the terminator, and the count returned is 4.
    EXPECT_EQ(CallWindowProcA(wideProc, wideWindow, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(narrowText)), 4);
    EXPECT_STREQ(narrowText, "Seve");
    WCHAR wideText[6];
    // NarrowProc's fixed title, asked for in wide form with 6 slots, comes back as 5 characters.
    EXPECT_EQ(CallWindowProcW(narrowProc, narrowWindow, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(wideText)), 5);
    EXPECT_EQ(std::u16string(wideText).size(), 5u);
    // A null procedure makes the call return 0.
    EXPECT_EQ(CallWindowProcW(nullptr, wideWindow, WM_USER, 0, 0), 0);
    DestroyWindow(narrowWindow);
    DestroyWindow(wideWindow);
}

TEST_F(Windows, DefaultWindowProcedureAnswersByItsTable)
{
    HWND window = WindowTests::Make(u"WindowTests.Wide", nullptr, 30, 40, 200, 100);
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Seventh"));
    WCHAR text[8];
    // With a buffer of 4, three characters and a terminator are copied, and 3 is returned.
    EXPECT_EQ(SendMessageW(window, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_EQ(std::u16string(text), u"Sev");
    EXPECT_EQ(SendMessageW(window, WM_GETTEXT, 8, reinterpret_cast<LPARAM>(text)), 7);
    // A zero-sized buffer gets nothing, and 0 is returned.
    EXPECT_EQ(SendMessageW(window, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 0);
    EXPECT_EQ(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0), 7);
    EXPECT_EQ(SendMessageW(window, WM_NCCREATE, 0, 0), 1);
    // The window spans 30..230 by 40..140 on screen. (50, 50) is inside it and answers HTCLIENT;
    // (10, 10) is outside and answers HTNOWHERE.
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(50, 50)), HTCLIENT);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(10, 10)), HTNOWHERE);

    struct Case
    {
        UINT flags;
        std::vector<UINT> sent;
    };
    // WM_SIZE is sent unless SWP_NOSIZE is set, and WM_MOVE unless SWP_NOMOVE is set, size before
    // move.
    const Case cases[] = {{0, {WM_SIZE, WM_MOVE}},
                          {SWP_NOSIZE, {WM_MOVE}},
                          {SWP_NOMOVE, {WM_SIZE}},
                          {SWP_NOSIZE | SWP_NOMOVE, {}}};
    for (const Case& c : cases)
    {
        WINDOWPOS position{};
        position.flags = c.flags;
        WindowTests::gMessages.clear();
        // The rest of the WINDOWPOS is zero; only its flags decide what is sent.
        EXPECT_EQ(DefWindowProcW(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position)), 0);
        EXPECT_EQ(WindowTests::gMessages, c.sent) << "flags " << c.flags;
    }

    // HTCLOSE walks SYSCOMMAND and CLOSE through the window's own procedure to its destruction.
    WindowTests::gMessages.clear();
    EXPECT_EQ(DefWindowProcW(window, WM_NCLBUTTONDOWN, HTCLOSE, 0), 0);
    const std::vector<UINT> chain{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY};
    EXPECT_EQ(WindowTests::gMessages, chain);
    // The chain above ended in destruction, so the handle is gone.
    EXPECT_FALSE(IsWindow(window));

    // Activation gives a top-level window focus and capture; a child takes neither; deactivation gives both up.
    HWND top = WindowTests::Make(u"WindowTests.Wide");
    HWND child = WindowTests::Make(u"WindowTests.Wide", top, 0, 0, 10, 10);
    // Focus and capture are cleared first, so that whatever follows comes from the activation
    // alone.
    SetFocus(nullptr);
    SetCapture(nullptr);
    EXPECT_EQ(DefWindowProcW(child, WM_ACTIVATE, WA_ACTIVE, 0), 0);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(DefWindowProcW(top, WM_ACTIVATE, WA_ACTIVE, 0), 0);
    EXPECT_EQ(GetFocus(), top);
    EXPECT_EQ(GetCapture(), top);
    EXPECT_EQ(DefWindowProcW(top, WM_ACTIVATE, WA_INACTIVE, 0), 0);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(top);

    // A procedure that handles WM_CLOSE itself stops the chain.
    HWND kept = WindowTests::Make(u"WindowTests.KeepOpen");
    // SC_CLOSE reaches KeepOpenProc as WM_CLOSE, and its answer of 0 means the window survives.
    SendMessageW(kept, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(kept));
    DestroyWindow(kept);
}

// The painting messages: WM_PAINT begins and ends a paint (a child's frame painted between), the erase
// paints only a brush object, the control colours are black on white, and WM_SETREDRAW redraws.
TEST_F(Windows, DefaultWindowProcedurePaints)
{
    HWND top = WindowTests::Make(u"WindowTests.Wide");
    HWND child = WindowTests::Make(u"WindowTests.Wide", top, 0, 0, 10, 10);
    // A top-level window hears only the erase during WM_PAINT, while a child also hears
    // WM_NCPAINT; in both cases WM_PAINT answers 1.
    for (const auto& [window, sent] : {std::pair{top, std::vector<UINT>{WM_ERASEBKGND}},
                                       std::pair{child, std::vector<UINT>{WM_ERASEBKGND, WM_NCPAINT}}})
    {
        WindowTests::gMessages.clear();
        EXPECT_EQ(DefWindowProcW(window, WM_PAINT, 0, 0), 1);
        EXPECT_EQ(WindowTests::gMessages, sent);
    }

    HDC dc = GetDC(top);
    // The class has no brush: nothing to erase with.
    EXPECT_EQ(DefWindowProcW(top, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = DefWindowProcW;
    record.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(5 + 1)); // a system colour: COLOR_WINDOW + 1
    record.lpszClassName = u"WindowTests.SystemColour";
    RegisterClassExW(&record);
    HWND systemColour = WindowTests::Make(u"WindowTests.SystemColour");
    // A system-colour value in place of a brush also erases nothing, and 0 is returned.
    EXPECT_EQ(DefWindowProcW(systemColour, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    HBRUSH brush = CreateSolidBrush(0x123456);
    record.hbrBackground = brush;
    record.lpszClassName = u"WindowTests.Brush";
    RegisterClassExW(&record);
    HWND brushed = WindowTests::Make(u"WindowTests.Brush");
    // A known brush is selected before the erase, so that the check after it can show that the
    // erase put the DC's own brush back.
    const HGDIOBJ selected = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // A class with a real brush erases and returns 1.
    EXPECT_EQ(DefWindowProcW(brushed, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    EXPECT_EQ(SelectObject(dc, selected), GetStockObject(WHITE_BRUSH)) << "the DC's own brush is back";

    // Non-default colours are set first, so that the change to black text on a white background
    // can be seen.
    SetTextColor(dc, 0xFF);
    SetBkColor(dc, 0);
    // The class's own brush is the answer to WM_CTLCOLORSTATIC.
    EXPECT_EQ(DefWindowProcW(brushed, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0),
              reinterpret_cast<LRESULT>(brush));
    EXPECT_EQ(GetTextColor(dc), 0u);
    EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);
    ReleaseDC(top, dc);

    // WM_SETREDRAW keeps its flag. Allowing redraws again invalidates the window and its children, and that
    // is all a redraw does here: the update regions stay empty, and no WM_PAINT is sent now or waits in the
    // queue, as after RedrawWindow without RDW_UPDATENOW.
    CHWindow* topWindow = CHWindow::FromHandle(top);
    WindowTests::gMessages.clear();
    EXPECT_EQ(DefWindowProcW(top, WM_SETREDRAW, FALSE, 0), 0);
    EXPECT_FALSE(topWindow->IsRedrawAllowed());
    EXPECT_EQ(DefWindowProcW(top, WM_SETREDRAW, TRUE, 0), 0);
    EXPECT_TRUE(topWindow->IsRedrawAllowed());
    EXPECT_TRUE(WindowTests::gMessages.empty());
    MSG queued{};
    EXPECT_FALSE(PeekMessageW(&queued, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    for (HWND window : {top, child})
    {
        RECT update{1, 1, 1, 1};
        EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
        EXPECT_TRUE(update.left == 0 && update.top == 0 && update.right == 0 && update.bottom == 0);
    }

    // The windows are destroyed before their classes are unregistered, since a class with windows
    // cannot be unregistered. The brush is deleted only once no class refers to it.
    DestroyWindow(brushed);
    DestroyWindow(systemColour);
    DestroyWindow(top);
    UnregisterClassW(u"WindowTests.Brush", nullptr);
    UnregisterClassW(u"WindowTests.SystemColour", nullptr);
    DeleteObject(brush);
}

// WM_SETCURSOR brings the default pointer only where the program shows none of its own: a cursor the program
// set stays, and a hidden pointer stays hidden.
TEST_F(Windows, DefaultWindowProcedureLeavesTheProgramsCursor)
{
    HWND top = WindowTests::Make(u"WindowTests.Wide");
    const HCURSOR before = GetCursor();
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    SetCursor(hand);
    // The framework cursor the program set is kept, so the check below can show that it was not
    // replaced.
    const std::shared_ptr<CVodirCursor> shown = CVodirCursor::Get();
    EXPECT_EQ(
        DefWindowProcW(top, WM_SETCURSOR, reinterpret_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
        0);
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_EQ(CVodirCursor::Get(), shown);

    int hides = 1;
    // Hides until the display counter goes below zero, counting every call. From a counter of 0,
    // one call returns -1 and hides stays 1, so exactly one ShowCursor(TRUE) undoes it.
    while (ShowCursor(FALSE) >= 0)
        ++hides;
    ASSERT_TRUE(CMouseUtilities::IsCursorHidden());
    const std::shared_ptr<CVodirCursor> hidden = CVodirCursor::Get();
    EXPECT_EQ(
        DefWindowProcW(top, WM_SETCURSOR, reinterpret_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
        0);
    EXPECT_EQ(CVodirCursor::Get(), hidden);
    // The hidden pointer is not swapped for the default cursor.
    EXPECT_NE(CVodirCursor::Get(), CVodirCursor::GetGlobalState().defaultCursor);
    while (hides-- > 0)
        ShowCursor(TRUE);
    // Brings back the cursor that was showing before the test began.
    SetCursor(before);
    DestroyWindow(top);
}

// A static control's bitmap sets its size, and a right click gives focus and asks for a context menu in
// screen coordinates.
TEST_F(Windows, DefaultWindowProcedureImagesAndContextMenus)
{
    HWND top = WindowTests::Make(u"WindowTests.Wide", nullptr, 30, 40, 200, 100);
    HWND child = WindowTests::Make(u"WindowTests.ContextMenu", top, 10, 20, 50, 50);
    CHWindow* childWindow = CHWindow::FromHandle(child);

    HBITMAP bitmap = CreateBitmap(37, 23, 1, 32, nullptr);
    ASSERT_NE(bitmap, nullptr);
    struct ImageCase
    {
        WPARAM type;
        HANDLE image;
        BrixFrame frame;
    };
    // A bitmap image resizes the child to the bitmap's 37 by 23 and also moves it to (0, 0). An
    // icon or a null bitmap leaves the 10, 20, 50, 50 frame alone.
    const ImageCase images[] = {
        {IMAGE_ICON, bitmap, BrixFrame{10.0f, 20.0f, 50.0f, 50.0f}}, // other kinds of image do nothing
        {IMAGE_BITMAP, nullptr, BrixFrame{10.0f, 20.0f, 50.0f, 50.0f}},
        {IMAGE_BITMAP, bitmap, BrixFrame{0.0f, 0.0f, 37.0f, 23.0f}},
    };
    for (const ImageCase& c : images)
    {
        WindowTests::gMessages.clear();
        EXPECT_EQ(DefWindowProcW(child, STM_SETIMAGE, c.type, reinterpret_cast<LPARAM>(c.image)), 0);
        const BrixFrame frame = childWindow->GetFrame(false);
        EXPECT_EQ(frame.x, c.frame.x) << c.type;
        EXPECT_EQ(frame.y, c.frame.y) << c.type;
        EXPECT_EQ(frame.width, c.frame.width) << c.type;
        EXPECT_EQ(frame.height, c.frame.height) << c.type;
    }
    // The frame changes without asking the procedure first.
    EXPECT_EQ(
        std::count(WindowTests::gMessages.begin(), WindowTests::gMessages.end(), UINT(WM_WINDOWPOSCHANGING)),
        0);
    // The log was cleared at the start of each case, so these counts cover only the last case, the
    // bitmap.
    EXPECT_EQ(
        std::count(WindowTests::gMessages.begin(), WindowTests::gMessages.end(), UINT(WM_WINDOWPOSCHANGED)),
        1);
    DeleteObject(bitmap);

    // Each 16-bit half of the point is moved by the window's screen origin on its own, wrapping.
    POINT screen{0, 0};
    ASSERT_TRUE(ClientToScreen(child, &screen));
    EXPECT_EQ(screen.x, 30); // the parent's origin: the bitmap moved the child to (0, 0)
    EXPECT_EQ(screen.y, 40);
    const struct
    {
        WORD x, y;
    } points[] = {{5, 6}, {0xFFFF, 0}, {0, 0xFFFE}};
    for (const auto& point : points)
    {
        // Focus is moved away each time, so that the right click is what gives it to the child.
        SetFocus(top);
        EXPECT_EQ(DefWindowProcW(child, WM_RBUTTONUP, 0, MAKELPARAM(point.x, point.y)), 77);
        EXPECT_EQ(GetFocus(), child);
        EXPECT_EQ(WindowTests::gMenuWParam, reinterpret_cast<WPARAM>(child));
        // The WORD cast applies the same wrap that the packed lParam has.
        EXPECT_EQ(LOWORD(WindowTests::gMenuLParam), WORD(point.x + screen.x)) << point.x;
        EXPECT_EQ(HIWORD(WindowTests::gMenuLParam), WORD(point.y + screen.y)) << point.y;
    }
    // Focus already there: it stays, and the menu is still asked for.
    WindowTests::gMenuWParam = 0;
    // An lParam of 0 is the child's own origin. The focus stays put, and the menu request still
    // goes out.
    EXPECT_EQ(DefWindowProcW(child, WM_RBUTTONUP, 0, 0), 77);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_EQ(WindowTests::gMenuWParam, reinterpret_cast<WPARAM>(child));
    SetFocus(nullptr);
    DestroyWindow(top);
}

// The built-in control classes answer before anything made a dialog (a process of its own, where nothing has
// registered them yet).
TEST(WindowClasses, BuiltInClassesAnswerFirstThing)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the death-test body in a freshly started process, so the built-in
    // classes are looked up before anything else in that process has run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit ends the child at once with 0 only if BUTTON is found with a procedure and with the
    // main module as its instance.
    EXPECT_EXIT(
        {
            WNDCLASSEXA info{};
            info.cbSize = sizeof info;
            const BOOL found = GetClassInfoExA(nullptr, "BUTTON", &info);
            _exit(found && info.lpfnWndProc != nullptr && info.hInstance == GetModuleHandleW(nullptr) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The previous style is put back so that other tests are unaffected.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(Windows, DefaultDialogProcedure)
{
    // Wraps DialogProc as a wide dialog procedure for the window to call.
    CWindowProcedure* dialogProcedure =
        CWindowProcedure::Make(DWLP_DLGPROC, reinterpret_cast<const void*>(&WindowTests::DialogProc), true);
    HWND dialog = WindowTests::Make(u"WindowTests.KeepOpen", nullptr, 0, 0, 100, 100, WS_VISIBLE, dialogProcedure);
    // The child's id is IDCANCEL, so WM_CLOSE is expected to be turned into a command from this
    // button.
    HWND cancel = WindowTests::Make(u"WindowTests.Wide", dialog, 0, 0, 10, 10, WS_VISIBLE, nullptr,
                                    reinterpret_cast<HMENU>(IDCANCEL));
    // No default id has been set yet, so 0 is returned.
    EXPECT_EQ(DefDlgProcW(dialog, DM_GETDEFID, 0, 0), 0);
    EXPECT_EQ(DefDlgProcW(dialog, DM_SETDEFID, 1, 0), 1);
    // The answer packs DC_HASDEFID in the high word and the id, 1, in the low word.
    EXPECT_EQ(DefDlgProcA(dialog, DM_GETDEFID, 0, 0), 0x534B0001);
    EXPECT_EQ(DefDlgProcW(dialog, WM_NOTIFY, 0, 0), 0); // the dialog procedure's 5 is not passed on

    MSG msg;
    // Drains the queue, so that the next peek sees only what WM_CLOSE posts.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    // WM_CLOSE does not destroy the dialog. Instead it posts WM_COMMAND with IDCANCEL and the
    // button's handle in lParam.
    EXPECT_EQ(DefDlgProcW(dialog, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(dialog));
    ASSERT_TRUE(PeekMessageW(&msg, dialog, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_COMMAND));
    EXPECT_EQ(msg.wParam, WPARAM(IDCANCEL));
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(cancel));
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(cancel)); // children go with their parent
}

TEST_F(Windows, TreeFramesHitTestingAndVisibleRegion)
{
    // Top-level window at (100, 50), 300 by 200. child covers 10..110 by 20..120, the grandchild
    // 5..55 inside child, and sibling 60..160 by 20..120, overlapping child between 60 and 110.
    HWND top = WindowTests::Make(u"WindowTests.Wide", nullptr, 100, 50, 300, 200, WS_VISIBLE | WS_CLIPCHILDREN);
    HWND child = WindowTests::Make(u"WindowTests.Wide", top, 10, 20, 100, 100);
    HWND grandchild = WindowTests::Make(u"WindowTests.Wide", child, 5, 5, 50, 50);
    HWND sibling = WindowTests::Make(u"WindowTests.Wide", top, 60, 20, 100, 100);
    CHWindow* topWindow = CHWindow::FromHandle(top);
    CHWindow* childWindow = CHWindow::FromHandle(child);
    CHWindow* grand = CHWindow::FromHandle(grandchild);
    ASSERT_NE(grand, nullptr);

    EXPECT_EQ(childWindow->GetRootOffset(), (BrixPoint{10, 20}));
    // The grandchild's offset is child's 10, 20 plus its own 5, 5.
    EXPECT_EQ(grand->GetRootOffset(), (BrixPoint{15, 25})); // the top-level origin is not added
    // Converting to null means to the screen: 1 + 15 + 100 = 116 and 1 + 25 + 50 = 76. The reverse
    // conversion undoes it.
    EXPECT_EQ(CHWindow::ConvertPoint(BrixPoint{1, 1}, grand, nullptr), (BrixPoint{116, 76}));
    EXPECT_EQ(CHWindow::ConvertPoint(BrixPoint{116, 76}, nullptr, grand), (BrixPoint{1, 1}));
    EXPECT_EQ(CHWindow::ConvertPoint(BrixPoint{3, 4}, grand, grand), (BrixPoint{3, 4}));

    // The sibling created last lies on top where both overlap; depth 0 finds only the window itself.
    EXPECT_EQ(topWindow->FindWindowFromPoint(BrixPoint{80, 40}, false, 0xFFFFFFFF), CHWindow::FromHandle(sibling));
    // (16, 26) is inside the grandchild's 15..65 by 25..75 and left of sibling. The depth limits
    // the search: unlimited finds the grandchild, 1 finds child, and 0 finds top itself.
    EXPECT_EQ(topWindow->FindWindowFromPoint(BrixPoint{16, 26}, false, 0xFFFFFFFF), grand);
    EXPECT_EQ(topWindow->FindWindowFromPoint(BrixPoint{16, 26}, false, 1), childWindow);
    EXPECT_EQ(topWindow->FindWindowFromPoint(BrixPoint{16, 26}, false, 0), topWindow);
    // x 301 is past the 300-pixel width, and null is expected.
    EXPECT_EQ(topWindow->FindWindowFromPoint(BrixPoint{301, 0}, true, 0), nullptr);
    // With this value set, sibling is skipped, and (170, 40), which only sibling covered, falls
    // through to top.
    SetWindowLongPtrA(sibling, kButtonValueHitTransparent, 1);
    EXPECT_EQ(topWindow->FindWindowFromPoint(BrixPoint{170, 40}, false, 0xFFFFFFFF), topWindow);

    // Children cut out of a WS_CLIPCHILDREN parent; the parent's frame bounds a child's region.
    BrixRegion region;
    topWindow->CalculateVisibleRegion(region, false, true);
    // The children cover 10..160 by 20..120 together, that is 150 by 100, so 60000 - 15000 = 45000
    // remain.
    EXPECT_EQ(region.GetArea(), 300 * 200 - 150 * 100);
    EXPECT_FALSE(region.Contains(80, 40));
    SetWindowLongPtrA(sibling, GWL_STYLE, WS_VISIBLE | WS_CHILD | WS_CLIPSIBLINGS);
    CHWindow::FromHandle(sibling)->CalculateVisibleRegion(region, false, false);
    EXPECT_EQ(region.GetArea(), 100 * 100 - 50 * 100); // the other child covers its left half
    // With child hidden, the grandchild counts as invisible once its ancestors are checked, but
    // its own flag is still set, and its visible region is empty.
    childWindow->SetVisible(false);
    EXPECT_FALSE(grand->IsVisible(true));
    EXPECT_TRUE(grand->IsVisible(false));
    grand->CalculateVisibleRegion(region, false, false);
    EXPECT_TRUE(region.IsEmpty());

    // Values and properties read as zero until set; property names keep their case; a property set to null
    // keeps its key.
    EXPECT_EQ(GetWindowLongPtrA(child, 16), 0);
    // The grandchild was made without an id, so it is found under id 0.
    EXPECT_EQ(childWindow->GetChildByID(0), grand);
    const BrixResourceName name = BrixResourceName::FromNarrow("Prop");
    childWindow->SetProperty(name, reinterpret_cast<void*>(0x55));
    EXPECT_EQ(childWindow->GetProperty(BrixResourceName::FromNarrow("PROP")), nullptr);
    childWindow->SetProperty(BrixResourceName::FromNarrow("PROP"), reinterpret_cast<void*>(0x66));
    EXPECT_EQ(childWindow->GetProperty(name), reinterpret_cast<void*>(0x55));
    EXPECT_EQ(childWindow->GetProperty(BrixResourceName::FromNarrow("PROP")), reinterpret_cast<void*>(0x66));
    childWindow->SetProperty(name, nullptr);
    EXPECT_EQ(childWindow->GetProperty(name), nullptr);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(Windows, AFrameworkFrameWindowTakesTheVirtualSize)
{
    HWND top = WindowTests::Make(u"WindowTests.Wide", nullptr, 100, 50, 300, 200, WS_VISIBLE);
    CHWindow* window = CHWindow::FromHandle(top);
    ASSERT_NE(window->GetFrameworkWindow(), nullptr);
    const NRectangleT<float> frame = window->GetFrameworkWindow()->GetFrame();
    window->GetFrameworkWindow()->SetVirtualSize(NSizeT<float>(640.0f, 480.0f));
    // At scale 2 the 640 by 480 virtual size is 1280 by 960 pixels.
    const BrixPoint virtualPixels = CWindowManager::ToWin32Size(BrixPoint{640.0f, 480.0f});
    const BrixPoint framePixels = CWindowManager::ToWin32Size(BrixPoint{frame.size.width, frame.size.height});

    // Without the framework-frame value the Win32 frame keeps the framework window's own size,
    // doubled.
    BrixFrame win32 = window->GetWin32Frame(BrixFrame{});
    EXPECT_EQ(win32.width, framePixels.x); // the virtual size counts only for a framework frame
    // Once the window is marked as a framework frame, both the Win32 frame and GetFrame report the
    // virtual size in pixels.
    SetWindowLongPtrA(top, kWindowValueFrameworkFrame, 1);
    win32 = window->GetWin32Frame(BrixFrame{});
    EXPECT_EQ(win32.width, virtualPixels.x);
    EXPECT_EQ(win32.height, virtualPixels.y);
    EXPECT_EQ(window->GetFrame(false).width, virtualPixels.x);
    // Only while the framework window wants full screen, which it does not.
    SetWindowLongPtrA(top, kWindowValueVirtualSizeFullScreenOnly, 1);
    // With the full-screen-only value set, the width goes back to the frame's own pixels.
    EXPECT_EQ(window->GetWin32Frame(BrixFrame{}).width, framePixels.x);
    DestroyWindow(top);
}
