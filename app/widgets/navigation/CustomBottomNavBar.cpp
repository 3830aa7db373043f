/*
 * Draws and lays out a bottom navigation bar whose measures come from a window size rather than
 * from its own. The buttons only report clicks, which the bar passes to two callbacks; the
 * highlight moves when setCurrentIndex is called, where index 0 means the hub. A change of window
 * size or of the widget's own size runs relayout, which places the children and rebuilds the mask.
 * Painting then reads the state these calls left behind, while the hub also repaints itself on
 * each step of its animation.
 */
#include "widgets/navigation/CustomBottomNavBar.h"

#include "theme/FocusRing.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace {
// The comparison is strict, so a square window counts as portrait.
bool isLandscape(const QSize& w) { return w.width() > w.height(); }
bool isCompact(const QSize& w) { return w.width() < 380; }
} // namespace

// ---- AnimatedHubFab ----

AnimatedHubFab::AnimatedHubFab(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("hubFab"));
    setAccessibleName(QStringLiteral("Hub"));
    setCursor(Qt::PointingHandCursor);
    frame::setAccessibleRole(this, QAccessible::PageTab);
    _controller = new QVariantAnimation(this);
    _controller->setStartValue(0.0);
    // One loop runs from 0 to 2 so that a single animation covers both directions. The handler
    // folds the second half back: 0.25 and 1.75 both give progress 0.25, eased to 0.0625. Both
    // ends of the loop fold to 0, so the restart shows no jump.
    _controller->setEndValue(2.0);
    _controller->setDuration(2 * kPulseMs);
    _controller->setLoopCount(-1);
    connect(_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double v = value.toDouble();
        _phase = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(v <= 1.0 ? v : 2.0 - v);
        update();
    });
    _controller->start();
}

bool AnimatedHubFab::isPulsing() const { return _controller->state() == QAbstractAnimation::Running; }

void AnimatedHubFab::setActive(bool active) {
    _active = active;
    frame::setAccessibleSelected(this, active);
    update();
}

void AnimatedHubFab::setDiameter(int diameter) {
    // Must be stored first, since sizeHint() computes the fixed size from it.
    _diameter = diameter;
    setFixedSize(sizeHint());
    update();
}

// Leaves 8 pixels on each side of the disc, the reach of the halo: a diameter of 54 gives a 70
// pixel square and a halo radius of 35. The halo in paintEvent and this margin have to change
// together.
QSize AnimatedHubFab::sizeHint() const { return QSize(_diameter + 16, _diameter + 16); }

void AnimatedHubFab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    // With the origin at the centre, the scale below grows the button evenly about its middle, and
    // everything that follows can be drawn around (0, 0).
    p.translate(c);
    if (_active) p.scale(scaleValue(), scaleValue());
    const double r = _diameter / 2.0;
    // The glow pulses in both states, but while inactive it is dimmed to 0.27..0.57 instead of
    // 0.45..0.95.
    const double glow = glowValue() * (_active ? 1.0 : 0.6);
    // Halo ring and glow.
    QRadialGradient halo(QPointF(0, 0), r + 8);
    // Inside the first stop the gradient keeps this colour. The disc is drawn later and reaches
    // 27/35, about 0.77, of the halo at diameter 54, so just the fading outer part stays in view.
    halo.setColorAt(0.7, frame::withAlpha(QColor(AppColors::Shade::sky400), 0.35 * glow));
    halo.setColorAt(1.0, AppColors::shade(AppColors::Shade::sky400, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(0, 0), r + 8, r + 8);
    p.setPen(QPen(frame::withAlpha(QColor(AppColors::Shade::blue400), 0.25), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), r + 4, r + 4);
    QLinearGradient disc(QPointF(-r, -r), QPointF(r, r));
    disc.setColorAt(0, QColor(AppColors::Shade::blue400));
    disc.setColorAt(0.5, QColor(AppColors::Shade::blue600));
    disc.setColorAt(1, QColor(AppColors::Shade::blue700));
    p.setPen(QPen(frame::withAlpha(Qt::white, _active ? 0.9 : 0.45), _active ? 2.0 : 1.2));
    p.setBrush(disc);
    p.drawEllipse(QPointF(0, 0), r, r);
    const double icon = r * 0.95;
    Icon::paint(p, QRectF(-icon / 2, -icon / 2, icon, icon), QStringLiteral("grid_view"), Qt::white);
    // The painter is still translated and scaled here, so the ring is given around the origin and
    // follows the active button's pulse.
    FocusRing::paintRound(p, this, QRectF(-r - 5, -r - 5, 2 * r + 10, 2 * r + 10));
}

// ---- BottomNavItem ----

BottomNavItem::BottomNavItem(const NavItemData& data, QWidget* parent) : QAbstractButton(parent), _data(data) {
    setObjectName(QStringLiteral("bottomNavItem_%1").arg(data.index));
    setAccessibleName(data.label);
    setText(data.label);
    setCursor(Qt::PointingHandCursor);
    frame::setAccessibleRole(this, QAccessible::PageTab);
}

