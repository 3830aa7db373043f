#pragma once
// The small builders the study journal's files share (the screen, its reflection form and its past reflections).
#include "core/Clock.h"
#include "theme/AppColors.h"
#include "widgets/common/CachedHintLabel.h"
#include "widgets/navigation/FrameStyle.h"

#include <QLabel>
#include <QLayout>

namespace study_journal {

inline const QColor kJournalPurple(AppColors::Shade::violet500);
inline const QColor kJournalGreen(AppColors::Shade::emerald500);

inline QDateTime journalNow() { return Clock::current().now(); }

inline constexpr int kJournalCardRadius = 20;

// The journal's card box: the card surface, or its lighter shade for the boxes inside a card, with the theme's
// border and the journal's radius (the panel copies it from a picture kept per look).
class JournalCard : public frame::Panel {
public:
    JournalCard(bool light, QWidget* parent);

    [[nodiscard]] bool isLight() const { return _light; }

private:
    bool _light;
};

inline JournalCard* journalCard(const char* name, QWidget* parent, bool light = false) {
    auto* card = new JournalCard(light, parent);
    card->setObjectName(QString::fromLatin1(name));
    return card;
}

// The look of frame::label. Its measures are kept for the whole program under its text and look: the page is
// built afresh on every visit with mostly the same texts (the past reflections, the captions), and a wrapped
// label is otherwise laid out several times for its hints and again for every width asked about.
inline QLabel* journalLabel(const QString& text, int px, int weight, const char* role, QWidget* parent) {
    auto* l = new CachedHintLabel(parent);
    frame::dressLabel(l, text, px, weight, QString::fromLatin1(role));
    return l;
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
