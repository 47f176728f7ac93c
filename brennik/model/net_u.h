// TNet: the computer, level 0 of the configuration tree.
//
// Guarantees:
// - A new object holds the defaults below and a port object of its own made by EX_CreateCOM (used
//   only by the computer panel's COM port search); the destructor releases it with EX_FreeCOM.
// - Texts are code page 1251 and cut to 255 bytes when stored.
// - Name and IP are replaced by the local host's when the tree operations create a computer node
//   (TreeOperations::addComputer); until then IP holds placeholderAddress.
#pragma once

#include <cstdint>

#include "model/fixed_text.h"
#include "model/node_object.h"
#include "zavrel.h"

namespace brennik {

class TNet : public TNodeObject {
public:
    // The address a computer carries until the local host's replaces it, and keeps when the
    // local host name cannot be resolved to an IPv4 address.
    static constexpr const char* placeholderAddress = "127.0.0.1";

    TNet();
    ~TNet() override;

    std::int32_t LastResult = 0;  // no operation of a computer node changes it
    ZvHandle ComHandle = nullptr; // owned
    Text255 Name;                 // "Сеть" until the local host name replaces it
    Text255 IP;                   // dotted IPv4 address
    Text255 Mask;                 // "255.255.255.255"
    std::uint8_t Checked = 0;     // check box: 0 off, 1 on, 2 grayed
    std::int32_t ComputerID = 0;  // archive key, set by registration
};

} // namespace brennik
