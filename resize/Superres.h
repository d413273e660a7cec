// superres: a learned enlarger. Each x2 stage enlarges by lanczos3 (the
// base), then replaces the luma of every base pixel by one small learned
// filter over the base's luma around it, chosen by the pixel's bucket
// (SuperresBuckets.h): refined = clamp((sum_k w_k L_k + 2^(B - 1)) >> B,
// lo, hi), lo and hi the least and largest of the luma of the 2 x 2 pixels
// of the resize's source around its position and, in the first stage only,
// of the pixel's base luma (SuperresSourceRange: the filter rings no further
// than lanczos3, and later stages, whose base already rings, not at all).
// Each colour byte of the base pixel moves by refined - L, clamped to
// 0 .. 255, so its chroma stays lanczos3's. L is the base's luma,
// (29 B + 150 G + 77 R + 128) >> 8.
//
// Sizes: when either axis is not enlarged the result is lanczos3's, byte for
// byte. Otherwise as many x2 stages as it takes to reach or pass the target
// on both axes (at most three), then, unless the last stage is the target
// size, one lanczos3 resample to it. The first stage uses the first filter
// set, later stages the last one.
//
// Everything is integer arithmetic: every instruction set and thread count
// gives the same bytes as the plain reference (SuperresReference.h).
//
// Costs of one call, besides lanczos3's own: the source's luma (a third of
// its bytes); per x2 stage, a luma plane of the stage's size with a few
// pixels of margin (a third of its bytes) and the filter table (about 100
// KB); a stage that is not the target, the stage's picture; per thread, a
// few rows of 32-bit sums of the stage's width. An exact x2 therefore peaks
// at about 1.35 times lanczos3's memory. Memory that cannot be had raises
// std::bad_alloc; missing or damaged weights raise SuperresUnavailable
// before the target is made.
#pragma once

#include <cstdint>
#include <memory>

#include "image/CImage.h"
#include "resize/Methods.h"
#include "resize/PixelView.h"
#include "resize/SuperresReference.h"
#include "resize/SuperresWeights.h"

constexpr int SuperresLuma(int blue, int green, int red) { return (29 * blue + 150 * green + 77 * red + 128) >> 8; }

enum class SuperresPath { Fast, Reference };

// The learned luma step on one 8-bit plane: out (base's width x height)
// gets the refined luma of `base`, which is `source` enlarged x2 (by
// lanczos3 for the filters the trainer makes); source gives the range each
// pixel is held to. out must not overlap either.
void SuperresRefinePlane(const SuperresWeights& w, int set, const SuperresPlane& source, const SuperresPlane& base,
                         std::uint8_t* out, std::int32_t outStride, SuperresPath path = SuperresPath::Fast);

// The bucket (SuperresBuckets.h) of every pixel of a plane, row by row into
// width x height values, on the calling thread (the trainer's use).
void SuperresPlaneBuckets(const SuperresWeights& w, const std::uint8_t* plane, std::int32_t stride, std::int32_t width,
                          std::int32_t height, std::uint16_t* buckets);

// Writes the 3 x width pixel bytes of every target row, never the padding.
void SuperresResize(const PixelView& source, const PixelView& target, const ResizeGeometry& geometry,
                    const SuperresWeights& weights, SuperresPath path = SuperresPath::Fast);

// A new image of NewWidth x NewHeight, made as ResizeImageSmooth makes its
// targets, by the active weights (ActiveSuperresWeights): raises
// SuperresUnavailable when those are missing or damaged and the picture is
// enlarged on both axes.
std::shared_ptr<CImage> ResizeImageSuperres(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight);
std::shared_ptr<CImage> ResizeImageSuperres(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                            const SuperresWeights& weights, SuperresPath path = SuperresPath::Fast);

// One plane of samples (grey, a premultiplied colour channel, alpha) enlarged
// as ResizeImageSuperres enlarges a grey picture: its luma is the plane
// itself. Each plane of a picture with alpha goes alone, so that colour and
// alpha that agree (a shape of one colour) get the same filters and stay in
// agreement. Raises std::bad_alloc when memory runs out and
// SuperresUnavailable as ResizeImageSuperres does.
void ResizePlaneSuperres(const ImageResize::Plane& source, const ImageResize::Plane& target);
