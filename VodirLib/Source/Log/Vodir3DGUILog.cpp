/*
 * Keeps the log as one ImGui text buffer in which every line ends with a line feed, plus two
 * parallel arrays: the offset of each line's line feed and each line's level. AppendLine and Clear
 * change them under the window's lock. Draw reads them under the same lock once per frame, slicing
 * the buffer at those offsets, filtering each line and colouring it by level.
 */
#include "Log/Vodir3DGUILog.h"

#include <algorithm>
#include <cstring>

Vodir3DGUILog::Vodir3DGUILog() : mLock(3000) {}

Vodir3DGUILog::~Vodir3DGUILog() = default;

ImVec4 Vodir3DGUILog::GetLevelColour(uint32_t level)
{
    static const ImVec4 kColours[] = {
        {150 / 255.0f, 150 / 255.0f, 150 / 255.0f, 1}, {0, 150 / 255.0f, 0, 1},
        {150 / 255.0f, 150 / 255.0f, 0, 1},            {0, 150 / 255.0f, 150 / 255.0f, 1},
        {240 / 255.0f, 0, 0, 1},
    };
    // Levels 0 to 4 index the table. Any other level, including the UINT32_MAX that Draw uses for
    // a line without a level, gives white.
    return level < 5 ? kColours[level] : ImVec4(1, 1, 1, 1);
}

void Vodir3DGUILog::AppendLine(uint32_t level, const NString& text)
{
    StNMutex lock(mLock);
    const std::string& bytes = text.GetStdString();
    // A line's own line feeds would split it; they become spaces.
    std::string line(bytes.c_str());
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    // Offsets are stored as uint32_t, so a line that would push the buffer past that range is
    // dropped whole.
    if (uint64_t(mText.size()) + line.size() + 1 > UINT32_MAX)
        return;
    mText.append(line.data(), line.data() + line.size());
    // Records the offset of the line feed: appending "ab" and then "c" to an empty log gives
    // "ab\nc\n" with ends 2 and 4.
    mLineEnds.push_back(uint32_t(mText.size()));
    mText.append("\n");
    mLineLevels.push_back(level);
    if (mAutoScroll)
        mScrollToBottom = true;
}

void Vodir3DGUILog::Clear()
{
    StNMutex lock(mLock);
    mText.clear();
    std::vector<uint32_t>().swap(mLineEnds);
    std::vector<uint32_t>().swap(mLineLevels);
}

size_t Vodir3DGUILog::GetLineCount() const
{
    StNMutex lock(mLock);
    return mLineEnds.size();
}

void Vodir3DGUILog::SetFilter(const NString& text)
{
    StNMutex lock(mLock);
    const std::string& bytes = text.GetStdString();
    // Truncated to fit the filter's buffer with room for the terminator. Build then reparses the
    // filter's terms.
    const size_t length = std::min(bytes.size(), sizeof(mFilter.InputBuf) - 1);
    memcpy(mFilter.InputBuf, bytes.data(), length);
    mFilter.InputBuf[length] = '\0';
    mFilter.Build();
}

void Vodir3DGUILog::SetColourOutput(bool colour)
{
    StNMutex lock(mLock);
    mColourOutput = colour;
}

void Vodir3DGUILog::Draw(Vodir3DDevice&, bool)
{
    StNMutex lock(mLock);
    ImGui::SetNextWindowSize(ImVec2(800, 250), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(5, 510), ImGuiCond_FirstUseEver, ImVec2(0, 0));
    // Begin returns false when the window is collapsed or clipped, and End must still be called in
    // that case.
    if (!ImGui::Begin("Vodir Log", &mIsOpen))
    {
        ImGui::End();
        return;
    }

    if (ImGui::Button("Clear"))
        Clear();
    ImGui::SameLine();
    const bool copy = ImGui::Button("Copy");
    ImGui::SameLine();
    ImGui::Checkbox("Auto scroll", &mAutoScroll);
    ImGui::SameLine();
    ImGui::Checkbox("Color output", &mColourOutput);
    ImGui::SameLine();
    mFilter.Draw("Filter", -100.0f);
    ImGui::Separator();
    ImGui::TextUnformatted("");

    ImGui::BeginChild("scrolling", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // Logging starts inside the child, so the lines drawn after it in this frame, as filtered, go
    // to the clipboard.
    if (copy)
        ImGui::LogToClipboard();
    if (mText.size() > 0)
    {
        const char* text = mText.begin();
        const uint32_t size = uint32_t(mText.size());
        for (size_t i = 0; i <= mLineEnds.size(); i++)
        {
            const uint32_t start = i == 0 ? 0 : mLineEnds[i - 1] + 1;
            const uint32_t end = i < mLineEnds.size() ? mLineEnds[i] : size;
            if (start > end || end > size)
                break;
            // The extra pass past the last line end picks up any text after the final line feed.
            // AppendLine always ends a line with one, so the pass stops here.
            if (i == mLineEnds.size() && start == end)
                break; // nothing after the last line feed
            if (mFilter.IsActive() && !mFilter.PassFilter(text + start, text + end))
                continue;
            const uint32_t level = i < mLineLevels.size() ? mLineLevels[i] : UINT32_MAX;
            if (mColourOutput)
                ImGui::PushStyleColor(ImGuiCol_Text, GetLevelColour(level));
            ImGui::TextUnformatted(text + start, text + end);
            if (mColourOutput)
                ImGui::PopStyleColor();
        }
    }
    if (mScrollToBottom)
        ImGui::SetScrollHereY(1.0f);
    ImGui::TextUnformatted("");
    // Cleared every frame, so a scroll request made by AppendLine is applied once.
    mScrollToBottom = false;
    ImGui::EndChild();
    ImGui::End();
}
