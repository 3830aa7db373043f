#pragma once
// A page (or a card's body) that scrolls vertically with slim scroll bars: one column, centred and at most
// maxColumnWidth wide, with margins that tighten in a compact window. Compact means the window is under
// compactHeight high or under compactWidth wide; the page follows resizes and says when that flips.
// The scroll area itself takes no Tab stop: only the controls inside it do.
#include <QMargins>
#include <QScrollArea>

class QHBoxLayout;
class QVBoxLayout;

class ScrollPage : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollPage(QWidget* parent = nullptr);

    // The column that holds the page's content, and its layout.
    [[nodiscard]] QWidget* column() const { return _column; }
    [[nodiscard]] QVBoxLayout* columnLayout() const { return _columnLayout; }

    // 0 (the default): as wide as the page.
    void setMaxColumnWidth(int width);
    // Centred between equal stretches when the content is shorter than the page (default: at the top).
    void setVerticallyCentred(bool centred);
    // The column takes the page's whole height when the content is shorter (default: its own height), so a
    // part of it that stretches (a list with its own scroll bar) gets the room.
    void setFillsHeight(bool fills);
    // The page's margins around the column, regular and compact.
    void setPageMargins(const QMargins& regular, const QMargins& compact);
    void setPageMargins(const QMargins& both) { setPageMargins(both, both); }
    // 0 for either: that side never makes the page compact. Both 0 (the default): never compact.
    void setCompactBreakpoints(int height, int width);

    [[nodiscard]] bool isCompact() const { return _compact; }
    [[nodiscard]] static bool isCompactWindow(const QSize& window, int compactHeight, int compactWidth);

Q_SIGNALS:
    void compactChanged(bool compact);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateCompact();
    void applyMargins();

    QWidget* _page = nullptr;
    QVBoxLayout* _pageLayout = nullptr;
    QHBoxLayout* _row = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _columnLayout = nullptr;
    QMargins _regular;
    QMargins _compactMargins;
    int _compactHeight = 0;
    int _compactWidth = 0;
    bool _compact = false;
};
