// TfrmMain's chart toolbar (tbVisual) and its handler btnVisClick: zoom and scroll the active
// window's chart, switch its automatic scaling and 3D view, print it and save it as a picture.
#include <QAction>
#include <QFileInfo>
#include <QPointer>
#include <QPrinter>
#include <QToolBar>

#include "chart/chart_output.h"
#include "common/qt/qt_text.h"
#include "core/viewer_texts.h"
#include "ui/MDIMain.h"

namespace korvana::ui {

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

struct VisButtonInfo {
    const char* name;
    const char* hint;
    const char* icon;
    bool toggle;
};

// In the toolbar's order.
constexpr VisButtonInfo kVisButtons[TfrmMain::kVisButtonCount] = {
    {"btnVisZoomOutX", "Сжать график по оси X", "vis_zoom_out_x.svg", false},
    {"btnVisZoomOutY", "Сжать график по оси Y", "vis_zoom_out_y.svg", false},
    {"btnVisZoomInY", "Растянуть график по оси Y", "vis_zoom_in_y.svg", false},
    {"btnVisZoomInX", "Растянуть график по оси X", "vis_zoom_in_x.svg", false},
    {"btnVisLeft", "Сдвинуть график влево", "vis_left.svg", false},
    {"btnVisDown", "Сдвинуть график вниз", "vis_down.svg", false},
    {"btnVisUp", "Сдвинуть график вверх", "vis_up.svg", false},
    {"btnVisRight", "Сдвинуть график вправо", "vis_right.svg", false},
    {"btnVisAutoX", "Автоматическое маштабирование по оси X", "vis_auto_x.svg", true},
    {"btnVisAutoY", "Автоматическое маштабирование по оси Y", "vis_auto_y.svg", true},
    {"btnVis3D", "Объемное изображение", "vis_3d.svg", true},
    {"btnVisPrint", "Печать графика", "vis_print.svg", false},
    {"btnVisSave", "Сохранение графика в файл", "vis_save.svg", false},
};

using Button = TfrmMain::VisButton;

std::optional<chart::ChartCommand> commandOf(Button button) {
    switch (button) {
    case Button::ZoomOutX:
        return chart::ChartCommand::ZoomOutX;
    case Button::ZoomOutY:
        return chart::ChartCommand::ZoomOutY;
    case Button::ZoomInY:
        return chart::ChartCommand::ZoomInY;
    case Button::ZoomInX:
        return chart::ChartCommand::ZoomInX;
    case Button::Left:
        return chart::ChartCommand::ScrollLeft;
    case Button::Down:
        return chart::ChartCommand::ScrollDown;
    case Button::Up:
        return chart::ChartCommand::ScrollUp;
    case Button::Right:
        return chart::ChartCommand::ScrollRight;
    default:
        return std::nullopt;
    }
}

} // namespace

void TfrmMain::createChartToolBar() {
    // A row of its own in the top bar: beside the main toolbar and the data-processing panel its
    // buttons would be pushed into the overflow menu on an ordinary screen. It is always shown
    // (disabled without a channel window), so the work area never moves when a window opens.
    addToolBarBreak();
    tbVisual_ = addToolBar(u8("Панель визуализации"));
    tbVisual_->setObjectName(QStringLiteral("tbVisual"));
    tbVisual_->setAccessibleName(tbVisual_->windowTitle());
    tbVisual_->setMovable(false);
    tbVisual_->setIconSize(QSize(24, 24));
    for (std::size_t i = 0; i < kVisButtonCount; ++i) {
        const VisButtonInfo& info = kVisButtons[i];
        auto* a = new QAction(QIcon(QStringLiteral(":/korvana/") + QString::fromLatin1(info.icon)),
                              u8(info.hint), this);
        a->setObjectName(QString::fromLatin1(info.name));
        a->setToolTip(u8(info.hint));
        a->setStatusTip(u8(info.hint));
        a->setCheckable(info.toggle);
        const auto button = static_cast<Button>(i);
        // At start both axes scale automatically (a first window shows its points); 3D is off.
        a->setChecked(button == Button::AutoX || button == Button::AutoY);
        connect(a, &QAction::triggered, this, [this, button] { btnVisClick(button); });
        vis_[i] = a;
        tbVisual_->addAction(a);
        if (i == 3 || i == 7 || i == 9)
            tbVisual_->addSeparator(); // after the zooms, the scrolls and the automatic scaling
        // A toolbar button's accessible name is its hint.
        if (QWidget* w = tbVisual_->widgetForAction(a)) {
            w->setObjectName(QString::fromLatin1(info.name));
            w->setAccessibleName(a->toolTip());
        }
    }
    tbVisual_->setEnabled(false); // until a channel window opens (appIdle)
}

