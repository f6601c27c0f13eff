/*
 * Connects a device's shader compiles to its 3D device's warmer. Compile records each newly
 * compiled shader as a warmer object holding its bytecode and encoded variant key. NativeCreate
 * reads such an object back and has the device make the shader again. The client only acts while
 * its warmer is still the 3D device's current one.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmer.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmerRecord.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <chrono>
#include <memory>

namespace
{
// Set while this thread makes a preloaded object again, so that its compile is not recorded a second time.
thread_local bool tRecreating = false;

Vodir3DWarmer* WarmerOf(TvnDirect3DDevice& device)
{
    Vodir3DDevice* vodir3D = device.GetVodir3DDevice();
    return vodir3D != nullptr ? vodir3D->GetWarmer() : nullptr;
}

} // namespace

TvnDirect3DWarmer* TvnDirect3DDevice::GetWarmerClient() const
{
    // A client whose warmer no longer belongs to the current 3D device is hidden, and callers get
    // null.
    return mWarmerClient && mWarmerClient->IsCurrent() ? mWarmerClient.get() : nullptr;
}

bool TvnDirect3DWarmer::IsCurrent() const
{
    return GetWarmer() != nullptr && GetWarmer() == WarmerOf(mDevice);
}

TvnDirect3DWarmer::TvnDirect3DWarmer(TvnDirect3DDevice& device)
    : Vodir3DWarmerClient(WarmerOf(device), {NString("d3d9.ps"), NString("d3d9.vs")}), mDevice(device)
{
    // OpenGL devices warm nothing in the background.
    if (Vodir3DDevice* vodir3D = device.GetVodir3DDevice();
        vodir3D != nullptr && (vodir3D->GetAPIVersion() == 1 || vodir3D->GetAPIVersion() == 2))
        SetMaxTasks(0);
}

TvnDirect3DWarmer::~TvnDirect3DWarmer()
{
    // A warmer of a 3D device that was replaced is gone with it.
    if (!IsCurrent())
        return;
    if (GetWarmer()->IsOpen())
        GetWarmer()->Close();
    // The warmer may outlive this client: it must not call it any more.
    ShutdownWarmerClient();
}

// Returns false only when compiling fails. A closed or absent warmer, a recreation in progress, or
// a rejected object still return true. The clock starts before compiling, so the recorded create
// time includes the compile.
bool TvnDirect3DWarmer::Compile(const TvnShaderVariantKey& key, const void* bytecode, size_t bytecodeSize,
                                const std::string& name, Vodir3D::ShaderType stage, Vodir3DShader& shader)
{
    const auto start = std::chrono::steady_clock::now();
    if (!shader.Compile())
        return false;
    Vodir3DWarmer* warmer = GetWarmer();
    if (warmer == nullptr || !warmer->IsOpen() || tRecreating)
        return true;
    auto object = std::make_unique<Vodir3DWarmerObject>(this, NString(TvnDirect3DWarmerRecord::ClassOf(stage)), false);
    object->SetState(TvnDirect3DWarmerRecord::kBytecodeState, NData(bytecodeSize, bytecode));
    const auto variant = TvnDirect3DWarmerRecord::EncodeKey(key);
    object->SetState(TvnDirect3DWarmerRecord::kVariantState, NData(variant.size(), variant.data()));
    // The placeholder name "<unnamed>" is stored as an empty name.
    object->SetName(NString(name == "<unnamed>" ? "" : name.c_str()));
    object->SetCreateTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    object->SetNative(&shader);
    // The ID is read before the object moves into the warmer. It is given to the shader only if
    // the warmer accepts the object.
    const NDigest128 id = object->GetID();
    if (warmer->AddObject(std::move(object)) != nullptr)
        shader.SetID(id);
    return true;
}

// Decodes the stored bytecode and variant, makes that variant through the device and attaches it
// as the object's native. An unreadable record or a failed creation leaves the object without one.
void TvnDirect3DWarmer::NativeCreate(Vodir3DWarmerObject& object)
{
    tRecreating = object.IsPreloaded();
    // The guard clears the flag on every return path.
    struct ClearFlag
    {
        ~ClearFlag() { tRecreating = false; }
    } clear;

    const NData bytecode = object.GetState(TvnDirect3DWarmerRecord::kBytecodeState);
    const NData variant = object.GetState(TvnDirect3DWarmerRecord::kVariantState);
    TvnDirect3DWarmerRecord record;
    if (!TvnDirect3DWarmerRecord::Read(object.GetClass().GetStdString(), bytecode.GetData(), bytecode.GetSize(),
                                       variant.GetData(), variant.GetSize(), record))
        return;
    Vodir3DShader* made = mDevice.CreateShaderVariant(record.tokens.data(), record.key, unsigned(record.stage),
                                                      object.GetName().GetStdString());
    if (made == nullptr)
        return;
    object.SetNative(made);
    // A preloaded object hands its ID to a made shader that still has a default-constructed ID.
    if (object.IsPreloaded() && made->GetID() == NDigest128())
        made->SetID(object.GetID());
}
