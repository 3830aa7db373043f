#pragma once
// The small builders the home dashboard's files share (the screen and its to-do card).
#include "core/Clock.h"
#include "screens/dashboard/DashboardParts.h"
#include "theme/AppTheme.h"

#include <QFrame>
#include <QPushButton>

namespace home_dashboard {

// Rows are made as the list scrolls towards them; the first batch fills the card's list area.
inline constexpr int kTodoRowBatch = 8;

inline QDateTime now() { return Clock::current().now(); }

inline QPushButton* button(const QString& value, const char* name, QWidget* parent, const QString& accessible = {}) {
    auto* b = new QPushButton(value, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(accessible.isEmpty() ? value : accessible);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A label ending in an emoji (see EmojiLabel), on a text role like text().
inline EmojiLabel* emojiText(const QString& value, const char* name, QWidget* parent, const char* role, int pixelSize,
                             int weight, int maxLines = 1) {
    auto* label = new EmojiLabel(value, maxLines, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(AppTheme::font(pixelSize, weight));
    label->setProperty("textRole", QString::fromLatin1(role));
    return label;
}

inline QFrame* box(const char* name, const char* card, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    if (card) frame->setProperty("card", QString::fromLatin1(card));
    return frame;
}

} // namespace home_dashboard
