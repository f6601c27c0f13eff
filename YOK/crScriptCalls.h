#pragma once

// The script calls the base library makes. The script host (a higher layer) installs the implementation at
// start-up; until then translation yields empty texts and the interface toggle does nothing.

#include <optional>
#include <string>

namespace YOK
{

class IScriptCalls
{
  public:
    virtual ~IScriptCalls() = default;
    // The script-and-game-state lock (recursive).
    virtual void EnterScriptLock() = 0;
    virtual void LeaveScriptLock() = 0;
    // TranslateText(text) with one string result; false when the call failed.
    virtual bool TranslateText(const std::string& text, std::string& result) = 0;
    // The global TranslationTable: false when it is not a table.
    virtual bool HasTranslationTable() = 0;
    // Whether TranslationTable[key] is non-nil.
    virtual bool TranslationTableHas(const std::string& key) = 0;
    virtual void TranslationTableSet(const std::string& key, const std::string& value) = 0;
    // UI.ToggleHideUI(), or UI.ToggleHideUI(hide) when given; the result is ignored.
    virtual void ToggleHideUI(std::optional<bool> hide) = 0;
};

// Installs the script calls (null removes them) and returns the previous ones.
IScriptCalls* SetScriptCalls(IScriptCalls* calls);
IScriptCalls* GetScriptCalls();

} // namespace YOK
