#pragma once
// The registration form's terms row: a sky-blue checkbox drawn by hand and the terms sentence beside it (a
// separate text, which is also the box's accessible name).
#include <QWidget>

class QCheckBox;

class AuthTermsRow final : public QWidget {
public:
    explicit AuthTermsRow(QWidget* parent = nullptr);

    [[nodiscard]] bool isAccepted() const;

private:
    class Box;

    Box* _box = nullptr;
};
