/*
 * Builds the side menu from the feature flags, the session and the window's shape. rebuild()
 * throws the whole content away and makes it anew, from header to utility card, whenever flags,
 * session or mode change; what must survive, such as the mode and the open groups, is therefore
 * kept in AppDrawer's members. Clicks that leave the drawer go through closeThen(), which closes
 * it first and then runs an action that no longer needs it. Opening a group is the exception to
 * rebuilding: its header and body animate in place.
 */
#include "widgets/navigation/AppDrawer.h"

#include "theme/FocusRing.h"
#include "widgets/navigation/FrameStyle.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "services/auth/AuthService.h"
#include "services/shell/FeatureFlagService.h"
#include "store/LocalStorageService.h"
#include "theme/AppColors.h"
#include "theme/ThemeController.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/common/DynamicBrandLogo.h"
#include "widgets/common/Icon.h"
#include "widgets/common/PulsingBadge.h"
#include "widgets/common/UserAvatarWidget.h"
#include "widgets/common/Wordmark.h"
#include "widgets/navigation/LogoutDialog.h"
#include "widgets/navigation/NavigationService.h"
#include "theme/ShadeColors.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton* drawerIconButton(const QString& icon, const QString& name, const QString& objectName, QWidget* parent,
                        int size = 20) {
    auto* b = frame::iconButton(icon, name, ThemeColor::TextSecondary, parent, size);
    b->setObjectName(objectName);
    return b;
}

// A mode segment or a theme button: a selectable square or half bar.
class SegmentButton : public QAbstractButton {
public:
    // The active state is fixed at construction; a change of mode rebuilds the drawer and with it
    // these buttons.
    SegmentButton(const QString& icon, const QString& label, const QColor& activeIcon, bool active, QWidget* parent)
        : QAbstractButton(parent), _icon(icon), _activeIcon(activeIcon), _active(active) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        frame::setAccessibleRole(this, QAccessible::PageTab);
        frame::setAccessibleSelected(this, active);
        setMinimumHeight(36);
    }
    QSize sizeHint() const override { return QSize(120, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (_active) {
            p.setPen(QPen(AppColors::getCardBorder(this), 1));
            p.setBrush(AppColors::getCardSurface(this));
            p.drawRoundedRect(r, 10, 10);
        }
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(_active ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        const int tw = QFontMetrics(f).horizontalAdvance(text());
        // Icon (18), gap (6) and text are centred as one block. With a 60 px text in a 120 px
        // button the block is 84 wide and starts at x = 18; the text follows at x + 24.
        const double total = 18 + 6 + tw;
        double x = r.center().x() - total / 2;
        Icon::paint(p, QRectF(x, r.center().y() - 9, 18, 18), _icon,
                    _active ? _activeIcon : AppColors::getTextMuted(this));
        p.setPen(_active ? AppColors::getTextPrimary(this) : AppColors::getTextSecondary(this));
        p.drawText(QRectF(x + 24, r.top(), tw + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        FocusRing::paint(p, this, r, 10);
    }

private:
    QString _icon;
    QColor _activeIcon;
    bool _active;
};

// One choice of theme, drawn as a small square. The controller holds the mode, and sync() compares
// it with the button's own, so the buttons need not know about each other: when one is pressed,
// the others learn of it through themeModeChanged.
class ThemeButton : public QAbstractButton {
public:
    ThemeButton(const QString& icon, const QString& name, ThemeMode mode, QWidget* parent)
        : QAbstractButton(parent), _icon(icon), _mode(mode) {
        setAccessibleName(name);
        setToolTip(name);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(32, 32);
        frame::setAccessibleRole(this, QAccessible::RadioButton);
        sync();
        connect(&ThemeController::instance(), &ThemeController::themeModeChanged, this, [this] { sync(); });
        // The click only asks for the mode; the button lights up when the controller reports the
        // change. Only the mode is captured, so the handler does not touch the button.
        connect(this, &QAbstractButton::clicked, this, [mode = _mode] {
            async::startDetached(ThemeController::instance().setThemeMode(mode), QStringLiteral("theme mode"));
        });
    }
    void sync() {
        frame::setAccessibleSelected(this, ThemeController::instance().themeMode() == _mode);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = property("selected").toBool();
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? kBlue : QColor(Qt::transparent));
        p.drawRoundedRect(r, 8, 8);
        Icon::paint(p, r.adjusted(7, 7, -7, -7), _icon, on ? QColor(Qt::white) : QColor(AppColors::Shade::slate400));
        FocusRing::paint(p, this, QRectF(rect()), 9);
    }

private:
    QString _icon;
    ThemeMode _mode;
};
} // namespace

namespace {
// Shared by the chevron's turn and the body's reveal, which start on the same click and so end
// together.
constexpr int kGroupAnimationMs = 200;
} // namespace

// The chevron icon points down at angle 0, the open state, and to the right at -90, the closed
// one. The starting angle is set directly, so a rebuilt drawer shows its groups at rest without an
// animation.
DrawerGroupHeader::DrawerGroupHeader(const QString& title, int count, bool expanded, const QString& icon,
                                     const QColor& tint, QWidget* parent)
    : QAbstractButton(parent), _count(count), _expanded(expanded), _angle(expanded ? 0 : -90), _icon(icon),
      _tint(tint) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setCheckable(false);
    setMinimumHeight(36);
    frame::setAccessibleRole(this, QAccessible::Button);
    frame::setAccessibleExpanded(this, expanded);
    _turn.setDuration(kGroupAnimationMs);
    _turn.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _angle = v.toReal();
        update();
    });
}

