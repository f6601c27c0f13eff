// Reads a camera frame as a save game holds it from arbitrary bytes, then builds the camera, its frustum and
// its screen conversions from it. Nothing may crash or overflow.
#include "blkMemBlock.h"
#include "psStream.h"
#include "reCamera.h"
#include "reFrustum.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(data, uint32_t(size));
    YOK::RCPtr<YOK::IPersistStream> stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    for (bool orthographic : {false, true})
    {
        QV::Camera camera(orthographic);
        if (camera.m_Frame.Persist(*stream) != nullptr)
            return 0;
        camera.UpdateMatrices();
        camera.UpdateCosModifier();
        QV::Frustum frustum;
        frustum.CreateFrustum(camera);
        frustum.TestAABB({{-1, -1, -1}, {1, 1, 1}}, 0x3F);
        frustum.TestSphere({{0, 0, 0}, 1}, 0x3F);
        YOK::Point screen, game;
        camera.GameToScreen(YOK::Point(100, 200, 300), screen);
        camera.ScreenToGame(YOK::Point(10, 10), game);
        camera.GameToCamera(YOK::Point(100, 200, 300), YOK::Point(0, 0, 0), YOK::Point(), screen);
    }
    return 0;
}
