#pragma once
// The small builders the timer screen's files share (the screen's actions and its layout).
#include "services/timer/BackgroundTimerService.h"
#include "widgets/common/CachedHintLabel.h"
#include "widgets/navigation/FrameStyle.h"

#include <QLabel>
#include <QPushButton>

namespace timer_screen {

inline constexpr int kRowBatch = 6; // rows are built as the list scrolls: a card shows about four
inline BackgroundTimerService& engine() { return BackgroundTimerService::instance(); }

// The screen's plain labels keep their measures program-wide: every visit builds the same few texts again, some of
// them with colour emoji, which the toolkit decodes anew on every measure.
inline QLabel* label(const QString& text, const char* name, int px, int weight, const QString& role, QWidget* parent) {
    auto* l = new CachedHintLabel(parent);
    frame::dressLabel(l, text, px, weight, role);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

inline QPushButton* timerLinkButton(const QString& text, const char* name, const QString& style, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("frameButton", style);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Shows or hides a part only when that changes what the user would see: showing a part of a page that is not on
// screen yet lays the whole page out at once, and every render of the screen would otherwise pay for it.
inline void setShown(QWidget* w, bool on) {
    if (w->isVisibleTo(w->parentWidget()) != on) w->setVisible(on);
}

} // namespace timer_screen
