// The local host's name and address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <string>

#include "model/local_host.h"
#include "model/net_u.h"

namespace {

// gethostname gets one byte less than the zeroed buffer so the name stays terminated; the stored
// name must equal it cut to 254 characters, and the address must parse with inet_pton as IPv4.
TEST(LocalHost, NameIsTheSystemsAndAddressIsADottedIPv4) {
    const brennik::LocalHost host = brennik::readLocalHost();
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(host.name, std::string(name).substr(0, 254));
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, host.address.c_str(), &parsed), 1) << host.address;
}

TEST(LocalHost, ThePlaceholderIsAnAddressToo) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, brennik::TNet::placeholderAddress, &parsed), 1);
}

} // namespace
