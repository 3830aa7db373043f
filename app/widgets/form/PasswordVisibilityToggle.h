#pragma once
// The eye button beside a password field: it shows or hides what was typed. Its name says what a press does
// ("Show password" / "Hide password", with the field's own word), and its icon is drawn in the muted text
// colour of the theme in force.
#include <QToolButton>

class QLineEdit;

class PasswordVisibilityToggle : public QToolButton {
    Q_OBJECT
public:
    // what: the field's word in the names ("password", "confirm password"). The field starts hidden.
    PasswordVisibilityToggle(QLineEdit* field, const QString& what, QWidget* parent = nullptr);

    [[nodiscard]] bool isHidingText() const;
    void setHidingText(bool hidden);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QLineEdit* _field;
    QString _what;
};
