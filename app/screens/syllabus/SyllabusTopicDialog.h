#pragma once
// The add-topic and edit-topic dialogs of the syllabus tracker: a title, notes and the exam-yield chips. The
// dialog only gathers the input; the screen applies it (and keeps the dialog open on a blank title). The edit
// dialog's bin asks the screen to delete the topic.
#include "widgets/navigation/OverlayCard.h"

#include <QList>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class SyllabusTopicDialog : public OverlayCard {
    Q_OBJECT
public:
    enum class Mode { Add, Edit };
    struct Input {
        QString title; // as typed
        QString notes; // as typed
        QString yield;
    };

    // Add: empty fields and "🔥 High Yield"; Edit: the given values.
    SyllabusTopicDialog(Mode mode, const QString& subjectTitle, const Input& initial, QWidget* parent = nullptr);

    [[nodiscard]] Mode mode() const { return _mode; }
    [[nodiscard]] Input input() const;
    [[nodiscard]] QLineEdit* titleField() const { return _title; }
    [[nodiscard]] QPlainTextEdit* notesField() const { return _notes; }
    void selectYield(const QString& yield);

    std::function<void(SyllabusTopicDialog*)> onSubmit;
    std::function<void(SyllabusTopicDialog*)> onDelete;

private:
    Mode _mode;
    QString _yield;
    QLineEdit* _title = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QList<QPushButton*> _chips;
};
