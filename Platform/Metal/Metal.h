#pragma once

// The GPU interface stand-in: everything a caller needs.

#include "CAMetalLayer.h"
#include "MTLBuffer.h"
#include "MTLCaptureManager.h"
#include "MTLCommandBuffer.h"
#include "MTLCommandEncoder.h"
#include "MTLCommandQueue.h"
#include "MTLDevice.h"
#include "MTLLibrary.h"
#include "MTLObject.h"
#include "MTLPipelineState.h"
#include "MTLPixelFormatInfo.h"
#include "MTLRenderPass.h"
#include "MTLStates.h"
#include "MTLTexture.h"
#include "MTLTypes.h"