void DrawerGroupHeader::setExpanded(bool expanded) {
    if (expanded == _expanded) return;
    _expanded = expanded;
    frame::setAccessibleExpanded(this, expanded);
    _turn.stop();
    // Starts from the angle now on screen: a click halfway through, at -45, turns back from there
    // instead of jumping to an end.
    _turn.setStartValue(_angle);
    _turn.setEndValue(expanded ? 0.0 : -90.0);
    _turn.start();
}

void DrawerGroupHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    double x = 10;
    const QRectF r = rect();
    if (!_icon.isEmpty()) {
        Icon::paint(p, QRectF(x, r.center().y() - 9, 18, 18), _icon, _tint);
        // With an icon the title starts at 36, without one at 10.
        x += 26;
    }
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::ExtraBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(f);
    p.setPen(AppColors::getTextSecondary(this));
    const QString countText = QString::number(_count);
    const int chevron = 24;
    const double badgeW = QFontMetrics(f).horizontalAdvance(countText) + 14;
    // The title gets what the count badge and the chevron leave: at a width of 260, with an icon
    // and a 21 px badge, 260 - 36 - 21 - 24 - 16 = 163. A longer title is cut with an ellipsis.
    const double titleW = r.width() - x - badgeW - chevron - 16;
    const QString title = QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(titleW));
    const double tw = QFontMetrics(f).horizontalAdvance(title);
    p.drawText(QRectF(x, r.top(), titleW, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    // The badge follows the title's drawn width, so it sits right behind a short title and not at
    // the far edge.
    const QRectF badge(x + tw + 8, r.center().y() - 9, badgeW, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(frame::withAlpha(_tint, 0.18));
    p.drawRoundedRect(badge, 9, 9);
    p.setPen(_tint);
    p.drawText(badge, Qt::AlignCenter, countText);
    p.save();
    const QRectF chev(r.right() - chevron - 6, r.center().y() - 10, 20, 20);
    // Moving the origin to the chevron's centre makes it turn on the spot; restore() below brings
    // the coordinates back for the focus ring.
    p.translate(chev.center());
    p.rotate(_angle);
    Icon::paint(p, QRectF(-10, -10, 20, 20), QStringLiteral("expand_more"), AppColors::getTextSecondary(this));
    p.restore();
    FocusRing::paint(p, this, r, 8);
}

// Wraps a group's entries so that they can slide and fade. _reveal runs from 0 (closed) to 1
// (open) and is the one value behind both height and opacity.
DrawerGroupBody::DrawerGroupBody(QWidget* content, bool expanded, QWidget* parent)
    : QWidget(parent), _content(content), _reveal(expanded ? 1 : 0) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The content takes ownership of the effect. It stays disabled at rest, so the entries are
    // painted directly and go through the effect only while it is in use.
    _fade = new QGraphicsOpacityEffect(content);
    _fade->setEnabled(false);
    content->setGraphicsEffect(_fade);
    setVisible(expanded);
    _cross.setDuration(kGroupAnimationMs);
    _cross.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&_cross, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyReveal(v.toReal()); });
    connect(&_cross, &QVariantAnimation::finished, this, [this] { settle(); });
}

void DrawerGroupBody::setExpanded(bool expanded) {
    const qreal target = expanded ? 1 : 0;
    // Stopping midway does not emit finished, so settle() runs only for an animation that gets to
    // its end.
    _cross.stop();
    // isHidden() asks for the body's own state, so it is also right while the drawer is not on
    // screen. A body that is still closing is not hidden and keeps its present height.
    if (expanded && isHidden()) {
        // The limit must come before show(), or the group could appear at full height before the
        // first step of the animation.
        setMaximumHeight(0);
        show();
    }
    // Continues from the present reveal, so a click during the animation reverses it smoothly.
    _cross.setStartValue(_reveal);
    _cross.setEndValue(target);
    _cross.start();
}

