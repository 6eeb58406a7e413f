// Resizes a picture with a Lanczos filter of three lobes (a windowed sinc),
// widened by the reduction factor when shrinking so that every source pixel
// counts. Colours are weighted by their alpha, so transparent pixels lend
// no colour to their neighbours; the edges repeat outwards.
#pragma once

#include "app/icon/rgba_image.h"

namespace sonivera {

// `width` and `height` at least 1; an empty source gives an empty picture.
RgbaImage scale_lanczos3(const RgbaImage& source, int width, int height);

}  // namespace sonivera
