/*
 * Converts between ID3D11Resource pointers and shared resource cores with dynamic_cast; null
 * input, or an object of the other kind, yields null.
 */
#include "Direct3D/D3D11/TvnD3D11Resource.h"

#include "Direct3D/D3D1x/TvnD3D1xResource.h"

TvnD3D1xResource* TvnD3D11GetResourceCore(ID3D11Resource* resource)
{
    return resource != nullptr ? dynamic_cast<TvnD3D1xResource*>(resource) : nullptr;
}

ID3D11Resource* TvnD3D11GetResourceInterface(TvnD3D1xResource* core)
{
    return core != nullptr ? dynamic_cast<ID3D11Resource*>(core) : nullptr;
}
