/*
 * Maps a tree level to its concrete panel, allocated with the given parent. Any level other than
 * computer, port or device, including an out-of-range value, gets a channel panel.
 */
#include "panels/panel_factory.h"

#include "panels/fchan_u.h"
#include "panels/fcom_u.h"
#include "panels/fdev_u.h"
#include "panels/fnet_u.h"

namespace brennik::ui {

PropertyPanel* createPropertyPanel(CollectorContext& context, int level, QWidget* parent) {
    switch (level) {
    case LevelComputer:
        return new TfNet(context, parent);
    case LevelPort:
        return new TfCOM(context, parent);
    case LevelDevice:
        return new TfDev(context, parent);
    default:
        return new TfChan(context, parent);
    }
}

} // namespace brennik::ui
