// Why a picture file cannot be loaded, found without decoding it.
//
// LoadPicture only succeeds or raises; a user needs to know why it failed.
// ProbePictureFile looks at the file system entry and at the file's header
// (only as much as the format needs: no pixel data is read), and tells what
// kind of file it is and the picture's size. DescribeFileTruncation walks the
// whole file's structure and is meant for after a failed load.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class PictureFileProblem {
    None,              // a BMP, JPEG, GIF or PNG header was found
    Missing,           // no such file
    Folder,            // the name is a folder
    PermissionDenied,  // the file may not be read
    NotRegularFile,    // a pipe, a device or a socket
    Empty,             // a file of 0 bytes
    NotAPicture,       // none of the kinds we decode; see `lookalike`
    Unreadable,        // any other system error; see `systemError`
};

struct PictureFileProbe {
    PictureFileProblem problem = PictureFileProblem::None;
    // For NotAPicture: what the file looks like ("a TIFF picture", "a PDF
    // document", "text"), or empty when it is not recognised.
    std::string lookalike;
    std::string systemError;  // for Unreadable
    // The upright picture size the header declares (an orientation tag that
    // turns the picture is applied); 0 when the header does not say.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The most bytes a pixel of the loaded picture takes, as far as the
    // header tells: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha;
    // 4 when the header cannot rule alpha out.
    int channels = 4;
};

PictureFileProbe ProbePictureFile(const std::string& fileName);

// True while this thread is inside ProbePictureFile. A decoder's warnings
// about a damaged header come again when the picture is decoded, so a
// message handler may drop the ones raised while probing.
bool ProbingOnThisThread();

// Reads the whole file and checks that its structure is complete (the JPEG's
// end-of-image marker, the BMP's rows, the GIF's first image, the PNG's IEND).
// Empty when it is complete, cannot be read, or is of another kind; otherwise
// what is missing, and `fileSize` is the number of bytes the file has.
std::string DescribeFileTruncation(const std::string& fileName, std::int64_t& fileSize);

}  // namespace platform
