// Outside translations: TranslateText answers with the fuzz input, which is then substituted; the input is also
// used as a tuple.

#include "crScriptCalls.h"
#include "locLoc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
class FuzzScript : public YOK::IScriptCalls
{
  public:
    std::string answer;
    void EnterScriptLock() override {}
    void LeaveScriptLock() override {}
    bool TranslateText(const std::string&, std::string& result) override
    {
        result = answer;
        return true;
    }
    bool HasTranslationTable() override { return false; }
    bool TranslationTableHas(const std::string&) override { return false; }
    void TranslationTableSet(const std::string&, const std::string&) override {}
    void ToggleHideUI(std::optional<bool>) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzScript script;
    static bool ready = [] {
        DbgCat_LocCat.SetEnabled(false);
        YOK::SetScriptCalls(&script);
        YOK::Loc::Init();
        return true;
    }();
    (void)ready;
    script.answer.assign(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> params = {"1", "[[p][two][]]", "three"};
    YOK::Loc::Translatef_IntsAsStrings("[[f][x][]]", params);
    YOK::Loc::Translatef("[[f][%d1 %s2 %r3][]]", 1, "[[p][two][]]", "three");
    // The input as a bracketed tuple format with parameters.
    YOK::Loc::TranslateTuple("[[" + script.answer + "][]]@@@a@@@b");
    std::vector<std::string> none;
    YOK::Loc::Translatef_IntsAsStrings(("[[" + script.answer + "][]]").c_str(), none);
    return 0;
}
