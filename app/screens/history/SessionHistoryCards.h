#pragma once
// The parts of the session history page: a one-line text cut with an ellipsis, a figure tile, a session's
// card and the distribution card. Every text they show that came from outside is drawn as plain text.
#include "screens/history/SessionHistoryFigures.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace frame {
class Panel;
}

namespace history_cards {
// The page's rounded card box (the theme's card border and fill) over the whole of w, from w's paint event.
void paintBox(QWidget* w, int radius);
// The same box with its own fill.
void paintBox(QWidget* w, int radius, const QColor& fill);
} // namespace history_cards

// One line of text, cut with an ellipsis at the end when it does not fit; the whole text is its accessible
// name.
class ElidedText final : public QWidget {
public:
    ElidedText(const QString& text, int pixelSize, int weight, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QString text() const { return _text; }
    // Invalid: the theme's primary text colour.
    void setColor(const QColor& color);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
};

// A small card: an icon in its colour, the value on one line and its label below.
class HistoryFigureTile final : public QWidget {
public:
    HistoryFigureTile(const QString& icon, const QColor& color, const QString& label,
                      QWidget* parent = nullptr);
    void setValue(const QString& value);
    [[nodiscard]] QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedText* _value;
    QString _label;
};

// One session: the mode emoji, the title with its mode and mood chips, the time, the length, a delete button
// and the notes when there are any.
class SessionHistoryCard final : public QWidget {
    Q_OBJECT
public:
    explicit SessionHistoryCard(const SessionHistoryRow& row, QWidget* parent = nullptr);
    [[nodiscard]] const SessionHistoryRow& row() const { return _row; }
    [[nodiscard]] QToolButton* deleteButton() const { return _delete; }

Q_SIGNALS:
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SessionHistoryRow _row;
    QToolButton* _delete = nullptr;
};

// Minutes per subject (the five largest, each with a bar of its share) and the good-mood share.
class HistoryDistributionCard final : public QWidget {
public:
    static constexpr int maxLines = 5;
    explicit HistoryDistributionCard(QWidget* parent = nullptr);
    void setRows(const QList<SessionHistoryRow>& rows);
    // "subject: time" per line shown, in order.
    [[nodiscard]] QStringList lineTexts() const;
    [[nodiscard]] QString moodText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _lines = nullptr;
    QVBoxLayout* _linesLayout = nullptr;
    QLabel* _mood = nullptr;
};
