// The line of the device search tests: COM5 of a ports directory of its own, linked to an in-test
// far end and opened by a port object; and a far end's answers to identification requests.
#pragma once

#include "pty_emulator.h"
#include "test_support.h"
#include "zavrel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zt {

struct DeviceLine {
    PortsDir ports;
    FarEnd far;
    ZvHandle h = EX_CreateCOM();
    DeviceLine() {
        ports.link(5, far.slave_path());
        EXPECT_EQ(EX_OpenCOM(h, "COM5"), 0);
    }
    ~DeviceLine() {
        far.stop();
        EX_CloseCOM(h);
        EX_FreeCOM(&h);
    }
};

// Devices by address -> type code; every request of command 0 to them is answered at once.
inline FarEnd::Responder devices_answering(std::map<unsigned, std::string> types) {
    return [types](FarEnd& far, const std::string& bytes) {
        const auto request = parse_request(bytes);
        if (!request || !request->checksum_ok || request->command != 0)
            return;
        if (const auto it = types.find(request->address); it != types.end())
            far.send(answer(std::to_string(request->address), {it->second}));
    };
}

} // namespace zt
