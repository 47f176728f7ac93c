// A configuration tree with its operations, a notification bus on this (the UI) thread, a scripted
// operator, and a count of SX_NetConfigTreeChange notifications.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/config_tree.h"
#include "model/dev_u.h"
#include "model/itemslib_u.h"
#include "model/net_u.h"

namespace brennik {
// Prints fixed texts as text in failure messages.
template <std::size_t N> void PrintTo(const FixedText<N>& text, std::ostream* out) {
    *out << '"' << text.view() << '"';
}
} // namespace brennik

namespace model_test {

// A fixed local host, so that tests do not depend on the machine's name.
inline brennik::LocalHost testHost() {
    return {"STATION1", "192.0.2.7"};
}

// cp1251 texts used by several tests.
inline const std::string kDevice = "\xCF\xF0\xE8\xE1\xEE\xF0"; // Прибор
inline const std::string kChannel = "\xCA\xE0\xED\xE0\xEB";    // Канал
inline const std::string kNet = "\xD1\xE5\xF2\xFC";            // Сеть

class ModelTest : public ::testing::Test {
protected:
    ModelTest() : bus(ui), operatorPrompt(common::Answer::No), ops(tree, bus, operatorPrompt, testHost) {
        bus.subscribe([this](common::Notification kind, int first, int second) {
            if (kind == common::Notification::NetConfigTreeChange) {
                ++treeChanges;
                EXPECT_EQ(first, 0);
                EXPECT_EQ(second, 0);
            }
        });
    }

    // A computer with `ports` ports, each with `devices` devices of `channels` channels.
    brennik::ConfigNode& build(int ports, int devices, int channels) {
        ops.newTree();
        brennik::ConfigNode& computer = *tree.root(0);
        for (int p = 0; p < ports; ++p) {
            brennik::ConfigNode* port = ops.addPort(&computer);
            for (int d = 0; d < devices; ++d) {
                brennik::ConfigNode* device = ops.addDevice(port);
                for (int c = 0; c < channels; ++c)
                    ops.addChannel(device);
            }
        }
        return computer;
    }

    common::EventLoopDispatcher ui;
    common::NotificationBus bus;
    common::ScriptedOperator operatorPrompt;
    brennik::ConfigTree tree;
    brennik::TreeOperations ops;
    int treeChanges = 0;
};

} // namespace model_test
