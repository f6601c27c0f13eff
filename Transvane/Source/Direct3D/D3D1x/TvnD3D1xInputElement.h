#pragma once

#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"

// A Direct3D 10 or 11 input element description in the shared form; a null semantic name reads as empty.
template <typename Desc> D3D1x_INPUT_ELEMENT_DESC TvnD3D1xConvertInputElement(const Desc& in)
{
    D3D1x_INPUT_ELEMENT_DESC element;
    element.SemanticName = in.SemanticName != nullptr ? in.SemanticName : "";
    element.SemanticIndex = in.SemanticIndex;
    element.Format = in.Format;
    element.InputSlot = in.InputSlot;
    element.AlignedByteOffset = in.AlignedByteOffset;
    element.InputSlotClass = in.InputSlotClass;
    element.InstanceDataStepRate = in.InstanceDataStepRate;
    return element;
}
