#pragma once

#include "Images/CImageBuffer.h"

#include "NData.h"
#include "NGeometry.h"

#include <cstdint>

// Operations of image and surface copies.
enum IFOperation : uint32_t
{
    kIFOperationCopy = 0,
    kIFOperationScaleHermite = 1,
    kIFOperationScaleNearest = 2,
    kIFOperationScaleBox = 3,
    kIFOperationScaleTriangle = 4,
    kIFOperationScaleBell = 5,
    kIFOperationScaleBSpline = 6,
    kIFOperationScaleFilter = 7,
    kIFOperationScaleLanczos3 = 8,
    kIFOperationScaleMitchell = 9,
    kIFOperationDitherAlpha = 10,
    kIFOperationDither = 11,
    kIFOperationFlipY = 12,
};

// One source pixel's share in a destination pixel.
struct IFContrib
{
    int pixel = 0;
    float weight = 0.0f;
};

struct IFContribList
{
    int count = 0;
    IFContrib* contributions = nullptr;
};

// Copies a rectangle of one buffer into a rectangle of another, scaling, dithering or flipping on the way,
// between any two pixel formats. The caller keeps both rectangles inside their buffers. One thread at a
// time: the filter's scratch block is shared by its operations.
class CImageFilter
{
  public:
    using Kernel = float (*)(float);

    CImageFilter() = default;
    virtual ~CImageFilter() = default;

    // Nothing when a rectangle has no width or height, or for an unknown operation.
    void ApplyFilter(IFOperation operation, const CImageBuffer& src, const NRectangleT<float>& srcRect,
                     CImageBuffer& dst, const NRectangleT<float>& dstRect);

    void FilterCopy(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                    const NRectangleT<float>& dstRect);
    void FilterScaleNearest(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                            const NRectangleT<float>& dstRect);
    void FilterScalePerPixel(Kernel kernel, float support, const CImageBuffer& src,
                             const NRectangleT<float>& srcRect, CImageBuffer& dst, const NRectangleT<float>& dstRect);
    void FilterScaleBoxQuart(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                             const NRectangleT<float>& dstRect);
    void FilterDitherFloydSteinberg(bool quantiseAlpha, const CImageBuffer& src, const NRectangleT<float>& srcRect,
                                    CImageBuffer& dst, const NRectangleT<float>& dstRect);
    void FilterFlipY(const CImageBuffer& src, const NRectangleT<float>& srcRect, CImageBuffer& dst,
                     const NRectangleT<float>& dstRect);

    // One contribution list for destination index `index`; non-zero when it cannot be allocated. The list
    // owns its array until FreeContribList.
    static int calc_x_contrib(IFContribList& list, float scale, float support, int sourceWidth, Kernel kernel,
                              int index);
    static void FreeContribList(IFContribList& list);

    static float GetScaleHermite(float x);
    static float GetScaleBox(float x);
    static float GetScaleTriangle(float x);
    static float GetScaleBell(float x);
    static float GetScaleBSpline(float x);
    static float GetScaleLanczos3(float x);
    static float GetScaleMitchell(float x);

  private:
    NData mScratch;
};
