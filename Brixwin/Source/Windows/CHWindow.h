#pragma once

#include "System/CHObject.h"
#include "Windows/BrixFrame.h"
#include "Windows/BrixRegion.h"
#include "Windows/BrixResourceName.h"

#include <windows.h>

#include <NBroadcaster.h>
#include <NMutex.h>
#include <NString.h>

#include <atomic>
#include <map>
#include <vector>

class CHWindow;
class CHWindowClass;
class CWindowProcedure;
class CVodirWindow;
class CHIMEContext;
class CHWindowEventHandler;

namespace Brixwin
{
// The device context a CS_OWNDC window keeps for its life (the graphics layer makes it).
HDC CreateWindowDC(CHWindow* window);
} // namespace Brixwin

inline constexpr NBroadcastMsg kBrixMsgWindowDestroyed = NMakeBroadcastMsg("wdie");

// Private window values.
inline constexpr int kWindowValueFrameworkFrame = -1000;
inline constexpr int kWindowValueVirtualSizeFullScreenOnly = -1001;
inline constexpr int kWindowValueDeferNativeShow = -1002;
inline constexpr int kDialogValueModalLoop = -1020;
inline constexpr int kDialogValueHasDefaultID = -1024;
inline constexpr int kDialogValueDefaultID = -1023;
inline constexpr int kButtonValueHitTransparent = -1040;

// What CreateWindowEx (or a dialog template) asks for. The names in the create record are UTF-16 when
// wide is set, else narrow text in the multi-byte encoding; lpszClass may be an atom.
struct BrixWindowInfo
{
    bool wide = false;
    bool noNative = false;                       // no framework window, no event handler (the desktop)
    CWindowProcedure* dialogProcedure = nullptr; // dialogs only
    CREATESTRUCTW create{};
};

// The object behind every HWND: its place in the window tree, frames, window values, properties, title,
// font and state flags. Its state is guarded by four recursive locks, taken in the order window lock, then
// value or tree lock; the property lock is taken alone. No lock is held while a window procedure runs.
// Its listeners hear kBrixMsgWindowDestroyed, with the window as parameter, when it is destroyed.
class CHWindow : public CHObject, public NBroadcaster
{
  public:
    // Makes a window of the named class on the calling thread, which then owns it, and runs its creation
    // messages. Null with last error 1407 for an unknown class, 1400 for a parent that is not a window,
    // 1406 for WS_CHILD without a parent, and null when WM_NCCREATE or WM_CREATE refuse. The reference is
    // the window's own; Destroy gives it back.
    static CHWindow* Create(const BrixWindowInfo& info);
    // Takes the window (and its children) out of use, on the main thread: the dying broadcast, WM_DESTROY,
    // the children's destruction, WM_NCDESTROY, its posted messages flushed, unlinked from its parent and
    // the window lists, the framework window deleted.
    void Destroy();

    // Dialogs run the part of creation after WM_CREATE once their controls exist; null when the dialog
    // procedure destroyed the window.
    CHWindow* SendMessageInitialise(DWORD style, bool unicode, CWindowProcedure* dialogProcedure, LPARAM initParam,
                                    HWND focusWindow);

    // Lifecycle steps (main thread; each sends its messages to the owning thread).
    void SetFrame(const BrixFrame& rect, bool sendChanging);
    void SendMessageBoundSizeLimits();
    void SendMessageBoundsChanging(const BrixFrame& current, BrixFrame& proposed);
    void SendMessageBoundsChanged(const BrixFrame& rect);
    void SetMinimised(bool minimised);
    void SetOrderTop();
    void SetOrderBottom();
    void SetOrder(HWND insertAfter);
    void UpdateWindowStyle();
    // The framework event kinds the procedure asked for whole, with their option words.
    std::vector<int32_t> GetRawEventKinds();

    static CHWindow* FromHandle(HWND hwnd); // no reference; null when not a live window
    HWND GetHandle() const { return mHandle; }
    DWORD GetThreadID() const { return mThreadID; }
    CHWindowClass* GetClass() const { return mClass; }
    CVodirWindow* GetFrameworkWindow() const { return mFrameworkWindow; }
    // The handler of the window's framework events (null for the desktop window and once destroyed).
    CHWindowEventHandler* GetEventHandler() const { return mEventHandler; }
    // The input-method context, made on first request and owned by the window.
    CHIMEContext* GetIMEContext();

    // Tree and order.
    CHWindow* GetParent();
    bool IsChild();
    bool IsRoot();
    CHWindow* GetRoot();
    void SetParent(CHWindow* newParent);
    size_t GetNumChildren();
    CHWindow* GetChildByIndex(size_t index);
    CHWindow* GetChildByID(LONG_PTR id);
    void UpdateRootOffsets();

    // Frames: a top-level window's frame is in Win32 screen pixels, a child's relative to its parent's
    // window frame.
    BrixFrame GetFrame(bool client);
    BrixPoint GetClientOffset();
    BrixPoint GetRootOffset();
    BrixFrame GetWindowFrame(const BrixFrame& rect);
    BrixFrame GetWin32Frame(const BrixFrame& rect);
    void SetWindowFrame(const BrixFrame& win32Rect);
    void SetInitialFrame(const BrixFrame* frame, const BrixFrame* client);
    // The point moved from one window's coordinates to another's; null stands for the screen.
    static BrixPoint ConvertPoint(const BrixPoint& point, CHWindow* from, CHWindow* to);

