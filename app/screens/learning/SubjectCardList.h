#pragma once
// The body of a page that lists cards under a row of subject pills: a spinner while nothing is known yet,
// then any controls above the pills (a search field), the pills, and the cards in a scrolling column. The
// cards are built as they come into view, so a list of thousands costs only the cards the window shows; the
// page keeps its list as plain data and hands over how many cards there are and how to build one.
#include "widgets/common/LazyColumn.h"

#include <QStackedWidget>
#include <QStringList>
#include <functional>

class QVBoxLayout;
class ScrollPage;

namespace learning_ui {
// Puts the subject pills in host (a widget with a layout), made again only when the choice moved; a keyboard
// user stays on the chosen pill.
void showSubjectPills(QWidget* host, const QStringList& subjects, const QString& selected,
                      const std::function<void(const QString&)>& onSubject);
} // namespace learning_ui

class SubjectCardList : public QStackedWidget {
    Q_OBJECT
public:
    SubjectCardList(const QStringList& subjects, std::function<void(const QString&)> onSubject,
                    QWidget* parent = nullptr);

    // The content's column: above the pills go controls added here with insertWidget(0, ...).
    [[nodiscard]] QVBoxLayout* contentLayout() const { return _content; }
    [[nodiscard]] ScrollPage* page() const { return _page; }
    [[nodiscard]] LazyColumn* cards() const { return _cards; }

    void setLoading(bool loading);
    // The pills are made again only when the choice moved; a keyboard user stays on the chosen pill.
    void showSubject(const QString& subject);
    // Shown, spaceAbove below the pills, in place of the cards when there are none; the list takes it over.
    void setEmptyNotice(QWidget* notice, int spaceAbove);
    void setCards(int count, LazyColumn::Factory factory);

private:
    QStringList _subjects;
    std::function<void(const QString&)> _onSubject;
    QVBoxLayout* _content = nullptr;
    QWidget* _pillsHost = nullptr;
    ScrollPage* _page = nullptr;
    LazyColumn* _cards = nullptr;
    QWidget* _empty = nullptr;
};
