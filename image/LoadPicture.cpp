// CImage::LoadPictureFromFile: a picture file into the image, at its pixel size
// and upright.
//
// The platform decodes the file into a picture object; its HIMETRIC size,
// converted to screen pixels, gives the size of the new bitmap, and the
// picture then draws itself into that bitmap read from its top edge down.
// Every error becomes a false result. Until the new bitmap is made the image is
// untouched, so a file refused by the decoder leaves it exactly as it was; a
// drawing that fails after that keeps the new bitmap. The picture object is
// released on every path.
#include <exception>
#include <memory>
#include <new>

#include "image/CImage.h"
#include "image/HimetricToPixels.h"
#include "image/LoadPicture.h"
#include "platform/picture/Picture.h"

bool CImage::LoadPictureFromFile(const std::string& FileName) {
    std::string ignored;
    return LoadPictureFromFile(FileName, ignored);
}

bool CImage::LoadPictureFromFile(const std::string& FileName, std::string& failure) {
    std::unique_ptr<platform::Picture> picture;
    try {
        picture = platform::LoadPicture(FileName);
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
        return false;
    } catch (const std::exception& error) {
        // Whatever the platform raises.
        failure = error.what();
        return false;
    } catch (...) {
        failure = "unknown error";
        return false;
    }
    return DrawPictureIntoImage(*this, *picture, failure);
}

bool DrawPictureIntoImage(CImage& image, platform::Picture& picture, std::string& failure) {
    bool loaded = false;
    try {
        const std::int32_t himetricWidth = picture.Width();
        const std::int32_t himetricHeight = picture.Height();
        const std::int32_t width = HimetricToPixels(himetricWidth, true);
        const std::int32_t height = HimetricToPixels(himetricHeight, false);
        if (image.CreateNewImage(width, height)) {
            // Source y runs up from the bottom edge: start at the top edge
            // with a negative extent so the picture arrives upright.
            picture.Render(image.Hdc(), 0, 0, width, height, 0, himetricHeight, himetricWidth, -himetricHeight,
                           nullptr);
            loaded = true;
        } else {
            // The size was checked by the loader, so only the memory is missing.
            failure = "out of memory";
        }
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& error) {
        // Whatever the platform or the conversion raises.
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    return loaded;
}
