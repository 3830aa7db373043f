/*
 * Switches between a spinner and a column of pills and lazily built cards. The page reports its
 * state through setLoading(), showSubject() and setCards(); a chosen pill goes back to it through
 * the callback given at construction, and the page then calls showSubject() to move the mark.
 */
#include "screens/learning/SubjectCardList.h"

#include "screens/learning/LearningParts.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/ScrollPage.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace learning_ui {

void showSubjectPills(QWidget* host, const QStringList& subjects, const QString& selected,
                      const std::function<void(const QString&)>& onSubject) {
    auto* bar = host->findChild<CategoryPillBar*>();
    if (bar && bar->selectedCategory() == selected) return;
    // Focus has to be read before the delete, since the old pills take it with them.
    const bool hadFocus = bar && bar->isAncestorOf(QApplication::focusWidget());
    delete bar;
    bar = new CategoryPillBar(subjects, selected, onSubject, {}, 0, host);
    bar->setChipLook(QStringLiteral("choice"));
    host->layout()->addWidget(bar);
    if (hadFocus) {
        const auto pills = bar->findChildren<QPushButton*>(QStringLiteral("categoryPill"));
        // Relies on findChildren() giving the pills in the order of subjects; the range check
        // covers a selection that is not in the list.
        const qsizetype at = subjects.indexOf(selected);
        if (at >= 0 && at < pills.size()) pills[at]->setFocus();
    }
}

} // namespace learning_ui

SubjectCardList::SubjectCardList(const QStringList& subjects, std::function<void(const QString&)> onSubject,
                                 QWidget* parent)
    : QStackedWidget(parent), _subjects(subjects), _onSubject(std::move(onSubject)) {
    auto* loading = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new learning_ui::Spinner(loading), 0, Qt::AlignCenter);
    addWidget(loading);

    auto* content = new QWidget(this);
    _content = new QVBoxLayout(content);
    _content->setSpacing(10);
    _pillsHost = new QWidget(content);
    auto* pills = new QVBoxLayout(_pillsHost);
    pills->setContentsMargins(0, 0, 0, 0);
    _content->addWidget(_pillsHost);
    _page = new ScrollPage(content);
    _content->addWidget(_page, 1);
    _cards = new LazyColumn(_page->column());
    _cards->setSpacing(12);
    _page->columnLayout()->addWidget(_cards);
    addWidget(content);
}

// The indexes follow the order of addWidget() in the constructor: spinner 0, content 1.
void SubjectCardList::setLoading(bool loading) { setCurrentIndex(loading ? 0 : 1); }

void SubjectCardList::showSubject(const QString& subject) {
    learning_ui::showSubjectPills(_pillsHost, _subjects, subject, _onSubject);
}

// The holder carries the gap as its top margin, so hiding it removes notice and gap together. It
// stays hidden until setCards() reports a count of zero.
void SubjectCardList::setEmptyNotice(QWidget* notice, int spaceAbove) {
    auto* holder = new QWidget(_page->column());
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, spaceAbove, 0, 0);
    notice->setParent(holder);
    layout->addWidget(notice);
    holder->hide();
    _page->columnLayout()->insertWidget(0, holder);
    _empty = holder;
}

void SubjectCardList::setCards(int count, LazyColumn::Factory factory) {
    // A page that set no notice simply shows an empty column.
    if (_empty) _empty->setVisible(count == 0);
    _cards->setItems(count, std::move(factory));
}
