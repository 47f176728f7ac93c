// IntegerSpinEdit: the panels' integer spin edit ("SE1", "SE2").
//
// Guarantees:
// - A spin box of whole numbers between its limits whose text holds at most `digits` characters.
// - An entry the operator ends (Return, Enter, leaving the field) with a text that is not a whole
//   number, an emptied field included, is refused: textRefused(text) is emitted with the text as
//   typed, after the field has gone back to its last value. Characters that can never make a number
//   are refused while typing, as a spin box does.
// - valueChanged() is emitted for every whole number the text takes (keyboard tracking), so a
//   panel writes each change through.
#pragma once

#include <QSpinBox>

class QLineEdit;

namespace brennik::ui {

class IntegerSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit IntegerSpinEdit(QWidget* parent = nullptr);

    void setLimits(int minimum, int maximum, int digits);
    // The text field inside (tests type into it).
    QLineEdit* editor() const { return lineEdit(); }

signals:
    void textRefused(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refuseUnlessWhole(const QString& typed);
};

} // namespace brennik::ui
