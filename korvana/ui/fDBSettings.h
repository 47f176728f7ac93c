// TfrmDBSettings: the connection dialog "Параметры соединения с БД", modal, centred on the main
// window, made anew for each showing.
//
// Its body is a table of five rows without a header: fixed labels in the first column, the values
// (address, database, user, password, port) in the second, which alone can be edited. The password
// is masked on screen, also while it is typed. Assistive tools read every cell as the text it shows
// (the password as its dots), a value with its row's label as description. Buttons (one handler,
// btnClick):
// - "OK" stores the values through korvana::applyConnectionCells (texts cut to 255 characters, the
//   port's rules) and closes; a port that is not a whole number shows
//   "Cell does not contain integer value" and the dialog stays open with the other values stored.
// - "Отмена" closes and changes nothing.
// - "По умолчанию" fills the five cells from the Default setting; "Очистить" empties them; the
//   values reach the settings only through "OK".
// - "Помощь" asks for the help topic "page0" (helpRequested).
// Two groups are never shown (the local-database choice and its file); "OK" stores their state back
// into Type and File.
#pragma once

#include <QDialog>
#include <string>

#include "common/operator_prompt.h"
#include "core/korvana_settings.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace korvana::ui {

class TfrmDBSettings : public QDialog {
    Q_OBJECT
public:
    TfrmDBSettings(TViewerSettings& settings, common::OperatorPrompt& prompt, std::string programDir,
                   QWidget* parent = nullptr);

    QTableWidget* grid() const { return grid_; }
    QPushButton* btnOk() const { return btnOk_; }
    QPushButton* btnCancel() const { return btnCancel_; }
    QPushButton* btnDefault() const { return btnDefault_; }
    QPushButton* btnClear() const { return btnClear_; }
    QPushButton* btnHelp() const { return btnHelp_; }
    QGroupBox* typeGroup() const { return gbType_; }
    QGroupBox* localGroup() const { return gbLocal_; }
    QRadioButton* rbLocal() const { return rbLocal_; }
    QRadioButton* rbRemote() const { return rbRemote_; }
    QLineEdit* edFile() const { return edFile_; }

    // The value cell of row 0..4 as the dialog holds it, and as the screen shows it (the password
    // as dots).
    QString cell(int row) const;
    QString shownText(int row) const;
    void setCell(int row, const QString& text);

signals:
    void helpRequested(const QString& topic);

private:
    void btnClick(QPushButton* button);
    void browseFile();

    TViewerSettings& settings_;
    common::OperatorPrompt& prompt_;
    std::string programDir_;
    QTableWidget* grid_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnDefault_ = nullptr;
    QPushButton* btnClear_ = nullptr;
    QPushButton* btnHelp_ = nullptr;
    QGroupBox* gbType_ = nullptr;
    QGroupBox* gbLocal_ = nullptr;
    QRadioButton* rbLocal_ = nullptr;
    QRadioButton* rbRemote_ = nullptr;
    QLineEdit* edFile_ = nullptr;
    QToolButton* btnBrowse_ = nullptr;
};

} // namespace korvana::ui
