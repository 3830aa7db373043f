#pragma once
// A Material icon as a small widget (see Icon). Without a colour of its own it uses the palette's text
// colour, so it follows the theme.
#include "theme/ThemeColor.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class IconLabel : public QWidget {
    Q_OBJECT
public:
    explicit IconLabel(const QString& name = {}, int size = 24, QWidget* parent = nullptr);

    void setIconName(const QString& name);
    [[nodiscard]] QString iconName() const { return _name; }
    void setIconSize(int size);
    [[nodiscard]] int iconSize() const { return _size; }
    // A named colour is taken from the theme when painted.
    void setColor(const ThemeColor& color);
    [[nodiscard]] QColor color() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _name;
    int _size;
    std::optional<ThemeColor> _color;
};
