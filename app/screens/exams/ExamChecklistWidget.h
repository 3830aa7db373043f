#pragma once
// An exam's two-level checklist inside its card: items with optional sub-items, ticked one by one, with the
// share done reported to the card after each change the user makes. The stored list shows first, then the
// server's; changes are stored at once and sent 400 ms after the last one (or when the checklist closes).
#include "models/exams/ChecklistTopic.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QWidget>
#include <functional>

class ClockTimer;
class QLineEdit;
class QVBoxLayout;

class ExamChecklistWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 400;

    ExamChecklistWidget(QString exam, std::function<void(int)> onProgress, QWidget* parent = nullptr);
    ~ExamChecklistWidget() override;

    [[nodiscard]] const QList<ChecklistTopic>& topics() const { return _topics; }
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool isSaving() const { return _isSaving; }
    [[nodiscard]] bool isExpanded(int item) const;

    // The user's changes, by position (what the controls do).
    void _addItem(const QString& text);
    void _addSubtopic(int item, const QString& text);
    void _toggleTopic(int item);
    void _toggleSubtopic(int item, int sub);
    void _toggleExpand(int item);
    void _deleteTopic(int item);
    void _deleteSubtopic(int item, int sub);

Q_SIGNALS:
    void loaded();
    void saveFinished();

private:
    // What belongs to an item rather than to its position: its open state and its sub-item field's text.
    struct ItemState {
        bool expanded = false;
        bool hasField = false;
        QString draft;
    };

    QCoro::Task<> _fetchChecklist();
    QCoro::Task<> _send();
    // False when the device could not keep the change: the list is then back to what is stored.
    bool _persist();
    void _render();
    void _syncItemStates();

    QString _exam;
    // The account signed in when the change waiting for its save was made.
    QString _changedBy;
    std::function<void(int)> _onProgress;
    QList<ChecklistTopic> _topics;
    QList<ItemState> _items; // parallel to _topics
    bool _isLoading = true;
    bool _isSaving = false;
    int _savesInFlight = 0;
    ClockTimer* _debounce = nullptr;
    QString _itemDraft;
    QString _focusAfterRender;
    QVBoxLayout* _layout = nullptr;
    QWidget* _panel = nullptr;
};
