/*
 * Builds the modal About dialog: an icon beside a column of name, purpose and version labels,
 * above a centred default Ok button that accepts the dialog. The name and version labels are kept
 * as members so the header's accessors can hand them out. Each widget gets an object name and an
 * accessible name so it can be found by name. Resources are registered first so the icon path
 * resolves.
 */
#include "ui/about.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/resources.h"

namespace korvana::ui {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    // Must precede loading the pixmap, whose path is a ":/" resource.
    registerResources();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QString::fromUtf8("О Программе..."));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(QIcon(QStringLiteral(":/korvana/korvana.svg")).pixmap(64, 64));
    picture->setAccessibleName(QStringLiteral("Korvana"));

    name_ = new QLabel(QStringLiteral("Korvana"), this);
    name_->setObjectName(QStringLiteral("lblName"));
    QFont big = name_->font();
    // Scales the inherited size by 1.6, e.g. 9 pt becomes 14.4 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name_->setFont(big);
    name_->setAccessibleName(name_->text());
    auto* purpose = new QLabel(QString::fromUtf8("Просмотр архива измерений"), this);
    purpose->setObjectName(QStringLiteral("lblPurpose"));
    purpose->setAccessibleName(purpose->text());
    // The version text is set when the box is made.
    version_ = new QLabel(QStringLiteral("version 1.31"), this);
    version_->setObjectName(QStringLiteral("lblVersion"));
    version_->setAccessibleName(version_->text());

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name_);
    texts->addWidget(purpose);
    texts->addWidget(version_);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // Taken only after every widget and layout is added, so the box keeps exactly that size and
    // cannot be resized.
    setFixedSize(sizeHint());
}

} // namespace korvana::ui
