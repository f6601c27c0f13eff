#pragma once

class CVodirGame;

// The mouse and cursor controller. Least form: it knows its game; the pointer handling comes with its own
// work.
class CVodirGameMouseController
{
  public:
    explicit CVodirGameMouseController(CVodirGame* game) : mGame(game) {}
    virtual ~CVodirGameMouseController() = default;
    CVodirGameMouseController(const CVodirGameMouseController&) = delete;
    CVodirGameMouseController& operator=(const CVodirGameMouseController&) = delete;

    CVodirGame* GetGame() const { return mGame; }
    // Forgets the pointer state when the game window changes; least form: counts the resets.
    void ResetMouse() { mResets++; }
    int GetResetCount() const { return mResets; }

  private:
    CVodirGame* mGame;
    int mResets = 0;
};
