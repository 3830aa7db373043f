#pragma once
// The registration form's referral block: the "Have a referral code?" link, which gives way to the code field
// for the rest of the screen's life once pressed.
#include <QWidget>

class IconInputBox;
class QLineEdit;
class QPushButton;

class ReferralCodeSection final : public QWidget {
public:
    // field: the code's text field, owned by the form (it reads the code from it in either mode).
    ReferralCodeSection(QLineEdit* field, QWidget* parent = nullptr);

    [[nodiscard]] bool isFieldShown() const { return _fieldShown; }

private:
    void showField();

    QLineEdit* _field;
    QPushButton* _link = nullptr;
    IconInputBox* _block = nullptr;
    bool _fieldShown = false;
};
