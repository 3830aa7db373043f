/*
 * Builds the announcement card from an AnnouncementPopup and turns its clicks into callbacks,
 * navigation or a web link. The constructor fixes the colours and poll state first, since build()
 * and its helpers read them while creating widgets. The poll has three faces (choosable, busy,
 * results), all drawn by rebuildPollRows() from _isVoting, _votedIndex and _pollStats;
 * _handleVote() changes those fields and then rebuilds. Every button that closes the card goes
 * through _handleDismiss() or _handleCta(), which run the dismiss callback before closeDialog().
 */
#include "screens/prompts/AnnouncementPopupDialog.h"

#include "core/Async.h"
#include "core/Log.h"
#include "platform/LinkOpener.h"
#include "services/infra/ApiClient.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/CardDecoration.h"
#include "theme/ColorUtil.h"
#include "theme/FocusRing.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ScrollPage.h"
#include "widgets/common/NetworkImage.h"
#include "theme/ShadeColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Shared by decoration() and buildPicture(), so that the picture's corners follow those of the
// card.
constexpr qreal kPopupRadius = 24;
const QColor kGrey(AppColors::Shade::slate500);
using ColorUtil::withAlpha;

// tone: the style sheet's text tone (empty: the colour of the box it sits in).
QLabel* popupLabel(const QString& text, const QFont& font, const QString& tone, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    if (!tone.isEmpty()) label->setProperty("tone", tone);
    return label;
}

// buttonStyle: "icon" (no frame) or "iconOnImage" (a dark disc over the picture).
QToolButton* popupIconButton(const QString& objectName, const QColor& iconColor, const QString& buttonStyle, int size) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAccessibleName(QStringLiteral("Close"));
    button->setToolTip(QStringLiteral("Close"));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Icon::icon(QStringLiteral("close"), 18, iconColor));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(size, size);
    button->setAutoRaise(true);
    button->setProperty("buttonStyle", buttonStyle);
    return button;
}

// A poll option that can be chosen: an empty circle and the option's text in a rounded row.
class PollOptionRow final : public QAbstractButton {
public:
    // A busy row only looks different: it still emits clicked, and _handleVote() is what ignores a
    // click during a vote. The row never changes its busy state, so rebuildPollRows() creates new
    // rows when voting starts or ends.
    PollOptionRow(const QString& text, bool busy, QWidget* parent = nullptr)
        : QAbstractButton(parent), _text(text), _busy(busy) {
        setAccessibleName(text);
        setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setFont(AppTheme::font(14, 500));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setProperty("optionText", text);
        setProperty("busy", busy);
        if (busy) {
            // Each tick turns the spinner by 8 degrees, so a full turn takes 360 / 8 = 45 ticks of
            // 16 ms, about 0.72 s. The timer is a child of the row and stops when the row is
            // deleted.
            auto* timer = new QTimer(this);
            timer->setInterval(16);
            connect(timer, &QTimer::timeout, this, [this] {
                _angle = (_angle + 8) % 360;
                update();
            });
            timer->start();
        }
    }
    // The vertical policy is Fixed, so a layout keeps the row at this 46 px height while the width
    // stretches.
    [[nodiscard]] QSize sizeHint() const override { return {240, 46}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1 px pen on whole pixels, which keeps the border sharp
        // and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const AppColors::Palette colors = AppColors::palette(AppColors::isDark(this));
        p.setPen(QPen(colors.cardBorder, 1));
        p.setBrush(colors.cardSurface);
        p.drawRoundedRect(box, 12, 12);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kGrey, 1.6));
        const qreal cy = height() / 2.0;
        p.drawEllipse(QPointF(14 + 9, cy), 9, 9);
        // Room kept free at the right edge. The spinner takes the pixels from width - 28 to width
        // - 14, so reserving 40 leaves a 12 px gap between text and spinner; an idle row needs
        // just the 14 px padding.
        const int right = _busy ? 40 : 14;
        p.setPen(colors.textPrimary);
        p.setFont(font());
        // Text starts at 14 + 18 + 12 = 44, which is padding, circle and gap. In a 240 px row that
        // leaves 182 px when idle and 156 px when busy; longer text is cut with an ellipsis.
        const QRectF textBox(14 + 18 + 12, 0, width() - (14 + 18 + 12) - right, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font()).elidedText(_text, Qt::ElideRight, int(textBox.width())));
        if (_busy) {
            QPen pen(kSky, 2);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise. The minus sign
            // therefore makes the spinner run clockwise as _angle grows, and the span of 270 * 16
            // draws three quarters of a circle.
            p.drawArc(QRectF(width() - 14 - 14, cy - 7, 14, 14), -_angle * 16, 270 * 16);
        }
        FocusRing::paint(p, this, QRectF(rect()), 12);
    }

