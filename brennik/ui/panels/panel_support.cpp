#include "panels/panel_support.h"

#include <QPalette>
#include <QProgressBar>

namespace brennik::ui {

// Works on a copy of the bar's palette and writes it back, changing only the filled part's colour
// and the text colour over it.
void makeBlueBar(QProgressBar* bar) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x4f, 0xc8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    bar->setPalette(palette);
}

} // namespace brennik::ui
