/*
 * Keeps a copy of the application's blend description and, at construction, turns it into one
 * 3D-layer blend state that Apply later sets on the 3D device. ConvertDesc does the translation,
 * calling GetBlendFactor, GetBlendOp and GetLogicOp for each field. The stored copy is what
 * GetDesc hands back. Creating and releasing the 3D state both happen under a Vodir3DDeviceStLock
 * taken on this object.
 */
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

#include <cstring>

TvnD3D1xBlendState::TvnD3D1xBlendState(TvnD3D1xDevice& device, const D3D1x_BLEND_DESC& desc, bool isDefault)
    : TvnD3D1xDeviceChild(device, isDefault, false)
{
    // The copy is taken first, so ConvertDesc reads the object's own description and GetDesc later
    // returns the same bytes that were passed in.
    std::memcpy(&mDesc, &desc, sizeof(mDesc));
    const Vodir3DBlendDesc converted = ConvertDesc(mDesc);
    Vodir3DDeviceStLock lock(*this);
    mState = device.GetVodir3DDevice()->CreateBlendState(converted);
}

TvnD3D1xBlendState::~TvnD3D1xBlendState()
{
    Vodir3DDeviceStLock lock(*this);
    // The 3D state is released while the lock is held, and before the base-class destructor runs.
    mState.reset();
}

void TvnD3D1xBlendState::GetDesc(D3D1x_BLEND_DESC* desc) const
{
    // A null pointer is ignored without reporting an error.
    if (desc != nullptr)
        std::memcpy(desc, &mDesc, sizeof(mDesc));
}

void TvnD3D1xBlendState::Apply() const
{
    // Nothing is converted again here: the state built in the constructor is set as it is.
    GetDevice().GetVodir3DDevice()->SetBlendState(mState.get());
}

uint32_t TvnD3D1xBlendState::GetBlendFactor(uint32_t blend)
{
    // The 3D layer numbers factors in a different order from D3D11, so there is no arithmetic
    // shortcut. For example, DEST_ALPHA gives 8 while DEST_COLOR gives 6. D3D11_BLEND_ZERO is not
    // listed and falls to 0 along with every other unlisted value.
    switch (blend)
    {
    case D3D11_BLEND_ONE:
        return 1;
    case D3D11_BLEND_SRC_COLOR:
        return 2;
    case D3D11_BLEND_INV_SRC_COLOR:
        return 3;
    case D3D11_BLEND_SRC_ALPHA:
        return 4;
    case D3D11_BLEND_INV_SRC_ALPHA:
        return 5;
    case D3D11_BLEND_DEST_ALPHA:
        return 8;
    case D3D11_BLEND_INV_DEST_ALPHA:
        return 9;
    case D3D11_BLEND_DEST_COLOR:
        return 6;
    case D3D11_BLEND_INV_DEST_COLOR:
        return 7;
    case D3D11_BLEND_SRC_ALPHA_SAT:
        return 14;
    case D3D11_BLEND_BLEND_FACTOR:
        return 10;
    case D3D11_BLEND_INV_BLEND_FACTOR:
        return 11;
    case D3D11_BLEND_SRC1_COLOR:
        return 15;
    case D3D11_BLEND_INV_SRC1_COLOR:
        return 16;
    case D3D11_BLEND_SRC1_ALPHA:
        return 17;
    case D3D11_BLEND_INV_SRC1_ALPHA:
        return 18;
    default:
        return 0;
    }
}

uint32_t TvnD3D1xBlendState::GetBlendOp(uint32_t op)
{
    // D3D11 numbers the operations from ADD (1) to MAX (5). Values 2 to 5 shift down by one, so
    // SUBTRACT (2) gives 1 and MAX (5) gives 4. ADD (1) and anything out of range give 0.
    return op >= D3D11_BLEND_OP_SUBTRACT && op <= D3D11_BLEND_OP_MAX ? op - 1 : 0;
}

uint32_t TvnD3D1xBlendState::GetLogicOp(uint32_t op)
{
    // The table is indexed directly by the D3D11_LOGIC_OP value. For example, op 0 gives 1 and op
    // 4 gives 0. Any value of 16 or above also gives 0, the same as op 4.
    static constexpr uint32_t kLogicOps[16] = {1, 2, 3, 4, 0, 5, 6, 7, 10, 11, 12, 15, 8, 9, 13, 14};
    return op < 16 ? kLogicOps[op] : 0;
}

Vodir3DBlendDesc TvnD3D1xBlendState::ConvertDesc(const D3D1x_BLEND_DESC& desc)
{
    // Every field, the named padding included, starts at zero.
    Vodir3DBlendDesc out;
    out.alphaToCoverageEnable = desc.AlphaToCoverageEnable != 0;
    // All eight slots are filled. With IndependentBlendEnable off, every slot reads
    // RenderTarget[0], so slot 5 ends up with the same factors and write mask as slot 0.
    for (unsigned i = 0; i < 8; ++i)
    {
        const D3D1x_RENDER_TARGET_BLEND_DESC& source = desc.RenderTarget[desc.IndependentBlendEnable != 0 ? i : 0];
        Vodir3DRenderTargetBlendDesc& target = out.renderTargets[i];
        // A disabled slot gets a fixed setup (source One, destination Zero, Add). Whatever the
        // application left in its factor and operation fields is ignored.
        if (source.BlendEnable == 0)
        {
            target.blendEnable = 0;
            target.sourceColor = Vodir3D::Blend::One;
            target.destinationColor = Vodir3D::Blend::Zero;
            target.colorOp = Vodir3D::BlendOp::Add;
            target.sourceAlpha = Vodir3D::Blend::One;
            target.destinationAlpha = Vodir3D::Blend::Zero;
            target.alphaOp = Vodir3D::BlendOp::Add;
        }
        else
        {
            target.blendEnable = 1;
            target.sourceColor = Vodir3D::Blend(GetBlendFactor(source.SrcBlend));
            target.destinationColor = Vodir3D::Blend(GetBlendFactor(source.DestBlend));
            target.colorOp = Vodir3D::BlendOp(GetBlendOp(source.BlendOp));
            target.sourceAlpha = Vodir3D::Blend(GetBlendFactor(source.SrcBlendAlpha));
            target.destinationAlpha = Vodir3D::Blend(GetBlendFactor(source.DestBlendAlpha));
            target.alphaOp = Vodir3D::BlendOp(GetBlendOp(source.BlendOpAlpha));
        }
        // The write mask is copied even for disabled slots, so channel masking still applies
        // without blending.
        target.writeMask = source.RenderTargetWriteMask;
    }
    // Logic operations come from slot 0 alone, whatever IndependentBlendEnable says.
    out.logicOpEnable = desc.RenderTarget[0].LogicOpEnable != 0;
    out.logicOp = GetLogicOp(desc.RenderTarget[0].LogicOp);
    return out;
}

bool TvnD3D1xBlendState::IsBound(TvnD3D1xDeviceContext* context) const
{
    // A null context counts as not bound.
    return context != nullptr && context->HasBound(this);
}
