#include "screens/prompts/UpdateDialogBase.h"

#include "widgets/common/GradientButton.h"

#include "platform/SystemAppearance.h"
#include "theme/AppTheme.h"
#include "theme/CardDecoration.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("background: transparent; border: none; color: %1;").arg(rgba(color)));
    return label;
}

// The round badge at the top: a diagonal gradient holding a white icon.
class Badge final : public QWidget {
public:
    Badge(QColor from, QColor to, QString icon) : _from(from), _to(to), _icon(std::move(icon)) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, _from);
        gradient.setColorAt(1, _to);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        Icon::paint(p, QRectF(20, 20, 32, 32), _icon, Qt::white);
    }

private:
    QColor _from, _to;
    QString _icon;
};

// A small filled dot before the forced dialog's pill text.
class Dot final : public QWidget {
public:
    explicit Dot(QColor color) : _color(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(rect());
    }

private:
    QColor _color;
};
} // namespace

bool UpdateDialogBase::darkLook() {
    return ThemeApplier::resolveDark(ThemeController::instance().themeMode(), SystemAppearance::instance().isDark());
}

UpdateDialogBase::Look UpdateDialogBase::look(bool dark) {
    Look l;
    l.dark = dark;
    l.cardFill = dark ? QColor(0x13, 0x18, 0x26) : QColor(Qt::white);
    l.mainText = dark ? QColor(Qt::white) : QColor(0x0F, 0x17, 0x2A);
    l.mutedText = dark ? QColor(0x94, 0xA3, 0xB8) : QColor(0x64, 0x74, 0x8B);
    l.versionPillFill = dark ? QColor(0x1E, 0x25, 0x38) : QColor(0xF1, 0xF5, 0xF9);
    l.notesFill = dark ? QColor(0x0F, 0x14, 0x22) : QColor(0xF8, 0xFA, 0xFC);
    l.notesBorder = dark ? QColor(0x1E, 0x29, 0x3B) : QColor(0xE2, 0xE8, 0xF0);
    return l;
}

