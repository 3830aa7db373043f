#pragma once
// The timer's item in the desktop's system tray. A tray icon has no text, so the title goes into the tooltip,
// and the minutes of a running timer are drawn into the icon itself. Clicking the icon opens its menu.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;

class StatusBarItem : public QObject {
    Q_OBJECT
public:
    // Without a tray (withTrayIcon false) the item keeps its title and menu and shows nothing.
    explicit StatusBarItem(bool withTrayIcon, QObject* parent = nullptr);
    ~StatusBarItem() override;

    [[nodiscard]] QString title() const { return _title; }
    void setTitle(const QString& title);
    [[nodiscard]] QString toolTip() const;

    // Replaces the item's menu; the item owns it.
    void setMenu(std::unique_ptr<QMenu> menu);
    [[nodiscard]] QMenu* menu() const { return _menu.get(); }

    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return _tray.get(); }
    // The picture for a title: a clock face, or the minutes of "⏱ 24:59 • Subject" on a blue disc (amber when
    // the title begins with the pause sign).
    [[nodiscard]] static QIcon iconFor(const QString& title);
    // The text drawn into the icon for a title ("24"), empty for a title without a time.
    [[nodiscard]] static QString iconText(const QString& title);

private:
    QString _title;
    QString _iconKey;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QSystemTrayIcon> _tray;
};
