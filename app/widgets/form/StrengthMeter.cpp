/*
 * Shows a score as three bars and a line of text. setScore() is the one place where the score
 * changes: it updates the property, the label, the accessible name and the bars together. The bars
 * are a plain QWidget without a class of its own, so this widget catches their paint event in
 * eventFilter() and draws them there.
 */
#include "widgets/form/StrengthMeter.h"

#include "models/auth/CredentialRules.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/StyleProperty.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The label's tone for a score. levelColor() makes the same choice for the bars, so a changed
// level must be changed in both.
const char* toneOf(int score) {
    switch (score) {
    case 1:
        return "error";
    case 2:
        return "orange";
    case 3:
        return "success";
    default:
        return "muted";
    }
}
} // namespace

StrengthMeter::StrengthMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("passwordStrengthMeter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(6);
    _bars = new QWidget(this);
    _bars->setObjectName(QStringLiteral("passwordStrengthBars"));
    _bars->setFixedHeight(5);
    _bars->installEventFilter(this);
    column->addWidget(_bars);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("passwordStrengthLabel"));
    _label->setTextFormat(Qt::PlainText);
    _label->setFont(AppTheme::font(12, 600));
    column->addWidget(_label);
    // _score starts at -1, so this first 0 counts as a change and fills in the label and the
    // accessible name.
    setScore(0);
}

void StrengthMeter::setScore(int score) {
    // Scores out of range are pulled in: -2 becomes 0 and 7 becomes 3.
    score = qBound(0, score, 3);
    if (score == _score) return;
    _score = score;
    setProperty("score", _score);
    const QString label = CredentialRules::strengthLabel(_score);
    _label->setText(label);
    StyleProperty::set(_label, "tone", QString::fromLatin1(toneOf(_score)));
    setAccessibleName(QStringLiteral("Password strength: ") + label);
    _bars->update();
}

QColor StrengthMeter::levelColor() const {
    switch (_score) {
    case 1:
        return AppColors::error();
    case 2:
        return AppColors::orange();
    case 3:
        return AppColors::success();
    default:
        return AppColors::getTextMuted(this);
    }
}

bool StrengthMeter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _bars && event->type() == QEvent::Paint) {
        QPainter p(_bars);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal gap = 6;
        // Two gaps between three bars: a width of 312 gives (312 - 12) / 3 = 100, with bars at 0,
        // 106 and 212.
        const qreal w = (_bars->width() - 2 * gap) / 3;
        for (int i = 0; i < 3; ++i) {
            p.setBrush(i < _score ? levelColor() : AppColors::getCardBorder(this));
            p.drawRoundedRect(QRectF(i * (w + gap), 0, w, _bars->height()), 2.5, 2.5);
        }
        // Ends the paint event here, since the bars are complete.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
