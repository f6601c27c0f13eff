#pragma once

class CVodirGame;

// The game window's controller. Least form: it knows its game; the window binding comes with its own work.
class CVodirGameWindowController
{
  public:
    explicit CVodirGameWindowController(CVodirGame* game) : mGame(game) {}
    virtual ~CVodirGameWindowController() = default;
    CVodirGameWindowController(const CVodirGameWindowController&) = delete;
    CVodirGameWindowController& operator=(const CVodirGameWindowController&) = delete;

    CVodirGame* GetGame() const { return mGame; }
    void SetWindow(void* window) { mWindow = window; }
    void* GetWindow() const { return mWindow; }

  private:
    CVodirGame* mGame;
    void* mWindow = nullptr;
};
