// QtOperatorPrompt: the operator's questions and messages as Qt message boxes.
//
// Guarantees:
// - Every box is shown modally on the UI thread (through the dispatcher); a caller on a worker
//   thread waits for the operator's answer.
// - Texts arrive as code page 1251; "\r" breaks lines. Questions show a question picture, messages
//   an information picture, warn() a warning picture, error() an error picture; the buttons are Qt's standard
//   ones with the preselected one as the default button. Closing a box without a button gives Cancel for
//   questions that have it, else No, else OK.
// - The box's parent is the widget that parent() gives at the moment of showing (the active modal
//   dialog when there is one, else the main window), so a box opened over a dialog stays above it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "common/operator_prompt.h"
#include "common/ui_dispatcher.h"

namespace common::qt {

class QtOperatorPrompt : public common::OperatorPrompt {
public:
    explicit QtOperatorPrompt(common::UiDispatcher& dispatcher, QWidget* mainWindow = nullptr);

    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    common::Answer ask(const std::string& caption, const std::string& text, common::Buttons buttons,
                       common::Answer preselected) override;
    void message(const std::string& caption, const std::string& text) override;
    common::Answer warn(const std::string& caption, const std::string& text, common::Buttons buttons,
                        common::Answer preselected) override;
    void error(const std::string& caption, const std::string& text) override;

private:
    common::Answer show(common::Icon icon, const std::string& caption, const std::string& text,
                        common::Buttons buttons, common::Answer preselected);
    QWidget* parent() const;

    common::UiDispatcher& dispatcher_;
    QPointer<QWidget> mainWindow_;
};

} // namespace common::qt
