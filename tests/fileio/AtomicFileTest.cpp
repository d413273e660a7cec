// WriteFileAtomically: whole or nothing, nothing of ours left behind (also
// when a signal ends the process mid-write), the refusals and their reasons,
// and links followed. Every behaviour is checked with unnamed temporary files
// (where the file system has them) and with the named fallback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/AtomicFile.h"

namespace {

namespace fs = std::filesystem;

// Runs fileio::WriteFileAtomically against a fresh temporary folder and checks what is left on
// disk: the bytes, the permissions, the links, the error text and the list of names. A test hands
// over a path and a callback that writes to a file descriptor, then compares the folder's entries,
// so a stray temporary file shows up as an extra name. The fixture's bool parameter sets a switch
// shared by the whole process before the body runs, and TearDown puts it back. Two tests fork, so
// that a child can give up its privileges or be killed while the parent inspects the folder.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/atomic_file_test_XXXXXX";
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        path_ = ::mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        // The iterator leaves out only "." and "..", so a temporary file with a leading dot is
        // listed too. Its order is unspecified, hence the sort before tests compare whole lists.
        // Subfolders appear by name, without their contents.
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the bytes
// can be read back as soon as Put returns.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::function<bool(int)> Writing(const std::string& text) {
    // The text is captured by value, because the argument is often a temporary that is gone by the
    // time the function is called.
    return [text](int fd) { return fileio::WriteAll(fd, text.data(), text.size()); };
}

// Runs each test body with unnamed temporary files and with named ones.
class AtomicFile : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        named_ = GetParam();
        // The question is put to the test's own folder, since the answer depends on the file
        // system. GTEST_SKIP returns from SetUp here, and the test body is then not run.
        if (!named_ && !fileio::testing::SupportsUnnamedTemporaryFiles(folder_.path())) {
            GTEST_SKIP() << "the file system of " << folder_.path() << " has no unnamed temporary files";
        }
        fileio::testing::UseNamedTemporaryFiles(named_);
    }
    void TearDown() override { fileio::testing::UseNamedTemporaryFiles(false); }

    Folder folder_;
    bool named_ = false;
};

TEST_P(AtomicFile, NewAndReplacedFilesHoldTheBytesAndNothingElseIsLeft) {
    // A fixed mask makes the mode of a new file predictable whatever the caller's mask is: 0666
    // without the bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    std::string error;
    const std::string path = folder_.Path("out.bmp");
    ASSERT_TRUE(fileio::WriteFileAtomically(path, Writing("new"), error)) << error;
    EXPECT_EQ(Contents(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // 0640 differs from the 0644 a new file gets under this mask, so finding it again after the
    // second write shows that the replaced file's mode was carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(fileio::WriteFileAtomically(path, Writing("replaced"), error)) << error;
    EXPECT_EQ(Contents(path), "replaced");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"out.bmp"});
    ::umask(mask);
}

TEST_P(AtomicFile, AFailedWriteLeavesTheTargetAsItWas) {
    // Four bytes really reach the descriptor before the callback reports failure, so there is
    // partial output that must not appear under the target's name.
    const auto failing = [](int fd) { return fileio::WriteAll(fd, "part", 4) && false; };
    std::string error;
    EXPECT_FALSE(fileio::WriteFileAtomically(folder_.Path("new.bmp"), failing, error));
    EXPECT_TRUE(folder_.Entries().empty());

    Put(folder_.Path("old.bmp"), "old");
    EXPECT_FALSE(fileio::WriteFileAtomically(folder_.Path("old.bmp"), failing, error));
    EXPECT_EQ(Contents(folder_.Path("old.bmp")), "old");
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"old.bmp"});
}