private:
    QString _text;
    bool _busy;
    int _angle = 0;
};

// One option's result: a bar filled to its percentage, the option's text and the percentage.
class PollResultRow final : public QWidget {
public:
    PollResultRow(const QString& text, int percentage, bool voted, const QColor& accent, QWidget* parent)
        : QWidget(parent), _text(text), _percentage(percentage), _voted(voted), _accent(accent) {
        // Only the bar is clamped, because a fraction outside 0 to 1 would give it a wrong width.
        // A percentage of 120 fills the whole row (1.0) but is still written as "120%".
        _fraction = std::clamp(percentage / 100.0, 0.0, 1.0);
        setProperty("optionText", text);
        setProperty("percentage", percentage);
        setProperty("fraction", _fraction);
        setProperty("voted", voted);
        setAccessibleName(text + QStringLiteral(": ") + QString::number(percentage) + QLatin1Char('%'));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The chosen option gets a 2 px border, the others 1 px. Insetting the box by half the pen
        // keeps the whole stroke within the widget.
        const qreal line = _voted ? 2 : 1;
        const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        p.fillPath(path, AppColors::getCardSurface(this));
        p.save();
        // The clip makes the square-cornered bar follow the rounded outline. It is lifted again
        // before the border is drawn, as otherwise the outer half of the stroke would be cut off.
        p.setClipPath(path);
        p.fillRect(QRectF(box.left(), box.top(), box.width() * _fraction, box.height()),
                   withAlpha(_voted ? _accent : kSky, 0.22));
        p.restore();
        p.setPen(QPen(_voted ? withAlpha(_accent, 0.6) : AppColors::getCardBorder(this), line));
        p.drawPath(path);

        qreal x = 14;
        const qreal cy = height() / 2.0;
        if (_voted) {
            Icon::paint(p, QRectF(x, cy - 9, 18, 18), QStringLiteral("check_circle"), _accent);
            // The check mark pushes the text from 14 to 40, and the text width below shrinks by
            // the same amount because it is computed from x.
            x += 18 + 8;
        }
        const QString percent = QString::number(_percentage) + QLatin1Char('%');
        const QFont percentFont = AppTheme::font(13, 700);
        const int percentWidth = QFontMetrics(percentFont).horizontalAdvance(percent);
        const QFont textFont = AppTheme::font(14, _voted ? 700 : 500);
        // The percentage is measured first and the text gets what remains. For a voted row 300 px
        // wide with a 30 px percentage that is 300 - 40 - 14 - 30 - 10 = 206 px.
        const qreal textWidth = width() - x - 14 - percentWidth - 10;
        p.setFont(textFont);
        p.setPen(AppColors::getTextPrimary(this));
        p.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(textFont).elidedText(_text, Qt::ElideRight, int(textWidth)));
        p.setFont(percentFont);
        p.setPen(_voted ? _accent : AppColors::getTextSecondary(this));
        p.drawText(QRectF(width() - 14 - percentWidth, 0, percentWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                   percent);
    }

private:
    QString _text;
    int _percentage;
    bool _voted;
    QColor _accent;
    double _fraction = 0;
};

// Decides between the outside web and the app: a picture address that fails this test is joined to
// the API's base address, and a call to action that fails it opens a tab.
bool isWebLink(const QString& url) {
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}
} // namespace

