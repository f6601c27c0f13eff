#pragma once

#include "UserInterface/CVodirImGUILayout.h"

#include "NMutex.h"
#include "NString.h"

#include <imgui.h>

#include <cstdint>
#include <vector>

// The in-game log window of the debug interface, "Vodir Log": the lines it holds, each in its level's colour,
// with a filter, copy to the clipboard and auto scroll. Lines may be added from any thread.
class Vodir3DGUILog : public CVodirImGUILayout
{
  public:
    Vodir3DGUILog();
    ~Vodir3DGUILog() override;

    const char* GetName() const override { return "Vodir Log"; }
    // Inside the caller's ImGui frame; neither argument is read.
    void Draw(Vodir3DDevice& device, bool focused) override;

    // Appends one line (a line feed is added) of level 0 to 4; others draw white.
    void AppendLine(uint32_t level, const NString& text);
    // Frees the text, the line ends and the line levels.
    void Clear();
    size_t GetLineCount() const;

    void SetFilter(const NString& text);
    void SetColourOutput(bool colour);

    // The colour of a level: grey, green, yellow, cyan, red, else white.
    static ImVec4 GetLevelColour(uint32_t level);

  private:
    mutable NMutex mLock;
    ImGuiTextBuffer mText;
    ImGuiTextFilter mFilter;
    std::vector<uint32_t> mLineEnds;
    std::vector<uint32_t> mLineLevels;
    bool mAutoScroll = true;
    bool mColourOutput = true;
    bool mScrollToBottom = false;
};
