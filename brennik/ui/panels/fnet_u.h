// TfNet: the property panel of the computer node (level 0).
//
// Controls: Edit1 "Название компьютера" (Name, field 0), Edit2 "IP - адрес" (IP, 1), Edit3 "Маска
// подсети" (Mask, 2), each at most 255 characters and written back on every change; Button1 "Поиск
// COM-портов"; Gauge1, the progress of the port search (1 to 256), shown while it runs.
//
// The port search asks "Выполнить поиск доступных COM-портов?\rТекущая настройка сети будет
// заменена!" (Yes, No); on Yes it runs on the panel's worker between SX_NetConfigSingleExState 1
// and 0 and replaces the computer's ports by the ports found (searchComPorts). Progress from the
// library reaches Gauge1 through the panel's SearchProgress receiver.
#pragma once

#include <memory>

#include "panels/node_panel.h"
#include "panels/search_progress.h"

namespace Ui {
class TfNetForm;
}

namespace brennik::ui {

class TfNet : public NodePanel {
    Q_OBJECT
public:
    TfNet(CollectorContext& context, QWidget* parent = nullptr);
    ~TfNet() override;

    void fill(const ConfigNode& node) override;

    // Whether the panel's port search runs.
    bool searching() const { return searching_; }

protected:
    void applyEnabling() override;

private:
    void searchPorts();

    std::unique_ptr<Ui::TfNetForm> form_;
    SearchProgress progress_;
    bool searching_ = false;
};

} // namespace brennik::ui
