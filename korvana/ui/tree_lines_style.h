// TreeLinesStyle: the network tree's look with connecting lines: a dotted vertical line along the
// children of a node and a dotted horizontal line to each node, drawn under the style's own expand
// arrows (the desktop style draws the arrows only).
#pragma once

#include <QProxyStyle>

namespace korvana::ui {

class TreeLinesStyle : public QProxyStyle {
public:
    TreeLinesStyle() = default;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace korvana::ui
