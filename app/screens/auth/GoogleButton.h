#pragma once
// The sign-in card's outlined Google button: our Google icon (or a blue "G" when the picture is missing) and
// the label, which is also its accessible name.
#include <QAbstractButton>
#include <QPixmap>

class GoogleButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit GoogleButton(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    [[nodiscard]] QString label() const { return _label; }
    [[nodiscard]] QSize sizeHint() const override { return {280, 50}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QPixmap _icon;
};
