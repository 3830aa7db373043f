#pragma once
// The two-part mode switch of the sign-in card: a rounded track holding "Sign In" and "Create Account". The
// halves are exclusive checkable buttons, so the accessibility bus sees two radio buttons whose action selects
// the mode.
#include <QWidget>

class QPushButton;

class AuthModeTab final : public QWidget {
public:
    explicit AuthModeTab(QWidget* parent = nullptr);

    void setCreateMode(bool create);
    [[nodiscard]] QPushButton* signInHalf() const { return _signIn; }
    [[nodiscard]] QPushButton* createAccountHalf() const { return _createAccount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* makeHalf(const QString& objectName, const QString& text);

    QPushButton* _signIn = nullptr;
    QPushButton* _createAccount = nullptr;
};
