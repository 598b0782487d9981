/*
 * Replaces four of QtTest's waiting macros with ones that record a GoogleTest failure. The short
 * forms hand 5000 ms to the timed ones, which poll through QTest::qWaitFor, so events are still
 * processed during the wait. QTest is included before the #undef lines, so Qt's own definitions
 * are already there to be removed.
 */
#pragma once

// Qt's QTRY_ macros report a failure to QtTest's own log and return, which a GoogleTest test
// takes for a pass. These wait the same way and fail the running test.

#include <gtest/gtest.h>

#include <QTest>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

// The bare return leaves just the enclosing function, which must return void; a helper's caller
// carries on. The expression runs at every poll, so it should have no side effects.
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                      \
    do {                                                                             \
        if (!QTest::qWaitFor([&]() -> bool { return static_cast<bool>(expr); },      \
                             (timeout))) {                                           \
            ADD_FAILURE() << "QTRY_VERIFY(" #expr ") still false after " << (timeout) \
                          << " ms";                                                  \
            return;                                                                  \
        }                                                                            \
    } while (false)

#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

// On a timeout both sides are evaluated once more, so that EXPECT_EQ can print their values.
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                          \
    do {                                                                              \
        if (!QTest::qWaitFor([&]() -> bool { return (actual) == (expected); },        \
                             (timeout))) {                                            \
            EXPECT_EQ(expected, actual) << "QTRY_COMPARE(" #actual ", " #expected       \
                                        ") after " << (timeout) << " ms";             \
            return;                                                                   \
        }                                                                             \
    } while (false)

#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
