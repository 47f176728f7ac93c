/*
 * Shows the model's questions and messages as Qt message boxes on the UI thread, whichever thread
 * asks. Every box goes through show(), which runs it through the dispatcher's invoke() and so
 * blocks the caller until the operator answers. Texts arrive as cp1251 bytes and are converted for
 * Qt. message() and error() called from a worker that holds a lock are deferred until its last
 * lock is released instead of being shown at once. The helpers below map the model's button sets
 * and answers to Qt's standard buttons and back.
 */
#include "common/qt/qt_operator_prompt.h"

#include "common/lock_check.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "common/qt/qt_text.h"

namespace common::qt {

namespace {

// An unknown value falls back to a lone OK button.
QMessageBox::StandardButtons standardButtons(common::Buttons buttons) {
    switch (buttons) {
    case common::Buttons::Ok:
        return QMessageBox::Ok;
    case common::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case common::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case common::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// An unknown answer maps to NoButton, which sets no default.
QMessageBox::StandardButton standardButton(common::Answer answer) {
    switch (answer) {
    case common::Answer::Ok:
        return QMessageBox::Ok;
    case common::Answer::Cancel:
        return QMessageBox::Cancel;
    case common::Answer::Yes:
        return QMessageBox::Yes;
    case common::Answer::No:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// Maps the button pressed back to an answer. A box closed without a button gets the most cautious
// answer its set offers: Cancel, else No, else Ok. Example: Escape on a YesNo box gives No.
common::Answer answerOf(int button, common::Buttons buttons) {
    switch (button) {
    case QMessageBox::Ok:
        return common::Answer::Ok;
    case QMessageBox::Yes:
        return common::Answer::Yes;
    case QMessageBox::No:
        return common::Answer::No;
    case QMessageBox::Cancel:
        return common::Answer::Cancel;
    default:
        break;
    }
    // Closed without a button (Escape, the close box).
    if (common::isAnswerOf(buttons, common::Answer::Cancel))
        return common::Answer::Cancel;
    if (common::isAnswerOf(buttons, common::Answer::No))
        return common::Answer::No;
    return common::Answer::Ok;
}

} // namespace

QtOperatorPrompt::QtOperatorPrompt(common::UiDispatcher& dispatcher, QWidget* mainWindow)
    : dispatcher_(dispatcher), mainWindow_(mainWindow) {}

// A box is parented to the modal dialog in front, if there is one, so that it stacks above it;
// otherwise to the main window, which may be null.
QWidget* QtOperatorPrompt::parent() const {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return mainWindow_.data();
}

// The box is built and run inside invoke(), so `answer`, captured by reference, is written before
// invoke() returns. A preselected answer outside the button set is ignored, and Qt picks the
// default button.
common::Answer QtOperatorPrompt::show(common::Icon icon, const std::string& caption, const std::string& text,
                                      common::Buttons buttons, common::Answer preselected) {
    common::Answer answer = common::Answer::Ok;
    dispatcher_.invoke([&] {
        QMessageBox box(parent());
        box.setWindowTitle(fromCp(caption));
        box.setText(fromCp(text));
        box.setIcon(icon == common::Icon::Error         ? QMessageBox::Critical
                    : icon == common::Icon::Warning     ? QMessageBox::Warning
                    : icon == common::Icon::Information ? QMessageBox::Information
                                                        : QMessageBox::Question);
        box.setStandardButtons(standardButtons(buttons));
        if (common::isAnswerOf(buttons, preselected))
            box.setDefaultButton(standardButton(preselected));
        // Russian captions of the standard buttons, whatever the desktop's language.
        const struct {
            QMessageBox::StandardButton button;
            const char* text;
        } captions[] = {{QMessageBox::Ok, "OK"},
                        {QMessageBox::Cancel, "Отмена"},
                        {QMessageBox::Yes, "Да"},
                        {QMessageBox::No, "Нет"}};
        for (const auto& c : captions)
            if (QAbstractButton* b = box.button(c.button)) {
                b->setText(QString::fromUtf8(c.text));
                b->setAccessibleName(QString::fromUtf8(c.text));
            }
        // exec() runs a modal loop; the dispatcher's other queued calls keep running during it.
        answer = answerOf(box.exec(), buttons);
    });
    return answer;
}

common::Answer QtOperatorPrompt::ask(const std::string& caption, const std::string& text,
                                     common::Buttons buttons, common::Answer preselected) {
    return show(common::Icon::Question, caption, text, buttons, preselected);
}

void QtOperatorPrompt::message(const std::string& caption, const std::string& text) {
    // caption and text are captured by value because the caller's strings may be gone when the
    // deferred call runs; the prompt itself must still exist then. On the UI thread the message is
    // shown at once, even with a lock held.
    if (!dispatcher_.onUiThread() && common::lockcheck::heldCount() > 0) {
        // A worker never waits for the operator with a lock held: the message is shown (and waited
        // for) as soon as the worker has released its last lock.
        common::lockcheck::deferUntilUnlocked([this, caption, text] { message(caption, text); });
        return;
    }
    show(common::Icon::Information, caption, text, common::Buttons::Ok, common::Answer::Ok);
}

void QtOperatorPrompt::error(const std::string& caption, const std::string& text) {
    if (!dispatcher_.onUiThread() && common::lockcheck::heldCount() > 0) {
        // As for message(): shown once the worker has released its last lock.
        common::lockcheck::deferUntilUnlocked([this, caption, text] { error(caption, text); });
        return;
    }
    show(common::Icon::Error, caption, text, common::Buttons::Ok, common::Answer::Ok);
}

// Unlike message() and error(), ask() and warn() need an answer and are never deferred.
common::Answer QtOperatorPrompt::warn(const std::string& caption, const std::string& text,
                                      common::Buttons buttons, common::Answer preselected) {
    return show(common::Icon::Warning, caption, text, buttons, preselected);
}

} // namespace common::qt
