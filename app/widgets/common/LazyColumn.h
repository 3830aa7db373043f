#pragma once
// A column of cards built as they come into view. A year of entries costs only the cards the window shows: the
// rest are built when the user scrolls towards them, the window grows, or keyboard focus reaches the last card
// built. The column watches the nearest scroll area above it (a ScrollPage or a card's own list).
//
// A screen hands over how many cards there are and how to build the one at an index. Handing over a new list
// builds the new cards as far as the part in view and the look-ahead reach (the user's scroll position stays
// covered), so a change redraws only the cards in reach, never a whole year.
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

class LazyColumn : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    explicit LazyColumn(QWidget* parent = nullptr);
    ~LazyColumn() override;

    void setSpacing(int spacing);
    // Room, beyond the visible part, that is kept built below it (default: one more viewport height).
    void setLookAhead(int pixels) { _lookAhead = pixels; }

    // Replaces the cards. The old ones go; the new ones are built up to the part in view and the look-ahead.
    void setItems(int count, Factory factory);
    void clear() { setItems(0, {}); }

    [[nodiscard]] int count() const { return _count; }
    [[nodiscard]] int builtCount() const { return int(_built.size()); }
    // The card at index if it is built, else nullptr.
    [[nodiscard]] QWidget* widgetAt(int index) const;

    // Builds every card up to index (for a jump to an item, and for tests).
    void ensureBuilt(int index);
    void buildAll() { ensureBuilt(_count - 1); }
    // Builds the card at index again (its data changed), in place.
    void rebuildItem(int index);

Q_SIGNALS:
    void builtCountChanged(int built);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachToScrollArea();
    void fill();
    void scheduleFill();
    [[nodiscard]] int neededBottom() const;
    [[nodiscard]] int builtBottom() const;
    void buildNext();
    void keepTabOrder();
    void onFocusChanged(QWidget* now);

    QVBoxLayout* _layout = nullptr;
    Factory _factory;
    int _count = 0;
    std::vector<QWidget*> _built;
    std::vector<int> _hints;  // each built card's height hint, for the cards the layout has not placed yet
    int _lookAhead = -1;
    bool _fillQueued = false;
    QPointer<QScrollArea> _area;
    QPointer<QWidget> _viewport;
};
