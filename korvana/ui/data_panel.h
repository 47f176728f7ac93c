// TDataWorkPanel (pcDataWork): the data-processing panel at the top of the main window. Its pages
// filter ("Фильтрация"), search ("Поиск") and refresh ("Обновление") the active channel window;
// the thinning page ("Прореживание") exists but is never shown, only its period list is kept in
// the settings.
//
// The panel only shows and edits values; what its buttons do is the main window's business (it
// listens to the signals below and acts on the active channel window). The filter page applies the
// layout rule (korvana::applyFilterLayout) whenever its field or operator list changes:
// the operator list holds "[ ]" only for the field "время", and only the editors that belong to the
// chosen field and operator are shown; the range row appears under the first one for "[ ]" (the
// panel grows).
//
// All editors of the filter and search pages share a popup menu with the one entry
// "Установить для всех", which has no action (it is shown disabled).
#pragma once

#include <QString>
#include <QTabWidget>

#include "core/data_filter.h"
#include "core/data_refresh.h"
#include "core/data_search.h"
#include "core/korvana_settings.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QTimeEdit;
class QToolButton;
class QWidget;

namespace korvana::ui {

class TDataWorkPanel : public QTabWidget {
    Q_OBJECT
public:
    explicit TDataWorkPanel(QWidget* parent = nullptr);

    // Start-up: the first entries of the field, operator and thinning lists; the value editor
    // without limits.
    void selectFirstEntries();

    // ReadSettings: the [DataWork] values into the editors; the field and operator indexes are
    // selected directly, without the lists' change handling (call applyLayout() afterwards).
    void loadSettings(const TViewerSettings& settings);
    // WriteSettings: the editors' current values into the [DataWork] fields of `settings`.
    void storeSettings(TViewerSettings& settings) const;

    // The nine filter values as the editors hold them now.
    FilterSettings filterSettings() const;
    // LoadPanelFromWindow's filter part: the field, the operator (with the layout rule) and the
    // seven editors.
    void setFilterSettings(const FilterSettings& settings);
    // cbFilter1Change / cbFilter2Change: the layout rule for the lists' current state.
    void applyLayout();
    // SetFilterControlsEnabled: the two lists, the six date and time editors, the value editor and
    // the apply button.
    void setFilterControlsEnabled(bool enabled);
    // "Вид" / "Панель обработки данных": shows or hides the filter page's controls (the page and
    // the other pages stay); shown at start.
    void setFilterControlsShown(bool shown);
    bool filterControlsShown() const;

    SearchRequest searchRequest() const;

    TimeOfDay refreshPeriod() const;
    void setRefreshPeriod(const TimeOfDay& period);

    // The buttons whose state the idle handler and the commands set.
    PanelButtons buttons() const;
    void setButtons(const PanelButtons& buttons);

    // The page indexes, as in the page control.
    static constexpr int kFilterPage = 0;
    static constexpr int kSearchPage = 1;
    static constexpr int kRarePage = 2;
    static constexpr int kRefreshPage = 3;

    // Controls, by their names in the program.
    QWidget* filterPage() const { return filterPage_; }
    QWidget* filterControls() const { return filterControls_; }
    QComboBox* cbFilter1() const { return cbFilter1_; }
    QComboBox* cbFilter2() const { return cbFilter2_; }
    QDateEdit* edFilterDate() const { return edFilterDate_; }
    QTimeEdit* edFilterTime() const { return edFilterTime_; }
    QLineEdit* edFilterValue() const { return edFilterValue_; }
    QDateEdit* edFilterDate1() const { return edFilterDate1_; }
    QTimeEdit* edFilterTime1() const { return edFilterTime1_; }
    QDateEdit* edFilterDate2() const { return edFilterDate2_; }
    QTimeEdit* edFilterTime2() const { return edFilterTime2_; }
    QWidget* rangeRow() const { return rangeRow_; }
    QToolButton* btnFilter() const { return btnFilter_; }
    QToolButton* btnFilterCancel() const { return btnFilterCancel_; }
    QComboBox* cbSearch01() const { return cbSearch01_; }
    QComboBox* cbSearch02() const { return cbSearch02_; }
    QLineEdit* edSearch() const { return edSearch_; }
    QToolButton* btnSearch() const { return btnSearch_; }
    QToolButton* btnSearchNext() const { return btnSearchNext_; }
    QComboBox* cbRare() const { return cbRare_; }
    QTimeEdit* edRefresh() const { return edRefresh_; }
    QToolButton* btnRefresh() const { return btnRefresh_; }
    QToolButton* btnRefreshCancel() const { return btnRefreshCancel_; }
    QMenu* editorMenu() const { return editorMenu_; }

signals:
    void filterClicked();
    void filterCancelClicked();
    void searchClicked();
    void searchNextClicked();
    void refreshClicked();
    void refreshCancelClicked();

private:
    QWidget* buildFilterPage();
    QWidget* buildSearchPage();
    QWidget* buildRarePage();
    QWidget* buildRefreshPage();
    void shareEditorMenu(QWidget* editor);

    QWidget* filterPage_ = nullptr;
    QWidget* filterControls_ = nullptr;
    QComboBox* cbFilter1_ = nullptr;
    QComboBox* cbFilter2_ = nullptr;
    QDateEdit* edFilterDate_ = nullptr;
    QTimeEdit* edFilterTime_ = nullptr;
    QLineEdit* edFilterValue_ = nullptr;
    QWidget* rangeRow_ = nullptr;
    QDateEdit* edFilterDate1_ = nullptr;
    QTimeEdit* edFilterTime1_ = nullptr;
    QDateEdit* edFilterDate2_ = nullptr;
    QTimeEdit* edFilterTime2_ = nullptr;
    QToolButton* btnFilter_ = nullptr;
    QToolButton* btnFilterCancel_ = nullptr;
    QComboBox* cbSearch01_ = nullptr;
    QComboBox* cbSearch02_ = nullptr;
    QLineEdit* edSearch_ = nullptr;
    QToolButton* btnSearch_ = nullptr;
    QToolButton* btnSearchNext_ = nullptr;
    QComboBox* cbRare_ = nullptr;
    QToolButton* btnRare_ = nullptr;
    QToolButton* btnRareCancel_ = nullptr;
    QTimeEdit* edRefresh_ = nullptr;
    QToolButton* btnRefresh_ = nullptr;
    QToolButton* btnRefreshCancel_ = nullptr;
    QMenu* editorMenu_ = nullptr;
};

// Conversions between the editors' Qt values and the viewer's dates and times.
QDate toQDate(const CalendarDate& date);
CalendarDate fromQDate(const QDate& date);
QTime toQTime(const TimeOfDay& time);
TimeOfDay fromQTime(const QTime& time);

} // namespace korvana::ui
