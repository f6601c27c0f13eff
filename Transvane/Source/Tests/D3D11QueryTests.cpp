// Queries and predicates through the Direct3D 11 device and its immediate context, over the Metal stand-in.
#include "Device/Vodir3DQuery.h"
#include "Direct3D/D3D11/TvnD3D11Query.h"
#include "MTLTestControls.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

namespace D3D11QueryTests
{
namespace B = TvnDXBCBuilder;

class D3D11Queries : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // Resume the GPU before anything else. A test that fails between PauseGPU and ResumeGPU would
    // otherwise leave work held for the flush below and for later tests. Visibility samples go
    // back to 0 so the next test starts without injected counts.
    void TearDown() override
    {
        MTLTestControls::ResumeGPU();
        MTLTestControls::SetVisibilitySamplesPerDraw(0);
        // ClearState unbinds the shaders, render target and predicate before the kept objects lose
        // their references, so no binding outlives the object it names.
        if (context != nullptr)
            context->ClearState();
        for (IUnknown* object : objects)
            object->Release();
        // context stays null in tests that call only Open, such as CreationAndDescriptions, or
        // when an assertion stops OpenWithPipeline before GetImmediateContext fills it.
        if (context != nullptr)
        {
            // The flush comes after the releases because flushing processes the destruction queue,
            // as ABoundPredicateOutlivesTheCallersReference shows.
            context->Flush();
            context->Release();
        }
        // The base fixture tears down last, once the context and every kept object are gone.
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    // Takes over the caller's single reference and returns the same pointer, so a creation call
    // can be wrapped inline. A kept object must not also be released by the test, or TearDown
    // releases it twice.
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // Builds the smallest pipeline that lets Draw(3, 0) run. It creates a vertex and a pixel
    // program, a 16x16 RGBA8 render target with a matching viewport, and sets triangle-list
    // topology. Every object created here goes through Keep.
    void OpenWithPipeline()
    {
        Open();
        device->GetImmediateContext(&context);
        ASSERT_NE(context, nullptr);
        const auto vs = B::ConstantProgram(1, 5, "SV_Position", 1);
        const auto ps = B::ConstantProgram(0, 5, "SV_Target", 64);
        ID3D11VertexShader* v = nullptr;
        ID3D11PixelShader* p = nullptr;
        ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &v), S_OK);
        ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p), S_OK);
        // 16x16, one mip, one array slice, single sample, default usage, bound as a render target,
        // with no CPU access and no misc flags.
        D3D11_TEXTURE2D_DESC desc{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        ID3D11RenderTargetView* rtv = nullptr;
        ASSERT_EQ(device->CreateRenderTargetView(Keep(texture), nullptr, &rtv), S_OK);
        context->VSSetShader(Keep(v), nullptr, 0);
        context->PSSetShader(Keep(p), nullptr, 0);
        // OMSetRenderTargets takes the address of the view, so rtv stays a named local and is kept
        // only afterwards.
        context->OMSetRenderTargets(1, &rtv, nullptr);
        Keep(rtv);
        // The viewport covers the whole 16x16 target with a depth range of 0 to 1.
        const D3D11_VIEWPORT viewport{0, 0, 16, 16, 0, 1};
        context->RSSetViewports(1, &viewport);
        context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. A failed
    // creation still keeps, and returns, a null query.
    ID3D11Query* MakeQuery(D3D11_QUERY type)
    {
        const D3D11_QUERY_DESC desc{type, 0};
        ID3D11Query* query = nullptr;
        EXPECT_EQ(device->CreateQuery(&desc, &query), S_OK);
        return Keep(query);
    }
    ID3D11Predicate* MakePredicate()
    {
        const D3D11_QUERY_DESC desc{D3D11_QUERY_OCCLUSION_PREDICATE, 0};
        ID3D11Predicate* predicate = nullptr;
        EXPECT_EQ(device->CreatePredicate(&desc, &predicate), S_OK);
        return Keep(predicate);
    }

    ID3D11DeviceContext* context = nullptr;
    std::vector<IUnknown*> objects;
};

