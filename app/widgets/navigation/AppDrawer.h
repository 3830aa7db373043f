#pragma once
// The side drawer of the main frame: brand and user, the study/mock mode switch, the screens each shown by its
// feature flag (with the flag's pulsing badge), three collapsible groups, "Profile & Settings", "Log out", and a
// card with the problem-report chips and the theme row. It exists only while open: the frame builds it on
// opening and discards it on closing, so every opening starts with the groups expanded.
#include "widgets/navigation/FrameStyle.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>
#include <optional>

class QVBoxLayout;
class QScrollArea;
class QGraphicsOpacityEffect;
class PulsingBadge;

// The heading of a collapsible group: icon, title, count badge and a chevron that turns a quarter turn
// counter-clockwise (pointing right) when the group collapses, over 200 ms.
class DrawerGroupHeader : public QAbstractButton {
    Q_OBJECT
public:
    DrawerGroupHeader(const QString& title, int count, bool expanded, const QString& icon, const QColor& tint,
                      QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    [[nodiscard]] bool isExpanded() const { return _expanded; }
    // 0 pointing down (expanded), -90 pointing right (collapsed); in between while it turns.
    [[nodiscard]] qreal chevronAngle() const { return _angle; }
    [[nodiscard]] QSize sizeHint() const override { return QSize(240, 36); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    bool _expanded;
    qreal _angle;
    QString _icon;
    QColor _tint;
    QVariantAnimation _turn;
};

// A group's entries, cross-fading over 200 ms between shown and an empty space of no height. Collapsed, the
// entries are hidden (out of the focus order and the accessibility tree).
class DrawerGroupBody : public QWidget {
    Q_OBJECT
public:
    DrawerGroupBody(QWidget* content, bool expanded, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    // 1 fully shown, 0 gone; in between while it cross-fades.
    [[nodiscard]] qreal reveal() const { return _reveal; }
    [[nodiscard]] bool isAnimating() const { return _cross.state() == QAbstractAnimation::Running; }

private:
    void applyReveal(qreal reveal);
    void settle();

    QWidget* _content;
    QGraphicsOpacityEffect* _fade = nullptr;
    qreal _reveal;
    QVariantAnimation _cross;
};

// One entry row: icon box, label, optional pulsing badge.
class DrawerTile : public QAbstractButton {
    Q_OBJECT
public:
    DrawerTile(const QColor& accent, const QString& icon, int index, bool selected, const QString& label,
               bool compact, QWidget* parent = nullptr);
    void setBadge(const QString& text, const QColor& color);
    void setDanger(bool danger) { _danger = danger; update(); }
    [[nodiscard]] int screenIndex() const { return _index; }
    [[nodiscard]] bool isSelectedTile() const { return _selected; }
    [[nodiscard]] PulsingBadge* badge() const { return _badge; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor _accent;
    QString _icon;
    int _index;
    bool _selected;
    bool _compact;
    bool _danger = false;
    PulsingBadge* _badge = nullptr;
};

class AppDrawer : public frame::Panel {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 340;
    static constexpr int kFullWidth = 304;

    // close: closes the drawer (the frame discards it); it is called before any action that leaves the drawer.
    // onReport: opens the page of a problem report ("BUG" or "SUGGESTION") over the frame.
    AppDrawer(int currentIndex, std::function<void(int)> onNavigate, std::function<void()> close,
              std::function<void(const QString&)> onReport, const QSize& window, QWidget* parent = nullptr);

    [[nodiscard]] static bool isCompactFor(const QSize& window);
    [[nodiscard]] bool isCompactLayout() const { return _compact; }
    [[nodiscard]] bool isMockMode() const { return _isMockMode; }
    [[nodiscard]] bool isGroupExpanded(const QString& group) const;

    // The user's current streak in days from the statistics cache; nullopt while none is known.
    [[nodiscard]] static std::optional<int> cachedStreak();
    // "Log out?" over the root navigator; "Log out" starts the sign-out.
    static void showLogoutDialog();

private:
    void rebuild();
    void setMockMode(bool mock);
    QWidget* buildHeader();
    QWidget* buildModeSwitcher(bool compact);
    QWidget* buildUtilityCard(bool compact);
    void addEntries(QVBoxLayout* list);
    void addGroup(QVBoxLayout* list, const QString& key, const QString& title, const QString& icon,
                  const QColor& tint, const std::optional<QString>& masterFlag,
                  const std::vector<std::tuple<QString, int, QString, QColor, QString>>& entries);
    DrawerTile* addTile(QVBoxLayout* list, const QColor& accent, const QString& icon, int index, const QString& label,
                        const std::optional<QString>& flag);
    // Closes the drawer, then runs action (which must not touch the drawer).
    void closeThen(std::function<void()> action);
    void scheduleAutoSwitch();

    int _currentIndex;
    std::function<void(int)> _onNavigate;
    std::function<void()> _close;
    std::function<void(const QString&)> _onReport;
    bool _compact;
    bool _learningExpanded = true;
    bool _vaultExpanded = true;
    bool _walletExpanded = true;
    bool _isMockMode = false;
    QVBoxLayout* _root = nullptr;
    QPointer<QWidget> _content;
};
