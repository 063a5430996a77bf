/*
 * Checks that numbers become text with grouped thousands and a fixed count of decimals, under a
 * format shared by the whole process, which the fixture sets before each test and puts back to the
 * default after it.
 */
#include "platform/i18n/format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class FormatGroupedTest : public ::testing::Test {
  protected:
    void SetUp() override { i18n::setNumberFormat({',', '.'}); }
    void TearDown() override { i18n::setNumberFormat({}); }
};

TEST_F(FormatGroupedTest, GroupsAndRounds) {
    const struct {
        double valor;
        int casas;
        const char* texto;
    } casos[] = {
        {0, 2, "0,00"},           {-0.001, 2, "0,00"},
        {1234.5, 2, "1.234,50"},  {-1234567.891, 3, "-1.234.567,891"},
        {999.999, 2, "1.000,00"}, {12, -1, "12"},
        {123456, 0, "123.456"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(i18n::formatGrouped(c.valor, c.casas), c.texto) << c.valor << " " << c.casas;
}

// A number whose text is longer than any fixed buffer keeps every digit.
TEST_F(FormatGroupedTest, LongNumbersKeepEveryDigit) {
    char todos[400];
    std::snprintf(todos, sizeof todos, "%.0f", 1e100);
    std::string grande = i18n::formatGrouped(1e100, 0);
    EXPECT_EQ(grande.size(), 101u + 33u) << grande;  // 101 digits, a separator per three
    std::erase(grande, '.');
    EXPECT_EQ(grande, todos);

    // 1.5 is exact in binary, so the 80 decimals are a 5 and 79 zeros, with no stray digits.
    // Decimals are not grouped.
    const std::string fracao = i18n::formatGrouped(-1.5, 80);
    EXPECT_EQ(fracao, "-1," + std::string("5") + std::string(79, '0'));
}

}  // namespace
