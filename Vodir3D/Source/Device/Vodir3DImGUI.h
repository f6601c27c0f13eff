#pragma once

// The debug GUI a device draws inside its swap; the backend makes it (CreateGUI).
class Vodir3DImGUI
{
  public:
    virtual ~Vodir3DImGUI() = default;
    // Whether the GUI is shown and so must be initialised and drawn.
    virtual bool IsInUse() const = 0;
    virtual void Init() = 0;
    virtual void NewFrame() = 0;
    virtual void Draw() = 0;

    // Whether the front end asked for the GUI to be shown.
    void SetVisible(bool visible) { mVisible = visible; }
    bool IsVisible() const { return mVisible; }

  private:
    bool mVisible = false;
};
