#pragma once
// Doubt Solver Community: the stored board at once, the server's board when it has one, three built-in doubts
// when neither has any. Filter by subject; ask a doubt in a bottom sheet: it shows at the top at once, goes
// into the store, and its creation waits in the outbox until the server can take it.
#include "models/learning/DoubtItem.h"
#include "services/infra/Refusal.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPushButton;
class SubjectCardList;
struct ContentSource;

class DoubtsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DoubtsScreen(QWidget* parent = nullptr);

    [[nodiscard]] static const QStringList& subjects();
    [[nodiscard]] static QList<DoubtItem> samples();
    [[nodiscard]] static ContentSource source();
    [[nodiscard]] static QList<DoubtItem> filtered(const QList<DoubtItem>& doubts, const QString& subject);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const QList<DoubtItem>& doubts() const { return _doubts; }
    [[nodiscard]] QPushButton* askButton() const { return _ask; }

    void selectSubject(const QString& subject);
    QCoro::Task<> _loadDoubts();
    void _showAskDoubtDialog();
    // The sheet's "Post Doubt": false (and nothing done) for a blank title.
    QCoro::Task<bool> postDoubt(QString title, QString explanation);

Q_SIGNALS:
    void backRequested();
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Follows a doubt's first send behind the closed sheet: a refusal is told, and the doubt leaves the board.
    static QCoro::Task<> _followFirstSend(QPointer<DoubtsScreen> screen, QCoro::Task<std::optional<Refusal>> sending,
                                          QString id, QString title);
    void render();
    void placeAskButton();
    QWidget* buildDoubtCard(const DoubtItem& doubt, QWidget* parent);

    bool _isLoading = true;
    QString _selectedSubject = QStringLiteral("ALL");
    QList<DoubtItem> _doubts;
    // The doubts of the chosen subject, in order: the cards are built from these as they show.
    QList<DoubtItem> _shown;

    SubjectCardList* _list = nullptr;
    QPushButton* _ask = nullptr;
};