// Selection is held apart from the button's own checked state, so a click alone does not change
// it.
void BottomNavItem::setSelectedItem(bool selected) {
    _selected = selected;
    frame::setAccessibleSelected(this, selected);
    update();
}

// Changes just the sizes used for drawing; relayout sets the geometry.
void BottomNavItem::setMeasures(bool compact, bool landscape) {
    _compact = compact;
    _landscape = landscape;
    update();
}

void BottomNavItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(this);
    const QColor c = dark ? _data.darkColor : _data.lightColor;
    // Landscape is tested before compact, here and for the label, in the same order as barHeight
    // and hubDiameter.
    const int iconSize = _landscape ? 18 : (_compact ? 20 : 22);
    const int labelPx = _landscape ? 9 : (_compact ? 9 : 10);
    const QRectF area = rect();
    const double iconTop = area.top() + (_landscape ? 4 : 8);
    QRectF iconRect(area.center().x() - iconSize / 2.0, iconTop, iconSize, iconSize);
    if (_selected) {
        // Taken before the icon grows, so the pill keeps the size of the resting icon plus its
        // margins.
        const QRectF pill = iconRect.adjusted(-12, -3, 12, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(c, 0.16));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        // This is added on each side, so a 22 pixel icon becomes 23.76 wide. The label hangs from
        // the icon's bottom edge and therefore moves down 0.88 when selected.
        const double grow = iconSize * 0.04;
        iconRect.adjust(-grow, -grow, grow, grow);
        Icon::paint(p, iconRect, _data.activeIcon, c);
    } else {
        Icon::paint(p, iconRect, _data.icon, frame::withAlpha(c, dark ? 0.82 : 0.85));
    }
    QFont f = font();
    f.setPixelSize(labelPx);
    f.setWeight(_selected ? QFont::ExtraBold : QFont::Medium);
    p.setFont(f);
    p.setPen(_selected ? c : AppColors::getTextSecondary(this));
    const QRectF labelRect(area.left() + 1, iconRect.bottom() + 3, area.width() - 2, labelPx + 5);
    // Measured with the same font that draws the label, since the selected weight is wider and may
    // need cutting sooner.
    const QString text = QFontMetrics(f).elidedText(_data.label, Qt::ElideRight, int(labelRect.width()));
    p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop, text);
    if (_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(area.center().x(), labelRect.bottom() + 3), 2, 2);
    }
    FocusRing::paint(p, this, area.adjusted(2, 1, -2, -1), 12);
}

// ---- CustomBottomNavBar ----

const std::vector<NavItemData>& CustomBottomNavBar::items() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. Row order decides the position on the bar, while the index field is what
    // navigation reports; 0 is left out because it stands for the hub. In each row the active icon
    // precedes the resting one, and the dark theme's colour the light one's.
    static const std::vector<NavItemData> table = {
        {1, QStringLiteral("timer"), QStringLiteral("timer"), QStringLiteral("Timer"), QColor(AppColors::Shade::coral),
         QColor(AppColors::Shade::red500)},
        {2, QStringLiteral("calendar_month"), QStringLiteral("calendar_month"), QStringLiteral("Timetable"),
         QColor(AppColors::Shade::amber400), QColor(AppColors::Shade::amber600)},
        {3, QStringLiteral("auto_awesome"), QStringLiteral("auto_awesome"), QStringLiteral("AI Chat"),
         QColor(AppColors::Shade::purple400), QColor(AppColors::Shade::purple600)},
        {4, QStringLiteral("checklist"), QStringLiteral("checklist"), QStringLiteral("Syllabus"), QColor(AppColors::Shade::emerald400),
         QColor(AppColors::Shade::emerald600)},
        {5, QStringLiteral("sync"), QStringLiteral("sync"), QStringLiteral("Revision"), QColor(AppColors::Shade::sky400),
         QColor(AppColors::Shade::sky600)},
        {6, QStringLiteral("show_chart"), QStringLiteral("bar_chart"), QStringLiteral("Analytics"), QColor(AppColors::Shade::rose400),
         QColor(AppColors::Shade::rose600)},
    };
    return table;
}

int CustomBottomNavBar::barHeight(const QSize& window) {
    if (isLandscape(window)) return 54;
    return isCompact(window) ? 66 : 72;
}

int CustomBottomNavBar::hubDiameter(const QSize& window) {
    if (isLandscape(window)) return 44;
    return isCompact(window) ? 48 : 54;
}

