// Small helpers for the resize tests: grey pictures written as rows of values.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/CImage.h"

using GreyRows = std::vector<std::vector<int>>;

// A CImage whose pixels have all three bytes equal to the given grey values.
inline std::unique_ptr<CImage> GreyImage(const GreyRows& rows) {
    auto image = std::make_unique<CImage>();
    if (!image->CreateNewImage(std::int32_t(rows[0].size()), std::int32_t(rows.size()))) return nullptr;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            std::uint8_t* pixel = image->Pointer() + y * std::size_t(image->Stride()) + 3 * x;
            pixel[0] = pixel[1] = pixel[2] = std::uint8_t(rows[y][x]);
        }
    }
    return image;
}

// The grey values of an image, or -1 for a pixel whose three bytes differ.
inline GreyRows GreyValues(const CImage& image) {
    GreyRows rows(std::size_t(image.Height()), std::vector<int>(std::size_t(image.Width())));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const std::uint8_t* pixel = image.Pointer() + y * std::size_t(image.Stride()) + 3 * x;
            rows[y][x] = pixel[0] == pixel[1] && pixel[1] == pixel[2] ? pixel[0] : -1;
        }
    }
    return rows;
}