TEST_P(AtomicFile, LinksAreFollowedDanglingOnesToTheFileTheyName) {
    fs::create_directory(folder_.Path("real"));
    // Relative link targets count from the folder the link is in. The path is chain.bmp to
    // dangling.bmp to real/target.bmp, and the last does not exist until the first write makes it;
    // the second write then replaces it through one link.
    fs::create_symlink("real/target.bmp", folder_.Path("dangling.bmp"));
    fs::create_symlink("dangling.bmp", folder_.Path("chain.bmp"));
    std::string error;
    ASSERT_TRUE(fileio::WriteFileAtomically(folder_.Path("chain.bmp"), Writing("first"), error)) << error;
    EXPECT_EQ(Contents(folder_.Path("real/target.bmp")), "first");
    ASSERT_TRUE(fileio::WriteFileAtomically(folder_.Path("dangling.bmp"), Writing("second"), error)) << error;
    EXPECT_EQ(Contents(folder_.Path("real/target.bmp")), "second");
    EXPECT_TRUE(fs::is_symlink(folder_.Path("dangling.bmp")));
    EXPECT_TRUE(fs::is_symlink(folder_.Path("chain.bmp")));
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"chain.bmp", "dangling.bmp", "real"}));
}

// A link that does not lead to a place to write is refused with the reason,
// as cp refuses it, and stays the link it was: never replaced by a file.
TEST_P(AtomicFile, ALinkThatLeadsNowhereWritableIsRefusedWithTheReason) {
    Put(folder_.Path("file.bmp"), "kept");
    // A link to itself, a loop of two, a path that runs through an ordinary file, and a target
    // whose folder is missing. The last is what sets nowhere.bmp apart from a dangling link that
    // can be written through, where only the file is missing.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"self.bmp", "self.bmp"},           {"ping.bmp", "pong.bmp"},         {"pong.bmp", "ping.bmp"},
        {"under-a-file.bmp", "file.bmp/x"}, {"nowhere.bmp", "missing/x.bmp"},
    };
    for (const auto& [name, target] : links) fs::create_symlink(target, folder_.Path(name));
    struct Case {
        std::string name, reason;
    };
    // The last case meets the loop in the middle of the path and not at its end.
    const Case cases[] = {
        {"self.bmp", "Too many levels of symbolic links"},
        {"ping.bmp", "Too many levels of symbolic links"},
        {"under-a-file.bmp", "Not a directory"},
        {"nowhere.bmp", "No such file or directory"},
        {"self.bmp/x.bmp", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so a reason left by the case before cannot satisfy this one.
        std::string error;
        EXPECT_FALSE(fileio::WriteFileAtomically(folder_.Path(c.name), Writing("new"), error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
    }
    for (const auto& [name, target] : links) {
        EXPECT_TRUE(fs::is_symlink(folder_.Path(name))) << name;
        EXPECT_EQ(fs::read_symlink(folder_.Path(name)), target) << name;
    }
    EXPECT_EQ(Contents(folder_.Path("file.bmp")), "kept");
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"file.bmp", "nowhere.bmp", "ping.bmp", "pong.bmp",
                                                           "self.bmp", "under-a-file.bmp"}));
}

TEST_P(AtomicFile, FoldersAndPipesWithoutAReaderAreRefusedAtOnce) {
    std::string error;
    EXPECT_FALSE(fileio::WriteFileAtomically(folder_.path(), Writing("x"), error));
    EXPECT_EQ(error, "it is a folder");
    // A hang here, waiting for a reader, is the fault.
    const std::string pipe = folder_.Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(fileio::WriteFileAtomically(pipe, Writing("x"), error));
    EXPECT_EQ(error, "it is a named pipe that no one reads");
    // With a reader the pipe is written in place.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    // Opening the read end with O_NONBLOCK succeeds without waiting for a writer, so one process
    // can hold both ends.
    ASSERT_GE(reader, 0);
    // Seven bytes fit in the pipe's buffer, so the write finishes although nothing has been read
    // yet.
    ASSERT_TRUE(fileio::WriteFileAtomically(pipe, Writing("through"), error)) << error;
    char received[16] = {};
    EXPECT_EQ(::read(reader, received, sizeof received), 7);
    EXPECT_STREQ(received, "through");
    ::close(reader);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"pipe.bmp"});
}

