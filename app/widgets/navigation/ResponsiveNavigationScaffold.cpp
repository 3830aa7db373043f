/*
 * Frames one screen at a time with a top bar and either a side rail or a bottom bar, chosen by
 * size, and lays a drawer over them on demand. A tap on a destination does not switch the screen
 * here: it calls _onNavigate, and the screen changes when setCurrentIndex is called, which builds
 * a new one through the screen builder. relayout then places the parts, as it also does on a
 * resize, so the rail, the bars and the screen host must exist before it runs. Icon buttons keep
 * their icon's name in the frameIcon property, from which the theme handler redraws them.
 */
#include "widgets/navigation/ResponsiveNavigationScaffold.h"

#include "theme/FocusRing.h"

#include "services/notifications/NotificationsService.h"
#include "theme/AppColors.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"
#include "core/Async.h"
#include "widgets/common/DynamicBrandLogo.h"
#include "widgets/common/Icon.h"
#include "widgets/common/UserAvatarWidget.h"
#include "widgets/common/Wordmark.h"
#include "widgets/navigation/AppDrawer.h"
#include "widgets/navigation/CustomBottomNavBar.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "theme/ShadeColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// One destination of the side rail: icon above label.
class RailItem : public QAbstractButton {
public:
    RailItem(const QString& icon, int index, const QString& label, QWidget* parent)
        : QAbstractButton(parent), _icon(icon), _index(index) {
        setText(label);
        setAccessibleName(label);
        setObjectName(QStringLiteral("railItem_%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(68, 56);
        frame::setAccessibleRole(this, QAccessible::PageTab);
    }
    int index() const { return _index; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = property("selected").toBool();
        const QColor c = selected ? kSky : AppColors::getTextSecondary(this);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(frame::withAlpha(kSky, 0.14));
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 14, 14);
        }
        // In the 68 by 56 item the icon covers x 23 to 45 and y 8 to 30; the label's strip starts
        // at y 34, so the two do not touch.
        Icon::paint(p, QRectF(width() / 2.0 - 11, 8, 22, 22), _icon, c);
        QFont f = font();
        f.setPixelSize(10);
        // The weight is set before the text is measured because the bolder selected label is
        // wider. It may take 62 of the 68 pixels; the size drops from 10 a pixel at a time and
        // stops at 7, even if the label is still too wide.
        f.setWeight(selected ? QFont::ExtraBold : QFont::Medium);
        // One line, scaled down to fit.
        while (QFontMetrics(f).horizontalAdvance(text()) > width() - 6 && f.pixelSize() > 7)
            f.setPixelSize(f.pixelSize() - 1);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(0, 34, width(), 16), Qt::AlignCenter, text());
        FocusRing::paint(p, this, QRectF(rect()).adjusted(2, 2, -2, -2), 14);
    }

private:
    QString _icon;
    int _index;
};

// The tappable brand of the top bar (logo and wordmark), or the rail logo.
class BrandButton : public QAbstractButton {
public:
    BrandButton(bool round, QWidget* parent) : QAbstractButton(parent), _round(round) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Strivora home"));
    }
    // The callers add the layout after construction, so the 40 by 40 size holds just until then.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(40, 40); }

protected:
    // The logo and wordmark are children drawn over this button; its margins leave the ring room around them.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (_round) FocusRing::paintRound(p, this, QRectF(rect()));
        else FocusRing::paint(p, this, 10);
    }

private:
    bool _round;
};

QToolButton* topIconButton(const QString& icon, const QString& name, const QString& objectName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // Only the name is stored here. The button has no picture until refreshIcon reads this
    // property, which also lets a theme change redraw it in the new text colour.
    b->setProperty("frameIcon", icon);
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(40, 40);
    return b;
}

void refreshIcon(QToolButton* b) {
    b->setIcon(Icon::icon(b->property("frameIcon").toString(), 24, ThemeColor::TextPrimary));
}