CustomBottomNavBar::CustomBottomNavBar(int currentIndex, std::function<void(int)> onNavigate,
                                       std::function<void()> onHubTap, QWidget* parent)
    : QWidget(parent), _currentIndex(currentIndex), _onNavigate(std::move(onNavigate)),
      _onHubTap(std::move(onHubTap)) {
    setObjectName(QStringLiteral("customBottomNavBar"));
    setAccessibleName(QStringLiteral("Main screens"));
    frame::setAccessibleRole(this, QAccessible::PageTabList);
    for (const NavItemData& item : items()) {
        auto* button = new BottomNavItem(item, this);
        const int index = item.index;
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            // An empty callback makes the click do nothing.
            if (_onNavigate) _onNavigate(index);
        });
        _buttons.push_back(button);
    }
    _hub = new AnimatedHubFab(this);
    connect(_hub, &QAbstractButton::clicked, this, [this] {
        if (_onHubTap) _onHubTap();
    });
    // Comes after the buttons and the hub exist, because it passes the selection on to them; the
    // initialiser list stored the number alone.
    setCurrentIndex(currentIndex);
    relayout();
}

void CustomBottomNavBar::setCurrentIndex(int index) {
    _currentIndex = index;
    // An index that matches no item, such as 9, clears every item and leaves the hub inactive too.
    for (BottomNavItem* b : _buttons) b->setSelectedItem(b->data().index == index);
    _hub->setActive(index == 0);
    update();
}

// Does not resize the widget itself: totalHeight() may give a new value afterwards, and applying
// it is left to the caller.
void CustomBottomNavBar::setWindowSize(const QSize& window) {
    _window = window;
    relayout();
}

// For a 54 hub over a 72 bar this is 72 + 27 + 8 = 107. relayout then puts the hub's square at y =
// 35 - 27 - 2 = 6, inside the widget.
int CustomBottomNavBar::totalHeight() const { return barHeight() + hubDiameter(_window) / 2 + 8; }

void CustomBottomNavBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void CustomBottomNavBar::relayout() {
    const bool landscape = isLandscape(_window);
    const bool compact = !landscape && isCompact(_window);
    const int bar = barHeight();
    const int hub = hubDiameter(_window);
    _hub->setDiameter(hub);
    const int top = height() - bar;
    // The hub's square is its diameter plus 16, so this gap leaves 2 pixels free on each side of
    // it.
    const int gap = hub + 20;
    const int side = (width() - gap) / 2;
    // At width 400 with a 54 hub, the gap is 74, each side 163 and each item 54. The items start
    // at 0, 54 and 108, then at 237, 291 and 345. The minimum of 1 keeps the width positive when
    // the bar is narrower than the gap.
    const int itemWidth = qMax(1, side / 3);
    for (size_t i = 0; i < _buttons.size(); ++i) {
        const int slot = int(i);
        const int x = slot < 3 ? slot * itemWidth : side + gap + (slot - 3) * itemWidth;
        _buttons[i]->setMeasures(compact, landscape);
        _buttons[i]->setGeometry(x, top, itemWidth, bar);
    }
    const QSize hubSize = _hub->sizeHint();
    // The hub's centre lands 6 pixels below the bar's top edge for all three hub sizes.
    _hub->setGeometry((width() - hubSize.width()) / 2, top - hub / 2 - 2, hubSize.width(), hubSize.height());
    // Only the bar and the hub take pointer events; the screen shows (and answers) around the hub's rise.
    QRegion mask(0, top, width(), bar);
    // Uses the hub's new geometry, so the mask has to be built after the hub is placed. A widget
    // mask limits painting as well as pointer input.
    mask += QRegion(_hub->geometry(), QRegion::Ellipse);
    setMask(mask);
    update();
}

void CustomBottomNavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(this);
    const int bar = barHeight();
    // Anchored to the bottom edge like the items in relayout; the two must agree or the buttons
    // would drift off the painted bar.
    const QRectF barRect(0, height() - bar, width(), bar);
    // Soft upward shadow.
    QLinearGradient shadow(barRect.topLeft() - QPointF(0, 8), barRect.topLeft());
    shadow.setColorAt(0, QColor(0, 0, 0, 0));
    shadow.setColorAt(1, QColor(0, 0, 0, dark ? 60 : 25));
    p.fillRect(QRectF(0, barRect.top() - 8, width(), 8), shadow);
    if (dark) {
        QLinearGradient fill(barRect.topLeft(), barRect.bottomLeft());
        fill.setColorAt(0, QColor(AppColors::Shade::slate900));
        fill.setColorAt(1, QColor(AppColors::Shade::night));
        p.fillRect(barRect, fill);
    } else {
        p.fillRect(barRect, AppColors::getCardSurface(this));
    }
    p.setPen(QPen(AppColors::getCardBorder(this), 1));
    p.drawLine(barRect.topLeft(), barRect.topRight());
    // The hub glow behind the button; it takes no taps (it is paint only).
    const QPointF hubCentre = QRectF(_hub->geometry()).center();
    const double radius = hubDiameter(_window) * 1.1;
    QRadialGradient glow(hubCentre, radius);
    glow.setColorAt(0, frame::withAlpha(QColor(AppColors::Shade::sky400), _currentIndex == 0 ? 0.35 : 0.18));
    glow.setColorAt(1, AppColors::shade(AppColors::Shade::sky400, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(hubCentre, radius, radius);
}