UpdateDialogBase::UpdateDialogBase(AppUpdateInfo info, Style style, QWidget* parent)
    : QWidget(parent), _info(std::move(info)), _style(std::move(style)), _look(look(darkLook())) {
    setAttribute(Qt::WA_TranslucentBackground);
    const QString title = _info.title.isEmpty() ? _style.titleFallback : _info.title;
    setAccessibleName(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(cardMargin + 1, cardMargin + 1, cardMargin + 1, cardMargin + 1);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("updateScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim bar that keeps the card's rounded corners when a short window makes the card scroll.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea#updateScroll { background: transparent; }"
                                          "QScrollBar:vertical { width: 6px; background: transparent; margin: 14px 0; }"
                                          "QScrollBar::handle:vertical { background: rgba(148, 163, 184, 120);"
                                          " border-radius: 3px; min-height: 24px; }"
                                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    _column = new QWidget;
    _column->setObjectName(QStringLiteral("updateColumn"));
    _column->setStyleSheet(QStringLiteral("QWidget#updateColumn { background: transparent; }"));
    _body = new QVBoxLayout(_column);
    _body->setContentsMargins(24, 26, 24, 22);
    _body->setSpacing(0);

    auto* badge = new Badge(_style.badgeFrom, _style.badgeTo, _style.badgeIcon);
    badge->setObjectName(QStringLiteral("updateBadge"));
    _body->addWidget(badge, 0, Qt::AlignHCenter);
    _body->addSpacing(16);

    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("updatePill"));
    pill->setStyleSheet(QStringLiteral("QFrame#updatePill { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(rgba(withAlpha(_style.pillColor, 0.15)), rgba(withAlpha(_style.pillColor, 0.6))));
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(12, 5, 12, 5);
    pillLayout->setSpacing(7);
    if (_style.pillDot) pillLayout->addWidget(new Dot(_style.pillColor), 0, Qt::AlignVCenter);
    QLabel* pillText = plainLabel(_style.pillText, AppTheme::font(11, 800), _style.pillColor);
    pillText->setObjectName(QStringLiteral("updatePillText"));
    pillLayout->addWidget(pillText);
    _body->addWidget(pill, 0, Qt::AlignHCenter);
    _body->addSpacing(14);

    QLabel* titleLabel = plainLabel(title, AppTheme::font(22, 800), _look.mainText);
    titleLabel->setObjectName(QStringLiteral("updateTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignHCenter);
    _body->addWidget(titleLabel);
    _body->addSpacing(12);

    _body->addWidget(buildVersionPill(), 0, Qt::AlignHCenter);

    if (!_style.paragraph.isEmpty()) {
        _body->addSpacing(14);
        QLabel* paragraph = plainLabel(_style.paragraph, AppTheme::font(13, 400), _look.mutedText);
        paragraph->setObjectName(QStringLiteral("updateParagraph"));
        paragraph->setWordWrap(true);
        paragraph->setAlignment(Qt::AlignHCenter);
        _body->addWidget(paragraph);
    }

    const QStringList lines = _info.formattedBulletPoints();
    if (!lines.isEmpty()) {
        _body->addSpacing(16);
        _body->addWidget(buildReleaseNotes(lines));
    }
    _body->addSpacing(20);
    _scroll->setWidget(_column);
}

QWidget* UpdateDialogBase::buildVersionPill() {
    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("versionPill"));
    pill->setStyleSheet(QStringLiteral("QFrame#versionPill { background: %1; border: none; border-radius: 14px; }")
                            .arg(rgba(_look.versionPillFill)));
    auto* layout = new QHBoxLayout(pill);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(8);
    QLabel* current = plainLabel(QStringLiteral("v") + _info.clientVersion, AppTheme::font(14, 600), _look.mutedText);
    current->setObjectName(QStringLiteral("currentVersion"));
    layout->addWidget(current);
    auto* arrow = new IconLabel(QStringLiteral("arrow_forward"), 16);
    arrow->setObjectName(QStringLiteral("versionArrow"));
    arrow->setColor(_style.arrowColor);
    layout->addWidget(arrow);
    QLabel* latest = plainLabel(QStringLiteral("v") + _info.latestVersion, AppTheme::font(14, 800), QColor(0x10, 0xB9, 0x81));
    latest->setObjectName(QStringLiteral("latestVersion"));
    layout->addWidget(latest);
    return pill;
}

QWidget* UpdateDialogBase::buildReleaseNotes(const QStringList& lines) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("releaseNotesBox"));
    box->setStyleSheet(QStringLiteral("QFrame#releaseNotesBox { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(rgba(_look.notesFill), rgba(_look.notesBorder)));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("releaseNotes"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // More than three lines overflow the box often enough that the thumb should always show there is more.
    scroll->setVerticalScrollBarPolicy(lines.size() > 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#releaseNotes { background: transparent; }"
                       "QScrollBar:vertical { width: 6px; background: transparent; margin: 6px 2px 6px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(rgba(withAlpha(_look.mutedText, 0.6))));
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("releaseNotesList"));
    list->setStyleSheet(QStringLiteral("QWidget#releaseNotesList { background: transparent; }"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);
    for (int i = 0; i < lines.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* icon = new IconLabel(QStringLiteral("check_circle"), 16);
        icon->setColor(_style.bulletColor);
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = plainLabel(lines.at(i), AppTheme::font(13, 500), _look.mainText);
        text->setObjectName(QStringLiteral("releaseNote_%1").arg(i));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // At most 140 px high; shorter notes take only the room they need.
    const int natural = rows->totalHeightForWidth(maxCardWidth - 2 * 24 - 8 - 20) + 2;
    scroll->setFixedHeight(std::min(140 - 8, natural));
    boxLayout->addWidget(scroll);
    box->setMaximumHeight(140);
    return box;
}

int UpdateDialogBase::heightForWidth(int width) const {
    const int inner = std::max(0, width - 2 * (cardMargin + 1));
    int h = 0;
    if (_body) h = _body->hasHeightForWidth() ? _body->totalHeightForWidth(inner) : _body->totalSizeHint().height();
    return h + 2 * (cardMargin + 1);
}

QSize UpdateDialogBase::sizeHint() const {
    const int width = maxCardWidth + 2 * cardMargin;
    return {width, heightForWidth(width)};
}

void UpdateDialogBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    CardDecoration card;
    card.radius = 28;
    card.fill = _look.cardFill;
    card.borderColor = _style.border;
    card.borderWidth = 1;
    card.shadows = {BoxShadow{QColor(0, 0, 0, _look.dark ? 110 : 40), QPointF(0, 10), 24, 0}};
    card.paint(p, QRectF(rect()).adjusted(cardMargin, cardMargin, -cardMargin, -cardMargin));
}

void UpdateDialogBase::addUpdateNowButton(const QColor& from, const QColor& to, const QString& icon,
                                          std::function<void()> onUpdate) {
    auto* update = new GradientButton(QStringLiteral("Update Now"));
    update->setObjectName(QStringLiteral("updateNowButton"));
    update->setGradient(from, to);
    update->setLeadingIcon(icon);
    update->setTextColor(Qt::white);
    update->setFont(AppTheme::font(15, 700));
    update->setButtonHeight(52);
    connect(update, &QAbstractButton::clicked, this, [onUpdate = std::move(onUpdate)] {
        if (onUpdate) onUpdate();
    });
    _body->addWidget(update);
}
