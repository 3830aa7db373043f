/*
 * Builds small styled widgets for the insight pages. Each function creates a fresh widget under
 * the parent it is given and leaves placing it in a layout to the caller. The coloured label is
 * the base of the pill, while the sample pill takes its colour from a named text role instead.
 * Several pieces also record their colour, fill or pill shape as dynamic properties beside the
 * look itself.
 */
#include "screens/mocks/MockInsightCards.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/ThinBar.h"
#include "widgets/navigation/FrameStyle.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mock_cards {

QWidget* tintBox(const QColor& color, double fill, QWidget* parent) {
    auto* box = new frame::Panel(parent);
    box->setFill(frame::Panel::Fill::Custom, frame::withAlpha(color, fill));
    box->setBorder(frame::withAlpha(color, 0.3));
    box->setRadius(14);
    return box;
}

// Works on a copy of the label's palette and changes WindowText alone, so the other palette
// colours stay as they were. The property holds color.name(), which is #rrggbb and drops any
// alpha.
QLabel* coloured(const QString& text, int px, int weight, const QColor& color, QWidget* parent) {
    QLabel* l = frame::label(text, px, weight, QString(), parent);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setProperty("textColor", color.name());
    return l;
}

QLabel* pill(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* l = coloured(text, 11, 800, color, parent);
    l->setProperty("pill", true);
    return l;
}

QLabel* samplePill(QWidget* parent) {
    QLabel* l = frame::label(QStringLiteral("Sample"), 11, 800, QStringLiteral("muted"), parent);
    l->setObjectName(QStringLiteral("samplePill"));
    l->setProperty("pill", true);
    return l;
}

// The fraction is passed on and recorded as given. A caller holding a percentage converts it
// first, as mock_insights::barFill does: 40 becomes 0.4.
QWidget* bar(double fraction, const QColor& color, QWidget* parent) {
    auto* line = new ThinBar(5, color, parent);
    line->setShare(fraction);
    line->setProperty("fill", fraction);
    line->setProperty("barColor", color.name());
    return line;
}

QWidget* emptyCard(const QString& icon, const QColor& iconColor, const QString& title, const QString& line, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("emptyCard"));
    card->setRadius(20);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 24, 20, 24);
    auto* i = new QLabel(card);
    i->setPixmap(Icon::pixmap(icon, 40, iconColor));
    i->setAlignment(Qt::AlignCenter);
    col->addWidget(i);
    QLabel* t = frame::label(title, 16, 800, QStringLiteral("primary"), card);
    t->setObjectName(QStringLiteral("emptyTitle"));
    t->setAlignment(Qt::AlignCenter);
    col->addWidget(t);
    QLabel* l = frame::label(line, 13, 500, QStringLiteral("secondary"), card);
    l->setAlignment(Qt::AlignCenter);
    // Only the explaining line wraps; the title above it stays on one line.
    l->setWordWrap(true);
    col->addWidget(l);
    return card;
}

} // namespace mock_cards
