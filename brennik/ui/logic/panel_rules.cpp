/*
 * Derives the property panels' enable flags from UiState and turns library texts into found
 * devices and channel layouts. The three predicates below are the only conditions the tables
 * combine. The layout functions split text with the library's EX_Split and a CR/LF line splitter,
 * then keep only entries whose numbers parse.
 */
#include "logic/panel_rules.h"

#include <vector>

#include "common/cp1251.h"
#include "common/number_text.h"
#include "model/extract.h"
#include "zavrel.h"

namespace brennik::ui {

namespace {

bool noExchange(const UiState& s) {
    return s.exchange == 0;
}
bool notCollecting(const UiState& s) {
    return s.collection == 0;
}
bool fullAccess(const UiState& s) {
    return s.access == 1;
}

// Replaces every `searched` of `text` by a CR with the library's EX_Split.
std::string splitWithLibrary(std::string_view text, const char* searched) {
    const std::string input(text);
    // A CR replaces at least one character, so the result is never longer than the text.
    std::string buffer(input.size() + 1, '\0');
    char* out = buffer.data();
    EX_Split(input.c_str(), searched, "\r", &out);
    // Shrinks to the first NUL, dropping the unused zero tail.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// The lines of a text as a string list takes them: a line ends at CR, LF or CR LF; a line end at
// the very end adds no empty line; an empty text gives none.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

} // namespace

NetPanelControls netPanelControls(const UiState& s, bool searching) {
    const bool editable = noExchange(s) && notCollecting(s) && fullAccess(s);
    // The gauge needs an exchange to be running: searching with exchange 1 and access 1 shows it,
    // while searching with exchange 0 does not.
    return {editable, editable, searching && !noExchange(s) && fullAccess(s)};
}

ComPanelControls comPanelControls(const UiState& s, bool searching) {
    const bool editable = noExchange(s) && notCollecting(s) && fullAccess(s);
    // The values follow the struct's field order: portAndBaud, searchDevices, range, check, gauge,
    // cancel.
    return {editable, editable, noExchange(s) && fullAccess(s), noExchange(s), searching, searching};
}

DevPanelControls devPanelControls(const UiState& s) {
    const bool editable = noExchange(s) && notCollecting(s) && fullAccess(s);
    return {editable, editable, noExchange(s)};
}

ChanPanelControls chanPanelControls(const UiState& s) {
    return {noExchange(s) && notCollecting(s) && fullAccess(s), noExchange(s) && fullAccess(s),
            noExchange(s)};
}

bool isWholeNumber(std::string_view text) {
    return common::parseInteger(text).has_value();
}

const std::vector<std::string>& baudRateEntries() {
    static const std::vector<std::string> entries = {"300", "600", "1200", "2400", "4800", "9600", "19200"};
    return entries;
}

const std::vector<std::string>& fallbackPortEntries() {
    static const std::vector<std::string> entries = {"COM1", "COM2"};
    return entries;
}

std::vector<FoundDevice> foundDevicesOf(std::string_view found) {
    std::vector<std::string> addresses;
    std::vector<std::string> answers;
    splitGroups(found, addresses, answers);
    std::vector<FoundDevice> devices;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto address = common::parseInteger(addresses[i]);
        const auto type = common::parseInteger(answers[i]);
        if (address && type)
            devices.push_back({static_cast<std::uint8_t>(*address), static_cast<std::uint8_t>(*type)});
    }
    return devices;
}

std::string channelName(int n) {
    return common::utf8ToCp1251("Канал ") + std::to_string(n);
}

std::vector<ChannelLayout> searchChannelLayout(int channelCount) {
    std::vector<ChannelLayout> channels;
    for (int k = 0; k < channelCount; ++k)
        channels.push_back({static_cast<std::uint16_t>(k), channelName(k + 1)});
    return channels;
}

std::vector<ChannelLayout> configChannelLayout(std::string_view groups) {
    std::vector<ChannelLayout> channels;
    // With fewer than two characters there is nothing between the outer brackets.
    if (groups.size() < 2)
        return channels;
    // For "[0,8][1,9]", the outer characters go to give "0,8][1,9", the "][" becomes CR, and the
    // lines are "0,8" and "1,9"; their first elements give {0, "Канал 1"} and {1, "Канал 2"}.
    const std::vector<std::string> texts =
        linesOf(splitWithLibrary(groups.substr(1, groups.size() - 2), "]["));
    int n = 0;
    for (const std::string& group : texts) {
        // n is counted before the checks, so a skipped group still uses up its channel number.
        ++n;
        const std::vector<std::string> elements = linesOf(splitWithLibrary(group, ","));
        if (elements.empty())
            continue;
        if (const auto number = common::parseInteger(elements.front()))
            channels.push_back({static_cast<std::uint16_t>(*number), channelName(n)});
    }
    return channels;
}

} // namespace brennik::ui
