// TfDev: the property panel of a device node (level 2).
//
// Controls: Edit1 "Название прибора" (Name, field 0, at most 255 characters), SE1 "Тип прибора"
// (DeviceType, 1) and SE2 "Сетевой адрес" (Address, 2), 0 to 255, all written back on every change;
// Button1 "Проверка связи"; Button2 "Считать конфиг."; Memo1, the read-only result text.
//
// Jobs on the panel's worker, each between SX_NetConfigSingleExState 1 and 0:
// - the device check (checkDevice): Memo1 "Ждите...", then the check's text, "Ошибка программы!"
//   when no device is selected;
// - "Считать конфиг." (readDeviceConfig): the device takes its catalogue type's name and the
//   channels of the type's channel groups. It holds the tree lock while its tree changes announce
//   themselves to the UI thread, so the exchange state keeps the tree window and the panels from
//   waiting for that lock meanwhile.
#pragma once

#include <memory>

#include "panels/node_panel.h"

namespace Ui {
class TfDevForm;
}

namespace brennik::ui {

class TfDev : public NodePanel {
    Q_OBJECT
public:
    TfDev(CollectorContext& context, QWidget* parent = nullptr);
    ~TfDev() override;

    void fill(const ConfigNode& node) override;

protected:
    void applyEnabling() override;
    void reportFailure(const std::string& text) override;

private:
    void checkConnection();
    void readConfig();

    std::unique_ptr<Ui::TfDevForm> form_;
};

} // namespace brennik::ui