void DrawerGroupBody::applyReveal(qreal reveal) {
    _reveal = reveal;
    // The height is asked for at each step, so the animation follows content that changes
    // meanwhile. Entries 120 px high at a reveal of 0.25 give a limit of 30 px and an opacity of
    // 0.25.
    const int full = _content->sizeHint().height();
    setMaximumHeight(int(std::lround(full * reveal)));
    _fade->setOpacity(reveal);
    _fade->setEnabled(true);
}

void DrawerGroupBody::settle() {
    // At rest the body is either fully there (no effect, no height limit) or gone from layout, focus order and
    // the accessibility tree.
    _fade->setEnabled(false);
    // Without lifting the limit, an open group would stay at the height last measured and could
    // not grow.
    setMaximumHeight(QWIDGETSIZE_MAX);
    setVisible(_reveal >= 1);
}

// ---- DrawerTile ----

DrawerTile::DrawerTile(const QColor& accent, const QString& icon, int index, bool selected, const QString& label,
                       bool compact, QWidget* parent)
    : QAbstractButton(parent), _accent(accent), _icon(icon), _index(index), _selected(selected), _compact(compact) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Tiles that stand for a page are announced as tabs with a selected state. The log-out tile
    // has index -1 and stays an ordinary button.
    if (index >= 0) {
        frame::setAccessibleRole(this, QAccessible::PageTab);
        frame::setAccessibleSelected(this, selected);
    }
}

QSize DrawerTile::sizeHint() const { return QSize(260, _compact ? 40 : 46); }

void DrawerTile::setBadge(const QString& text, const QColor& color) {
    // An earlier badge is replaced; deleting a null pointer does nothing, so the first call needs
    // no check.
    delete _badge;
    _badge = new PulsingBadge(text, color, this);
    _badge->resize(_badge->sizeHint());
    _badge->show();
    // Called by hand to place the new badge, since the tile's size does not change. There is no
    // event to pass on, which is why resizeEvent() accepts null.
    resizeEvent(nullptr);
}

void DrawerTile::resizeEvent(QResizeEvent* event) {
    if (event) QAbstractButton::resizeEvent(event);
    if (_badge) {
        const QSize s = _badge->sizeHint();
        _badge->setGeometry(width() - s.width() - 8, (height() - s.height()) / 2, s.width(), s.height());
    }
}

void DrawerTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(6, 2, -6, -2);
    // The danger flag outweighs the accent the tile was made with.
    const QColor accent = _danger ? kRed : _accent;
    if (_selected) {
        p.setPen(QPen(frame::withAlpha(kBlue, 0.45), 1));
        p.setBrush(frame::withAlpha(kBlue, 0.12));
        p.drawRoundedRect(r, 12, 12);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(accent, 0.06));
        p.drawRoundedRect(r, 12, 12);
    }
    const int box = _compact ? 26 : 30;
    const QRectF boxRect(r.left() + 8, r.center().y() - box / 2.0, box, box);
    p.setPen(Qt::NoPen);
    p.setBrush(_selected ? kBlue : frame::withAlpha(accent, 0.14));
    p.drawRoundedRect(boxRect, 8, 8);
    const int icon = _compact ? 15 : 17;
    Icon::paint(p, QRectF(boxRect.center().x() - icon / 2.0, boxRect.center().y() - icon / 2.0, icon, icon), _icon,
                _selected ? QColor(Qt::white) : accent);
    QFont f = font();
    f.setPixelSize(_compact ? 13 : 14);
    f.setWeight(_selected ? QFont::ExtraBold : QFont::DemiBold);
    p.setFont(f);
    p.setPen(_danger ? kRed : (_selected ? kSky : AppColors::getTextPrimary(this)));
    const double left = boxRect.right() + 12;
    // The label ends 6 px before the badge if there is one, else 8 px inside the tile. A full-size
    // tile 260 wide without a badge has its text from 56 to 246, so a label over 190 px is cut
    // with an ellipsis.
    const double right = _badge ? _badge->geometry().left() - 6 : r.right() - 8;
    const QString label = QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(right - left));
    p.drawText(QRectF(left, r.top(), right - left, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    FocusRing::paint(p, this, r, 12);
}

// ---- AppDrawer ----

bool AppDrawer::isCompactFor(const QSize& window) { return window.width() > window.height() || window.height() < 560; }

// Reads the streak from the first cached analytics entry. An empty cache, an entry that is no
// object, a missing or non-numeric value and anything outside 0..100000 give nullopt, and the
// header then leaves the line out. A recorded 0 is a value and is shown.
std::optional<int> AppDrawer::cachedStreak() {
    const JsonList cached = LocalStorageService::instance().getEntityList(StoreKeys::cachedAnalytics);
    if (cached.empty() || !cached.front().is_object()) return std::nullopt;
    const Json* streak = json::find(cached.front(), {"currentStreak"});
    if (!streak) return std::nullopt;
    const auto value = json::asNumber(*streak);
    // Checked before the conversion, so the number is known to fit an int.
    if (!value || *value < 0 || *value > 100000) return std::nullopt;
    return int(*value);
}

AppDrawer::AppDrawer(int currentIndex, std::function<void(int)> onNavigate, std::function<void()> close,
                     std::function<void(const QString&)> onReport, const QSize& window, QWidget* parent)
    : frame::Panel(parent), _currentIndex(currentIndex), _onNavigate(std::move(onNavigate)),
      _close(std::move(close)), _onReport(std::move(onReport)), _compact(isCompactFor(window)) {
    setObjectName(QStringLiteral("appDrawer"));
    setAccessibleName(QStringLiteral("Navigation menu"));
    frame::setAccessibleRole(this, QAccessible::Pane);
    setRadius(0);
    setFixedWidth(_compact ? kCompactWidth : kFullWidth);
    // 17 to 19 are the page indexes of the mock tiles in addEntries(), so a drawer opened on one
    // of those pages starts in the mode that lists it. A new mock page outside this range needs a
    // change here too.
    _isMockMode = currentIndex >= 17 && currentIndex <= 19;
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    connect(&FeatureFlagService::instance(), &FeatureFlagService::changed, this, &AppDrawer::rebuild);
    connect(&AuthService::instance(), &AuthService::changed, this, &AppDrawer::rebuild);
    // Needs _root, to which the content is added. Later calls come from the two signals above and
    // from setMockMode().
    rebuild();
}

// Any key other than "learning" and "vault" counts as the wallet; addGroup() maps its keys in the
// same way.
bool AppDrawer::isGroupExpanded(const QString& group) const {
    if (group == u"learning") return _learningExpanded;
    if (group == u"vault") return _vaultExpanded;
    return _walletExpanded;
}

void AppDrawer::closeThen(std::function<void()> action) {
    // Works on a copy, because _close belongs to the drawer and may be destroyed while it runs.
    // For the same reason the actions passed in carry their own copies of what they need and do
    // not capture the drawer.
    auto close = _close;
    if (close) close(); // this drawer may be gone from here on
    if (action) action();
}

void AppDrawer::setMockMode(bool mock) {
    // Pressing the segment that is already active rebuilds nothing.
    if (_isMockMode == mock) return;
    _isMockMode = mock;
    rebuild();
}

void AppDrawer::rebuild() {
    if (_content) {
        // Out of the tree at once (its widgets may still be running a handler, so it goes later).
        _content->hide();
        _root->removeWidget(_content);
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("drawerContent"));
    _content = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    if (!_compact) {
        // The switcher is null when both modes are switched off; the layout then gets nothing.
        if (QWidget* switcher = buildModeSwitcher(false)) column->addWidget(switcher);
    }
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("drawerList"));
    scroll->setProperty("frameScroll", true);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listWidget = new QWidget(scroll);
    auto* list = new QVBoxLayout(listWidget);
    list->setContentsMargins(6, 8, 6, 8);
    list->setSpacing(2);
    // In the compact form the switcher and the utility card scroll with the entries, which leaves
    // the low window's height to the list. In the full form they stand fixed above and below it.
    if (_compact) {
        if (QWidget* switcher = buildModeSwitcher(true)) list->addWidget(switcher);
    }
    addEntries(list);
    if (_compact) list->addWidget(buildUtilityCard(true));
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    list->addStretch(1);
    scroll->setWidget(listWidget);
    column->addWidget(scroll, 1);
    if (!_compact) column->addWidget(buildUtilityCard(false));
    _root->addWidget(content);
}

