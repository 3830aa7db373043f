/*
 * Builds the small shared widgets of the learning pages with theme fonts and colours. The free
 * functions return finished widgets owned by the parent passed in, so a caller just places them in
 * a layout. ChoiceTile draws itself: heightForWidth() measures the wrapped text and paintEvent()
 * draws it, so the two have to agree on font and margins.
 */
#include "screens/learning/LearningParts.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "theme/ThemeFollow.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

namespace learning_ui {

QWidget* appBar(const QString& title, const QString& objectPrefix, std::function<void()> onBack, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(objectPrefix + QStringLiteral("AppBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"),
                                   ThemeColor::TextPrimary, bar, 22);
    back->setObjectName(objectPrefix + QStringLiteral("Back"));
    // An empty onBack is allowed; the arrow then does nothing.
    QObject::connect(back, &QToolButton::clicked, bar, [onBack] {
        if (onBack) onBack();
    });
    row->addWidget(back);
    auto* heading = frame::label(title, 20, 800, QStringLiteral("primary"), bar);
    heading->setObjectName(objectPrefix + QStringLiteral("Title"));
    row->addWidget(heading, 1);
    return bar;
}

QLabel* label(const QString& text, int px, int weight, const ThemeColor& color, QWidget* parent) {
    auto* l = new TextLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(AppTheme::font(px, weight));
    ThemeFollow::setColor(l, color);
    return l;
}

// When no navigator is found for context, the message is dropped silently.
void snack(const QWidget* context, const QString& text, int durationMs) {
    if (Navigator* navigator = OverlayCard::navigatorFor(context))
        navigator->showSnackBar(text, SnackKind::Neutral, durationMs);
}

Spinner::Spinner(QWidget* parent) : ArcSpinner(36, kSky, 3, 4, parent) {
    setObjectName(QStringLiteral("loadingSpinner"));
}

ChoiceTile::ChoiceTile(const QString& text, QWidget* parent) : QAbstractButton(parent), _text(text) {
    setObjectName(QStringLiteral("choiceTile"));
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask the size policy, not only hasHeightForWidth(), so without this flag the wrapped
    // height would be ignored.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChoiceTile::setTone(Tone tone) {
    _tone = tone;
    update();
}

// The 32 and 26 mirror paintEvent(): a 1 px inset plus 15 px at each side, and 1 plus 12 px above
// and below. At width 320 the text wraps within 288 px, and a text 17 px high gives a tile of 43
// px. The floor of 40 keeps very narrow widths measurable.
int ChoiceTile::heightForWidth(int width) const {
    const QFontMetrics fm(AppTheme::font(14, 600));
    const QRect need = fm.boundingRect(QRect(0, 0, std::max(40, width - 32), 100000), Qt::TextWordWrap, _text);
    return need.height() + 26;
}

QSize ChoiceTile::sizeHint() const { return {320, heightForWidth(320)}; }

// QAbstractButton reacts to Space by itself but not to Return or Enter, so these go through
// click() and emit the same signals.
void ChoiceTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor border = AppColors::getCardBorder(this);
    QColor fill = AppColors::getCardSurface(this);
    if (_tone != Tone::Plain) {
        const QColor tone(_tone == Tone::Right ? AppColors::Shade::emerald500 : AppColors::Shade::red500);
        border = tone;
        fill = frame::withAlpha(tone, 0.12);
    }
    // Keyboard focus takes over the border from the tone; the tinted fill still tells right from
    // wrong.
    p.setPen(QPen(FocusRing::shown(this) ? kSky : border, FocusRing::shown(this) ? 2 : 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(r, 12, 12);
    p.setFont(AppTheme::font(14, 600));
    p.setPen(AppColors::getTextPrimary(this));
    p.drawText(r.adjusted(15, 12, -15, -12), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _text);
}

} // namespace learning_ui
