#pragma once

#include <windows.h>

// The failure every speech object answers for a call it cannot serve.
inline constexpr HRESULT kSpeechFailure = HRESULT(0xFFFFFFFF);
