// TfChan: the property panel of a channel node (level 3).
//
// Controls: Edit1 "Название канала" (Name, field 0, at most 255 characters), SE1 "Адрес канала"
// (Number, 1; 0 to 255), SE2 "Периодичность опроса" with the unit ", c" (Period in seconds, 3; 0 to
// 999999), all written back on every change; Button1 "Проверка связи"; Memo1, the read-only result
// text.
//
// Job on the panel's worker, between SX_NetConfigSingleExState 1 and 0: the channel check
// (checkChannel): Memo1 "Ждите...", then the check's text, "Ошибка программы!" when no channel is
// selected.
#pragma once

#include <memory>

#include "panels/node_panel.h"

namespace Ui {
class TfChanForm;
}

namespace brennik::ui {

class TfChan : public NodePanel {
    Q_OBJECT
public:
    TfChan(CollectorContext& context, QWidget* parent = nullptr);
    ~TfChan() override;

    void fill(const ConfigNode& node) override;

protected:
    void applyEnabling() override;
    void reportFailure(const std::string& text) override;

private:
    void checkConnection();

    std::unique_ptr<Ui::TfChanForm> form_;
};

} // namespace brennik::ui
