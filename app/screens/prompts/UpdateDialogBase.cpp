/*
 * Builds and paints the card common to the update dialogs. The constructor fills the body column
 * from top to bottom out of the update info and the style, and leaves the column open so that a
 * derived constructor can append its buttons below. Colours come by two routes: labels and pills
 * carry tones and properties for the style sheet, while the card's own fill and shadow come from
 * the stored look, which the theme binding renews while the dialog is open.
 */
#include "screens/prompts/UpdateDialogBase.h"

#include "widgets/common/GradientButton.h"

#include "platform/AppVersion.h"
#include "platform/SystemAppearance.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/CardDecoration.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/common/ToneLabel.h"
#include "widgets/navigation/ScrollPage.h"
#include "theme/ThemeFollow.h"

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
QLabel* dialogLabel(const QString& objectName, const QString& text, const QFont& font, const QString& tone) {
    return toneLabel(objectName, text, font, tone);
}

// The round badge at the top: a diagonal gradient holding a white icon.
class Badge final : public QWidget {
public:
    // The icon's 32 px square starts at 20 because (72 - 32) / 2 = 20, which centres it; a new
    // badge size needs a new offset in paintEvent.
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
        // Drawn one pixel inside the widget so that the smoothed edge of the circle is not cut
        // off.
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

// Copies the palette for one brightness into a plain value. A Look does not follow the theme by
// itself, so whoever keeps one has to fetch it again after a change, as the constructor's binding
// does.
UpdateDialogBase::Look UpdateDialogBase::look(bool dark) {
    const AppColors::Palette p = AppColors::palette(dark);
    Look l;
    l.dark = dark;
    l.cardFill = p.cardSurface;
    l.mainText = p.textPrimary;
    l.mutedText = p.dialogMutedText;
    l.versionPillFill = p.versionPillFill;
    l.notesFill = p.notesFill;
    l.notesBorder = p.notesBorder;
    return l;
}

// Runs before any derived constructor body, so whatever a subclass adds to body() lands below the
// parts built here. The arguments are moved into the members first, and from then on only _info
// and _style hold the data.
UpdateDialogBase::UpdateDialogBase(AppUpdateInfo info, Style style, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _info(std::move(info)), _style(std::move(style)), _look(look(darkLook())) {
    setProperty("dialogKind", _style.kind);
    // The card's fill and shadow follow a theme chosen (or a desktop brightness changed) while it is open.
    ThemeFollow::bind(this, QStringLiteral("look"), [this] {
        // The look is replaced before the repaint is requested, since decoration() reads _look
        // whenever it is asked for the card.
        _look = look(darkLook());
        update();
    }, false);
    setCardWidthLimit(maxCardWidth);
    setShadowMargin(cardMargin);
    // The resolved title serves both the visible label and the accessible name, so a screen reader
    // announces the fallback too when the server sends no title.
    const QString title = _info.title.isEmpty() ? _style.titleFallback : _info.title;
    setAccessibleName(title);
    scrollPage()->setObjectName(QStringLiteral("updateScroll"));

    QVBoxLayout* column = body();
    column->setContentsMargins(24, 26, 24, 22);
    column->setSpacing(0);

    auto* badge = new Badge(_style.badgeFrom, _style.badgeTo, _style.badgeIcon);
    badge->setObjectName(QStringLiteral("updateBadge"));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("updatePill"));
    // The style sheet picks the pill's colours by this property; pillColor reaches only the dot.
    pill->setProperty("pill", _style.pillTone);
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(12, 5, 12, 5);
    pillLayout->setSpacing(7);
    if (_style.pillDot) pillLayout->addWidget(new Dot(_style.pillColor), 0, Qt::AlignVCenter);
    QLabel* pillText = dialogLabel(QStringLiteral("updatePillText"), _style.pillText, AppTheme::font(11, 800), QString());
    pillLayout->addWidget(pillText);
    column->addWidget(pill, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    QLabel* titleLabel = dialogLabel(QStringLiteral("updateTitle"), title, AppTheme::font(22, 800), QStringLiteral("primary"));
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(titleLabel);
    column->addSpacing(12);

    column->addWidget(buildVersionPill(), 0, Qt::AlignHCenter);

    // The spacing is added together with the paragraph, so a style without one leaves no double
    // gap before the notes.
    if (!_style.paragraph.isEmpty()) {
        column->addSpacing(14);
        QLabel* paragraph = dialogLabel(QStringLiteral("updateParagraph"), _style.paragraph, AppTheme::font(13, 400),
                                       QStringLiteral("dialogMuted"));
        paragraph->setWordWrap(true);
        paragraph->setAlignment(Qt::AlignHCenter);
        column->addWidget(paragraph);
    }

    // With no bullet points the box is left out altogether, rather than shown empty.
    const QStringList lines = _info.formattedBulletPoints();
    if (!lines.isEmpty()) {
        column->addSpacing(16);
        column->addWidget(buildReleaseNotes(lines));
    }
    // Closes the shared part with the gap above the buttons, which the derived constructor adds
    // next.
    column->addSpacing(20);
}

// Reads _info and _style, so it can run only once both members are set. The installed version
// stands left of the arrow and the offered one right, each with a "v" put in front; a version
// string that already began with "v" would show it twice.
QWidget* UpdateDialogBase::buildVersionPill() {
    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("versionPill"));
    auto* layout = new QHBoxLayout(pill);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(8);
    QLabel* current = dialogLabel(QStringLiteral("currentVersion"), QStringLiteral("v") + AppVersion::instance().reportedVersion(),
                                 AppTheme::font(14, 600), QStringLiteral("dialogMuted"));
    layout->addWidget(current);
    auto* arrow = new IconLabel(QStringLiteral("arrow_forward"), 16);
    arrow->setObjectName(QStringLiteral("versionArrow"));
    arrow->setColor(_style.arrowColor);
    layout->addWidget(arrow);
    QLabel* latest = dialogLabel(QStringLiteral("latestVersion"), QStringLiteral("v") + _info.latestVersion,
                                AppTheme::font(14, 800), QStringLiteral("success"));
    layout->addWidget(latest);
    return pill;
}

// Puts the lines in a scroll area inside a box and fixes the scroll area's height from the
// measured rows. The caller passes at least one line.
QWidget* UpdateDialogBase::buildReleaseNotes(const QStringList& lines) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("releaseNotesBox"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("releaseNotes"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // More than three lines overflow the box often enough that the thumb should always show there is more.
    scroll->setVerticalScrollBarPolicy(lines.size() > 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // A list to read, not a control: no Tab stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setProperty("slimScrollBars", true);
    // Lets the box's own background show through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("releaseNotesList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);
    for (int i = 0; i < lines.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* icon = new IconLabel(QStringLiteral("check_circle"), 16);
        icon->setColor(_style.bulletColor);
        row->addWidget(icon, 0, Qt::AlignTop);
        // The index makes each label's object name unique: releaseNote_0, releaseNote_1 and so on.
        QLabel* text = dialogLabel(QStringLiteral("releaseNote_%1").arg(i), lines.at(i), AppTheme::font(13, 500),
                                  QStringLiteral("primary"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    // Takes up spare height, so that a few short notes stay at the top instead of spreading apart.
    rows->addStretch(1);
    scroll->setWidget(list);
    // At most 140 px high; shorter notes take only the room they need.
    const int natural = rows->totalHeightForWidth(maxCardWidth - 2 * 24 - 8 - 20) + 2;
    // The rows are measured at 420 - 48 - 8 - 20 = 344 px, based on the widest card; on a narrower
    // one the text may wrap further and scroll. The 8 taken from 140 is the box's 4 px margin
    // above and below. Rows needing 90 px give a 90 px area in a 98 px box, while rows needing 200
    // px stop at 132 px in a 140 px box.
    scroll->setFixedHeight(std::min(140 - 8, natural));
    boxLayout->addWidget(scroll);
    box->setMaximumHeight(140);
    return box;
}

// Put together afresh on each call from the current _look and the fixed border of the style. The
// shadow is stronger in the dark look, alpha 110 against 40, and falls 10 px downwards.
CardDecoration UpdateDialogBase::decoration() const {
    CardDecoration card;
    card.radius = 28;
    card.fill = _look.cardFill;
    card.borderColor = _style.border;
    card.borderWidth = 1;
    card.shadows = {BoxShadow{QColor(0, 0, 0, _look.dark ? 110 : 40), QPointF(0, 10), 24, 0}};
    return card;
}

// Appends to the end of body(), so a derived constructor calls it at the point where the button
// should stand. The click does not close the dialog here; it only runs onUpdate.
void UpdateDialogBase::addUpdateNowButton(const QColor& from, const QColor& to, const QString& icon,
                                          std::function<void()> onUpdate) {
    auto* update = new GradientButton(QStringLiteral("Update Now"));
    update->setObjectName(QStringLiteral("updateNowButton"));
    update->setGradient(from, to);
    update->setLeadingIcon(icon);
    update->setTextColor(Qt::white);
    update->setFont(AppTheme::font(15, 700));
    update->setButtonHeight(52);
    // The callback moves into the connection and lives as long as it does, so the caller need not
    // keep a copy. An empty one is skipped, because calling an empty std::function throws.
    connect(update, &QAbstractButton::clicked, this, [onUpdate = std::move(onUpdate)] {
        if (onUpdate) onUpdate();
    });
    body()->addWidget(update);
}