// Permissions bind an ordinary user only: as root, the check runs in a child
// process that has become the unprivileged user "nobody" (65534).
TEST_P(AtomicFile, AFileOrFolderTheUserMayNotWriteIsRefusedWithTheReason) {
    // mkdtemp makes the folder with mode 0700, which would keep "nobody" out altogether. With 0777
    // the folder itself allows new names and replacements, so a refusal of readonly.bmp comes from
    // that file's own mode.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
    Put(folder_.Path("readonly.bmp"), "kept");
    ASSERT_EQ(::chmod(folder_.Path("readonly.bmp").c_str(), 0444), 0);
    fs::create_directory(folder_.Path("closed"));
    ASSERT_EQ(::chmod(folder_.Path("closed").c_str(), 0555), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Status 3 keeps a failed switch apart from a failed check, which is 1.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        std::string error;
        const bool file = fileio::WriteFileAtomically(folder_.Path("readonly.bmp"), Writing("new"), error);
        const bool fileReason = error == "Permission denied";
        // Cleared so that the second reason cannot be the first one left over.
        error.clear();
        const bool inFolder = fileio::WriteFileAtomically(folder_.Path("closed/new.bmp"), Writing("new"), error);
        const bool folderReason = error == "Permission denied";
        ::_exit(!file && fileReason && !inFolder && folderReason ? 0 : 1);
    }
    int status = 0;
    // The child leaves through _exit, which skips the destructor that would delete the folder
    // under the parent. Its exit status is all that it reports.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a write was not refused with \"Permission denied\"";
    EXPECT_EQ(Contents(folder_.Path("readonly.bmp")), "kept");
    EXPECT_TRUE(fs::is_empty(folder_.Path("closed")));
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"closed", "readonly.bmp"}));
}

// A child process starts writing, reports that it is half way, and is ended
// by the signal. Afterwards the folder holds what it held before: nothing
// for a new file, the old file for a replaced one.
TEST_P(AtomicFile, ASignalMidWriteLeavesNothingBehind) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        // Nothing can remove a named file when SIGKILL ends the process.
        if (named_ && signal == SIGKILL) continue;
        for (bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (replacing ? ", replacing" : ", new file"));
            const std::string path = folder_.Path("out.bmp");
            if (replacing) Put(path, "old");
            // Made before the fork so that both processes share it; the child's one byte tells the
            // parent when to send the signal.
            int halfWay[2];
            ASSERT_EQ(::pipe(halfWay), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(halfWay[0]);
                // As in a program started from a terminal: a test run in the
                // background may have inherited SIGINT ignored.
                for (int each : {SIGINT, SIGTERM, SIGHUP}) ::signal(each, SIG_DFL);
                std::string error;
                fileio::WriteFileAtomically(
                    path,
                    [&](int fd) {
                        const std::string block(1 << 20, 'x');
                        if (!fileio::WriteAll(fd, block.data(), block.size())) return false;
                        // The mark is sent only after the whole 1 MiB block is written, so the
                        // signal arrives while the callback is still open and the write as a whole
                        // is unfinished.
                        if (::write(halfWay[1], "!", 1) != 1) return false;
                        ::pause();
                        return true;
                    },
                    error);
                ::_exit(0);
            }
            ::close(halfWay[1]);
            char mark = 0;
            // With the parent's write end closed, a child that dies early makes this read return 0
            // and fail, where it would otherwise wait for ever.
            ASSERT_EQ(::read(halfWay[0], &mark, 1), 1);
            ::close(halfWay[0]);
            ASSERT_EQ(::kill(child, signal), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The process must end by the signal itself: code that tidies up and then calls exit
            // would fail here.
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal);
            const std::vector<std::string> entries = folder_.Entries();
            std::string listing;
            for (const std::string& entry : entries) listing += " " + entry;
            std::cout << (named_ ? "named temporary, " : "unnamed temporary, ") << strsignal(signal)
                      << (replacing ? ", replacing: " : ", new file: ") << "ended by signal " << WTERMSIG(status)
                      << "; folder holds:" << (listing.empty() ? " nothing" : listing)
                      << (replacing ? " (\"" + Contents(path) + "\")" : "") << "\n";
            if (replacing) {
                EXPECT_EQ(entries, std::vector<std::string>{"out.bmp"});
                EXPECT_EQ(Contents(path), "old");
                // The next signal starts with the new-file round, which expects an empty folder.
                fs::remove(path);
            } else {
                EXPECT_TRUE(entries.empty());
            }
        }
    }
}

// false and true arrive in SetUp through GetParam, and the lambda turns them into the readable
// suffixes of the test names.
INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "named" : "unnamed"; });

}  // namespace
