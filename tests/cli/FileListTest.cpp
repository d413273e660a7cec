// The --files-from list: names split at newlines or NULs, and the reasons a
// list cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/FileList.h"
#include "support/CliTestSupport.h"

namespace {

using cli::ReadFileList;
using cli::SplitFileList;
using namespace std::string_literals;

TEST(SplitFileList, NamesEndAtTheSeparatorAndEmptyOnesAreSkipped) {
    const struct {
        std::string text;
        bool null;
        std::vector<std::string> names;
    } cases[] = {
        {"a.jpg\nb.jpg\n", false, {"a.jpg", "b.jpg"}},
        {"a.jpg\nb.jpg", false, {"a.jpg", "b.jpg"}},  // the last needs no end
        {"\n\na.jpg\n\n\nb.jpg\n\n", false, {"a.jpg", "b.jpg"}},
        {" my photo .jpg\n\ttab.jpg\r\n", false, {" my photo .jpg", "\ttab.jpg\r"}},
        {"", false, {}},
        {"\n", false, {}},
        {"a.jpg\0b.jpg\0"s, true, {"a.jpg", "b.jpg"}},
        {"two\nlines.jpg\0with space.jpg\0\0last.jpg"s, true, {"two\nlines.jpg", "with space.jpg", "last.jpg"}},
        {"a\0b\n"s, false, {"a\0b"s}},  // a NUL is part of a line without --null (and no file has it)
        {"a.jpg\nb.jpg\n", true, {"a.jpg\nb.jpg\n"}},
        {"\0"s, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitFileList(c.text, c.null), c.names) << c.text;
}

TEST(ReadFileList, SaysWhyAListCannotBeRead) {
    clitest::ScratchFolder folder;
    std::vector<std::string> names;
    std::string error;
    EXPECT_FALSE(ReadFileList(folder.Path("missing.txt"), false, names, error));
    EXPECT_EQ(error, "cannot read the list '" + folder.Path("missing.txt") + "': the file does not exist");
    EXPECT_FALSE(ReadFileList(folder.path(), false, names, error));
    EXPECT_EQ(error, "cannot read the list '" + folder.path() + "': it is a folder");

    clitest::WriteTextFile(folder.Path("list.txt"), "x.bmp\ny z.bmp\n");
    ASSERT_TRUE(ReadFileList(folder.Path("list.txt"), false, names, error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"x.bmp", "y z.bmp"}));
}

}  // namespace
