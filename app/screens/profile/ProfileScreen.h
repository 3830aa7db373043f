#pragma once
// The signed-in user's profile and settings: who is signed in (with the picture), the cloud sync and theme
// cards, the personal details with their edit mode and offline-first save, the exams being prepared for, the
// password change, the own problem reports, the beta programme and the sign-out. It shows the cached user at
// once and refreshes the user, the exam presets and the beta status from the server; pulling the page down
// refreshes the user and the presets again.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

class AddExamSheet;
class BetaProgramCard;
class QLineEdit;

class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget* parent = nullptr);
    ~ProfileScreen() override;

    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] bool isEditing() const;
    [[nodiscard]] bool isSaving() const;
    [[nodiscard]] bool isLoadingPresets() const;
    [[nodiscard]] QStringList preparingExams() const;
    [[nodiscard]] QStringList examPresets() const;
    [[nodiscard]] BetaProgramCard* betaCard() const;

    // Fetches the user, then refills the fields (outside edit mode) and leaves the skeleton. Never fails.
    QCoro::Task<> _loadProfileFromServer();
    QCoro::Task<> _loadExamPresets();
    QCoro::Task<> _loadBetaStatus();
    // What a completed pull does: the user, then the presets (not the beta status).
    QCoro::Task<> refresh();

    void _addExam(const QString& name);
    void _removeExam(const QString& name);
    // Opens the add-exam sheet (null when there is no navigator to hold it).
    AddExamSheet* _showAddExamSheet();
    // Opens the phone verification sheet.
    void showPhoneVerification();

Q_SIGNALS:
    // The "My Reports" card was tapped: the own reports list opens as a page.
    void myReportsRequested();

private:
    struct State;
    std::unique_ptr<State> d;

    void _onAuthUserChanged();
    void fillFromUser();
    void setEditing(bool editing);
    void _saveProfile();
    void _syncPreparingExams();
    void refreshIdentity();
    void refreshPersonal();
    void refreshExams();
    void setLoading(bool loading);
};