    // Values and properties.
    LONG_PTR GetValue(int index);
    void SetValue(int index, LONG_PTR value, bool unicode);
    void* GetProperty(const BrixResourceName& id);
    void SetProperty(const BrixResourceName& id, void* data);
    NString GetTitle();
    void SetTitle(const NString& title);
    HFONT GetFont();
    void SetFont(HFONT font);
    CWindowProcedure* GetWindowProcedure();
    CWindowProcedure* GetDialogProcedure();
    bool IsDialog() const { return mIsDialog; }

    // State flags.
    bool IsVisible(bool effective);
    // The show step: the framework window, WS_VISIBLE, WM_SHOWWINDOW and, on a change, WM_WINDOWPOSCHANGED.
    void SetVisible(bool visible);
    bool IsEnabled() const { return mEnabled.load(); }
    bool IsMinimised() const { return mMinimised.load(); }
    bool IsZoomed() const { return mZoomed.load(); }
    bool IsBeingDestroyed() const { return mBeingDestroyed.load(); }
    bool IsPendingDestruction() const { return mPendingDestruction.load(); }
    bool IsRedrawAllowed() const { return mRedrawAllowed.load(); }
    bool IsActivatable() const { return mActivatable; }
    void SetEnabled(bool enabled);
    void SetRedrawAllowed(bool allowed);
    void UpdateMinimised();
    // Keeps the pointer inside the framework window (for ClipCursor); nothing when false or when the
    // "DisableMouseGrab" setting is on.
    void SetMouseGrab(bool grab);
    void SetPendingDestruction(std::atomic<bool>* flag);

    // Regions and hit testing.
    // Nothing is ever invalidated: the update region stays the empty one made with the window.
    HRGN GetUpdateRegion();
    void SetUpdateRegion(HRGN, bool) {}
    // The part of the window, in its own frame (or client) coordinates, that nothing covers.
    void CalculateVisibleRegion(BrixRegion& region, bool client, bool clipChildren);
    // The deepest window at a point given in this window's frame coordinates; runs on the main thread.
    CHWindow* FindWindowFromPoint(const BrixPoint& point, bool includeTransparent, unsigned maxDepth,
                                  unsigned depth = 0);
    LRESULT SendMessageMouseHitTest(CHWindow* target, const BrixPoint& point);

    // Sends while the window lock is held: the lock is given up for the send and taken again.
    LRESULT UnlockSendMessageLock(HWND target, UINT message, WPARAM wParam, LPARAM lParam, bool unicode,
                                  bool force);

    void LockWindow() { mWindowLock.Lock(); }
    void UnlockWindow() { mWindowLock.Unlock(); }

    HDC GetOwnDC() const { return mOwnDC; }

  private:
    CHWindow(const BrixWindowInfo& info, CHWindowClass* windowClass, CHWindow* parent, CVodirWindow* framework,
             DWORD owner);
    int Initialise(const BrixWindowInfo& info, const BrixFrame& frame, const NString& title);
    bool SendMessageCreate(const BrixWindowInfo& info, const BrixFrame& frame);
    void SendMessageInitialiseSteps(DWORD style, bool unicode, CWindowProcedure* dialogProcedure, LPARAM initParam,
                                    HWND focusWindow, bool& alive);
    void InternalSetFrame(BrixFrame rect, bool sendChanging);
    void DestroyOnMain();
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam, bool force = false);
    ~CHWindow() override;

    BrixPoint GetAbsoluteOrigin();
    CHWindow* FindWindowFromPointOnMain(const BrixPoint& point, bool includeTransparent, unsigned maxDepth,
                                        unsigned depth);
    // Appends the frames of visible siblings (in this window's coordinates) that the window must not
    // paint over, when it clips siblings.
    void SubtractSiblings(CHWindow* window, CHWindow* into, BrixRegion& region);

    const HWND mHandle;
    CVodirWindow* mFrameworkWindow = nullptr;
    NMutex mWindowLock{3000};
    NMutex mValueLock{3000};
    NMutex mPropertyLock{3000};
    NMutex mTreeLock{3000};
    BrixFrame mFrame;
    BrixFrame mClientRect;
    BrixPoint mRootOffset;
    NString mTitle;
    std::map<int, LONG_PTR> mValues;
    std::map<BrixResourceName, void*, BrixResourceName::CaseSensitiveLess> mProperties;
    CHWindowClass* mClass;
    HFONT mFont = nullptr;
    const DWORD mThreadID;
    CWindowProcedure* mWindowProcedure = nullptr;
    CWindowProcedure* mDialogProcedure = nullptr;
    const bool mIsDialog;
    const bool mNoNative;
    std::atomic<bool> mVisible{false};
    std::atomic<bool> mZoomed{false};
    std::atomic<bool> mEnabled{true};
    std::atomic<bool> mMinimised{false};
    std::atomic<bool> mBeingDestroyed{false};
    std::atomic<bool> mPendingDestruction{false};
    std::atomic<bool> mRedrawAllowed{true};
    const bool mActivatable;
    CHWindow* mRoot;
    CHWindow* mParent;
    std::vector<CHWindow*> mChildren; // first: bottom of the z-order
    std::atomic<bool>* mDestructionFlag = nullptr;
    HDC mOwnDC = nullptr;
    HRGN mUpdateRegion = nullptr;
    std::vector<int32_t> mRawEventKinds;
    CHWindowEventHandler* mEventHandler = nullptr;
    std::atomic<CHIMEContext*> mIMEContext{nullptr};
};
