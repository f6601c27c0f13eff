/*
 * Test scaffolding for the immediate-mode draw layer. GrDevice extends the recording device so
 * that the elements of each vertex declaration are captured and each DrawPrimitiveUP keeps a copy
 * of its vertex bytes as a Draw. Draws and declaration sets are also logged as call strings.
 * Fixture's SetUp puts an in-memory file system holding the shader file in place, points the
 * shader device and the engine shader cache at the test device, and calls grInit last. Tests then
 * read draws and declElements directly and count logged calls by prefix.
 */
#pragma once

// The immediate-mode layer over a recording device: draws with their vertex bytes and the device calls in order.
#include "FileSystems/fsFacade.h"
#include "TvnFXTestSupport.h"
#include "YOKMemFS.h"
#include "reImmediate.h"
#include "reShaderCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qvGrFixture
{

// Reference counting only: AddRef and Release move refs from its start of 1 and never delete, so
// one instance can live inside GrDevice and be returned by every CreateVertexDeclaration.
class CountedDecl : public IDirect3DVertexDeclaration9
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9*, UINT*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

// One captured draw; bytes holds exactly the vertices its primitive count implies, stride bytes
// each.
struct Draw
{
    D3DPRIMITIVETYPE type;
    UINT primitives;
    UINT stride;
    std::vector<uint8_t> bytes;

    // A zero stride gives zero vertices instead of dividing by zero.
    size_t Vertices() const { return stride != 0 ? bytes.size() / stride : 0; }
    D3DXVECTOR3 Position(size_t i) const
    {
        D3DXVECTOR3 p;
        std::memcpy(&p, bytes.data() + i * stride, 12);
        return p;
    }
    // Reads bytes 12 to 15 of vertex i, after the 12-byte position, so it fits a
    // position-then-colour layout; i must be below Vertices().
    uint32_t Colour(size_t i) const
    {
        uint32_t c;
        std::memcpy(&c, bytes.data() + i * stride + 12, 4);
        return c;
    }
};

class GrDevice : public TvnFXTestSupport::RecordingDevice
{
  public:
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** out) override
    {
        if (failDecl)
            return E_OUTOFMEMORY;
        // Counts elements up to the D3DDECL_END terminator, whose Stream is 0xFF; the terminator
        // itself is not stored.
        int n = 0;
        while (elements[n].Stream != 0xFF)
            ++n;
        declElements.assign(elements, elements + n);
        *out = &decl;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return Log("DECL"); }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                              UINT stride) override
    {
        // Vertex count implied by the primitive count: 2 per line, 3 per triangle, one more than
        // the count for a line strip, two more for any other type, so a triangle strip of 4
        // primitives copies 6 vertices.
        const size_t vertices = type == D3DPT_LINELIST       ? count * 2
                                : type == D3DPT_TRIANGLELIST ? count * 3
                                : type == D3DPT_LINESTRIP    ? count + 1
                                                             : count + 2;
        const auto* bytes = static_cast<const uint8_t*>(data);
        draws.push_back({type, count, stride, std::vector<uint8_t>(bytes, bytes + vertices * stride)});
        return Log("DRAW " + std::to_string(type) + " " + std::to_string(count) + " " + std::to_string(stride));
    }

    CountedDecl decl;
    bool failDecl = false;
    std::vector<D3DVERTEXELEMENT9> declElements; // of the last declaration made
    std::vector<Draw> draws;
};

class Fixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        fs->AddFile("shaders/QV/gr.fx", "// built in");
        YOK::FS::Init(fs);
        QV::Shader::SetDevice(nullptr, &device);
        cache = std::make_unique<QV::ShaderCache>();
        cache->SetHwProfile(0);
        QV::SetEngineShaderCache(cache.get());
        grInit(nullptr, &device);
    }
    void TearDown() override
    {
        // Reverses SetUp: grDone runs while the cache and file system still exist, and the engine
        // cache is unset before the cache it points to is destroyed.
        grDone();
        QV::SetEngineShaderCache(nullptr);
        cache.reset();
        QV::Shader::SetDevice(nullptr, nullptr);
        YOK::FS::Done();
    }
    // rfind(prefix, 0) == 0 is a prefix test, so Count("DRAW") counts draws of every type and
    // size.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : device.calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    GrDevice device;
    YOK::RCPtr<YOKMemFS::MemFS> fs;
    std::unique_ptr<QV::ShaderCache> cache;
};

} // namespace qvGrFixture
