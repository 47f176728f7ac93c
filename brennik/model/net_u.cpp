/*
 * Creates the computer object's own port handle at construction and frees it at destruction.
 */
#include "model/net_u.h"

namespace brennik {

TNet::TNet()
    : ComHandle(EX_CreateCOM()), Name("\xD1\xE5\xF2\xFC" /* Сеть */), IP(placeholderAddress),
      Mask("255.255.255.255") {}

TNet::~TNet() {
    if (ComHandle)
        EX_FreeCOM(&ComHandle);
}

} // namespace brennik