// The popup parameter is already moved from when the body runs, so everything below reads _popup.
// The kind's colours, the earlier vote and its results must be in place before build(), which
// draws from them at once; a user who has already voted sees the results straight away.
AnnouncementPopupDialog::AnnouncementPopupDialog(AnnouncementPopup popup, DismissCallback onDismiss,
                                                 VoteCallback onVote, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _popup(std::move(popup)), _onDismiss(std::move(onDismiss)),
      _onVote(std::move(onVote)) {
    setObjectName(QStringLiteral("announcementPopupDialog"));
    setAccessibleName(_popup.title);
    setCardWidthLimit(maxCardWidth);
    setShadowMargin(cardMargin);
    setScrimOpacity(barrierOpacity);
    setDismissible(true);
    _meta = _getKindMeta(_popup.kind);
    _votedIndex = _popup.userVotedOption;
    _pollStats = _popup.pollResults;
    build();
}

AnnouncementPopupDialog::~AnnouncementPopupDialog() = default;

// The kind is compared in upper case, so "warning" and "WARNING" give the same look. An unknown or
// empty kind falls through to the indigo "Announcement" style. FEATURE alone sets a gradient,
// which build() prefers over the plain accent for the call to action.
AnnouncementPopupDialog::KindMeta AnnouncementPopupDialog::_getKindMeta(const QString& kind) {
    const QString upper = kind.toUpper();
    auto meta = [](QRgb accent, double tint, const QString& icon, const QString& label, const char* styleName) {
        KindMeta m;
        m.accent = QColor::fromRgb(accent);
        m.tint = withAlpha(m.accent, tint);
        m.icon = icon;
        m.label = label;
        m.styleName = QString::fromLatin1(styleName);
        return m;
    };
    if (upper == u"SUCCESS")
        return meta(AppColors::Shade::emerald500, 0.12, QStringLiteral("check_circle_outline"), QStringLiteral("Success"), "success");
    if (upper == u"WARNING")
        return meta(AppColors::Shade::amber500, 0.12, QStringLiteral("warning_amber"), QStringLiteral("Heads up"), "warning");
    if (upper == u"FEATURE") {
        KindMeta m = meta(AppColors::Shade::fuchsia500, 0.14, QStringLiteral("auto_awesome"), QStringLiteral("What's New"), "feature");
        m.gradient = std::make_pair(QColor::fromRgb(AppColors::Shade::fuchsia500), QColor::fromRgb(AppColors::Shade::pink500));
        return m;
    }
    if (upper == u"INFO") return meta(AppColors::Shade::sky500, 0.12, QStringLiteral("info_outline"), QStringLiteral("Notice"), "info");
    return meta(AppColors::Shade::indigo500, 0.14, QStringLiteral("campaign"), QStringLiteral("Announcement"), "announcement");
}

int AnnouncementPopupDialog::_mapUrlToTabIndex(const QString& url) {
    // Order matters, because the search is by substring and stops at the first hit.
    // "/exam-notification/5" also contains "notification", so the longer keyword must stay ahead
    // of it to give 24 rather than 14. A new keyword has to go before any shorter one that it
    // contains.
    static const std::pair<const char*, int> table[] = {
        {"mock", 17},        {"error", 18},     {"weak", 19},         {"flashcard", 20}, {"formula", 21},
        {"affair", 22},      {"doubt", 23},     {"exam-notification", 24}, {"alert", 24}, {"wallet", 26},
        {"referral", 26},    {"leaderboard", 13}, {"revision", 5},    {"analytics", 6},  {"stat", 6},
        {"profile", 7},      {"timer", 1},      {"timetable", 2},     {"ai", 3},         {"chat", 3},
        {"syllabus", 4},     {"subject", 4},    {"journal", 10},      {"habit", 11},     {"tutorial", 12},
        {"notification", 14}, {"note", 16},
    };
    const QString lower = url.toLower();
    for (const auto& [keyword, index] : table)
        if (lower.contains(QLatin1String(keyword))) return index;
    return 0;
}

// Exactly one slash ends up between base and path, whichever side brings its own: a base ending in
// "/api/" joined with either "uploads/a.png" or "/uploads/a.png" ends in "/api/uploads/a.png". Web
// links are returned unchanged.
QString AnnouncementPopupDialog::_resolveImageUrl(const QString& url) {
    if (isWebLink(url)) return url;
    QString base = ApiClient::instance().baseUrl();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + (url.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + url;
}

void AnnouncementPopupDialog::build() {
    scrollPage()->setObjectName(QStringLiteral("announcementScroll"));
    QVBoxLayout* column = body();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // An address of nothing but blanks counts as no picture. This flag also decides where the
    // close button sits: on the picture if there is one, otherwise in the header, so there is one
    // close icon in either case.
    const bool hasPicture = _popup.imageUrl && !_popup.imageUrl->trimmed().isEmpty();
    if (hasPicture) column->addWidget(buildPicture());

    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(22, hasPicture ? 18 : 22, 22, 22);
    body->setSpacing(0);
    body->addWidget(buildHeader(!hasPicture));
    body->addSpacing(14);

    QLabel* title = popupLabel(_popup.title, AppTheme::font(20, 800), QStringLiteral("primary"));
    title->setObjectName(QStringLiteral("announcementTitle"));
    title->setWordWrap(true);
    body->addWidget(title);
    body->addSpacing(8);

    QLabel* text = popupLabel(_popup.body, AppTheme::font(14, 400), QStringLiteral("secondary"));
    text->setObjectName(QStringLiteral("announcementBody"));
    text->setWordWrap(true);
    body->addWidget(text);

    if (_popup.hasPoll()) {
        body->addSpacing(16);
        body->addWidget(_buildPollSection());
    }

    // The label and address are dereferenced without a further check, so hasCta() must be true
    // only when both are set.
    if (_popup.hasCta()) {
        body->addSpacing(18);
        auto* cta = new GradientButton(*_popup.ctaLabel);
        cta->setObjectName(QStringLiteral("ctaButton"));
        cta->setTrailingIcon(QStringLiteral("arrow_forward"));
        if (_meta.gradient) cta->setGradient(_meta.gradient->first, _meta.gradient->second);
        else cta->setFill(_meta.accent);
        cta->setTextColor(Qt::white);
        // The click handler keeps its own copy of the address and does not look into _popup again.
        const QString url = *_popup.ctaUrl;
        connect(cta, &QAbstractButton::clicked, this, [this, url] { _handleCta(url); });
        body->addWidget(cta);
    }

    // The gap above the bottom buttons is smaller after a call to action, so that the buttons read
    // as one group.
    body->addSpacing(_popup.hasCta() ? 10 : 18);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    auto* later = new GradientButton(QStringLiteral("Remind me later"));
    later->setObjectName(QStringLiteral("remindLaterButton"));
    later->setBorder(withAlpha(kGrey, 0.5), 1);
    later->setTextColor(kGrey);
    later->setFont(AppTheme::font(13, 600));
    later->setButtonHeight(44);
    // The 3 is the number of snooze days handed to the dismiss callback. The other closing buttons
    // pass no number, which lets the callback tell a plain close from a postponement.
    connect(later, &QAbstractButton::clicked, this, [this] { _handleDismiss(3); });
    bottom->addWidget(later, 1);
    GradientButton* right = nullptr;
    // With a call to action the right button is a neutral "Close", leaving the accent to the main
    // button. Without one it becomes the accented "Got it". Both do the same: dismiss without
    // snoozing.
    if (_popup.hasCta()) {
        right = new GradientButton(QStringLiteral("Close"));
        right->setObjectName(QStringLiteral("closeButton"));
        right->setFill(ThemeColor::CardSurfaceLight);
        right->setTextColor(ThemeColor::TextPrimary);
    } else {
        right = new GradientButton(QStringLiteral("Got it"));
        right->setObjectName(QStringLiteral("gotItButton"));
        right->setFill(_meta.accent);
        right->setTextColor(Qt::white);
    }
    right->setFont(AppTheme::font(13, 700));
    right->setButtonHeight(44);
    connect(right, &QAbstractButton::clicked, this, [this] { _handleDismiss(); });
    bottom->addWidget(right, 1);
    body->addLayout(bottom);

    column->addWidget(content);
}

QWidget* AnnouncementPopupDialog::buildPicture() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("announcementPictureBox"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* image = new NetworkImage;
    image->setObjectName(QStringLiteral("announcementImage"));
    image->setAspectRatio(16.0 / 9.0);
    // One less than the card's radius, because the picture lies inside the 1 px border that
    // decoration() sets: 24 - 1 = 23 keeps the two curves parallel.
    image->setCornerRadius(kPopupRadius - 1, true);
    image->setPlaceholderColor(_meta.tint);
    image->setProgressColor(_meta.accent);
    image->setShowsProgress(true);
    image->setAccessibleName(_popup.title);
    // A plain request: the picture may live anywhere, so it never gets the API's headers or token.
    image->setUrl(_resolveImageUrl(*_popup.imageUrl), false);
    grid->addWidget(image, 0, 0);
    QToolButton* close = popupIconButton(QStringLiteral("imageCloseButton"), Qt::white, QStringLiteral("iconOnImage"), 32);
    connect(close, &QToolButton::clicked, this, [this] { _handleDismiss(); });
    // Picture and button share the single grid cell. The wrapper's margins hold the button 10 px
    // from the top and right edges, and raise() puts it above the picture so that it is visible
    // and gets the clicks.
    auto* corner = new QWidget;
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 10, 10, 0);
    cornerLayout->addWidget(close);
    grid->addWidget(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    corner->raise();
    return box;
}

QWidget* AnnouncementPopupDialog::buildHeader(bool withClose) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("kindChip"));
    // The style sheet picks the chip's look from this property. The label below is given no tone,
    // so it takes its text colour from the chip.
    chip->setProperty("kind", _meta.styleName);
    auto* chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(10, 5, 12, 5);
    chipLayout->setSpacing(6);
    auto* icon = new IconLabel(_meta.icon, 15);
    icon->setObjectName(QStringLiteral("kindIcon"));
    icon->setColor(_meta.accent);
    chipLayout->addWidget(icon);
    QLabel* label = popupLabel(_meta.label.toUpper(), AppTheme::font(11, 800), QString());
    label->setObjectName(QStringLiteral("kindLabel"));
    chipLayout->addWidget(label);
    layout->addWidget(chip);
    layout->addStretch(1);
    if (withClose) {
        QToolButton* close = popupIconButton(QStringLiteral("headerCloseButton"), kGrey, QStringLiteral("icon"), 32);
        connect(close, &QToolButton::clicked, this, [this] { _handleDismiss(); });
        layout->addWidget(close);
    }
    return row;
}

