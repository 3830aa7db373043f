#pragma once
// The exam countdowns page: one card per target exam with the days and hours left (coloured by urgency), its
// date, subjects, checklist progress and, on request, its checklist. The stored exams show at once, then the
// server's; the countdowns are worked out afresh every minute. From 820 px a preparation-strategy card stands
// beside the cards.
#include "screens/exams/ExamFigures.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>
#include <vector>

class ClockTimer;
class PullToRefreshArea;
class SkeletonLoader;
class QVBoxLayout;
class QHBoxLayout;

class ExamCountdownScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExamCountdownScreen(QWidget* parent = nullptr);
    ~ExamCountdownScreen() override;

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const QList<ExamRow>& rows() const { return _exams; }
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] bool isChecklistOpen(const QString& key) const { return _openChecklists.contains(key); }

    // The dialogs (the header's "Add Exam", a card's pencil).
    void showAddExamModal();
    void showEditExamModal(const QString& id);
    // The rows after a dialog's change; each redraws once.
    void addRow(const ExamRow& row);
    void editRow(const QString& id, const QString& title, const QDateTime& date, bool isPrimary);
    void removeRows(const QString& id);
    // Builds the cards afresh from the rows (open checklists are kept).
    void redraw();
    // The 60 s tick: every countdown worked out afresh.
    void tick();

    struct CardParts;

Q_SIGNALS:
    // "Open Syllabus Checklist" asks for the syllabus tracker (page 4).
    void navigateRequested(int index);
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _loadExams();
    QCoro::Task<> _runLoad();
    QCoro::Task<> _deleteFromCard(ExamRow row);
    void _setLoading(bool loading);
    QWidget* _buildExamCard(const ExamRow& row);
    QWidget* _buildWideStrategyCard();
    void _toggleChecklist(const QString& key);
    void _setProgress(const QString& id, int percent);

    std::vector<std::unique_ptr<CardParts>> _parts;
    bool _isLoading = true;
    bool _wide = false;
    QList<ExamRow> _exams;
    QSet<QString> _openChecklists;
    ClockTimer* _countdownTimer = nullptr;
    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QWidget* _strategy = nullptr;
    QWidget* _cardsHost = nullptr;
    QVBoxLayout* _cards = nullptr;
    QHBoxLayout* _body = nullptr;
    QVBoxLayout* _column = nullptr;
};
