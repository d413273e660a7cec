/*
 * Makes the folder a batch writes into and spots outputs that are really inputs, comparing files
 * by identity, not by the text of their paths. RunResize calls OutputOverAnInput first, so a
 * refused batch leaves no new folder behind.
 */
#include "cli/OutputFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace cli {

bool MakeOutputFolder(const std::string& folder, std::string& error) {
    // An empty name asks for no folder and counts as success.
    if (folder.empty() || std::filesystem::is_directory(folder)) return true;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (!failure) return true;
    error = "cannot make the folder '" + folder + "': " + failure.message();
    return false;
}

std::string OutputOverAnInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    struct Input {
        // Points into `inputs`, which outlives this list.
        const std::string* name;
        dev_t device;
        ino_t inode;
    };
    std::vector<Input> files;
    for (const std::string& input : inputs) {
        struct stat info {};
        if (::stat(input.c_str(), &info) == 0) files.push_back({&input, info.st_dev, info.st_ino});
    }
    for (const std::string& output : outputs) {
        struct stat info {};
        // An output that does not exist yet cannot be one of the inputs.
        if (::stat(output.c_str(), &info) != 0) continue;
        for (const Input& file : files) {
            if (file.device == info.st_dev && file.inode == info.st_ino) {
                return "--output-dir would write over the input '" + *file.name + "': '" + output + "' is that file";
            }
        }
    }
    return {};
}

}  // namespace cli
