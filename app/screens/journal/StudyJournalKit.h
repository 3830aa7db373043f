#pragma once
// The small builders the study journal's files share (the screen, its reflection form and its past reflections).
#include "core/Clock.h"
#include "theme/AppColors.h"
#include "widgets/common/MeasuredLabel.h"
#include "widgets/navigation/FrameStyle.h"

#include <QLabel>
#include <QLayout>

namespace study_journal {

inline const QColor kJournalPurple(AppColors::Shade::violet500);
inline const QColor kJournalGreen(AppColors::Shade::emerald500);

inline QDateTime journalNow() { return Clock::current().now(); }

inline frame::Panel* journalCard(const char* name, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setRadius(20);
    return card;
}

// The look of frame::label, with the heights remembered.
inline QLabel* journalLabel(const QString& text, int px, int weight, const char* role, QWidget* parent) {
    return MeasuredLabel::plain(text, px, weight, QString::fromLatin1(role), parent);
}

inline void clearJournalLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearJournalLayout(inner);
        delete item;
    }
}

} // namespace study_journal
