// Running a test under each of the four rounding modes, to show that a result
// does not depend on the mode in force.
//
//   class Mapping : public UnderEveryRoundingMode {};
//   TEST_P(Mapping, ...) { ... }  // runs with GetParam().mode in force
//   INSTANTIATE_TEST_SUITE_P(Modes, Mapping, ::testing::ValuesIn(kRoundingModes), RoundingModeName);
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <string>

struct RoundingMode {
    int mode;
    const char* name;
};

inline constexpr RoundingMode kRoundingModes[] = {
    {FE_TONEAREST, "ToNearest"},
    {FE_UPWARD, "Upward"},
    {FE_DOWNWARD, "Downward"},
    {FE_TOWARDZERO, "TowardZero"},
};

inline std::string RoundingModeName(const ::testing::TestParamInfo<RoundingMode>& info) { return info.param.name; }

// Sets the parameter's mode before the test body and restores the previous
// one after it.
class UnderEveryRoundingMode : public ::testing::TestWithParam<RoundingMode> {
protected:
    void SetUp() override {
        previous_ = std::fegetround();
        ASSERT_EQ(std::fesetround(GetParam().mode), 0);
        ASSERT_EQ(std::fegetround(), GetParam().mode);
    }
    void TearDown() override { std::fesetround(previous_); }

private:
    int previous_ = FE_TONEAREST;
};
