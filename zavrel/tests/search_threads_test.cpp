// Stopping a device search from another thread; labelled "threads" for ThreadSanitizer.
#include "device_line.h"
#include "test_support.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using zt::DeviceLine;
using zt::devices_answering;
using zt::TextBuffer;
using Clock = std::chrono::steady_clock;

namespace {

const uint32_t kDevicesMessage = zv_register_message(ZV_MSG_SEARCH_DEVICES);

// The stopper waits for the third message (at most 10 s) and then stops the search from outside.
// The search returns 0 with what it found, and at most one more message follows the stop.
TEST(DeviceSearchThreads, StopFromAnotherThreadEndsAfterTheCurrentAddress) {
    DeviceLine line;
    ASSERT_EQ(EX_SetTimeout(line.h, 300), 0);
    line.far.serve(devices_answering({{0, "3"}}));
    zt::Receiver receiver;
    std::size_t posted_at_stop = 0;
    std::thread stopper([&] {
        receiver.wait_for(3, 10000);
        EXPECT_EQ(EX_StopSearchAvailableDevices(line.h), 0);
        posted_at_stop = receiver.messages().size();
    });
    TextBuffer found(ZV_LIST_BUFFER);
    const auto start = Clock::now();
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 1, receiver.window(), 0, 0, 255, found.out()), 0);
    stopper.join();
    // A full sweep would time out at 255 of its 256 addresses, at 300 ms each, so finishing within
    // 5 s shows the stop took effect.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 5);
    EXPECT_EQ(found.str(), "(0,3)") << "what was found before the stop";
    const std::size_t posted = receiver.messages().size();
    EXPECT_GE(posted, 3u);
    EXPECT_LE(posted, posted_at_stop + 1) << "the exchange in progress finishes, then the search stops";
    EXPECT_LT(posted, 256u);
}

TEST(DeviceSearchThreads, AStopBeforeTheSearchHasNoEffect) {
    DeviceLine line;
    line.far.serve(devices_answering({{0, "1"}, {1, "2"}}));
    // A stop with no search running is not remembered: the search over addresses 0 and 1 still
    // finds both.
    ASSERT_EQ(EX_StopSearchAvailableDevices(line.h), 0);
    TextBuffer found(ZV_LIST_BUFFER);
    ASSERT_EQ(EX_SearchAvailableDevices(line.h, 0, 0, 9, 0, 1, found.out()), 0);
    EXPECT_EQ(found.str(), "(0,1)(1,2)");
}

} // namespace
