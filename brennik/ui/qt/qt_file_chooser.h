// QtFileChooser: the project commands' file dialogs "Загрузить проект" and "Сохранить проект",
// filter "Проект (*.net)", default extension ".net"; both start in the folder the project
// commands give (where a project was last opened or saved), the program directory when that is
// empty. The save dialog asks before it replaces an existing file.
#pragma once

#include <QPointer>
#include <QWidget>

#include "logic/prjfunc_u.h"

namespace brennik::ui {

class QtFileChooser : public FileChooser {
public:
    QtFileChooser(std::string programDir, QWidget* parent = nullptr);
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::string> chooseProjectToOpen(const std::string& folder) override;
    std::optional<std::string> chooseProjectToSave(const std::string& folder) override;

private:
    std::string programDir_;
    QPointer<QWidget> parent_;
};

} // namespace brennik::ui
