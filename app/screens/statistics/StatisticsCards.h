#pragma once
// The painted parts of the statistics cards other than the two charts: the header, the stat cards, the subject
// list, the heat map, the calendar and the consistency score. Each draws only what the screen hands it.
#include "screens/statistics/StatisticsFigures.h"
#include "screens/statistics/StatisticsParts.h"
#include "theme/ThemeColor.h"

#include <QDate>
#include <QMap>
#include <QPixmap>
#include <QTabBar>
#include <QVariantAnimation>

#include <optional>

// The title tile, title and subtitle of the screen's header.
class StatisticsHeaderTitle final : public PaintedPart {
public:
    explicit StatisticsHeaderTitle(QWidget* parent = nullptr);
    void setWide(bool wide);
    [[nodiscard]] QStringList shownTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _wide = false;
};

// The "Weekly" / "Monthly" segments: a tab bar, painted as a filled segment that slides over 200 ms.
class TimeframeSwitch final : public QTabBar {
public:
    explicit TimeframeSwitch(QWidget* parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation _slide;
    qreal _position = 0;
};

struct StatCardContent {
    QString label;
    QString value;
    QString subtitle;
    QColor color;
    QString icon;
};

class StatCard final : public PaintedPart {
public:
    explicit StatCard(QWidget* parent = nullptr);
    void setContent(const StatCardContent& content);
    [[nodiscard]] QStringList shownTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StatCardContent _content;
};

// The one-line selection text of the bar chart's footer.
class TextLine final : public PaintedPart {
public:
    TextLine(QFont font, bool secondary, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QString text() const { return _text; }
    [[nodiscard]] QStringList shownTexts() const override { return {_text}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont _font;
    bool _secondary;
    QString _text;
};

class SubjectList final : public PaintedPart {
public:
    explicit SubjectList(QWidget* parent = nullptr);
    void setShares(std::vector<SubjectShare> shares, const QString& periodText);
    [[nodiscard]] QStringList shownTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<SubjectShare> _shares;
    QString _periodText;
};

// The heat map's month strip and grid of day squares, as wide as its columns; tooltips per day.
class HeatmapGrid final : public PaintedPart {
public:
    explicit HeatmapGrid(QWidget* parent = nullptr);
    void setData(const QMap<QString, double>& heatmap, const QDate& today, const QDateTime& now, int columns);
    [[nodiscard]] int columns() const { return _columns; }
    // The tooltip of a cell ("" for a day still to come).
    [[nodiscard]] QString cellTooltip(int column, int row) const;
    [[nodiscard]] QPoint cellCentre(int column, int row) const;
    [[nodiscard]] QColor cellFill(int column, int row) const;
    [[nodiscard]] QStringList shownTexts() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] bool isFuture(const QDate& date) const;
    [[nodiscard]] QColor hoursFill(double hours) const;
    void paintGrid(QPainter& p);
    QMap<QString, double> _heatmap;
    QPixmap _drawn;
    bool _drawnDark = false;
    QDate _today;
    QDate _nowDate; // the local date of "now"
    int _columns = 22;
};

// A row of legend entries: a square (or a glyph) and a text each.
class LegendRow final : public PaintedPart {
public:
    struct Entry {
        std::optional<ThemeColor> square; // none: no square (a named colour is the theme's when painted)
        QString glyph;      // drawn instead of a square when set
        QColor glyphColor;
        QString text;
    };
    explicit LegendRow(QWidget* parent = nullptr);
    void setEntries(std::vector<Entry> entries, const QString& trailing = {});
    [[nodiscard]] QStringList shownTexts() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<Entry> _entries;
    QString _trailing;
};

// The weekday header and the day cells of the current month.
class CalendarGrid final : public PaintedPart {
public:
    explicit CalendarGrid(QWidget* parent = nullptr);
    void setData(const QMap<QString, double>& heatmap, const QDate& today);
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QStringList shownTexts() const override;
    [[nodiscard]] int cellCount() const { return StatisticsFigures::calendarCellCount(_today); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QMap<QString, double> _heatmap;
    QDate _today;
};

class ConsistencyScore final : public PaintedPart {
public:
    explicit ConsistencyScore(QWidget* parent = nullptr);
    void setScore(int score, const QString& label);
    [[nodiscard]] QStringList shownTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int _score = 0;
    QString _label;
};