QWidget* AnnouncementPopupDialog::_buildPollSection() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("pollSection"));
    box->setProperty("kind", _meta.styleName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new IconLabel(QStringLiteral("how_to_vote"), 18);
    icon->setColor(_meta.accent);
    header->addWidget(icon, 0, Qt::AlignTop);
    const QString question = _popup.pollQuestion ? *_popup.pollQuestion : QStringLiteral("What do you think?");
    QLabel* title = popupLabel(question, AppTheme::font(15, 700), QStringLiteral("primary"));
    title->setObjectName(QStringLiteral("pollQuestion"));
    title->setWordWrap(true);
    header->addWidget(title, 1);
    layout->addLayout(header);
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("pollRows"));
    // Has to be set before rebuildPollRows(), which returns at once while it is null. Keeping the
    // rows in their own widget lets them be replaced without touching the question above.
    _pollRows = new QVBoxLayout(rows);
    _pollRows->setContentsMargins(0, 0, 0, 0);
    _pollRows->setSpacing(8);
    layout->addWidget(rows);
    rebuildPollRows();
    return box;
}

// Throws away all rows and creates them again from the current state; call it after any change to
// _isVoting, _votedIndex or _pollStats. It does nothing when the announcement has no poll section.
void AnnouncementPopupDialog::rebuildPollRows() {
    if (!_pollRows) return;
    while (QLayoutItem* item = _pollRows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The row may be emitting the click that led here, so it goes later; until then it is out of sight
            // and no longer answers to its name.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, so it is deleted here; the widget it
        // held is a separate object with its own deletion above.
        delete item;
    }
    if (!_votedIndex) {
        for (int i = 0; i < _popup.pollOptions.size(); ++i) {
            auto* row = new PollOptionRow(_popup.pollOptions.at(i), _isVoting);
            row->setObjectName(QStringLiteral("pollOption_%1").arg(i));
            connect(row, &QAbstractButton::clicked, this, [this, i] {
                // A signal handler cannot await, so the vote runs detached. An exception that
                // _handleVote() rethrows ends up with startDetached(), not with the button.
                async::startDetached(_handleVote(i), QStringLiteral("AnnouncementPopup vote"));
            });
            _pollRows->addWidget(row);
        }
    } else {
        for (int i = 0; i < _popup.pollOptions.size(); ++i)
            _pollRows->addWidget(_buildPollResultRow(i, i == *_votedIndex, _popup.pollOptions.at(i)));
        // Without statistics the total is left out, while the result rows still appear, each with
        // 0%.
        if (_pollStats) {
            QLabel* total = popupLabel(QString::number(_pollStats->totalVotes) + QStringLiteral(" total votes"),
                                       AppTheme::font(12, 500), QStringLiteral("muted"));
            total->setObjectName(QStringLiteral("pollTotalVotes"));
            total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            _pollRows->addWidget(total);
        }
    }
    // The number and height of the rows may have changed, so the card has to be laid out again.
    relayout();
}

