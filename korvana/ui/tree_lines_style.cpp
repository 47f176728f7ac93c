#include "ui/tree_lines_style.h"

#include <QPainter>
#include <QPen>
#include <QStyleOption>

namespace korvana::ui {

void TreeLinesStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == PE_IndicatorBranch) {
        const QRect r = option->rect;
        const int x = r.center().x();
        const int y = r.center().y();
        painter->save();
        QPen pen(option->palette.color(QPalette::Mid));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        if (option->state & State_Item) {
            // A line to this node, from the line of its siblings.
            painter->drawLine(x, y, r.right(), y);
            painter->drawLine(x, r.top(), x, (option->state & State_Sibling) ? r.bottom() : y);
        } else if (option->state & State_Sibling) {
            // A line that passes by on its way to a later sibling of an ancestor.
            painter->drawLine(x, r.top(), x, r.bottom());
        }
        painter->restore();
        if (!(option->state & State_Children))
            return;
        // The expand arrow on a plain background, above the lines.
        const int half = 6;
        painter->fillRect(QRect(x - half, y - half, 2 * half + 1, 2 * half + 1), option->palette.base());
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace korvana::ui
