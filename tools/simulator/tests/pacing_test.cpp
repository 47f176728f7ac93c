#include "pacing.h"

#include <gtest/gtest.h>

namespace zsim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(LinePacer, ByteTimeIsTenBitsAtTheBaudRate) {
    EXPECT_EQ(LinePacer::byte_time_for(9600).count(), 1'041'666);
    EXPECT_EQ(LinePacer::byte_time_for(1000).count(), 10'000'000);
    EXPECT_EQ(LinePacer::byte_time_for(0).count(), 0);
}

TEST(LinePacer, WithoutPacingEverythingIsDueAtOnce) {
    LinePacer p;
    const auto t0 = Clock::time_point{} + milliseconds(1000);
    EXPECT_EQ(p.receive_byte(t0), t0);
    p.send("abc", t0);
    EXPECT_EQ(p.next_due(), t0);
    EXPECT_EQ(p.take_due(t0 - microseconds(1)), "");
    EXPECT_EQ(p.take_due(t0), "abc");
    EXPECT_FALSE(p.next_due());
}

TEST(LinePacer, BytesArriveAndLeaveOneByteTimeApart) {
    LinePacer p;
    p.set_byte_time(LinePacer::byte_time_for(1000)); // 10 ms per byte
    const auto t0 = Clock::time_point{} + milliseconds(1000);
    // Three bytes read together have fully arrived 10, 20 and 30 ms later.
    EXPECT_EQ(p.receive_byte(t0), t0 + milliseconds(10));
    EXPECT_EQ(p.receive_byte(t0), t0 + milliseconds(20));
    EXPECT_EQ(p.receive_byte(t0), t0 + milliseconds(30));
    // A byte seen later than the line was busy starts when it was seen.
    EXPECT_EQ(p.receive_byte(t0 + milliseconds(100)), t0 + milliseconds(110));

    p.send("ab", t0);
    p.send("c", t0); // queues behind the first answer
    EXPECT_EQ(p.take_due(t0 + milliseconds(9)), "");
    EXPECT_EQ(p.take_due(t0 + milliseconds(10)), "a");
    EXPECT_EQ(p.next_due(), t0 + milliseconds(20));
    EXPECT_EQ(p.take_due(t0 + milliseconds(30)), "bc");
    // An answer due later than the line is free starts at its own time.
    p.send("d", t0 + milliseconds(500));
    EXPECT_EQ(p.next_due(), t0 + milliseconds(510));
    EXPECT_EQ(p.queued(), 1u);
}

} // namespace
} // namespace zsim