// Makes one of two headers: a single row with logo, name and avatar for the compact drawer, or a
// brand row above a user card. The widget has no parent until rebuild() adds it to its layout.
QWidget* AppDrawer::buildHeader() {
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("drawerHeader"));
    auto* closeButton = drawerIconButton(QStringLiteral("close"), QStringLiteral("Close menu"),
                                   QStringLiteral("drawerCloseButton"), header);
    // An empty action: the drawer closes and nothing follows.
    connect(closeButton, &QToolButton::clicked, this, [this] { closeThen({}); });
    const auto& user = AuthService::instance().currentUser();
    if (_compact) {
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(14, 10, 8, 6);
        auto* logo = new DynamicBrandLogo(26, 26, header);
        logo->setCircular(true);
        row->addWidget(logo);
        row->addWidget(new Wordmark(17, header));
        row->addStretch(1);
        auto* avatar = new UserAvatarWidget(24, header);
        avatar->setObjectName(QStringLiteral("drawerAvatar"));
        avatar->setAccessibleName(QStringLiteral("Profile"));
        avatar->setInitialsSize(10);
        // Copied out of the drawer, because the action runs after close(), when _onNavigate may no
        // longer exist. Index 7 is the page of the "Profile & Settings" tile; only the compact
        // avatar leads there.
        auto navigate = _onNavigate;
        avatar->setOnTap([this, navigate] { closeThen([navigate] { if (navigate) navigate(7); }); });
        row->addWidget(avatar);
        row->addWidget(closeButton);
        return header;
    }
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 14, 10, 8);
    column->setSpacing(10);
    auto* brandRow = new QHBoxLayout();
    auto* logo = new DynamicBrandLogo(36, 36, header);
    logo->setCircular(true);
    brandRow->addWidget(logo);
    auto* words = new QVBoxLayout();
    words->setSpacing(0);
    words->addWidget(new Wordmark(20, header));
    words->addWidget(new BrandSlogan(9, false, header));
    brandRow->addLayout(words);
    brandRow->addStretch(1);
    brandRow->addWidget(closeButton, 0, Qt::AlignTop);
    column->addLayout(brandRow);

    auto* card = new frame::Panel(header);
    card->setObjectName(QStringLiteral("drawerUserCard"));
    card->setFill(frame::Panel::Fill::CardLight);
    card->setRadius(14);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(10, 10, 10, 10);
    cardRow->setSpacing(10);
    auto* avatar = new UserAvatarWidget(36, card);
    avatar->setObjectName(QStringLiteral("drawerAvatar"));
    avatar->setInitialsSize(13);
    avatar->setShowCometTail(true);
    cardRow->addWidget(avatar);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    const QString name = user ? user->name : QStringLiteral("Aspirant");
    auto* nameLabel = frame::label(name, 14, 800, QStringLiteral("primary"), card);
    nameLabel->setObjectName(QStringLiteral("drawerUserName"));
    nameLabel->setMinimumWidth(20);
    nameLabel->setMaximumWidth(150);
    // The visible text is cut to 150 px, the label's maximum width, while the accessible name
    // below keeps the full name.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, 150));
    nameLabel->setAccessibleName(name);
    nameRow->addWidget(nameLabel);
    const QString role = user ? user->role : QStringLiteral("STUDENT");
    auto* roleChip = frame::label(role, 9, 800, QStringLiteral("accent"), card);
    roleChip->setObjectName(QStringLiteral("drawerUserRole"));
    nameRow->addWidget(roleChip);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    // Only a streak the statistics have actually recorded is stated.
    if (const auto streak = cachedStreak()) {
        auto* streakLabel = frame::label(QStringLiteral("🔥 %1-day streak").arg(*streak), 11, 700,
                                         QStringLiteral("streak"), card);
        streakLabel->setObjectName(QStringLiteral("drawerStreak"));
        texts->addWidget(streakLabel);
    }
    cardRow->addLayout(texts, 1);
    column->addWidget(card);
    return header;
}

// Offers a segment for each mode whose flag is on, and returns null when neither is. With a single
// flag on, one segment fills the bar.
QWidget* AppDrawer::buildModeSwitcher(bool compact) {
    auto& flags = FeatureFlagService::instance();
    const bool study = flags.isEnabled(QStringLiteral("study_tools"));
    const bool mock = flags.isEnabled(QStringLiteral("mock_analysis"));
    // Comes before the early return and is run by each rebuild, so the mode is checked again
    // whenever the flags change.
    scheduleAutoSwitch();
    if (!study && !mock) return nullptr;
    auto* holder = new QWidget();
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(compact ? 6 : 14, compact ? 2 : 4, compact ? 6 : 14, compact ? 6 : 8);
    auto* bar = new frame::Panel(holder);
    bar->setObjectName(QStringLiteral("drawerModeSwitcher"));
    bar->setAccessibleName(QStringLiteral("Drawer mode"));
    frame::setAccessibleRole(bar, QAccessible::PageTabList);
    bar->setFill(frame::Panel::Fill::CardLight);
    bar->setRadius(12);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    if (study) {
        auto* b = new SegmentButton(QStringLiteral("build"), QStringLiteral("Study Tools"), kSky, !_isMockMode, bar);
        b->setObjectName(QStringLiteral("studyToolsSegment"));
        connect(b, &QAbstractButton::clicked, this, [this] {
            // Put off until the click has been dealt with: setMockMode() rebuilds the content,
            // which includes the very button that is sending this signal.
            QTimer::singleShot(0, this, [this] { setMockMode(false); });
        });
        row->addWidget(b, 1);
    }
    if (mock) {
        auto* b = new SegmentButton(QStringLiteral("bar_chart"), QStringLiteral("Mock Analysis"),
                                    QColor(AppColors::Shade::amber500), _isMockMode, bar);
        b->setObjectName(QStringLiteral("mockAnalysisSegment"));
        connect(b, &QAbstractButton::clicked, this, [this] {
            QTimer::singleShot(0, this, [this] { setMockMode(true); });
        });
        row->addWidget(b, 1);
    }
    outer->addWidget(bar);
    return holder;
}

