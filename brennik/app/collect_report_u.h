// What a headless collection did, per channel: reads, failed reads, rows stored, the last value and
// status; and the table that the program prints at its end.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/chan_u.h"
#include "model/config_tree.h"

namespace brennik::app {

struct ChannelTally {
    std::uint64_t nodeId = 0;
    std::string port;    // cp1251, as the objects hold them
    std::string device;  // device name
    std::string channel; // channel name
    int deviceType = 0;
    int address = 0;
    int number = 0;
    bool checkedAtStart = false;
    std::uint64_t reads = 0;
    std::uint64_t failures = 0;  // reads whose status was not 0
    std::uint64_t stored = 0;    // archive inserts that stored the row
    std::uint64_t notStored = 0; // archive inserts that failed
    std::uint64_t spooled = 0;   // reads kept in the spool for later (store and forward)
    double lastValue = 0;
    std::int32_t lastStatus = 0;
};

// The tallies of every channel of a tree. listChannels() runs before collection, on the thread that
// owns the tree; count() runs on the port workers; snapshot() on any thread.
class CollectTallies {
public:
    // One tally per channel node, in tree order.
    void listChannels(const ConfigTree& tree);
    // A read of `node` (the read observer of TPolling); `archived` 1 stored, 0 failed, 2 kept in the
    // spool, -1 not asked.
    void count(const TChan& channel, const ConfigNode& node, int archived);
    std::vector<ChannelTally> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<ChannelTally> tallies_;
    std::unordered_map<std::uint64_t, std::size_t> byNode_;
};

// The end-of-run table (UTF-8): one line per channel that was checked at the start or was read.
// `archiving` tells whether the Stored column means anything; a failed status is followed by its
// text (statusText).
std::string formatSummary(const std::vector<ChannelTally>& tallies, bool archiving, double seconds);

// A code's text as the device library words it for the device type (cp1251).
std::string statusText(int deviceType, std::int32_t code);

} // namespace brennik::app
