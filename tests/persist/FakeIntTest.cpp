/*
 * Exercises a counter that carries a prefix and a suffix, reading it back as a number, as text and
 * as minutes and seconds. Each check starts from a newly built counter or sets the value again, so
 * no result leans on an earlier test. The arithmetic table sets multiple, bound and start value,
 * runs one operation and compares the integer. Later tests cover wrapping at the int limits, the
 * time text and the snapshot.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "persist/FakeInt.h"

namespace {

TEST(FakeInt, FreshCounterReadsZeroAndShowsOnlyItsDecoration) {
    FakeInt f;
    EXPECT_EQ(f.getInt(), 0);
    EXPECT_EQ(f.getString(), "");
    EXPECT_EQ(f.getMax(), 999999999);
    EXPECT_FLOAT_EQ(f.getMultiple(), 1.0f);
    f.setPrefix("最高分 ");
    f.setSuffix("!");
    EXPECT_EQ(f.getString(), "最高分 !");
    // The value was already 0, yet the digit appears only now, so the text depends on a value
    // having been set and not on what it is.
    f.setInt(0);
    EXPECT_EQ(f.getString(), "最高分 0!");
    f.setInt(-12);
    EXPECT_EQ(f.getString(), "最高分 -12!");
}

struct OpCase {
    const char* what;
    float multiple;
    int max;
    int start;
    std::function<void(FakeInt&)> op;
    int expected;
};

TEST(FakeInt, ArithmeticAppliesMultipleAndBoundOnlyWhereIntended) {
    // Truncation happens on the scaled argument, before it meets the value. In the multi row 3 x
    // 1.5 gives 4.5, cut to 4, and 3 x 4 is 12, while scaling the whole product would give 13.
    const OpCase cases[] = {
        {"add below bound", 1.0f, 100, 10, [](FakeInt& f) { f.add(20); }, 30},
        {"add saturates", 1.0f, 100, 90, [](FakeInt& f) { f.add(20); }, 100},
        {"add stays at bound", 1.0f, 100, 100, [](FakeInt& f) { f.add(1); }, 100},
        {"add reaching bound exactly", 1.0f, 100, 90, [](FakeInt& f) { f.add(10); }, 100},
        {"add 2 x 1.5", 1.5f, 999999999, 0, [](FakeInt& f) { f.add(2); }, 3},
        {"add 3 x 1.5 truncates", 1.5f, 999999999, 10, [](FakeInt& f) { f.add(3); }, 14},
        {"add -3 x 1.5 truncates toward zero", 1.5f, 999999999, 10, [](FakeInt& f) { f.add(-3); }, 6},
        {"add then minus ignores the multiple", 1.5f, 999999999, 10,
         [](FakeInt& f) {
             // With the multiple at 1.5 this adds 4, taking 10 to 14, and the minus then removes a
             // plain 3, leaving 11. The pair is therefore no round trip.
             f.add(3);
             f.minus(3);
         },
         11},
        {"minus ignores the bound", 1.0f, 100, 500, [](FakeInt& f) { f.minus(1); }, 499},
        {"setInt ignores the bound", 1.0f, 100, 0, [](FakeInt& f) { f.setInt(5000); }, 5000},
        {"add from negative bounded only above", 1.0f, 100, -50, [](FakeInt& f) { f.add(-20); }, -70},
        {"multi scales its argument", 1.5f, 10, 3, [](FakeInt& f) { f.multi(3); }, 12},
        {"multi ignores the bound", 1.0f, 10, 6, [](FakeInt& f) { f.multi(3); }, 18},
        {"div truncates", 1.0f, 100, 7, [](FakeInt& f) { f.div(2); }, 3},
        {"div negative truncates toward zero", 1.0f, 100, -7, [](FakeInt& f) { f.div(2); }, -3},
        {"div by zero leaves the value", 1.0f, 100, 7, [](FakeInt& f) { f.div(0); }, 7},
        {"add near INT_MAX saturates at the bound", 1.0f, INT_MAX, INT_MAX - 1, [](FakeInt& f) { f.add(5); }, INT_MAX},
        {"huge multiple saturates", 1e12f, 999999999, 0, [](FakeInt& f) { f.add(1); }, 999999999},
    };
    for (const auto& c : cases) {
        FakeInt f;
        f.setMultiple(c.multiple);
        f.setMax(c.max);
        // The start value goes in through setInt, which applies no bound, so a row can begin at
        // 500 with a maximum of 100.
        f.setInt(c.start);
        c.op(f);
        EXPECT_EQ(f.getInt(), c.expected) << c.what;
    }
}

TEST(FakeInt, WrapsInsteadOfOverflowingOnUnboundedPaths) {
    // minus/multi apply no bound; the result wraps like a machine counter, without UB.
    FakeInt f;
    f.setInt(INT_MIN);
    f.minus(1);
    EXPECT_EQ(f.getInt(), INT_MAX);
    f.setInt(INT_MAX);
    f.div(-1);
    EXPECT_EQ(f.getInt(), -INT_MAX);
    f.setInt(INT_MIN);
    // The true quotient 2147483648 does not fit in an int, and plain int division would be
    // undefined here. The wrapped result is INT_MIN again.
    f.div(-1);
    EXPECT_EQ(f.getInt(), INT_MIN);
}

TEST(FakeInt, TimeFormat) {
    const std::pair<int, const char*> cases[] = {
        {0, "00:00"}, {59, "00:59"}, {75, "01:15"}, {3600, "60:00"}, {6000, "100:00"},
    };
    for (const auto& [secs, text] : cases) {
        FakeInt f;
        f.setInt(secs);
        // Minutes do not roll over into hours, so 6000 seconds reads as 100 minutes, and both
        // parts are padded to at least two digits.
        EXPECT_EQ(f.getStringTime(), text) << secs;
    }
    FakeInt f;
    f.setPrefix("<");
    f.setSuffix(">");
    f.setInt(61);
    EXPECT_EQ(f.getStringTime(), "<01:01>");
}

TEST(FakeInt, SnapshotRecordsTheValueAtThatMoment) {
    FakeInt f;
    EXPECT_EQ(f.getSnapshot(), 0);
    f.setInt(40);
    f.makeSnapshot();
    f.add(5);
    EXPECT_EQ(f.getSnapshot(), 40);
    EXPECT_EQ(f.getInt(), 45);
}

}  // namespace
