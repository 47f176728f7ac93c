#include "panels/integer_spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "logic/panel_rules.h"

namespace brennik::ui {

IntegerSpinEdit::IntegerSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

void IntegerSpinEdit::setLimits(int minimum, int maximum, int digits) {
    setRange(minimum, maximum);
    lineEdit()->setMaxLength(digits);
}

void IntegerSpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString typed = lineEdit()->text();
        QSpinBox::keyPressEvent(event);
        refuseUnlessWhole(typed);
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void IntegerSpinEdit::focusOutEvent(QFocusEvent* event) {
    const QString typed = lineEdit()->text();
    QSpinBox::focusOutEvent(event);
    refuseUnlessWhole(typed);
}

void IntegerSpinEdit::refuseUnlessWhole(const QString& typed) {
    if (!isWholeNumber(typed.toStdString()))
        emit textRefused(typed);
}

} // namespace brennik::ui
