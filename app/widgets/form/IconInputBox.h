#pragma once
// A form field: its label above a rounded input box that holds an icon at the left, the editor (a line edit
// or a drop-down list) and optional controls after it. The box's outline turns sky blue while the editor has
// the focus; a press anywhere on the box goes to the editor (and opens a drop-down list). The editor carries
// the label as its accessible name.
#include <QWidget>

class IconLabel;
class QHBoxLayout;
class QLabel;

class IconInputBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxHeight = 52;

    // objectName: the block's name; its label is objectName + "Label".
    IconInputBox(const QString& objectName, const QString& label, const QString& icon, QWidget* editor,
                 QWidget* parent = nullptr);

    // A control after the editor (an eye button, a chevron).
    void addSuffix(QWidget* suffix);
    [[nodiscard]] QWidget* editor() const { return _editor; }
    [[nodiscard]] QLabel* label() const { return _label; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Box;
    QLabel* _label = nullptr;
    Box* _box = nullptr;
    QWidget* _editor = nullptr;
};
