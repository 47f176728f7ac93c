// TfrmAbout: the About box "О Программе...", a modal dialog centred on the main window with the
// program's name "Korvana", its version text "version 1.31" and the button "Ok".
#pragma once

#include <QDialog>

class QLabel;

namespace korvana::ui {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    QLabel* programName() const { return name_; }
    QLabel* version() const { return version_; }

private:
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
};

} // namespace korvana::ui
