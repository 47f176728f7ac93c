// Serial lines for the connection check tests, on real pseudo-terminals: ScriptedLine is a
// pseudo-terminal linked as a COM port whose far end answers every request with one fixed answer
// parcel (for answers the instrument simulator never gives).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace model_test {

// CRC-16/MODBUS of the bytes, as the instruments' parcels carry it (in decimal).
std::uint16_t parcelChecksum(const std::string& bytes);

class ScriptedLine {
public:
    // Links `portsDir`/`portName` to a new pseudo-terminal; answers every request that ends with CR
    // by "!" + `answerBody` + checksum + CR (answerBody is e.g. "1;abc;").
    ScriptedLine(const std::string& portsDir, const std::string& portName, const std::string& answerBody);
    ~ScriptedLine();
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    int requests() const { return requests_.load(); }

private:
    void serve();

    int master_ = -1;
    int slave_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string answer_;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

} // namespace model_test