void AppDrawer::scheduleAutoSwitch() {
    // Runs after this frame, and only while the drawer still exists (the timer's context).
    QTimer::singleShot(0, this, [this] {
        // The flags are read afresh here, since they may have changed after the timer was set.
        auto& flags = FeatureFlagService::instance();
        const bool study = flags.isEnabled(QStringLiteral("study_tools"));
        const bool mock = flags.isEnabled(QStringLiteral("mock_analysis"));
        // Leaves a mode that is switched off when the other one is on: a drawer opened on page 18
        // with only the study tools enabled goes to study mode. With both on or both off the mode
        // stays. Asking for the present mode as well ends the cycle, because the rebuild set off
        // here schedules this check again.
        if (!study && mock && !_isMockMode) setMockMode(true);
        else if (study && !mock && _isMockMode) setMockMode(false);
    });
}

// Adds a tile that closes the drawer and opens the page of the given index. A tile whose flag is
// off is not made and null is returned; without a flag it is always added. The tile is lit when
// its index is the page the drawer was opened on.
DrawerTile* AppDrawer::addTile(QVBoxLayout* list, const QColor& accent, const QString& icon, int index,
                               const QString& label, const std::optional<QString>& flag) {
    auto& flags = FeatureFlagService::instance();
    if (flag && !flags.isEnabled(*flag)) return nullptr;
    auto* tile = new DrawerTile(accent, icon, index, index == _currentIndex, label, _compact);
    tile->setObjectName(QStringLiteral("drawerTile_") + label);
    if (flag) {
        if (const auto badge = flags.getBadge(*flag); badge && !badge->isEmpty())
            tile->setBadge(*badge, AppColors::getBadgeColor(*flag));
    }
    // The click handler hands a copy of the callback to closeThen(), so opening the page does not
    // depend on the drawer still being there.
    auto navigate = _onNavigate;
    connect(tile, &QAbstractButton::clicked, this, [this, navigate, index] {
        closeThen([navigate, index] { if (navigate) navigate(index); });
    });
    list->addWidget(tile);
    return tile;
}

