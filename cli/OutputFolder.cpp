#include "cli/OutputFolder.h"

#include <filesystem>
#include <system_error>

namespace cli {

bool MakeOutputFolder(const std::string& folder, std::string& error) {
    if (folder.empty() || std::filesystem::is_directory(folder)) return true;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (!failure) return true;
    error = "cannot make the folder '" + folder + "': " + failure.message();
    return false;
}

}  // namespace cli
