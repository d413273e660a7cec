// The texts the main window's dialogs and message boxes show, and the title
// every message box of the program carries.
#pragma once

#include <cstdint>
#include <string>

// The open dialog's filter: the first entry is the default; the second lists
// every type the loader reads.
extern const char* const kOpenFilter;

// The application's title for message boxes.
std::string ApplicationTitle();

// "640x480".
std::string SizeText(std::int64_t width, std::int64_t height);

// "<what>过大：WxH 需要 N 字节，上限为 2147483647 字节".
std::string TooLargeText(const std::string& what, std::int64_t width, std::int64_t height);

// Why a picture could not be opened, for the message box: `failure` is what
// the loader said.
std::string OpenFailureText(const std::string& fileName, const std::string& failure);
