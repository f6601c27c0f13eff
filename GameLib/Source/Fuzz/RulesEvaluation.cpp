// A rules file from any bytes: parsed, built into rules and evaluated as at start-up (rules, forced
// settings, controllers) and in reset mode, against a fixed machine and a registry emptied before each
// input; every step must stay within what the document holds and end.
#include "Alerts/CVodirAlert.h"
#include "Alerts/CVodirAlertManager.h"
#include "Game/CVodirGameProperties.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CMachine.h"
#include "Rules/CRuleList.h"
#include "Rules/CRulesSummaryHTMLCreator.h"

#include "NBundle.h"
#include "NFileUtilities.h"
#include "NXMLEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// The same key is the host's setup path and the "AppRegistry" property, so the rules and the game
// properties read and write the same records below HKEY_CURRENT_USER.
const char* const kGameKey = "Software\\Vodir\\Fuzz\\Setup";

// A fixed setup path and language make every input meet the same host answers.
class FuzzHost : public Rules::CGameRulesHost
{
  public:
    NString GetSetupRegistryPath() override { return kGameKey; }
    NString GetRulesLanguageName() override { return "pt_BR"; }
};

// Answers each alert at once with its cancel button.
class FuzzAlertManager : public CVodirAlertManager
{
  public:
    // An alert without a callback is dropped; no alert waits for a user, so an input cannot stall
    // the run.
    void Push(CVodirAlert& alert) override
    {
        if (const CVodirAlert::Callback callback = alert.GetCallBack())
            callback(&alert, 6);
    }
};

// Registers a stock condition under `id` from fixed XML; the text must decode to a document with a
// child element, since the result is used without a test.
void AddStock(const char* id, const char* xml)
{
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(NString(xml));
    Rules::CGameRulesLoader::GetStockItems(Rules::kStockCondition)
        ->SetItem(id, document->GetChildElement());
}

// Builds the process-wide fixture on the first call: a temporary bundle whose Info.json names the
// registry file, a home folder, the host, the alert manager, two stock conditions and a machine
// with fixed facts. Later calls return the same machine.
Rules::CMachine& Setup()
{
    static FuzzHost sHost;
    static FuzzAlertManager sAlerts;
    static Rules::CMachine sMachine{Rules::CMachine::EmptyTag()};
    static bool sDone = false;
    if (sDone)
        return sMachine;
    sDone = true;
    // mkdtemp rewrites the X's in place, so the template lives in a writable string.
    std::string folder = "/tmp/vodir-fuzz-rules-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    const NFile root(folder.c_str());
    NFile bundle = root.GetChild("Bundle");
    bundle.CreateDirectory();
    const std::string info = R"({"VodirRegistryPath":"Fuzz/Registry.xml"})";
    NFile infoFile = bundle.GetChild("Info.json");
    infoFile.SetData(NData(info.size(), info.data()));
    NBundle::SetMainFolder(bundle);
    NFileUtilities::SetHomeDirectory(root.GetChild("Home"));
    CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, kGameKey);
    Rules::CGameRulesLoader::SetHost(&sHost);
    CVodirAlert::SetManager(&sAlerts);
    // "loop" refers to itself through <stock id='loop'/>, so rules that use it must cope with a
    // stock condition that names itself; "big" asks for more than 1G of RAM.
    AddStock("big", "<stockcondition id='big'><RAM><more>1G</more></RAM></stockcondition>");
    AddStock("loop",
             "<stockcondition id='loop'><or><stock id='loop'/><stock id='big'/></or></stockcondition>");

    // 3ull << 30 is 3 GiB (3,221,225,472 bytes), more than the 1G that "big" asks for.
    sMachine.SetNumber("RAM", 3ull << 30);
    sMachine.SetNumber("OS_version", Rules::CMachine::GetVersionsAsSingleNumber(16, 2, 0));
    sMachine.SetNumber("Date", Rules::CMachine::DateToValue(2025, 3, 1, "UTC"));
    sMachine.SetString("OS_name", "iOS");
    sMachine.SetString("GPU_vendor", "apple");
    sMachine.SetFlag("Metal_device_rasterOrderGroupsSupported");
    sMachine.SetNumberList("L", {1, 2, 3});
    return sMachine;
}

// Empties HKEY_CURRENT_USER so that inputs do not see each other's records.
void ClearUserHive()
{
    // The global registry mutex is held for the whole clear, so no other registry user sees a
    // half-emptied hive.
    StNMutex hold(Brixwin::GetGlobalRegistryMutex());
    CRegistryKey* user = Brixwin::LocateBrixKey(HKEY_CURRENT_USER, NString());
    if (user == nullptr)
        return;
    // Index 0 is taken each time and the count read again, since each delete shifts the rest down;
    // the sub-key's handles are forgotten before the key is deleted.
    while (user->GetSubKeyCount() != 0)
    {
        CRegistryKey* sub = user->GetSubKeyByIndex(0);
        Brixwin::ForgetBrixKeyHandles(sub);
        user->DeleteSubKey(sub->GetName());
    }
    while (user->GetValueCount() != 0)
        user->DeleteValue(user->GetValueNameByIndex(0));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fixture is built only on the first input; the hive is emptied before every input.
    const Rules::CMachine& machine = Setup();
    ClearUserHive();
    NXMLStatus status;
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(NData(size, data), &status);
    // A document that fails to decode, or has no "gameinfo" element, gives a null node, and the
    // rule list is built from that null.
    const NXMLNode* gameinfo = document ? document->GetChildElement("gameinfo") : nullptr;
    const Rules::CRuleList list(gameinfo);
    // Two passes, so that the second sees the registry records the first wrote, as a second start
    // of the game would.
    for (int run = 0; run < 2; ++run)
    {
        list.Process(machine);
        list.DoForcedSettings(machine);
        list.DoControllerSettings();
    }
    list.ResetToDefaults(machine);
    Rules::CRulesSummaryHTMLCreator(machine).GetTextAsHTML(&list, "Fuzz", "Intro", status);
    return 0;
}