// Fills the list from top to bottom: the mode's dashboard, the tiles of the mode, the three
// groups, then settings and log-out. The groups and the last two tiles do not depend on the mode.
void AppDrawer::addEntries(QVBoxLayout* list) {
    auto& flags = FeatureFlagService::instance();
    const QColor sky = kSky;
    // The first tile carries no flag, so there is a dashboard to go to even when the mode's own
    // tools are switched off.
    if (_isMockMode) addTile(list, sky, QStringLiteral("grid_view"), 17, QStringLiteral("Mock Dashboard"), {});
    else addTile(list, sky, QStringLiteral("grid_view"), 0, QStringLiteral("Dashboard"), {});

    if (!_isMockMode && flags.isEnabled(QStringLiteral("study_tools"))) {
        // Plain data, so the table can be built once and shared by each rebuild; strings and
        // colours are turned into Qt types as a tile is added. index is the page number given to
        // the navigation callback, flag the feature that must be on.
        struct E { const char* label; int index; const char* flag; QRgb color; const char* icon; };
        static const E study[] = {
            {"Focus Timer", 1, "focus_timer", AppColors::Shade::red500, "timer"},
            {"Session History", 8, "session_history", AppColors::Shade::violet500, "history"},
            {"Timetable", 2, "timetable", AppColors::Shade::orange500, "calendar_month"},
            {"Exam Countdowns", 9, "exam_countdown", AppColors::Shade::orange500, "school"},
            {"Goals & Streaks", 15, "goals", AppColors::Shade::amber500, "local_fire_department"},
            {"Study Journal", 10, "journal", AppColors::Shade::purple400, "edit_note"},
            {"Study Analytics", 6, "analytics", AppColors::Shade::sky400, "insights"},
            {"Syllabus Tracker", 4, "syllabus_tracker", AppColors::Shade::emerald500, "checklist"},
            {"Revision Tracker", 5, "revision_tracker", AppColors::Shade::violet500, "replay_circle_filled"},
            {"Habit Tracker", 11, "habit_tracker", AppColors::Shade::emerald500, "task_alt"},
            {"Notes", 16, "notes", AppColors::Shade::cyan500, "sticky_note_2"},
            {"Hall of Fame", 13, "hall_of_fame", AppColors::Shade::amber500, "emoji_events"},
        };
        // The table's order is the order on screen; entries whose flag is off are skipped by
        // addTile().
        for (const E& e : study)
            addTile(list, QColor(e.color), QString::fromLatin1(e.icon), e.index, QString::fromUtf8(e.label),
                    QString::fromLatin1(e.flag));
    } else if (_isMockMode && flags.isEnabled(QStringLiteral("mock_analysis"))) {
        addTile(list, QColor(AppColors::Shade::red500), QStringLiteral("grid_on"), 18, QStringLiteral("Error Analysis Matrix"),
                QStringLiteral("error_matrix"));
        addTile(list, QColor(AppColors::Shade::amber500), QStringLiteral("warning_amber"), 19, QStringLiteral("Weak Topics Drill"),
                QStringLiteral("weak_topics"));
    }

    addGroup(list, QStringLiteral("learning"), QStringLiteral("LEARNING & MEDIA"),
             QStringLiteral("play_circle_outline"), kSky, QStringLiteral("learning_media"),
             {{QStringLiteral("Tutorials & Guides"), 12, QStringLiteral("tutorials"), QColor(AppColors::Shade::sky400),
               QStringLiteral("play_circle_filled")},
              {QStringLiteral("Study Playlists"), 3, QStringLiteral("playlists"), QColor(AppColors::Shade::pink500),
               QStringLiteral("headphones")}});
    addGroup(list, QStringLiteral("vault"), QStringLiteral("ACADEMIC VAULT"), QStringLiteral("folder_special"),
             QColor(AppColors::Shade::violet500), QStringLiteral("academic_vault"),
             {{QStringLiteral("Smart Flashcards"), 20, QStringLiteral("flashcards"), QColor(AppColors::Shade::violet500),
               QStringLiteral("flip")},
              {QStringLiteral("Quick Formula Sheets"), 21, QStringLiteral("formula_sheets"), QColor(AppColors::Shade::cyan500),
               QStringLiteral("functions")},
              {QStringLiteral("Current Affairs & Quiz"), 22, QStringLiteral("current_affairs"), QColor(AppColors::Shade::emerald500),
               QStringLiteral("newspaper")},
              {QStringLiteral("Doubt Solver Community"), 23, QStringLiteral("doubts"), QColor(AppColors::Shade::pink500),
               QStringLiteral("forum")},
              {QStringLiteral("Official Exam Alerts"), 24, QStringLiteral("exam_alerts"), QColor(AppColors::Shade::orange500),
               QStringLiteral("campaign")}});
    // This group has no master flag, so it depends on its entry's flag alone. Its empty icon name
    // makes the header start the title at the left.
    addGroup(list, QStringLiteral("wallet"), QStringLiteral("REWARDS & WALLET"), QString(), kBlue, std::nullopt,
             {{QStringLiteral("Wallet & Referrals"), 26, QStringLiteral("wallet"), QColor(AppColors::Shade::emerald500),
               QStringLiteral("account_balance_wallet")}});

    auto* divider = new QFrame();
    divider->setObjectName(QStringLiteral("drawerDivider"));
    divider->setFixedHeight(1);
    divider->setFrameShape(QFrame::HLine);
    list->addSpacing(6);
    list->addWidget(divider);
    list->addSpacing(6);
    addTile(list, QColor(AppColors::Shade::slate500), QStringLiteral("manage_accounts"), 7, QStringLiteral("Profile & Settings"), {});
    // Made directly and not by addTile(), because it opens a dialog instead of a page. The index
    // -1 matches no page, so it is never announced as a tab.
    auto* logout = new DrawerTile(kRed, QStringLiteral("logout"), -1, false, QStringLiteral("Log out"), _compact);
    logout->setObjectName(QStringLiteral("drawerLogout"));
    logout->setDanger(true);
    // The dialog is asked for only after the drawer has closed, so showLogoutDialog() must get by
    // without the drawer's members.
    connect(logout, &QAbstractButton::clicked, this, [this] { closeThen([] { showLogoutDialog(); }); });
    list->addWidget(logout);
}

// Adds a header and a collapsible body for a set of entries. Nothing is added when the master flag
// is off or when no entry is enabled, so an empty group does not appear.
void AppDrawer::addGroup(QVBoxLayout* list, const QString& key, const QString& title, const QString& icon,
                         const QColor& tint, const std::optional<QString>& masterFlag,
                         const std::vector<std::tuple<QString, int, QString, QColor, QString>>& entries) {
    auto& flags = FeatureFlagService::instance();
    if (masterFlag && !flags.isEnabled(*masterFlag)) return;
    // The header shows the number of enabled entries: a vault with two of its five switched off
    // says 3. addTile() tests the same flags below, so count and tiles agree.
    int count = 0;
    for (const auto& entry : entries)
        if (flags.isEnabled(std::get<2>(entry))) ++count;
    if (count == 0) return;
    // A reference to the drawer's member, not a copy, so that a group opened by the user is still
    // open after the next rebuild().
    bool& expanded = key == u"learning" ? _learningExpanded : (key == u"vault" ? _vaultExpanded : _walletExpanded);
    auto* header = new DrawerGroupHeader(title, count, expanded, icon, tint, nullptr);
    header->setObjectName(QStringLiteral("drawerGroup_") + key);
    list->addSpacing(6);
    list->addWidget(header);
    auto* entriesWidget = new QWidget();
    auto* bodyLayout = new QVBoxLayout(entriesWidget);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(2);
    for (const auto& [label, index, flag, color, iconName] : entries)
        addTile(bodyLayout, color, iconName, index, label, flag);
    // The body takes the present state, so after a rebuild an open group is there at full height
    // at once.
    auto* body = new DrawerGroupBody(entriesWidget, expanded);
    body->setObjectName(QStringLiteral("drawerGroupBody_") + key);
    list->addWidget(body);
    // The captured reference stays valid after this function returns, because it is bound to a
    // member of the drawer; with the drawer as context the connection ends when the drawer does.
    // Header and body belong to the same content and go away together.
    connect(header, &QAbstractButton::clicked, this, [&expanded, header, body] {
        expanded = !expanded;
        header->setExpanded(expanded);
        body->setExpanded(expanded);
    });
}

