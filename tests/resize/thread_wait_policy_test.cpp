// The start-up helper: restarts a program with passive waits, and leaves it
// alone when a wait policy is already chosen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "resize/ThreadWaitPolicy.h"

namespace {

TEST(PreferPassiveThreadWaits, KeepsAPolicyThatIsAlreadySet) {
    const char* before = std::getenv("OMP_WAIT_POLICY");
    const std::string saved = before != nullptr ? before : "";
    setenv("OMP_WAIT_POLICY", "ACTIVE", 1);
    char name[] = "resize_tests";
    char* argv[] = {name, nullptr};
    ImageResize::PreferPassiveThreadWaits(argv);  // would not return if it started the program again
    EXPECT_STREQ(std::getenv("OMP_WAIT_POLICY"), "ACTIVE");
    if (before != nullptr) {
        setenv("OMP_WAIT_POLICY", saved.c_str(), 1);
    } else {
        unsetenv("OMP_WAIT_POLICY");
    }
}

// Runs only inside the restarted child below: reports the policy it sees.
TEST(PreferPassiveThreadWaits, Probe) {
    if (std::getenv("IMGSCALE_WAIT_POLICY_PROBE") == nullptr) GTEST_SKIP() << "only run by the restart test";
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    _exit(policy != nullptr && std::strcmp(policy, "PASSIVE") == 0 ? 0 : 4);
}

TEST(PreferPassiveThreadWaits, StartsTheProgramAgainWithPassiveWaits) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("OMP_WAIT_POLICY");
        setenv("IMGSCALE_WAIT_POLICY_PROBE", "1", 1);
        char name[] = "resize_tests";
        char filter[] = "--gtest_filter=PreferPassiveThreadWaits.Probe";
        char* argv[] = {name, filter, nullptr};
        ImageResize::PreferPassiveThreadWaits(argv);
        _exit(3);  // not started again
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
