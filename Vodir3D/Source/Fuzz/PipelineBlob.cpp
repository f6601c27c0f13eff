/*
 * Feeds arbitrary bytes to the pipeline blob reader, once as a render blob and once as a compute
 * blob. For an accepted render blob, each constant's last byte is read with at(), which throws if
 * the table points past the data.
 */
#include "Metal/CMetalPipelineBlob.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MetalPipelineBlob::Constants constants;
    if (MetalPipelineBlob::ReadBlob(data, size, MetalPipelineBlob::kRenderSize,
                                    MetalPipelineBlob::kRenderConstantsOffset, constants))
        for (const auto& constant : constants.table)
            (void)constants.data.at(constant.offset + MetalPipelineBlob::SizeOfType(constant.type) - 1);
    MetalPipelineBlob::ReadBlob(data, size, MetalPipelineBlob::kComputeSize,
                                MetalPipelineBlob::kComputeConstantsOffset, constants);
    return 0;
}
