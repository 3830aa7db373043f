#pragma once
// The revision page's painted pieces: the stage pills, the topic and subtopic rows and the tracker card that
// holds them. A card is built from one tracker and the page's view state, and reports what the user did
// through its signals; the page changes the tracker and builds the card again.
#include "models/revision/RevisionTracker.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QSet>
#include <QWidget>

class LazyColumn;
class QLabel;
class QVBoxLayout;

// One stage of a topic (a two-line pill) or of a subtopic (compact). Checkable, so its state is exposed.
class RevisionStagePill final : public QAbstractButton {
    Q_OBJECT
public:
    RevisionStagePill(const QString& label, const QString& caption, const QColor& color, bool done, bool compact,
                      QWidget* parent = nullptr);
    [[nodiscard]] bool isDone() const { return _done; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // The colour and the two texts of each stage key, in the fixed order.
    struct Stage {
        const char* key;
        const char* label;
        const char* caption;
        QRgb color;
    };
    static const Stage kStages[5];

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QString _caption;
    QColor _color;
    bool _done;
    bool _compact;
};

// What the card shows beside the tracker itself.
struct RevisionCardView {
    bool open = true;
    QList<int> shownTopics;       // positions in the tracker's full topic list
    QSet<QString> expandedTopics; // tracker id + "_" + topic name
    QDateTime now;
};

class RevisionTrackerCard final : public QWidget {
    Q_OBJECT
public:
    RevisionTrackerCard(const RevisionTracker& tracker, const RevisionCardView& view, QWidget* parent = nullptr);
    [[nodiscard]] const QString& trackerId() const { return _trackerId; }
    // The tracker with the topic at this position changed: that topic's row and the header's figures are built
    // again in place. False when the card cannot follow (other rows shown, or closed): build the card again.
    bool updateTopic(const RevisionTracker& tracker, const RevisionCardView& view, int position);

Q_SIGNALS:
    void openToggled();
    void addTopicRequested();
    void deleteRequested();
    void topicExpandToggled(const QString& topicName);
    void confidenceRequested(int topicPosition, QWidget* anchor);
    void addSubtopicRequested(int topicPosition);
    void topicOptionsRequested(int topicPosition);
    // subtopicIndex -1: the topic's own stage.
    void stageToggled(int topicPosition, const QString& stageKey, int subtopicIndex);
    void subtopicRemoveRequested(int topicPosition, int subtopicIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* buildTopicRow(int position, QWidget* parent);
    QString _trackerId;
    // What the topic rows are built from: they are built as they scroll into view.
    RevisionTracker _tracker;
    RevisionCardView _view;
    LazyColumn* _rows = nullptr;
    QWidget* _progressBar = nullptr;
    QLabel* _percent = nullptr;
    QWidget* _header = nullptr;
};
