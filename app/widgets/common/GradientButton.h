#pragma once
// A rounded push button drawn by hand: a flat or left-to-right gradient fill (or none), an optional border,
// its label and a Material icon before or after it. The dialogs' call-to-action and bottom-row buttons.
// The label is kept apart from QAbstractButton::text, which would turn an "&" of a server text into a shortcut.
#include "theme/ThemeColor.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

class GradientButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GradientButton(const QString& label = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    [[nodiscard]] QString label() const { return _label; }

    // A named fill or text colour is the theme's when painted.
    void setFill(const ThemeColor& color);                         // flat fill
    void setGradient(const QColor& from, const QColor& to);        // left to right
    void setBorder(const QColor& color, qreal width = 1);
    void setTextColor(const ThemeColor& color);
    void setLeadingIcon(const QString& name);
    void setTrailingIcon(const QString& name);
    void setRadius(qreal radius);
    void setButtonHeight(int height);

    [[nodiscard]] QColor fillColor() const { return _from.resolve(); }
    [[nodiscard]] QColor gradientEnd() const { return _to; }
    [[nodiscard]] bool hasGradient() const { return _to.isValid(); }
    [[nodiscard]] QColor textColor() const { return _text.resolve(); }
    [[nodiscard]] QColor borderColor() const { return _border; }
    [[nodiscard]] QString leadingIcon() const { return _leading; }
    [[nodiscard]] QString trailingIcon() const { return _trailing; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString _label;
    ThemeColor _from = QColor();
    QColor _to;
    QColor _border;
    qreal _borderWidth = 0;
    ThemeColor _text = Qt::white;
    QString _leading;
    QString _trailing;
    qreal _radius = 14;
    int _height = 48;
    bool _hovered = false;
};
