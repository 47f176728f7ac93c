/*
 * Builds the modal About box. The program's icon is shown at 64 by 64 pixels beside a bold title
 * and a version line, with one centred button below that accepts the dialog. Every widget and
 * layout is a child of the dialog, so Qt deletes them with it.
 */
#include "windows/fabout_u.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brennik::ui {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QString::fromUtf8("О Программе..."));
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(QIcon(QStringLiteral(":/icons/brennik.svg")).pixmap(64, 64));
    picture->setAccessibleName(QStringLiteral("Brennik"));

    auto* title = new QLabel(QString::fromUtf8("Программа сбора и \nархивации данных"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont big = title->font();
    // The title's font is 1.3 times the default size; for example, a 9 pt font becomes 11.7 pt.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    title->setFont(big);
    title->setAccessibleName(title->text());
    auto* version = new QLabel(QString::fromUtf8("версия 1.32"), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    version->setAccessibleName(version->text());

    auto* ok = new QPushButton(QString::fromUtf8("OК"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setAccessibleName(QString::fromUtf8("OК"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(version);
    // The stretch keeps both lines at the top when the icon is taller than the texts.
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    // Equal stretches on both sides keep the single button centred.
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // The size is fixed to the layout's size hint only after every widget is in place, so the box
    // cannot be resized.
    setFixedSize(sizeHint());
}

} // namespace brennik::ui
