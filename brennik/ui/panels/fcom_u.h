// TfCOM: the property panel of a COM port node (level 1).
//
// Controls: CB1 "COM-порт" (PortName, field 0; the computer's ports, listed once when the panel is
// made, "COM1" and "COM2" when the listing fails), CB2 "Скорость обмена" (BaudRate, 1; "300" to
// "19200"), SE1 "Диапазон поиска" and SE2 after "..." (SearchFirst 2, SearchLast 3; 0 to 255), all
// written back on every change; Button1 "Проверка связи"; Button2 "Поиск приборов"; Button3 "Отмена"
// and Gauge1 (the search range), shown while a device search runs; Memo1, the read-only result
// text.
//
// Jobs on the panel's worker, each between SX_NetConfigSingleExState 1 and 0:
// - the port check (checkPort): Memo1 "Ждите...", then the check's text, "Ошибка программы!"
//   when no port is selected;
// - the device search over SE1..SE2 (nothing when SE2 < SE1) on the selected port (searchDevices):
//   progress reaches Gauge1 through the panel's SearchProgress receiver; "Отмена" stops the search
//   from the UI thread after the address in progress and the devices found so far are kept; when
//   the port cannot be opened its devices stay and Memo1 shows the library's text.
// The panel owns a port object of its own (EX_CreateCOM / EX_FreeCOM) for listing the ports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "logic/panel_jobs.h"
#include "panels/node_panel.h"
#include "panels/search_progress.h"

namespace Ui {
class TfCOMForm;
}

namespace brennik::ui {

class TfCOM : public NodePanel {
    Q_OBJECT
public:
    TfCOM(CollectorContext& context, QWidget* parent = nullptr);
    ~TfCOM() override;

    void fill(const ConfigNode& node) override;

    // The port names CB1 offers, made when the panel was made.
    const std::vector<std::string>& portList() const { return ports_; }
    // Whether the panel's device search runs.
    bool searching() const { return searching_; }

protected:
    void applyEnabling() override;
    void reportFailure(const std::string& text) override;

private:
    void checkConnection();
    void searchDevices();
    void cancelSearch();
    void showProgress(std::uint32_t address);

    std::unique_ptr<Ui::TfCOMForm> form_;
    ZvHandle ownPort_ = nullptr;
    std::vector<std::string> ports_;
    SearchProgress progress_;
    DeviceSearchStop stop_;
    bool searching_ = false;
    bool cancelRequested_ = false;
};

} // namespace brennik::ui
