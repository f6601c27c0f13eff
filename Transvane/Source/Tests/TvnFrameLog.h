#pragma once

// What a recorded frame left in the Metal stand-in's log: the clearing passes, the draws of the application
// (the present's own blit left out) with their pipelines, and the validation messages.
#include "MTLCommandLog.h"
#include "MTLInternal.h"
#include "MTLTestControls.h"
#include "Metal/CMetalDevice.h"

#include <algorithm>
#include <string>
#include <vector>

namespace TvnFrameLog
{
struct Frame
{
    size_t clearingPasses = 0;
    std::vector<MTLCommandRecord> draws;
    std::vector<std::string> validation;
};

inline bool IsPresentBlit(const MTLCommandRecord& record)
{
    const auto* pipeline = static_cast<const MetalStandIn::RenderPipelineStateImpl*>(record.pipelineState);
    return pipeline != nullptr && pipeline->mDescriptor.vertexFunction.get() &&
           pipeline->mDescriptor.vertexFunction.get().name().rfind("VODIR_blit", 0) == 0;
}

// A draw's pipeline has both functions.
inline bool HasShaders(const MTLCommandRecord& record)
{
    const auto* pipeline = static_cast<const MetalStandIn::RenderPipelineStateImpl*>(record.pipelineState);
    return pipeline != nullptr && pipeline->mDescriptor.vertexFunction.get() &&
           pipeline->mDescriptor.fragmentFunction.get();
}

inline Frame Take(CMetalDevice& metal)
{
    MTLTestControls::WaitUntilGPUIdle();
    Frame frame;
    frame.validation = MTLTestControls::TakeValidationMessages(metal.GetMTLDevice());
    for (const MTLCommandRecord& record : MTLTestControls::TakeCommandLog(metal.GetMTLDevice()))
    {
        if (record.kind == MTLCommandKind::RenderPass &&
            std::find(record.loadActions.begin(), record.loadActions.end(), MTLLoadActionClear) !=
                record.loadActions.end())
            ++frame.clearingPasses;
        if ((record.kind == MTLCommandKind::Draw || record.kind == MTLCommandKind::DrawIndexed) &&
            !IsPresentBlit(record))
            frame.draws.push_back(record);
    }
    return frame;
}
} // namespace TvnFrameLog