// Builds the card with the two report buttons and the choice of theme. The compact form differs
// only in its outer margins; where the card is placed is up to rebuild().
QWidget* AppDrawer::buildUtilityCard(bool compact) {
    auto* holder = new QWidget();
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(compact ? 4 : 12, 8, compact ? 4 : 12, compact ? 4 : 12);
    auto* card = new frame::Panel(holder);
    card->setObjectName(QStringLiteral("drawerUtilityCard"));
    card->setFill(frame::Panel::Fill::CardLight);
    card->setRadius(14);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    // Makes one report button. The emoji is part of the visible text but not of the accessible
    // name, and type is the word handed to the report callback.
    auto chip = [&](const QString& emoji, const QString& label, const QString& type, const QString& objectName) {
        auto* b = new QPushButton(emoji + QStringLiteral(" ") + label, card);
        b->setObjectName(objectName);
        b->setAccessibleName(label);
        b->setProperty("frameChip", true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumWidth(40);
        // The text's width is ignored, so with equal stretch the two buttons share the row evenly,
        // whatever their labels, and can shrink to 40 px in a narrow drawer.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(b, &QPushButton::clicked, this,
                [this, type] { closeThen([report = _onReport, type] { if (report) report(type); }); });
        chips->addWidget(b, 1);
    };
    chip(QStringLiteral("🐞"), QStringLiteral("Report Bug"), QStringLiteral("BUG"), QStringLiteral("reportBugChip"));
    chip(QStringLiteral("💡"), QStringLiteral("Suggest Feature"), QStringLiteral("SUGGESTION"),
         QStringLiteral("suggestFeatureChip"));
    column->addLayout(chips);
    auto* themeRow = new QHBoxLayout();
    themeRow->addWidget(frame::label(QStringLiteral("Theme"), 13, 700, QStringLiteral("primary"), card));
    themeRow->addStretch(1);
    auto* group = new QWidget(card);
    group->setObjectName(QStringLiteral("drawerThemeRow"));
    group->setAccessibleName(QStringLiteral("Theme"));
    frame::setAccessibleRole(group, QAccessible::Grouping);
    auto* buttons = new QHBoxLayout(group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    // The three buttons are not tied into a button group; each follows the controller by itself,
    // which keeps one of them lit.
    auto* system = new ThemeButton(QStringLiteral("brightness_auto"), QStringLiteral("Follow system theme"),
                                   ThemeMode::System, group);
    system->setObjectName(QStringLiteral("themeSystemButton"));
    auto* dark = new ThemeButton(QStringLiteral("dark_mode"), QStringLiteral("Dark theme"), ThemeMode::Dark, group);
    dark->setObjectName(QStringLiteral("themeDarkButton"));
    auto* light = new ThemeButton(QStringLiteral("light_mode"), QStringLiteral("Light theme"), ThemeMode::Light, group);
    light->setObjectName(QStringLiteral("themeLightButton"));
    buttons->addWidget(system);
    buttons->addWidget(dark);
    buttons->addWidget(light);
    themeRow->addWidget(group);
    column->addLayout(themeRow);
    outer->addWidget(card);
    return holder;
}

// Runs after closeThen() has closed the drawer, so it takes what it needs from the services and
// not from the drawer.
void AppDrawer::showLogoutDialog() {
    Navigator* navigator = NavigationService::instance().navigator();
    // Tested before the dialog is made, so without a navigator no dialog is left behind without an
    // owner.
    if (!navigator) return;
    auto* dialog = new LogoutDialog();
    // The dialog is its own context, since the drawer may be gone by the time the user confirms.
    connect(dialog, &LogoutDialog::logoutConfirmed, dialog, [] {
        // Not awaited: the session ends locally even when the server cannot be told.
        async::startDetached(AuthService::instance().logout(), QStringLiteral("sign-out"));
    });
    dialog->openOn(*navigator);
}