QWidget* AnnouncementPopupDialog::_buildPollResultRow(int index, bool voted, const QString& optionText) {
    int percentage = 0;
    if (_pollStats) {
        const auto& results = _pollStats->results;
        // Results are matched by their own index field, not by their place in the list, so they
        // may come in any order. With results for options 0 and 2 only, option 1 shows 0%.
        const auto it = std::find_if(results.begin(), results.end(),
                                     [index](const PollResultOption& r) { return r.index == index; });
        if (it != results.end()) percentage = it->percentage;
    }
    auto* row = new PollResultRow(optionText, percentage, voted, _meta.accent, nullptr);
    row->setObjectName(QStringLiteral("pollResult_%1").arg(index));
    return row;
}

// Sends one vote and moves the poll from choosable through busy to results. On failure the options
// become choosable again and the error goes on to the caller. A call during a running vote or
// after a counted one returns without doing anything.
QCoro::Task<> AnnouncementPopupDialog::_handleVote(int index) {
    if (_isVoting || _votedIndex) co_return;
    _isVoting = true;
    rebuildPollRows();
    // The card may be closed and deleted while the vote is under way. This pointer lives in the
    // coroutine's own frame, so it can still be tested afterwards, whereas touching a member first
    // would read freed memory.
    QPointer<AnnouncementPopupDialog> self(this);
    std::optional<PollStats> result;
    std::exception_ptr error;
    try {
        result = co_await _onVote(index);
    } catch (...) {
        // The exception is kept rather than handled here, since the card's existence must be
        // checked before its state is put back. If the card is gone, the error is dropped with it.
        error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
        _votedIndex = index;
        // A vote that succeeds without returning statistics still counts; the results shown are
        // then the ones already held, if any.
        if (result) _pollStats = result;
    }
    // Cleared before the rebuild, which reads it: after a failed vote the new rows would otherwise
    // still show spinners.
    _isVoting = false;
    rebuildPollRows();
    if (error) std::rethrow_exception(error);
}

