// Test helper for the evaluator's tests: compares an evaluation with an expected value or error.
#ifndef VELLUMIX_EXPR_EXPR_TEST_UTIL_H
#define VELLUMIX_EXPR_EXPR_TEST_UTIL_H

#include <cmath>
#include <cstdio>
#include <string>

// Empty when `actual` is `expected` exactly: NaN matches any NaN, and zeros must agree in sign.
inline std::string CompareExactly(double actual, double expected)
{
    const bool same = std::isnan(expected)
                          ? std::isnan(actual)
                          : actual == expected && std::signbit(actual) == std::signbit(expected);
    if (same) return {};
    char text[128];
    std::snprintf(text, sizeof text, "got %.17g, want %.17g", actual, expected);
    return text;
}

#endif  // VELLUMIX_EXPR_EXPR_TEST_UTIL_H
