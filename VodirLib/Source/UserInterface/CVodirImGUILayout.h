#pragma once

#include <vector>

class Vodir3DDevice;
struct CVodirControllerState;

// The base of every tool window of the 3D layer's debug interface. Each object is in the process-wide layout
// list from construction to destruction; the list's order is the drawing and menu order.
class CVodirImGUILayout
{
  public:
    CVodirImGUILayout();
    CVodirImGUILayout(const CVodirImGUILayout&) = delete;
    CVodirImGUILayout& operator=(const CVodirImGUILayout&) = delete;
    virtual ~CVodirImGUILayout();

    // The window's title and its name in the debug interface's menu.
    virtual const char* GetName() const = 0;
    virtual bool IsAvailable(const Vodir3DDevice& device) const;
    virtual void Draw(Vodir3DDevice& device, bool focused) = 0;
    virtual void ProcessGamepadState(const CVodirControllerState& state);

    bool IsOpen() const { return mIsOpen; }
    void SetOpen(bool open) { mIsOpen = open; }
    // Drawn even while the debug interface itself is hidden.
    bool GetShowWhenHidden() const { return mShowWhenHidden; }
    void SetShowWhenHidden(bool show) { mShowWhenHidden = show; }

    // A snapshot of the registered windows, in registration order. Any thread.
    static std::vector<CVodirImGUILayout*> GetLayoutList();

  protected:
    bool mIsOpen = false;
    bool mShowWhenHidden = false;
};
