/*
 * Lays out one row in which the two texts absorb spare width while icon and controls keep their
 * own. The icon label is created only when a picture is first set, so a heading without one has no
 * gap at its left.
 */
#include "widgets/common/HeadingRow.h"

#include "widgets/common/ElidedTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

HeadingRow::HeadingRow(const QString& title, const QString& subtitle, const Look& look, QWidget* parent)
    : QWidget(parent) {
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    _title = new ElidedTextLabel(title, look.titleSize, look.titleWeight, this);
    if (!look.titleRole.isEmpty()) _title->setProperty("textRole", look.titleRole);
    texts->addWidget(_title);
    _subtitle = new ElidedTextLabel(subtitle, look.subtitleSize, look.subtitleWeight, this);
    if (!look.subtitleRole.isEmpty()) _subtitle->setProperty("textRole", look.subtitleRole);
    texts->addWidget(_subtitle);
    // The stretch of 1 belongs to the texts alone; in a narrow row they give way and are elided.
    _row->addLayout(texts, 1);
}

void HeadingRow::setIcon(const QPixmap& pixmap) {
    // Later calls reuse the label, so a new picture replaces the old one.
    if (!_icon) {
        _icon = new QLabel(this);
        _row->insertWidget(0, _icon);
    }
    _icon->setPixmap(pixmap);
}

void HeadingRow::addControl(QWidget* control, Qt::Alignment alignment) { _row->addWidget(control, 0, alignment); }
