// A stock file of the device rules, then an alert built from each of its stock alerts.
#include "Rules/CAlert.h"
#include "Rules/CGameRulesLoader.h"

#include "Alerts/CVodirAlertManager.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace
{
// Answers each alert at once with button 5, so pushing an alert never waits for a user.
class SilentAlertManager : public CVodirAlertManager
{
  public:
    void Push(CVodirAlert& alert) override
    {
        if (const CVodirAlert::Callback callback = alert.GetCallBack())
            callback(&alert, 5);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SilentAlertManager sManager;
    CVodirAlert::SetManager(&sManager);
    // The process id in the name keeps parallel fuzzing processes from writing over each other's
    // input.
    static const NFile file(NString::Format("/tmp/rules_stock_fuzz_%d.xml", int(getpid())));
    NFile(file).SetData(NData(size, data));
    // Clearing before and after keeps one input's stock items from reaching the next.
    Rules::CGameRulesLoader::ClearStockItems();
    Rules::CGameRulesLoader::LoadStockFile(file);
    CVodirRulesStockItems* alerts = Rules::CGameRulesLoader::GetStockItems(Rules::kStockAlert);
    // Only these four ids are tried, the empty one included; an id the file does not define is
    // skipped.
    for (const char* id : {"", "a", "b", "0"})
        if (alerts->GetItem(id) != nullptr)
        {
            Rules::CAlert alert(id, {{"x", "y"}});
            alert.Push();
        }
    Rules::CGameRulesLoader::ClearStockItems();
    return 0;
}
