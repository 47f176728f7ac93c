#include "panels/integer_spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "logic/panel_rules.h"

namespace brennik::ui {

IntegerSpinEdit::IntegerSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    entryValue_ = value();
    // An entry begins with the operator's first edit of the text; any other change of the value
    // (a panel filling in a node, the arrows) is where the next entry starts from.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { entering_ = true; });
    connect(this, &QSpinBox::valueChanged, this, [this](int v) {
        if (!entering_)
            entryValue_ = v;
    });
}

void IntegerSpinEdit::setLimits(int minimum, int maximum, int digits) {
    setRange(minimum, maximum);
    lineEdit()->setMaxLength(digits);
    entryValue_ = value();
}

QValidator::State IntegerSpinEdit::validate(QString& input, int& pos) const {
    // A whole number is checked against the limits as a spin box does; any other text is kept
    // as entered (it is refused when the entry ends).
    if (isWholeNumber(input.toStdString()))
        return QSpinBox::validate(input, pos);
    return QValidator::Intermediate;
}

void IntegerSpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString entered = lineEdit()->text();
        QSpinBox::keyPressEvent(event);
        endEntry(entered);
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void IntegerSpinEdit::focusOutEvent(QFocusEvent* event) {
    const QString entered = lineEdit()->text();
    QSpinBox::focusOutEvent(event);
    endEntry(entered);
}

void IntegerSpinEdit::endEntry(const QString& entered) {
    entering_ = false;
    if (isWholeNumber(entered.toStdString())) {
        entryValue_ = value();
        return;
    }
    // The field and the node go back to the value the entry began with.
    setValue(entryValue_);
    lineEdit()->setText(textFromValue(entryValue_));
    emit textRefused(entered);
}

} // namespace brennik::ui
