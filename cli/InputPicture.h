// Reading the picture a command works on: a file, or standard input ("-").
//
// Every failure comes back as one sentence that names the input and the
// reason: the file does not exist, is a folder, may not be read, is not a
// picture we read (and what it looks like, when known), is truncated (after
// how many bytes, and what is missing), is too large (its size in bytes and
// the limit), or there is not enough memory. The target size is worked out
// from the file's header and refused before anything is decoded when no
// bitmap could hold it.
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "cli/TargetSize.h"
#include "image/CImage.h"
#include "platform/gdi/ChannelImage.h"
#include "platform/picture/PictureMetadata.h"

namespace cli {

// "'photo.jpg'", or "standard input" for "-".
std::string InputName(const std::string& input);

// Loads `input` into `image` and works out the target size that `size` asks
// for. False with `error` set to the message (without the program's name)
// when the picture cannot be read or the target cannot be made.
bool LoadInputPicture(const std::string& input, const SizeChoice& size, CImage& image, TargetSize& target,
                      std::string& error);

// The same for a command that keeps what the picture carries: an opaque
// colour picture goes into `image` exactly as above (`channels` left
// empty); a grey one, or one with transparency, into `channels` in its own
// channels (grey; grey and alpha; colour and alpha), `image` left empty.
// A picture whose alpha is 255 everywhere counts as opaque. With
// `metadata`, also the metadata the input carries (PictureMetadata.h).
bool LoadInputPicture(const std::string& input, const SizeChoice& size, CImage& image, platform::ChannelImage& channels,
                      TargetSize& target, std::string& error, platform::PictureMetadata* metadata = nullptr);

}  // namespace cli
