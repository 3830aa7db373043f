#pragma once
// The add-exam sheet: a search field, a custom row for a name no preset or chosen exam has, and the presets
// that match. Choosing a row hands its name to onAdd and closes the sheet. The screen feeds it the presets as
// they load.
#include "widgets/navigation/OverlayCard.h"

#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class AddExamSheet : public OverlayCard {
    Q_OBJECT
public:
    AddExamSheet(QStringList presets, QStringList chosen, bool loadingPresets,
                 std::function<void(QString)> onAdd, QWidget* parent = nullptr);

    void setPresets(const QStringList& presets, bool loading);
    void setChosen(const QStringList& chosen);

    [[nodiscard]] QLineEdit* searchField() const { return _search; }
    // The preset names offered now, in order.
    [[nodiscard]] QStringList offeredNames() const { return _offered; }

private:
    void rebuild();
    void choose(const QString& name);

    QStringList _presets;
    QStringList _chosen;
    bool _loading = false;
    QStringList _offered;
    std::function<void(QString)> _onAdd;

    QLineEdit* _search = nullptr;
    QPushButton* _customRow = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
};