// The event query walks every state: never begun, begun but not ended, pending on a paused GPU,
// then finished.
TEST_F(D3D11Queries, GetDataIsRefusedUntilEndThenWaitsForTheDevice)
{
    OpenWithPipeline();
    ID3D11Query* event = MakeQuery(D3D11_QUERY_EVENT);
    // 7 is neither TRUE nor FALSE, so the later checks prove that GetData really wrote the value.
    BOOL done = 7;
    EXPECT_EQ(context->GetData(event, &done, sizeof(done), 0), DXGI_ERROR_INVALID_CALL);
    context->Begin(event);
    // Begin alone does not make an event readable; only End does.
    EXPECT_EQ(context->GetData(event, &done, sizeof(done), 0), DXGI_ERROR_INVALID_CALL);
    // A null async object gets E_FAIL, a different answer from the INVALID_CALL of an unended
    // query.
    EXPECT_EQ(context->GetData(nullptr, &done, sizeof(done), 0), E_FAIL);

    // Pausing holds the draw and the event on the GPU, so the pending result below is certain
    // rather than timing-dependent.
    MTLTestControls::PauseGPU();
    context->Draw(3, 0);
    context->End(event);
    EXPECT_EQ(context->GetData(event, &done, sizeof(done), D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
    EXPECT_EQ(done, FALSE);
    // A null buffer of size 0 asks only for the status, which is still pending.
    EXPECT_EQ(context->GetData(event, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
    // A room smaller than the BOOL is refused, not overrun.
    uint16_t small = 0xBEEF;
    EXPECT_EQ(context->GetData(event, &small, sizeof(small), 0), E_INVALIDARG);
    EXPECT_EQ(small, 0xBEEF);
    MTLTestControls::ResumeGPU();
    // With the GPU resumed, the wait flag makes GetData block until the event signals, so the
    // answer is S_OK and TRUE.
    EXPECT_EQ(context->GetData(event, &done, sizeof(done), kTvnD3D1xGetDataWait), S_OK);
    EXPECT_EQ(done, TRUE);
    // Once the event has signalled, a status-only poll also answers S_OK.
    EXPECT_EQ(context->GetData(event, nullptr, 0, 0), S_OK);
}

TEST_F(D3D11Queries, OcclusionQueriesAndPredicatesCountTheSamplesOfTheirDraws)
{
    OpenWithPipeline();
    // Each draw now reports 3 visibility samples, so the counts below come out exactly.
    MTLTestControls::SetVisibilitySamplesPerDraw(3);
    ID3D11Query* occlusion = MakeQuery(D3D11_QUERY_OCCLUSION);
    ID3D11Predicate* passed = MakePredicate();
    ID3D11Predicate* empty = MakePredicate();
    // The occlusion query opens before and closes after the predicate, so both cover the same
    // single draw. empty brackets no draw at all.
    context->Begin(occlusion);
    context->Begin(passed);
    context->Draw(3, 0);
    context->End(passed);
    context->End(occlusion);
    context->Begin(empty);
    context->End(empty);

    BOOL result = 7;
    EXPECT_EQ(context->GetData(passed, &result, sizeof(result), kTvnD3D1xGetDataWait), S_OK);
    EXPECT_EQ(result, TRUE);
    // With no draw between its Begin and End, the predicate reads FALSE.
    EXPECT_EQ(context->GetData(empty, &result, sizeof(result), kTvnD3D1xGetDataWait), S_OK);
    EXPECT_EQ(result, FALSE);
    uint64_t count = 0;
    EXPECT_EQ(context->GetData(occlusion, &count, sizeof(count), kTvnD3D1xGetDataWait), S_OK);
    EXPECT_EQ(count, 3u);
    // Only an 8-byte room receives the count.
    uint32_t narrow = 0xAAAAAAAA;
    // Unlike the event query and the disjoint record, a too-narrow room here is answered S_OK and
    // left untouched rather than refused with E_INVALIDARG.
    EXPECT_EQ(context->GetData(occlusion, &narrow, sizeof(narrow), 0), S_OK);
    EXPECT_EQ(narrow, 0xAAAAAAAAu);

    // The predicate is kept, with a reference for the caller.
    context->SetPredication(passed, TRUE);
    ID3D11Predicate* bound = nullptr;
    BOOL value = FALSE;
    // GetPredication adds a reference to the bound predicate, which is released just below.
    context->GetPredication(&bound, &value);
    EXPECT_EQ(bound, passed);
    EXPECT_EQ(value, TRUE);
    if (bound != nullptr)
        bound->Release();
    // Unbinding drops the context's hold on the predicate, so the flush can destroy it.
    context->SetPredication(nullptr, FALSE);
    context->Flush(); // unbound: now it goes
}

// GetDataSize gives each type's result size, and 0 for the statistics and stream-out types. The
// statistics types never produce a result, not even with the wait flag.
TEST_F(D3D11Queries, TypeTableSizesAndResults)
{
    OpenWithPipeline();
    struct Case
    {
        D3D11_QUERY type;
        UINT size;
    };
    for (const Case& c : {Case{D3D11_QUERY_EVENT, 4}, Case{D3D11_QUERY_OCCLUSION, 8}, Case{D3D11_QUERY_TIMESTAMP, 8},
                          Case{D3D11_QUERY_TIMESTAMP_DISJOINT, 16}, Case{D3D11_QUERY_PIPELINE_STATISTICS, 0},
                          Case{D3D11_QUERY_OCCLUSION_PREDICATE, 4}, Case{D3D11_QUERY_SO_STATISTICS, 0},
                          Case{D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3, 0}})
        EXPECT_EQ(MakeQuery(c.type)->GetDataSize(), c.size) << c.type;

    // Statistics are never available.
    for (D3D11_QUERY type : {D3D11_QUERY_PIPELINE_STATISTICS, D3D11_QUERY_SO_STATISTICS})
    {
        ID3D11Query* statistics = MakeQuery(type);
        context->Begin(statistics);
        context->Draw(3, 0);
        context->End(statistics);
        uint8_t room[64] = {};
        // Even with the wait flag, GetData returns S_FALSE instead of blocking on a result that
        // never comes.
        EXPECT_EQ(context->GetData(statistics, room, sizeof(room), kTvnD3D1xGetDataWait), S_FALSE);
        EXPECT_EQ(context->GetData(statistics, room, sizeof(room), 0), S_FALSE);
    }

    ID3D11Query* disjoint = MakeQuery(D3D11_QUERY_TIMESTAMP_DISJOINT);
    context->Begin(disjoint);
    context->End(disjoint);
    // Frequency 0 and Disjoint TRUE are the opposite of the expected answers, so both fields are
    // proved to be written.
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT record{0, TRUE};
    EXPECT_EQ(context->GetData(disjoint, &record, sizeof(record), 0), S_OK);
    // A frequency of 1000000000 means one timestamp tick per nanosecond.
    EXPECT_EQ(record.Frequency, 1000000000u);
    EXPECT_EQ(record.Disjoint, FALSE);
    EXPECT_EQ(context->GetData(disjoint, nullptr, 0, 0), S_OK);
    // A room shorter than the record is refused and left alone.
    uint64_t shortRoom = 5;
    // An 8-byte room cannot hold the 16-byte disjoint record.
    EXPECT_EQ(context->GetData(disjoint, &shortRoom, sizeof(shortRoom), 0), E_INVALIDARG);
    EXPECT_EQ(shortRoom, 5u);

    ID3D11Query* stamp = MakeQuery(D3D11_QUERY_TIMESTAMP);
    context->End(stamp); // End without Begin is allowed
    uint64_t time = 0;
    EXPECT_EQ(context->GetData(stamp, &time, sizeof(time), kTvnD3D1xGetDataWait), S_OK);
    // A nonzero value shows the timestamp was written after the wait.
    EXPECT_NE(time, 0u);
}

// Binding a predicate keeps it alive after the caller's count reaches zero, until it is unbound
// and the context flushes.
TEST_F(D3D11Queries, ABoundPredicateOutlivesTheCallersReference)
{
    OpenWithPipeline();
    const D3D11_QUERY_DESC desc{D3D11_QUERY_OCCLUSION_PREDICATE, 0};
    ID3D11Predicate* predicate = nullptr;
    ASSERT_EQ(device->CreatePredicate(&desc, &predicate), S_OK);
    context->SetPredication(predicate, FALSE);
    // The public count reaches zero while the predicate is still bound. The object must
    // nevertheless survive the flush below.
    EXPECT_EQ(predicate->Release(), 0u);
    context->Flush(); // the destruction queue is processed
    ID3D11Predicate* bound = nullptr;
    BOOL value = TRUE;
    context->GetPredication(&bound, &value);
    // GetPredication hands back the same object, with a new reference that is released after
    // GetDesc.
    ASSERT_EQ(bound, predicate);
    EXPECT_EQ(value, FALSE);
    D3D11_QUERY_DESC read{};
    // Reading the description proves the object is still alive after the flush.
    bound->GetDesc(&read);
    EXPECT_EQ(read.Query, D3D11_QUERY_OCCLUSION_PREDICATE);
    bound->Release();
    context->SetPredication(nullptr, FALSE);
    context->Flush(); // unbound: now it goes
}

// GetDataAsync answers from a shared Vodir3DAsyncQueryData block attached with SetAsyncResult.
// Without a block it refuses; with an empty block it answers pending.
TEST_F(D3D11Queries, AsyncResultsAreReadFromTheSharedBlock)
{
    OpenWithPipeline();
    ID3D11Query* event = MakeQuery(D3D11_QUERY_EVENT);
    auto* core = dynamic_cast<TvnD3D1xAsynchronous*>(event);
    ASSERT_NE(core, nullptr);
    BOOL done = 7;
    // No block has been attached yet, so the call is an invalid one.
    EXPECT_EQ(core->GetDataAsync(&done, sizeof(done)), DXGI_ERROR_INVALID_CALL);
    core->SetAsyncResult(std::make_shared<Vodir3DAsyncQueryData>());
    MTLTestControls::PauseGPU();
    context->Draw(3, 0);
    context->End(event);
    EXPECT_EQ(core->GetDataAsync(&done, sizeof(done)), S_FALSE);
    // A pending answer leaves the destination untouched.
    EXPECT_EQ(done, 7);
    MTLTestControls::ResumeGPU();
    // A filled block answers from its bytes.
    auto filled = std::make_shared<Vodir3DAsyncQueryData>();
    const uint8_t one = 1;
    // A single byte of 1 in the block reads back as TRUE through the 4-byte BOOL room.
    ASSERT_TRUE(filled->SetData(&one, 1));
    core->SetAsyncResult(filled);
    EXPECT_EQ(core->GetDataAsync(&done, sizeof(done)), S_OK);
    EXPECT_EQ(done, TRUE);
    // A 2-byte room is refused, although the 4-byte room above was accepted from the same block.
    EXPECT_EQ(core->GetDataAsync(&done, 2), E_INVALIDARG);
    // Detaching the block leaves the query holding no shared data when it is released.
    core->SetAsyncResult(nullptr);
}

TEST_F(D3D11Queries, CreationAndDescriptions)
{
    Open();
    // A null description is checked before the out-pointer, so it gives E_INVALIDARG.
    EXPECT_EQ(device->CreateQuery(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(device->CreatePredicate(nullptr, nullptr), E_INVALIDARG);
    const D3D11_QUERY_DESC desc{D3D11_QUERY_OCCLUSION, 0x5};
    // A valid description with a null out-pointer gives E_OUTOFMEMORY instead.
    EXPECT_EQ(device->CreateQuery(&desc, nullptr), E_OUTOFMEMORY);

    ID3D11Query* query = MakeQuery(D3D11_QUERY_TIMESTAMP);
    ID3D11Query1* query1 = nullptr;
    ASSERT_EQ(device->CreateQuery(&desc, reinterpret_cast<ID3D11Query**>(&query1)), S_OK);
    Keep(query1);
    // The prefilled values differ from the expected ones, so GetDesc1 is shown to overwrite every
    // field.
    D3D11_QUERY_DESC1 read{D3D11_QUERY_EVENT, 0, D3D11_CONTEXT_TYPE_COPY};
    query1->GetDesc1(&read);
    EXPECT_EQ(read.Query, D3D11_QUERY_OCCLUSION);
    EXPECT_EQ(read.MiscFlags, 0x5u);
    // The misc flags 0x5 come back unchanged, and a query made through CreateQuery reports
    // D3D11_CONTEXT_TYPE_ALL.
    EXPECT_EQ(read.ContextType, D3D11_CONTEXT_TYPE_ALL);

    ID3D11Device5* device5 = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_ID3D11Device5, reinterpret_cast<void**>(&device5)), S_OK);
    const D3D11_QUERY_DESC1 desc1{D3D11_QUERY_EVENT, 0, D3D11_CONTEXT_TYPE_3D};
    ID3D11Query1* made = nullptr;
    // CreateQuery1 keeps the context type it was given.
    ASSERT_EQ(device5->CreateQuery1(&desc1, &made), S_OK);
    made->GetDesc1(&read);
    EXPECT_EQ(read.ContextType, D3D11_CONTEXT_TYPE_3D);
    made->Release();
    device5->Release();

    // Any type can be a predicate.
    const D3D11_QUERY_DESC eventDesc{D3D11_QUERY_EVENT, 0};
    ID3D11Predicate* predicate = nullptr;
    ASSERT_EQ(device->CreatePredicate(&eventDesc, &predicate), S_OK);
    D3D11_QUERY_DESC back{};
    predicate->GetDesc(&back);
    EXPECT_EQ(back.Query, D3D11_QUERY_EVENT);
    ID3D11Device* owner = nullptr;
    // GetDevice adds a reference to the device, which is released just below.
    predicate->GetDevice(&owner);
    EXPECT_EQ(owner, device);
    owner->Release();
    predicate->Release();
    (void)query;
}
} // namespace D3D11QueryTests
