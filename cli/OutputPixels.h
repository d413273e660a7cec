// What a resampled picture of one to four channels becomes in each output
// format: a PNG keeps it as it is (grey, grey and alpha, colour, colour and
// alpha); a JPEG holds grey or colour without alpha, a BMP colour only.
// Transparency that the format cannot hold is flattened over the
// background colour; grey stays grey where the format has grey and the
// background is grey too.
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "fileio/OutputFormat.h"
#include "fileio/PictureEncoders.h"
#include "platform/gdi/ChannelImage.h"

namespace cli {

// `picture` over `background`: each colour byte c with alpha a becomes
// (c x a + b x (255 - a)) / 255 rounded to nearest. Grey over a grey
// background stays grey (one channel), over any other colour it becomes
// colour (three). Pictures without alpha come back as they are.
platform::ChannelImage Flatten(const platform::ChannelImage& picture, Colour background);

// Grey (one channel) as blue, green and red; other pictures as they are.
platform::ChannelImage GreyAsColour(const platform::ChannelImage& picture);

// `picture` made fit for `format`, in place; true when its transparency
// had to be flattened.
bool FitForFormat(platform::ChannelImage& picture, fileio::OutputFormat format, Colour background);

// The line that says, once a run, that transparency was flattened and over
// which colour.
std::string FlattenNote(Colour background);

// The encoders' view of the pixels.
fileio::PixelBuffer BufferOf(const platform::ChannelImage& picture);

}  // namespace cli
