#pragma once
// The dialog that ends a focus session: how long it lasted, the subject, a mood and a note, and three ways out
// (save, go on, throw away). It only collects the choice; stopping, resuming and saving are the caller's work.
#include "widgets/navigation/OverlayCard.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
namespace timer_ui {
class SelectTile;
}

enum class SessionModalResultType { save, discard, continueSession };

struct SessionModalResult {
    SessionModalResultType type = SessionModalResultType::continueSession;
    QString subject; // never empty
    QString mood;    // "Great", "Good", "Okay", "Bad" or "Terrible"
    QString notes;   // trimmed; may be empty
};

class FocusSessionCompleteModal : public OverlayCard {
    Q_OBJECT
public:
    FocusSessionCompleteModal(QStringList subjects, int durationSeconds, QString initialSubject, QWidget* parent = nullptr);

    // Opens the dialog over the navigator that holds context (else the root one). No result when something
    // other than its buttons closed it, or when there is no navigator. With a keeper, a choice closes it only
    // once the keeper has kept it (OverlayCard::setKeeper; the keeper is given toVariant of the result).
    static QCoro::Task<std::optional<SessionModalResult>> show(QWidget* context, QStringList subjects, int durationSeconds,
                                                               QString initialSubject, OverlayHandle::Keeper keeper = {});

    [[nodiscard]] static const QStringList& builtInSubjects();
    struct Mood {
        QString label;
        QString emoji;
    };
    [[nodiscard]] static const QList<Mood>& moods();
    // "00:00" below 1 s, "25:00", "01:05:09".
    [[nodiscard]] static QString _formatDuration(int seconds);

    // The drop-down's entries in order, and the dialog's state.
    [[nodiscard]] QStringList offeredSubjects() const;
    [[nodiscard]] QString selectedSubject() const { return _selectedSubject; }
    [[nodiscard]] QString selectedMood() const { return _mood; }
    void selectMood(const QString& label);
    [[nodiscard]] SessionModalResult resultFor(SessionModalResultType type) const;

    [[nodiscard]] static QVariant toVariant(const SessionModalResult& result);
    [[nodiscard]] static std::optional<SessionModalResult> fromVariant(const QVariant& value);

private:
    void _rebuildSubjects();
    void _finish(SessionModalResultType type);

    QStringList _subjects;
    QString _selectedSubject;
    QString _mood = QStringLiteral("Great");
    QComboBox* _combo = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QList<timer_ui::SelectTile*> _moodTiles;
};
