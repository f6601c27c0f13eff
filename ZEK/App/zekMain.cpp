#include "zekApp.h"

#include <windows.h>

namespace
{
constexpr const char* kMutexName = "Marendo3Mutex";
constexpr const char* kAppId = "Marendo3";
constexpr DWORD kErrorAlreadyExists = 183;

class CMarendo3App : public ZEK::CGameApp
{
  public:
    ~CMarendo3App() override = default;
    void RegisterScriptFunctions() override { ZEK::CGameApp::RegisterScriptFunctions(); }
};
} // namespace

namespace ZEK
{

// The boot and the game object land with their own code; until then the engine starts and ends at once.
void Main() {}

} // namespace ZEK

int YokMain()
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kMutexName);
    if (GetLastError() == kErrorAlreadyExists)
    {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0; // another instance runs
    }
    {
        CMarendo3App app;
        app.Init(kAppId);
        app.Run();
    }
    if (mutex != nullptr)
        CloseHandle(mutex);
    return 0;
}
