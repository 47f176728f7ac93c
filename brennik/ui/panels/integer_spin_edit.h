// IntegerSpinEdit: the panels' integer spin edit ("SE1", "SE2").
//
// Guarantees:
// - A spin box of whole numbers between its limits whose text holds at most `digits` characters.
// - The field takes whatever text reaches it (typed key by key, pasted, set at once), so that the
//   operator sees what was entered ("2.5" stays "2.5", nothing is dropped); only a whole number
//   beyond the limits cannot be typed, as in a spin box.
// - An entry the operator ends (Return, Enter, leaving the field) with a text that is not a whole
//   number, an emptied field included, is refused: textRefused(text) is emitted with the text as
//   entered, after the field has gone back to the value it had when the entry began; that value is
//   written through again if the entry had changed it on the way ("2" of "2.5").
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
    QValidator::State validate(QString& input, int& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void endEntry(const QString& entered);

    int entryValue_ = 0;    // the value when the current entry began
    bool entering_ = false; // the operator has edited the text since the last entry ended
};

} // namespace brennik::ui