chart::ChartToggles TfrmMain::chartToggles() const {
    return {visAction(Button::AutoX)->isChecked(), visAction(Button::AutoY)->isChecked(),
            visAction(Button::View3D)->isChecked()};
}

void TfrmMain::showChartToggles(const TfrmChild& window) {
    const chart::ChartToggles t = window.chart()->view().toggles();
    visAction(Button::AutoX)->setChecked(t.autoX);
    visAction(Button::AutoY)->setChecked(t.autoY);
    visAction(Button::View3D)->setChecked(t.view3D);
}

void TfrmMain::btnVisClick(Button button) {
    TfrmChild* window = activeChild();
    if (!window)
        return;
    chart::ChannelChart& c = *window->chart();
    if (const std::optional<chart::ChartCommand> command = commandOf(button)) {
        // The button's axis is released: its automatic-scaling button goes up.
        const double step = c.command(*command);
        if (chart::axisOf(*command) == chart::AxisId::X) {
            window->XStep = step;
            visAction(Button::AutoX)->setChecked(false);
        } else {
            window->YStep = step;
            visAction(Button::AutoY)->setChecked(false);
        }
        return;
    }
    switch (button) {
    case Button::AutoX:
        if (c.view().x.automatic() != visAction(button)->isChecked())
            c.toggle(chart::ChartToggle::AutoX);
        break;
    case Button::AutoY:
        if (c.view().y.automatic() != visAction(button)->isChecked())
            c.toggle(chart::ChartToggle::AutoY);
        break;
    case Button::View3D:
        if (c.view().view3D != visAction(button)->isChecked())
            c.toggle(chart::ChartToggle::View3D);
        break;
    case Button::Print:
        printChart(*window);
        break;
    case Button::Save:
        saveChart(*window);
        break;
    default:
        break;
    }
}

QPrinter& TfrmMain::printer() {
    if (options_.printer)
        return *options_.printer;
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TfrmMain::printChart(TfrmChild& window) {
    // On the printer chosen in the print settings dialog, as the measurement table.
    PrinterChoice choice;
    std::string reading;
    QString error;
    QPrinter* target = nullptr;
    if (!loadPrinterChoice(options_.settingsPath, choice, reading)) {
        error = QStringLiteral("Не удалось прочитать настройки печати:\n") + QString::fromStdString(reading);
    } else {
        target = preparePrinter(choice, error);
        if (!target)
            error = QStringLiteral("Не удалось начать печать: ") + error;
    }
    window.layoutChartPage();
    if (!target || !chart::printChart(*window.chart(), *target, &error))
        options_.prompt->error(programCaption(),
                               common::qt::cp("Не удалось напечатать график.\r") + common::qt::toCp(error));
}

void TfrmMain::saveChart(TfrmChild& window) {
    QPointer<TfrmChild> target = &window;
    const std::optional<SaveFileChoice> choice = saveDialog_.ask(
        this, u8("Сохранение графика в файл"),
        {{u8("Файлы Windows BMP (*.bmp)"), u8("bmp")}, {u8("Windows Meta File (*.wmf)"), u8("wmf")}});
    if (!choice || choice->path.isEmpty() || !target || target->isClosing())
        return;
    // The dialog has asked already; the program asks once more and stops unless told Yes.
    if (QFileInfo::exists(choice->path) &&
        options_.prompt->warn("Warning", common::qt::cp("Файл уже существует. Перезаписать?"),
                              common::Buttons::YesNo, common::Answer::No) != common::Answer::Yes)
        return;
    if (!target || target->isClosing())
        return;
    target->layoutChartPage();
    QString error;
    const bool ok = choice->typeIndex == 0 ? chart::saveChartBitmap(*target->chart(), choice->path, &error)
                                           : chart::saveChartMetafile(*target->chart(), choice->path, &error);
    if (!ok)
        options_.prompt->error(programCaption(), common::qt::cp("Не удалось сохранить график в файл ") +
                                                     common::qt::toCp(choice->path) + "\r" +
                                                     common::qt::toCp(error));
}

} // namespace korvana::ui
