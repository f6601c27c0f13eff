#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Lobby details a launcher may hand over; only their lifetime belongs to this layer.
struct TvnLobbyInfo
{
    std::string values[4];
};

// Process-wide switches of the Direct3D layer.
class TvnSystem
{
  public:
    static constexpr uint32_t kHintSkipBufferClear = 8; // the next vertex or index buffer is not zero-filled
    static constexpr uint32_t kHintClientStorage = 4;   // the next texture uses client storage

    // True when any of the bits is on.
    static bool IsEngineHintOn(uint32_t hints);
    // Hints 0: all bits on or off; otherwise the given bits.
    static void SetEngineHints(uint32_t hints, bool on);
    static bool PackRefreshRates() { return smPackRefreshRate; }
    // At start-up: deletes the system's and the 3D layer's shader caches once "ClearShaderCaches" asks for it,
    // then clears the request.
    static void InitialiseFilesystem();

    static inline bool smPackRefreshRate = true;
    static inline TvnLobbyInfo smLobbyInfo;

  private:
    static inline std::atomic<uint32_t> smEngineHints{0};
};

// The debug name of the next texture; one per process. Null empties it; longer names are cut to 1024
// characters.
void TvnSetTextureNameHint(const char* name);
// Null while empty.
const char* TvnGetTextureNameHint();