// snoozeDays is passed on as it is: a number postpones the announcement, no value is a plain
// close. The callback may be empty; the card closes either way.
void AnnouncementPopupDialog::_handleDismiss(std::optional<int> snoozeDays) {
    if (_onDismiss) _onDismiss(snoozeDays);
    closeDialog();
}

// Following the link also counts as a plain dismissal, so the callback gets no snooze days. The
// card closes before the tab or link opens, and a web link that fails to open is therefore only
// logged.
void AnnouncementPopupDialog::_handleCta(const QString& url) {
    if (_onDismiss) _onDismiss(std::nullopt);
    closeDialog();
    if (isWebLink(url)) {
        try {
            (void)LinkOpener::instance().open(url);
        } catch (...) {
            logx::tagged(lcUi(), QStringLiteral("[AnnouncementPopup] CTA URL launch failed"), QString(),
                         async::errorText(std::current_exception()));
        }
        return;
    }
    NavigationService::instance().openTab(_mapUrlToTabIndex(url));
}

// The signal follows close(), so listeners are told after the card has asked to be closed.
void AnnouncementPopupDialog::closeDialog() {
    close();
    emit closeRequested();
}

// Border and glow take the accent of the announcement's kind. The border is stronger in the dark
// theme (0.35 against 0.25), and the surface is looked up on each call, so the result follows the
// current theme.
CardDecoration AnnouncementPopupDialog::decoration() const {
    CardDecoration card;
    card.radius = kPopupRadius;
    card.fill = AppColors::getCardSurface(this);
    card.borderColor = withAlpha(_meta.accent, AppColors::isDark(this) ? 0.35 : 0.25);
    card.borderWidth = 1;
    card.shadows = {BoxShadow{withAlpha(_meta.accent, 0.18), QPointF(0, 8), 24, 0}};
    return card;
}
