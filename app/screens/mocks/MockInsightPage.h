#pragma once
// What the error analysis and weak topics pages share: the top bar (back runs onBack when given, else closes
// the page), the exam chosen from the profile with its drop-down card, the loading indicator and the refresh.
// A page lists its own rows below the card.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class ScrollPage;

class MockInsightPage : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString objectName, title, selectorTitle, badge, logPrefix;
    };
    MockInsightPage(Texts texts, std::function<void()> onBack, QWidget* parent);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const QString& selectedExam() const { return _selectedExam; }
    [[nodiscard]] const QStringList& examOptions() const { return _examOptions; }

    // The drop-down's choice; the same exam again fetches nothing.
    QCoro::Task<> chooseExam(QString exam);
    QCoro::Task<> refresh();

Q_SIGNALS:
    void ready();

protected:
    // Call at the end of the subclass's constructor.
    void start();
    void render();
    // The rows of the selected exam into the page's state; failures are the page's to log.
    virtual QCoro::Task<> fetchRows() = 0;
    virtual void buildRows(QVBoxLayout* column) = 0;
    [[nodiscard]] QString logPrefix() const { return _texts.logPrefix; }
    // The column of the page now shown (nullptr while loading), for a page that replaces only some of its rows.
    [[nodiscard]] QVBoxLayout* shownColumn() const;
    // Takes the column's items from index on out of it; their widgets go (later, as a click of theirs may be
    // what asked), and the page scrolls back to its top as a page built afresh would show.
    void retireColumnFrom(int index);

private:
    QCoro::Task<> _initExamsAndLoad();
    QWidget* buildExamSelectorCard(QWidget* parent);

    Texts _texts;
    std::function<void()> _onBack;
    bool _isLoading = true;
    QString _selectedExam = QStringLiteral("ALL");
    QStringList _examOptions;
    QWidget* _content = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
    QPointer<ScrollPage> _page;
};
