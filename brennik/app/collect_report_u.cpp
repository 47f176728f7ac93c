/*
 * Keeps one tally per channel of a headless collection and turns a copy of them into the
 * end-of-run table. listChannels fills the tallies from the tree before collection. count updates
 * them on the port workers for every read, and snapshot hands out a copy under the same mutex.
 * byNode_ maps a node's id to its index in tallies_, so the two are always rebuilt and grown
 * together. formatSummary pads each column to its widest cell, counted in characters, and puts
 * totals in a header line.
 */
#include "app/collect_report_u.h"

#include <cstdio>

#include "common/cp1251.h"
#include "common/number_text.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "zavrel.h"

namespace brennik::app {

namespace {
// A tally with the channel's identity and no reads yet.
ChannelTally tallyOf(const TChan& channel, const ConfigNode& node) {
    ChannelTally t;
    t.nodeId = node.id();
    t.port = channel.PortName.str();
    t.device = channel.DeviceName.str();
    t.channel = channel.Name.str();
    t.deviceType = channel.DeviceType;
    t.address = channel.DeviceAddress;
    t.number = channel.Number;
    return t;
}
} // namespace

void CollectTallies::listChannels(const ConfigTree& tree) {
    // The tree is walked first and the tallies' own lock taken only afterwards: the workers take
    // that lock inside their scan lock, which comes after the tree lock.
    std::vector<ChannelTally> listed;
    {
        std::lock_guard<ConfigTree::Lock> treeLock(tree.lock());
        tree.forEach([&](ConfigNode& node) {
            if (node.level() != LevelChannel)
                return;
            ChannelTally t = tallyOf(node.chan(), node);
            // Kept so that formatSummary still lists a channel that was checked at the start but
            // never read.
            t.checkedAtStart = node.chan().Checked == 1;
            listed.push_back(std::move(t));
        });
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // The vector is replaced and the index map rebuilt in one locked step, so count never sees an
    // index from the old list.
    tallies_ = std::move(listed);
    byNode_.clear();
    for (std::size_t i = 0; i < tallies_.size(); ++i)
        byNode_[tallies_[i].nodeId] = i;
}

void CollectTallies::count(const TChan& channel, const ConfigNode& node, int archived) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = byNode_.find(node.id());
    // The new index is the current size, taken before push_back, so the map entry and the appended
    // tally always agree.
    if (it == byNode_.end()) { // a channel added while collection runs
        it = byNode_.emplace(node.id(), tallies_.size()).first;
        tallies_.push_back(tallyOf(channel, node));
    }
    ChannelTally& t = tallies_[it->second];
    ++t.reads;
    if (channel.LastResult != 0)
        ++t.failures;
    // archived -1 (archiving not asked) leaves all three archive counters as they are; only reads,
    // failures and the last value move.
    if (archived == 1)
        ++t.stored;
    else if (archived == 0)
        ++t.notStored;
    else if (archived == 2)
        ++t.spooled;
    t.lastValue = channel.Value;
    t.lastStatus = channel.LastResult;
}

std::vector<ChannelTally> CollectTallies::snapshot() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tallies_;
}

std::string statusText(int deviceType, std::int32_t code) {
    // The zeroed buffer makes the result an empty string when the library writes no text into it.
    char buffer[ZV_TEXT_BUFFER] = {};
    char* text = buffer;
    EX_GetExtendedErrorInfo(static_cast<std::uint32_t>(deviceType), code, &text);
    return buffer;
}

namespace {

// Characters of a UTF-8 text (bytes that do not continue a sequence).
std::size_t displayWidth(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string pad(const std::string& utf8, std::size_t width) {
    const std::size_t w = displayWidth(utf8);
    // Never shortens: a text as wide as or wider than `width` comes back unchanged.
    return w >= width ? utf8 : utf8 + std::string(width - w, ' ');
}

} // namespace

std::string formatSummary(const std::vector<ChannelTally>& tallies, bool archiving, double seconds) {
    struct Row {
        std::vector<std::string> cells;
    };
    std::vector<Row> rows;
    rows.push_back({{"Port", "Device", "Type", "Addr", "Channel", "No", "Reads", "Failed", "Stored",
                     "Last value", "Last status"}});
    std::uint64_t reads = 0, failures = 0, stored = 0, notStored = 0, spooled = 0;
    std::size_t listed = 0;
    for (const ChannelTally& t : tallies) {
        // A channel that was unchecked at the start and never read adds no row and nothing to the
        // totals.
        if (!t.checkedAtStart && t.reads == 0)
            continue;
        ++listed;
        reads += t.reads;
        failures += t.failures;
        stored += t.stored;
        notStored += t.notStored;
        spooled += t.spooled;
        std::string status = "-";
        std::string value = "-";
        // An unread channel shows "-" for both value and status, since its lastValue and
        // lastStatus are only defaults.
        if (t.reads > 0) {
            status = std::to_string(t.lastStatus);
            if (t.lastStatus != 0)
                status += " " + common::cp1251ToUtf8(statusText(t.deviceType, t.lastStatus));
            value = common::generalNumberText(t.lastValue);
        }
        rows.push_back(
            {{common::cp1251ToUtf8(t.port), common::cp1251ToUtf8(t.device), std::to_string(t.deviceType),
              std::to_string(t.address), common::cp1251ToUtf8(t.channel), std::to_string(t.number),
              std::to_string(t.reads), std::to_string(t.failures),
              archiving ? std::to_string(t.stored) : std::string("-"), value, status}});
    }
    // Widths come from characters, not bytes, so Cyrillic names line up with Latin ones.
    std::vector<std::size_t> widths(rows.front().cells.size(), 0);
    for (const Row& r : rows)
        for (std::size_t i = 0; i < r.cells.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(r.cells[i]));

    char head[256];
    std::snprintf(head, sizeof head, "Collection ran %.1f s: %zu channels, %llu reads, %llu failed", seconds,
                  listed, static_cast<unsigned long long>(reads), static_cast<unsigned long long>(failures));
    std::string out = head;
    if (archiving) {
        out += ", " + std::to_string(stored) + " stored, " + std::to_string(notStored) + " not stored";
        if (spooled > 0)
            out += ", " + std::to_string(spooled) + " kept in the spool";
    } else {
        out += ", archiving off";
    }
    out += "\n";
    for (const Row& r : rows) {
        std::string line;
        for (std::size_t i = 0; i < r.cells.size(); ++i)
            line += (i + 1 < r.cells.size() ? pad(r.cells[i], widths[i] + 2) : r.cells[i]);
        out += line + "\n";
    }
    return out;
}

} // namespace brennik::app
