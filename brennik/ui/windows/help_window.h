// HelpWindow: the collector's help viewer over its compiled help file Brennik.qch; the window
// itself is the shared one of common/qt/help_window.h (contents, index, full-text search, topics by
// page name such as "page0").
#pragma once

#include "common/qt/help_window.h"

namespace brennik::ui {

using common::qt::helpSearchQuery;

// The collector's help file for an executable in `programDir` (ending with a separator):
// programDir + "Brennik.qch" when that file exists (build tree, portable install), else the
// installed place programDir + "../share/brennik/Brennik.qch" (as a clean path). Pass the
// executable's folder, not the settings folder.
QString helpFilePath(const QString& programDir);

// The help window with the collector's caption "Справка - Brennik v1.32" and its own help
// collection "brennik-help.qhc".
class HelpWindow : public common::qt::HelpWindow {
public:
    // `collectionDir`: where the help collection and its search index live; empty for the
    // user's cache folder.
    explicit HelpWindow(QWidget* parent = nullptr, const QString& collectionDir = {});
};

} // namespace brennik::ui