// The dim layer behind the open drawer; a click on it closes the drawer.
class Scrim : public QWidget {
public:
    explicit Scrim(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("drawerScrim"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 120));
    }
    // The callback hides this scrim and leaves its deletion to the event loop, so the object still
    // exists when the handler returns. The base handler is not called: it would ignore the press
    // and let it travel on to the frame.
    void mousePressEvent(QMouseEvent*) override {
        if (_onTap) _onTap();
    }

private:
    std::function<void()> _onTap;
};
} // namespace

// ---- NotificationBell ----

NotificationBell::NotificationBell(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("notificationBell"));
    setAccessibleName(QStringLiteral("Notifications"));
    setToolTip(QStringLiteral("Notifications"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
    setIconSize(QSize(24, 24));
    // Names the icon without drawing it: buildTopBar calls refreshIcon on the bell, and the theme
    // handler finds it by this same property.
    setProperty("frameIcon", QStringLiteral("notifications_none"));
    auto& service = NotificationsService::instance();
    // The count is read once here because the signal reports later changes only; without this a
    // new bell would show no dot until the next change.
    _unread = service.unreadCount();
    connect(&service, &NotificationsService::unreadCountChanged, this, [this](int count) {
        _unread = count;
        setProperty("unread", count > 0);
        update();
    });
    setProperty("unread", _unread > 0);
}

void NotificationBell::paintEvent(QPaintEvent* event) {
    // The base class paints first, so that the dot lies on top of the icon.
    QToolButton::paintEvent(event);
    if (_unread <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 24 pixel icon in the 40 pixel button starts at (8, 8). QRect::right() is 31, one less than
    // left plus width, so the dot's centre falls at (28, 12). The pen in the background colour
    // cuts a thin gap between the dot and the icon.
    const QRect icon(QPoint((width() - iconSize().width()) / 2, (height() - iconSize().height()) / 2), iconSize());
    p.setPen(QPen(AppColors::getBg(this), 1.5));
    p.setBrush(QColor(AppColors::Shade::red500));
    p.drawEllipse(QPointF(icon.right() - 3, icon.top() + 4), 4.5, 4.5);
}

// ---- ResponsiveNavigationScaffold ----

bool ResponsiveNavigationScaffold::isWideFor(const QSize& window, const QSize& available) {
    // The window's shorter side keeps a phone held sideways on the bottom bar: 800 by 480 fails on
    // 480. The room the frame really has counts too, so an 800 by 650 window is not wide when the
    // frame gets just 700 of its width.
    return qMin(window.width(), window.height()) >= 600 && available.width() >= 720 && available.height() >= 500;
}

int ResponsiveNavigationScaffold::bottomBarAllowance(const QSize& window) {
    // A square window counts as upright, since the comparison is strict. Upright, a width of 360
    // gives 68 and a width of 400 gives 74.
    if (window.width() > window.height()) return 54;
    return window.width() < 380 ? 68 : 74;
}

QPoint ResponsiveNavigationScaffold::aboveNavFabOffset(const QSize& page, const QSize& button, const QSize& window,
                                                       int keyboardInset, int bottomSafeInset, int rightInset) {
    // Uses the same limits as isWideFor, but takes the window as the available room; a change to
    // one needs the same change in the other.
    const bool wide = qMin(window.width(), window.height()) >= 600 && window.width() >= 720 && window.height() >= 500;
    int lift;
    // An open keyboard replaces the other lifts instead of adding to them: with an inset of 300
    // the button rises 316, whatever the bar and the bottom inset are.
    if (keyboardInset > 0) lift = keyboardInset + 16;
    else if (wide) lift = bottomSafeInset + 16;
    else lift = bottomBarAllowance(window) + bottomSafeInset + 14;
    // For a 56 by 56 button on a 400 by 800 page and window without insets, the lift is 74 + 0 +
    // 14 = 88, which puts its top left corner at (328, 656).
    return QPoint(page.width() - button.width() - 16 - rightInset, page.height() - button.height() - lift);
}

ResponsiveNavigationScaffold::~ResponsiveNavigationScaffold() {
    // The root navigator outlives the frame: what the frame opened on it (the bell's sheet, a detail, the log-out
    // or picture dialogs) must not stay over the sign-in screen that follows a session's end.
    // One stepped aside while its change is kept ends once it is done, and does not come back.
    if (Navigator* navigator = NavigationService::instance().navigator()) navigator->closeFrameOverlays();
}

ResponsiveNavigationScaffold::ResponsiveNavigationScaffold(int currentIndex, std::function<void(int)> onNavigate,
                                                           std::function<void()> onHubTap, ScreenBuilder screens,
                                                           QWidget* parent)
    : QWidget(parent), _currentIndex(currentIndex), _onNavigate(std::move(onNavigate)),
      _onHubTap(std::move(onHubTap)), _screens(std::move(screens)) {
    setObjectName(QStringLiteral("responsiveNavigationScaffold"));
    setAutoFillBackground(true);
    // The frame shows nothing focused, so it is no Tab stop; Escape for the drawer reaches it from the drawer.
    setFocusPolicy(Qt::NoFocus);
    // The order matters: updateSelection needs the rail items and the bottom bar, buildScreen
    // needs the host as a parent, and relayout touches all of them.
    buildRail();
    buildTopBar();
    _screenHost = new QWidget(this);
    _screenHost->setObjectName(QStringLiteral("screenHost"));
    _screenHost->installEventFilter(this);
    // The callbacks are tested at the time of the tap, because calling an empty std::function
    // throws.
    _bottomBar = new CustomBottomNavBar(currentIndex, [this](int i) { if (_onNavigate) _onNavigate(i); },
                                        [this] { if (_onHubTap) _onHubTap(); }, this);
    // Set before buildScreen, whose screen key depends on it.
    _wide = isWideFor(windowSize(), size());
    updateSelection();
    connect(&ThemeApplier::instance(), &ThemeApplier::darkChanged, this, [this] {
        for (QToolButton* b : findChildren<QToolButton*>())
            if (b->property("frameIcon").isValid()) refreshIcon(b);
        // The switch shows the mode it leads to, a light icon while the frame is dark. Its name
        // has to change before the icon is drawn again; the loop above has just redrawn it from
        // the old name.
        _themeSwitch->setProperty("frameIcon", AppColors::isDark(this) ? QStringLiteral("light_mode")
                                                                        : QStringLiteral("dark_mode"));
        refreshIcon(_themeSwitch);
        update();
    });
    // Closing every route above the frame also closes the drawer.
    connect(&NavigationService::instance(), &NavigationService::tabRequested, this, [this] { closeDrawer(); });
    buildScreen();
    relayout();
}

QSize ResponsiveNavigationScaffold::windowSize() const {
    const QWidget* w = window();
    return w ? w->size() : size();
}

void ResponsiveNavigationScaffold::buildRail() {
    _rail = new frame::Panel(this);
    _rail->setObjectName(QStringLiteral("sideRail"));
    _rail->setAccessibleName(QStringLiteral("Main screens"));
    frame::setAccessibleRole(_rail, QAccessible::PageTabList);
    static_cast<frame::Panel*>(_rail)->setRadius(0);
    auto* outer = new QVBoxLayout(_rail);
    outer->setContentsMargins(0, 0, 0, 0);
    _railScroll = new QScrollArea(_rail);
    _railScroll->setProperty("frameScroll", true);
    // The column grows to the viewport's height, so the stretch further down pushes the theme
    // switch to the foot of the rail; in a short window the column keeps its own height and
    // scrolls.
    _railScroll->setWidgetResizable(true);
    _railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _railScroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(_railScroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(8, 14, 8, 14);
    column->setSpacing(6);
    auto* logoButton = new BrandButton(true, inner);
    logoButton->setObjectName(QStringLiteral("railLogo"));
    auto* logoLayout = new QHBoxLayout(logoButton);
    logoLayout->setContentsMargins(3, 3, 3, 3);
    auto* logo = new DynamicBrandLogo(36, 36, logoButton);
    logo->setCircular(true);
    // Presses on the logo go through to the button below it, which is what sends clicked.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    logoLayout->addWidget(logo);
    logoButton->setFixedSize(44, 44);
    connect(logoButton, &QAbstractButton::clicked, this, [this] { if (_onNavigate) _onNavigate(0); });
    column->addWidget(logoButton, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    struct Dest { const char* icon; int index; const char* label; };
    // The numbers are the indexes handed to _onNavigate and the screen builder, so a new order
    // here must keep each number with its screen.
    static const Dest dests[] = {{"grid_view", 0, "Hub"},         {"timer", 1, "Timer"},
                                 {"calendar_today", 2, "Schedule"}, {"auto_awesome", 3, "AI Chat"},
                                 {"checklist", 4, "Syllabus"},    {"refresh", 5, "Revision"},
                                 {"bar_chart", 6, "Analytics"}};
    for (const Dest& d : dests) {
        auto* item = new RailItem(QString::fromLatin1(d.icon), d.index, QString::fromLatin1(d.label), inner);
        const int index = d.index;
        connect(item, &QAbstractButton::clicked, this, [this, index] { if (_onNavigate) _onNavigate(index); });
        _railItems.push_back(item);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    _themeSwitch = topIconButton(AppColors::isDark(this) ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"),
                                 QStringLiteral("Switch theme"), QStringLiteral("railThemeSwitch"), inner);
    refreshIcon(_themeSwitch);
    connect(_themeSwitch, &QToolButton::clicked, this, [] {
        auto& theme = ThemeController::instance();
        // Any mode other than Dark turns to Dark. The handler does not wait for the change, and
        // the switch's own icon follows when ThemeApplier reports it.
        const ThemeMode next = theme.themeMode() == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
        async::startDetached(theme.setThemeMode(next), QStringLiteral("theme mode"));
    });
    column->addWidget(_themeSwitch, 0, Qt::AlignHCenter);
    _railScroll->setWidget(inner);
    outer->addWidget(_railScroll);
}

void ResponsiveNavigationScaffold::buildTopBar() {
    auto* bar = new frame::Panel(this);
    bar->setObjectName(QStringLiteral("topNavBar"));
    bar->setFill(frame::Panel::Fill::Background);
    bar->setRadius(0);
    bar->setNoBorder();
    _topBar = bar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(6);
    auto* menu = topIconButton(QStringLiteral("menu"), QStringLiteral("Open menu"), QStringLiteral("openMenuButton"), bar);
    refreshIcon(menu);
    connect(menu, &QToolButton::clicked, this, &ResponsiveNavigationScaffold::openDrawer);
    row->addWidget(menu);
    // This stretch and the equal one after the brand centre it in the space between the menu
    // button and the bell with the avatar, which is a little left of the bar's own middle.
    row->addStretch(1);
    auto* brand = new BrandButton(false, bar);
    brand->setObjectName(QStringLiteral("topBarBrand"));
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(6, 4, 8, 4);
    brandRow->setSpacing(8);
    auto* logo = new DynamicBrandLogo(28, 28, brand);
    logo->setCircular(true);
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    brandRow->addWidget(logo);
    auto* wordmark = new Wordmark(20, brand);
    wordmark->setAttribute(Qt::WA_TransparentForMouseEvents);
    brandRow->addWidget(wordmark);
    connect(brand, &QAbstractButton::clicked, this, [this] { if (_onNavigate) _onNavigate(0); });
    row->addWidget(brand);
    row->addStretch(1);
    _bell = new NotificationBell(bar);
    refreshIcon(_bell);
    connect(_bell, &QToolButton::clicked, this, &ResponsiveNavigationScaffold::openNotifications);
    row->addWidget(_bell);
    _avatar = new UserAvatarWidget(30, bar);
    _avatar->setObjectName(QStringLiteral("topBarAvatar"));
    _avatar->setAccessibleName(QStringLiteral("Profile"));
    _avatar->setShowCometTail(true);
    // No rail item has index 7, so the rail marks nothing as selected while that screen is shown.
    _avatar->setOnTap([this] { if (_onNavigate) _onNavigate(7); });
    row->addWidget(_avatar);
}

void ResponsiveNavigationScaffold::setCurrentIndex(int index) {
    // Stored first, because the selection, the screen key and the layout all read it. The screen
    // is built anew even when the index is the one already shown, so whatever that screen held is
    // lost.
    _currentIndex = index;
    updateSelection();
    buildScreen();
    relayout();
}

QString ResponsiveNavigationScaffold::screenKey() const {
    // For example screen_mobile_3 with the bottom bar and screen_wide_3 with the rail. The index
    // is used as given, without the bounds that buildScreen applies.
    return (_wide ? QStringLiteral("screen_wide_") : QStringLiteral("screen_mobile_")) + QString::number(_currentIndex);
}

void ResponsiveNavigationScaffold::updateSelection() {
    for (QAbstractButton* item : _railItems)
        frame::setAccessibleSelected(item, static_cast<RailItem*>(item)->index() == _currentIndex);
    for (QAbstractButton* item : _railItems) item->update();
    _bottomBar->setCurrentIndex(_currentIndex);
}

void ResponsiveNavigationScaffold::buildScreen() {
    // The old screen disappears at once but is deleted from the event loop, since the switch may
    // have been asked for by one of its own handlers.
    if (_screen) {
        _screen->hide();
        _screen->deleteLater();
    }
    // A negative index builds the first screen and one past the end builds the last. With no
    // builder, or a builder that returns null, an empty widget stands in, so that the lines below
    // have a screen to work on.
    const int clamped = qBound(0, _currentIndex, kScreenCount - 1);
    QWidget* screen = _screens ? _screens(clamped) : nullptr;
    if (!screen) screen = new QWidget();
    // setParent hides the widget, so show() has to come after it.
    screen->setParent(_screenHost);
    screen->setProperty("screenKey", screenKey());
    _screen = screen;
    screen->show();
    NavigationService::instance().setShownScreen(screen);
}

void ResponsiveNavigationScaffold::relayout() {
    const QSize window = windowSize();
    const bool wide = isWideFor(window, size());
    // Crossing the rail / bottom-bar line only re-frames the page: the shown screen keeps its state (a half-typed
    // question, a conversation, an open editor) and just takes the new key.
    _wide = wide;
    _laidOut = true;
    const bool landscape = window.width() > window.height();
    const bool compact = window.width() < 380;
    const int w = width();
    const int h = height();
    int left = 0;
    if (_wide) {
        _rail->setGeometry(0, 0, kRailWidth, h);
        _rail->show();
        left = kRailWidth;
    } else {
        _rail->hide();
    }
    // Landscape is tested before the narrow width, so a 360 by 300 window gets 48 and not 52.
    const int topHeight = _wide ? 60 : (landscape ? 48 : (compact ? 52 : 60));
    _topBar->setGeometry(left, 0, w - left, topHeight);
    _avatar->setDiameter(!_wide && compact ? 28 : 30);
    const int areaTop = topHeight;
    const int areaHeight = qMax(0, h - areaTop);
    // The bar's allowance the screen's own layout keeps clear at its foot (see below).
    int underBar = 0;
    if (_wide) {
        // The screen is centred in what the rail leaves, and kMaxScreenWidth caps it; the spare
        // width is split between both sides.
        const int available = w - left;
        const int screenWidth = qMin(available, kMaxScreenWidth);
        _screenHost->setGeometry(left + (available - screenWidth) / 2, areaTop, screenWidth, areaHeight);
        _bottomBar->hide();
    } else {
        // Index 3 ends its host above the bar, while the others run under it and get the same
        // amount as a bottom margin. In an upright window 400 wide that is 74 reserved and 0 under
        // the bar for index 3, and 0 and 74 for the rest.
        const int reserved = _currentIndex == 3 ? bottomBarAllowance(window) : 0;
        underBar = bottomBarAllowance(window) - reserved;
        _screenHost->setGeometry(0, areaTop, w, qMax(0, areaHeight - reserved));
        // Given before totalHeight() is asked, so that the height can follow the new window.
        _bottomBar->setWindowSize(window);
        const int barTotal = _bottomBar->totalHeight();
        _bottomBar->setGeometry(0, h - barTotal, w, barTotal);
        _bottomBar->show();
        _bottomBar->raise();
    }
    if (_screen) {
        _screen->setProperty("screenKey", screenKey());
        _screen->setGeometry(_screenHost->rect());
        // The screen still reaches the window's foot (its background and floating buttons go under and beside
        // the bar), but its layout ends above the bar: a fixed row at the bottom and the end of a scrolled page
        // stay where a click reaches them.
        _screen->setContentsMargins(0, 0, 0, underBar);
    }
    // The bottom bar was raised above, so an open drawer needs its scrim lifted over the bar
    // again, and then the drawer over the scrim. Swapped, the scrim would cover the drawer and
    // take its clicks.
    if (_scrim) {
        _scrim->setGeometry(rect());
        _scrim->raise();
    }
    if (_drawer) {
        _drawer->setGeometry(0, 0, _drawer->width(), h);
        _drawer->raise();
    }
}

void ResponsiveNavigationScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

bool ResponsiveNavigationScaffold::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the screen filling its host when the host is resized. The event is not consumed: the
    // base class's answer is returned.
    if (watched == _screenHost && event->type() == QEvent::Resize && _screen) _screen->setGeometry(_screenHost->rect());
    return QWidget::eventFilter(watched, event);
}

void ResponsiveNavigationScaffold::keyPressEvent(QKeyEvent* event) {
    // Escape is used up here just while a drawer is open; otherwise it goes to the base class,
    // which leaves it to the parent widgets.
    if (event->key() == Qt::Key_Escape && _drawer) {
        closeDrawer();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ResponsiveNavigationScaffold::openDrawer() {
    // A second request while the drawer is open would replace both pointers and leave the first
    // drawer and scrim with nothing to close them.
    if (_drawer) return;
    _scrim = new Scrim([this] { closeDrawer(); }, this);
    _scrim->setGeometry(rect());
    _scrim->show();
    _scrim->raise();
    auto* drawer = new AppDrawer(
        _currentIndex, [this](int i) { if (_onNavigate) _onNavigate(i); }, [this] { closeDrawer(); }, _openReport,
        windowSize(), this);
    _drawer = drawer;
    drawer->setGeometry(0, 0, drawer->width(), height());
    drawer->show();
    drawer->raise();
    // With the focus in the drawer, key presses it does not use climb to this frame, and
    // closeDrawer can tell that the focus has to be given back.
    drawer->setFocus();
}

void ResponsiveNavigationScaffold::closeDrawer() {
    if (_drawer) {
        AppDrawer* drawer = _drawer;
        // Cleared before the focus moves and the drawer hides, so that a nested call to
        // closeDrawer does not close it twice.
        _drawer = nullptr;
        // A keyboard user goes back to the button that opened the drawer (and a dialog the drawer opens on its way
        // out, such as the log-out question, gives the focus back there too).
        QWidget* focused = QApplication::focusWidget();
        // The focus moves only if it is still inside the drawer, so a control elsewhere that
        // already took it keeps it. This comes before hide(), which would make Qt choose the next
        // focus widget by itself.
        if (focused && (focused == drawer || drawer->isAncestorOf(focused)))
            if (auto* menu = _topBar->findChild<QToolButton*>(QStringLiteral("openMenuButton")))
                menu->setFocus(Qt::OtherFocusReason);
        drawer->hide();
        drawer->deleteLater(); // the drawer may be inside one of its own handlers
    }
    if (_scrim) {
        _scrim->hide();
        _scrim->deleteLater();
        _scrim = nullptr;
    }
}

void ResponsiveNavigationScaffold::setOpeners(ReportOpener report, NotificationsOpener notifications) {
    _openReport = std::move(report);
    _openNotifications = std::move(notifications);
}

void ResponsiveNavigationScaffold::openNotifications() {
    if (!_openNotifications) return;
    // The callback may run after the frame is gone, for instance when the session ended meanwhile.
    // The guard is tested first because _onNavigate is a member and can be read only while the
    // frame exists.
    _openNotifications([this, guard = QPointer<ResponsiveNavigationScaffold>(this)](int index) {
        if (guard && _onNavigate) _onNavigate(index);
    });
}
