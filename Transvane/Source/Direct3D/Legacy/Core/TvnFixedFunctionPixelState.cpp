/*
 * Builds the texture-combine part of the fixed-function pixel key and the fog modes that both keys
 * share. TvnNormalizeTextureCombine walks the stages in order through caller-supplied accessors.
 * It keeps only the arguments each operation reads and records the texture each stage samples, so
 * states that differ only in unread values give the same byte-compared key. TvnComputeFogModes
 * reduces the four fog render states to a vertex word and a pixel word.
 */
#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"

namespace
{
bool ReadsTexture(uint8_t argument)
{
    // Only the source selector in the low four bits counts; modifier bits such as D3DTA_COMPLEMENT
    // and D3DTA_ALPHAREPLICATE are ignored.
    return (argument & 0xF) == D3DTA_TEXTURE;
}

// Which of arguments 1, 2 and 0 an operation reads, and whether it samples the stage's texture regardless.
struct OperationArguments
{
    bool arg1 = false;
    bool arg2 = false;
    bool arg0 = false;
    bool alwaysTexture = false;
};

OperationArguments ArgumentsOf(DWORD op)
{
    OperationArguments used;
    // D3DTOP_DISABLE and any value outside SELECTARG1..LERP read no argument.
    if (op < D3DTOP_SELECTARG1 || op > D3DTOP_LERP)
        return used;
    switch (op)
    {
    case D3DTOP_SELECTARG1:
        used.arg1 = true;
        break;
    case D3DTOP_SELECTARG2:
        used.arg2 = true;
        break;
    // These sample the stage's texture even when no argument names it.
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM:
    case D3DTOP_BUMPENVMAP:
    case D3DTOP_BUMPENVMAPLUMINANCE:
        used.arg1 = used.arg2 = used.alwaysTexture = true;
        break;
    // Only the three-argument operations read argument 0.
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP:
        used.arg1 = used.arg2 = used.arg0 = true;
        break;
    default:
        used.arg1 = used.arg2 = true;
        break;
    }
    return used;
}

// Keeps the arguments the operation reads; true when one of them (or the operation itself) reads the texture.
bool TakeArguments(DWORD op, DWORD a1, DWORD a2, DWORD a0, uint8_t& out1, uint8_t& out2, uint8_t& out0)
{
    const OperationArguments used = ArgumentsOf(op);
    // Unread arguments are zeroed so they cannot split the key.
    out1 = used.arg1 ? uint8_t(a1) : 0;
    out2 = used.arg2 ? uint8_t(a2) : 0;
    out0 = used.arg0 ? uint8_t(a0) : 0;
    return used.alwaysTexture || (used.arg1 && ReadsTexture(out1)) || (used.arg2 && ReadsTexture(out2)) ||
           (used.arg0 && ReadsTexture(out0));
}

void RecordTexture(TvnFixedFunctionPixelState::StageRecord& record, const TvnBoundTextureInfo& info, bool needsBGRx)
{
    record.textureType = info.resourceType;
    record.yuv = info.yuv ? 1 : 0;
    // The BGRx flag is set only when the caller asks for it and the texture is D3DFMT_X8R8G8B8.
    record.bgrx = needsBGRx && info.xrgb ? 1 : 0;
}

void Disable(TvnFixedFunctionPixelState::StageRecord& record)
{
    // Zeroing every other field makes two disabled stages identical byte for byte, whatever they
    // held before.
    record = {};
    record.colorOp = D3DTOP_DISABLE;
    record.alphaOp = D3DTOP_DISABLE;
}
} // namespace

unsigned TvnNormalizeTextureCombine(TvnFixedFunctionPixelState& state, unsigned stageCount,
                                    const std::function<DWORD(unsigned, DWORD)>& stageState,
                                    const std::function<TvnBoundTextureInfo(unsigned)>& texture, bool needsBGRx)
{
    // Every record is reset first, so no stage keeps values from an earlier call.
    for (auto& record : state.stages)
        record = {};
    if (stageCount > TvnFixedFunctionPixelState::kStages)
        stageCount = TvnFixedFunctionPixelState::kStages;

    unsigned active = stageCount;
    for (unsigned i = 0; i < stageCount; ++i)
    {
        auto& record = state.stages[i];
        const DWORD colorOp = stageState(i, D3DTSS_COLOROP);
        if (colorOp == D3DTOP_DISABLE)
        {
            // A disabled colour operation ends the chain: this stage and every later one are
            // disabled after the loop.
            active = i;
            break;
        }
        record.colorOp = colorOp;
        record.alphaOp = stageState(i, D3DTSS_ALPHAOP);
        record.resultArg = uint8_t(stageState(i, D3DTSS_RESULTARG));

        const bool colorReadsTexture =
            TakeArguments(colorOp, stageState(i, D3DTSS_COLORARG1), stageState(i, D3DTSS_COLORARG2),
                          stageState(i, D3DTSS_COLORARG0), record.colorArg1, record.colorArg2, record.colorArg0);
        if (colorReadsTexture && record.textureType == 0)
        {
            const TvnBoundTextureInfo info = texture(i);
            // A colour operation that needs a texture at an empty slot also ends the chain. The
            // partly filled record of this stage is overwritten by Disable below.
            if (!info.bound)
            {
                active = i;
                break;
            }
            RecordTexture(record, info, needsBGRx);
        }

        const bool alphaReadsTexture =
            TakeArguments(record.alphaOp, stageState(i, D3DTSS_ALPHAARG1), stageState(i, D3DTSS_ALPHAARG2),
                          stageState(i, D3DTSS_ALPHAARG0), record.alphaArg1, record.alphaArg2, record.alphaArg0);
        if (alphaReadsTexture && record.textureType == 0)
        {
            const TvnBoundTextureInfo info = texture(i);
            // A missing texture for the alpha operation does not end the chain; the record then
            // names no texture.
            if (info.bound)
                RecordTexture(record, info, needsBGRx);
        }
    }
    // For example, stage 0 MODULATE reading a bound texture, stage 1 SELECTARG1 of D3DTA_CURRENT
    // and stage 2 DISABLE stop the loop at 2. Stages 2 to 7 are then disabled and 2 is returned.
    for (unsigned i = active; i < TvnFixedFunctionPixelState::kStages; ++i)
        Disable(state.stages[i]);
    return active;
}

TvnFogModes TvnComputeFogModes(DWORD fogEnable, DWORD tableMode, DWORD vertexMode, DWORD rangeFogEnable)
{
    TvnFogModes modes;
    // With fog off, both words are 0.
    if (fogEnable == 0)
        return modes;
    // Table fog wins over vertex fog, and range fog counts only for vertex fog. For example, table
    // mode NONE, vertex mode LINEAR and range fog on give vertex 3 and pixel LINEAR.
    if (tableMode != D3DFOG_NONE)
    {
        modes.vertex = 2;
        modes.pixel = tableMode;
    }
    else if (vertexMode != D3DFOG_NONE)
    {
        modes.vertex = rangeFogEnable != 0 ? 3 : 2;
        modes.pixel = vertexMode;
    }
    else
    {
        // Fog on with neither mode still gives vertex 1 and linear pixel fog.
        modes.vertex = 1;
        modes.pixel = D3DFOG_LINEAR;
    }
    return modes;
}
