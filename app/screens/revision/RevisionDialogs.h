#pragma once
// The revision page's dialogs: a new tracker, a topic added to a tracker (or to a subject chosen in the dialog),
// a subtopic, and a topic's name and confidence with its deletion. Each holds its own input; what a confirmed
// dialog does is the page's callback, which answers whether it took the input (a blank required text is not
// taken, and the dialog stays open without a word).
#include "widgets/navigation/OverlayCard.h"

#include <QStringList>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QHBoxLayout;

// The three confidence chips ("low", "medium", "high"); a tap selects one and redraws the row only.
class RevisionConfidenceChips final : public QWidget {
    Q_OBJECT
public:
    explicit RevisionConfidenceChips(const QString& initial, QWidget* parent = nullptr);
    [[nodiscard]] QString value() const { return _value; }
    void select(const QString& value);

private:
    QPushButton* _buildConfidenceChip(const QString& value, const QString& label);
    QString _value;
    QList<QPushButton*> _chips;
};

class RevisionNewTrackerDialog final : public OverlayCard {
    Q_OBJECT
public:
    using OnCreate = std::function<bool(const QString& exam, const QString& parent, const QString& subject,
                                        const QStringList& topics)>;
    RevisionNewTrackerDialog(const QStringList& suggestions, const QString& initialExam, OnCreate onCreate,
                             QWidget* parent = nullptr);
    void submit();
    [[nodiscard]] QStringList chipTexts() const;
    [[nodiscard]] QString highlightedChip() const;

private:
    void updateChips();
    OnCreate _onCreate;
    QLineEdit* _exam = nullptr;
    QLineEdit* _parent = nullptr;
    QLineEdit* _subject = nullptr;
    QPlainTextEdit* _topics = nullptr;
    QList<QPushButton*> _chips;
};

class RevisionAddTopicDialog final : public OverlayCard {
    Q_OBJECT
public:
    struct Target {
        QString exam, parentSubject, subject;
    };
    using OnAdd = std::function<bool(const QString& name, const QString& confidence, const Target& target)>;
    // subjectChoices empty and fixedSubject true: the dialog of one tracker, whose target never changes.
    // pickSubject gives the exam and parent subject that go with a chosen subject.
    RevisionAddTopicDialog(const QString& title, const Target& initial, bool fixedSubject,
                           const QStringList& subjectChoices, std::function<Target(const QString&)> pickSubject,
                           OnAdd onAdd, QWidget* parent = nullptr);
    void submit();
    [[nodiscard]] Target target() const { return _target; }

private:
    void updateSubjectChips();
    OnAdd _onAdd;
    std::function<Target(const QString&)> _pickSubject;
    Target _target;
    QLineEdit* _name = nullptr;
    RevisionConfidenceChips* _confidence = nullptr;
    QList<QPushButton*> _subjectChips;
};

class RevisionAddSubtopicDialog final : public OverlayCard {
    Q_OBJECT
public:
    RevisionAddSubtopicDialog(const QString& topicName, std::function<bool(const QString&)> onAdd,
                              QWidget* parent = nullptr);
    void submit();

private:
    std::function<bool(const QString&)> _onAdd;
    QLineEdit* _name = nullptr;
};

class RevisionEditTopicDialog final : public OverlayCard {
    Q_OBJECT
public:
    RevisionEditTopicDialog(const QString& name, const QString& confidence,
                            std::function<bool(const QString& name, const QString& confidence)> onSave,
                            std::function<void()> onDelete, QWidget* parent = nullptr);
    void submit();

private:
    std::function<bool(const QString&, const QString&)> _onSave;
    QLineEdit* _name = nullptr;
    RevisionConfidenceChips* _confidence = nullptr;
};
