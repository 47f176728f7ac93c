// TfrmAbout: the About box ("О Программе..."), a modal dialog made anew for each showing.
#pragma once

#include <QDialog>

namespace brennik::ui {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
};

} // namespace brennik::ui
