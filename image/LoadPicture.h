// A decoded picture object drawn into a CImage, the way
// CImage::LoadPictureFromFile does it, for a caller that has already loaded
// the picture (to ask it first what its pixels carry).
#pragma once

#include <string>

#include "image/CImage.h"
#include "platform/picture/Picture.h"

// Makes `image` a bitmap of the picture's pixel size and draws the picture
// into it, upright. False with `failure` set to a few words ("out of memory",
// or the loader's reason) when that cannot be done; the image is then as
// CImage::LoadPictureFromFile leaves it on the same failure.
bool DrawPictureIntoImage(CImage& image, platform::Picture& picture, std::string& failure);
