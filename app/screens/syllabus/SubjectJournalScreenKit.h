#pragma once
// The small builders the syllabus tracker's files share (the screen and its body).
#include "screens/syllabus/SyllabusWidgets.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace subject_journal {

inline const QColor kSyllabusSky(AppColors::Shade::sky400);
inline const QColor kSyllabusGreen(AppColors::Shade::emerald500);
inline const QColor kSyllabusViolet(AppColors::Shade::violet500);
inline const QColor kSyllabusRed(AppColors::Shade::red500);
inline constexpr int kSyllabusSide = 16;

inline QPushButton* syllabusButton(const QString& text, const QString& icon, const char* name, const QString& style,
                                   QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    b->setProperty("frameButton", style);
    b->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty())
        b->setIcon(Icon::icon(icon, 16, style == u"text" ? kSyllabusSky : QColor(Qt::white)));
    return b;
}

inline frame::Panel* syllabusCard(const char* name, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setRadius(20);
    return card;
}

inline QWidget* syllabusDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("syllabusDivider"));
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

// An icon in its colour on a box tinted with it.
inline QWidget* syllabusIconBox(const QString& icon, const QColor& color, int box, QWidget* parent) {
    auto* panel = new frame::Panel(parent);
    panel->setFill(frame::Panel::Fill::Custom, frame::withAlpha(color, 0.15));
    panel->setNoBorder();
    panel->setRadius(12);
    panel->setFixedSize(box, box);
    auto* l = new QHBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(syllabus_ui::iconLabel(icon, color, box / 2 + 2, panel), 0, Qt::AlignCenter);
    return panel;
}

inline void setFocusKey(QWidget* w, const QString& key) { w->setProperty("syllabusFocusKey", key); }

// The control of a rebuilt part that stands where the focus was: the keyboard keeps its place.
inline void syllabusRefocus(QWidget* in, const QString& key) {
    if (!in || key.isEmpty()) return;
    for (QWidget* w : in->findChildren<QWidget*>())
        if (w->property("syllabusFocusKey").toString() == key) {
            in->show(); // now, not on the layout's next turn, so the focus can move into it
            w->setFocus();
            return;
        }
}

} // namespace subject_journal
