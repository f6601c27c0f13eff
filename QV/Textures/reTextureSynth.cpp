/*
 * Synthesized textures can be asked for from any thread, and the GPU work is queued for
 * ProcessSynthOps to run later. CreateSynthTexture reserves a ":synth_" texture id at once and
 * fills in its description. Creating the device texture, releasing it and blending images into it
 * wait in one queue guarded by SynthCS. ProcessSynthOps runs the queue in the order the ops were
 * added and then empties it, so a destroy queued after a create takes effect after it.
 */
#include "reTextureLowLevel.h"
#include "reTextureManager.h"
#include "txBlendImage.h"

#include "crSync.h"

#include <memory>
#include <string>

namespace QV
{

namespace
{
struct SynthTexOp
{
    uint32_t kind; // 0 create, 1 destroy, 2 blend
    std::vector<int> images;
    // The images as they were when the blend was queued: freeing a handle later does not take them away.
    std::vector<std::shared_ptr<const BlendImageDesc>> held;
    int32_t quality = 0;
    uint32_t textureId;
};

// The lock is a function-local static, so it is constructed on first use from whichever thread
// gets there first.
YOK::CCriticalSection& SynthCS()
{
    static YOK::CCriticalSection cs("SynthTex");
    return cs;
}
std::vector<SynthTexOp> s_synthOps;
// Numbers the ":synth_" names. It is read and incremented under SynthCS, so each call gets a name
// of its own.
int s_synthCounter = 0;
} // namespace

uint32_t TextureManager::CreateSynthTexture(unsigned width, unsigned height, D3DFORMAT format, bool mipmapped)
{
    int number = 0;
    {
        YOK::CCriticalSectionGuard guard(SynthCS());
        number = s_synthCounter++;
    }
    const std::string name = ":synth_" + std::to_string(number);
    const uint32_t id = GetTextureID(name.c_str(), ModeLoad);
    // ~0u means no id could be had; nothing is queued then.
    if (id == ~0u)
        return id;
    {
        // The description is filled in under the texture manager's lock before the create op is
        // queued. ProcessSynthOps therefore finds the size and format already set.
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
        // A level count of 0 asks CreateTexture for a full mip chain; 1 asks for the top level
        // only.
        desc.levels = mipmapped ? 0 : 1;
        desc.format = format;
        desc.width = width;
        desc.height = height;
        desc.propertiesKnown = true;
    }
    YOK::CCriticalSectionGuard guard(SynthCS());
    s_synthOps.push_back({0, {}, {}, 0, id});
    return id;
}

void TextureManager::BlendSynthTexture(uint32_t id, const std::vector<int>& images, int quality)
{
    SynthTexOp op{2, images, {}, quality, id};
    // Unknown handles leave the list empty and the blend fails when it runs.
    if (!GetBlendImages(images, op.held))
        op.held.clear();
    YOK::CCriticalSectionGuard guard(SynthCS());
    s_synthOps.push_back(std::move(op));
}

void TextureManager::DestroySynthTexture(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(SynthCS());
    s_synthOps.push_back({1, {}, {}, 0, id});
}

void TextureManager::ProcessSynthOps()
{
    // SynthCS is held for the whole pass, so threads queuing ops wait until the queue is cleared.
    // The texture manager lock is taken inside it, per op.
    YOK::CCriticalSectionGuard guard(SynthCS());
    for (SynthTexOp& op : s_synthOps)
    {
        switch (op.kind)
        {
        case 0: {
            YOK::CCriticalSectionGuard lock(TexMgrCS());
            if (m_device == nullptr || !m_lowLevel->IsValid(op.textureId))
                break;
            QV::TextureDesc& desc = m_lowLevel->TextureDesc(op.textureId);
            IDirect3DTexture9* texture = nullptr;
            if (m_device->CreateTexture(desc.width, desc.height, desc.levels, 0, desc.format, D3DPOOL_MANAGED,
                                        &texture, nullptr) >= 0 &&
                texture != nullptr)
            {
                // Any texture already there is released, so a repeated create replaces it.
                if (desc.texture != nullptr)
                    desc.texture->Release();
                desc.texture = texture;
            }
            break;
        }
        case 1: {
            YOK::CCriticalSectionGuard lock(TexMgrCS());
            if (!m_lowLevel->IsValid(op.textureId))
                break;
            QV::TextureDesc& desc = m_lowLevel->TextureDesc(op.textureId);
            if (desc.texture != nullptr)
                desc.texture->Release();
            desc.texture = nullptr;
            break;
        }
        case 2: {
            IDirect3DBaseTexture9* base = GetTexturePtrUnsafe(op.textureId);
            // The blend uses the images held when the op was queued. An empty list, a missing
            // texture or a texture that is not 2D skips the op, and any error string from
            // BlendImagesInto is dropped.
            if (!op.held.empty() && base != nullptr && base->GetType() == D3DRTYPE_TEXTURE)
                BlendImagesInto(static_cast<IDirect3DTexture9*>(base), op.held, op.quality);
            break;
        }
        default:
            break;
        }
    }
    // Each op runs once: the queue is emptied even when an op was skipped.
    s_synthOps.clear();
}

} // namespace QV
