// TfrmDBSet: the settings dialog "Настройки программы".
//
// The dialog edits the collector's settings record: the general options, the database connection
// (grid ASG: host, database, user, password, port), archiving, and the access level, which a
// password changes. It checks a database connection ("Проверка") and creates the archive database
// ("Создать БД") with connections of its own built from the grid.
//
// Guarantees:
// - Opening fills the controls from the record; the dialog's own access level starts as the
//   record's and reaches the record only on OK. The enabling rule (logic/dbset_rules.h) is applied
//   at opening, after a click on chbxAccessOn or chbxAutoLoad, after "Изменить" and when a job ends.
// - OK takes the values over (transferDbSetForm); a port cell that is not a whole number is
//   refused with "Cell does not contain integer value" and the dialog stays open, with IP, Name,
//   User and Password already taken over. Otherwise setPictures(PictShow) is called and the dialog
//   closes. "Отмена", Escape and the close box take nothing over.
// - "Проверка" and "Создать БД" run as jobs on the dialog's own worker (created with the first
//   job). The grid is read on the UI thread before the job starts; while it runs the dialog is busy
//   (busy cursor, btnCheck and btnCreate disabled). Every end of a job - success, failure, a
//   declined question, an exception - clears the busy mark, enables btnCheck and applies the
//   enabling rule on the UI thread. Messages and questions go through the context's operator
//   prompt with the caption "Brennik v1.32".
// - Closing in any way while busy is refused with "Дождитесь окончания работы с SQL-сервером!"
//   and the dialog stays open. Destroying the dialog waits for a job under way, letting the UI
//   thread's events run meanwhile so that the job's messages can still be answered.
// - The password is never shown in clear: its grid row shows bullets and is edited with a masked
//   editor, and it is not copied from the grid to the clipboard; edPassword is masked too.
// - Assistive tools read each grid cell as the text it shows (the password cell as its bullets),
//   with the row's caption as the value cell's description.
//
// Threads: every method runs on the UI thread; jobs never touch a widget.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <string>

#include "archive/dbset_jobs.h"
#include "archive/settings_u.h"
#include "logic/dbset_rules.h"
#include "windows/collector_context.h"

class QTableWidgetItem;

namespace Ui {
class TfrmDBSet;
}

namespace brennik {
class TThreadSingle;
}

namespace brennik::ui {

// The delegate of a grid row that holds a secret in column 1: that cell shows one bullet per
// character and is edited with a masked line editor; the row's other cells are drawn as usual.
class MaskedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text the cell at `index` shows.
    QString shownText(const QModelIndex& index) const;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class TfrmDBSet : public QDialog {
    Q_OBJECT
public:
    // `setPictures` switches the tree's node pictures (called on OK with PictShow); `openHelp` shows
    // the help topic "page0".
    TfrmDBSet(CollectorContext& context, TCollectorSettings& settings, std::function<void(bool)> setPictures,
              std::function<void()> openHelp, QWidget* parent = nullptr);
    ~TfrmDBSet() override;

    // Adds the button "MQTT..." left of OK, which calls `open` (the window of the [Mqtt] section).
    void setMqttDialog(std::function<void()> open);

    // The dialog's own access level (it reaches the record only on OK).
    AccessLevel accessLevel() const { return level_; }
    // True while a database job runs.
    bool busy() const { return busy_; }

    // Grid rows.
    enum GridRow { RowHost = 0, RowDatabase, RowUser, RowPassword, RowPort, GridRows };

    // The dialog closes only when no job runs.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpGrid();
    void fill();
    void applyEnabling();

    void accessOnClicked(bool checked);
    void autoLoadClicked();
    void passwordEnterClicked();
    void defaultClicked();
    void clearClicked();
    void okClicked();

    // Column 1 of the grid (code page 1251), after an edit under way has been committed.
    DbGridValues gridValues();
    void setGridValue(int row, const std::string& cp1251);
    void commitGridEdit();

    using JobBody = std::function<void(const DbGridValues& grid, common::OperatorPrompt& prompt)>;
    void startJob(JobBody body);
    void jobEnded();

    CollectorContext& context_;
    TCollectorSettings& settings_;
    std::function<void(bool)> setPictures_;
    std::function<void()> openHelp_;
    std::unique_ptr<Ui::TfrmDBSet> ui_;
    AccessLevel level_ = AccessLevel::Full;
    bool busy_ = false;
    bool destroying_ = false;
    std::unique_ptr<TThreadSingle> worker_;
};

} // namespace brennik::ui
