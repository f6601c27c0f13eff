// Reads camera controllers as a save game holds them from arbitrary bytes, then runs each one read on a frame
// for a few steps. Nothing may crash or overflow.
#include "blkMemBlock.h"
#include "psFactory.h"
#include "psStream.h"
#include "qvRtsCam.h"
#include "reFrame.h"
#include "reFrameController.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        QV::RegisterCameraControllers();
        QV::RtsCam::SetWindowActiveQuery([] { return true; });
        CTouchRtsCamera::SetMillimetresPerPixelForTesting(0.1f); // no screen to ask
        return true;
    }();
    (void)registered;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(data, uint32_t(size));
    YOK::RCPtr<YOK::IPersistStream> stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    for (int i = 0; i < 4; ++i)
    {
        YOK::IPersistent* object = nullptr;
        const char* err = stream->Persist(object);
        std::unique_ptr<YOK::IPersistent> owned(object);
        if (err != nullptr)
            return 0;
        auto* controller = dynamic_cast<QV::FrameController*>(object);
        if (controller == nullptr)
            continue;
        QV::Frame frame;
        controller->AttachFrame(&frame);
        for (float dt : {0.0f, 0.016f, 0.5f, 3.0f})
            controller->Update(dt);
        controller->UnlockCamera();
        controller->Update(0.016f);
        controller->AttachFrame(nullptr);
    }
    return 0;
}
