#pragma once
// "Add Subject / Tag": one name field and two buttons. "Add Subject" hands the typed text to onAdd, which answers
// whether it was taken; the dialog closes with the trimmed name, and stays open when it was not (a blank name).
#include "widgets/navigation/OverlayCard.h"

#include <functional>

class QLineEdit;

class AddSubjectDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit AddSubjectDialog(std::function<bool(const QString&)> onAdd, QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit* field() const { return _field; }
    void submit();

private:
    std::function<bool(const QString&)> _onAdd;
    QLineEdit* _field = nullptr;
};
