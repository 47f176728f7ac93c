// Reads any bytes as a project file, and any bytes as each kind of node record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/ini_file.h"
#include "common/notification_bus.h"
#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"
#include "model/chan_u.h"
#include "model/com_u.h"
#include "model/dev_u.h"
#include "model/net_u.h"
#include "model/node_records.h"
#include "model/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    static common::EventLoopDispatcher ui;
    static common::NotificationBus bus(ui);
    common::ScriptedOperator prompt(common::Answer::No);
    brennik::ConfigTree tree;
    brennik::TreeOperations ops(tree, bus, prompt, [] { return brennik::LocalHost{"FUZZ", "127.0.0.1"}; });

    common::IniFile ini;
    ini.parse(bytes);
    const brennik::ProjectReadResult read = brennik::readProject(ops, ini);
    if (read.outcome != brennik::ProjectRead::Error && !read.message.empty())
        __builtin_trap(); // a message without an error
    if (tree.rootCount() == 0 || tree.updating())
        __builtin_trap(); // the tree always keeps a computer and ends its update

    // A tree that was read writes and reads back to the same number of nodes.
    common::IniFile again;
    if (tree.nodeCount() <= brennik::maxProjectNodes && brennik::writeProject(tree, again).ok &&
        read.outcome == brennik::ProjectRead::Loaded) {
        brennik::ConfigTree copy;
        brennik::TreeOperations copyOps(copy, bus, prompt, [] {
            return brennik::LocalHost{"FUZZ", "127.0.0.1"};
        });
        brennik::readProject(copyOps, again);
        if (copy.nodeCount() != tree.nodeCount())
            __builtin_trap();
    }

    brennik::TNet net;
    brennik::TCOM com;
    brennik::TDev dev(com.PortLockName.view(), com.ScanLockName.view());
    brennik::TChan chan(com.PortLockName.view(), com.ScanLockName.view());
    brennik::readRecord(bytes, net);
    brennik::readRecord(bytes, com);
    brennik::readRecord(bytes, dev);
    brennik::readRecord(bytes, chan);
    return 0;
}
