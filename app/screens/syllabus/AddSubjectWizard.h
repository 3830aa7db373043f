#pragma once
// "Add a Subject": the exam, the subject, optionally a sub-subject, and the topics to track, chosen from the
// master catalogue and the user's own names or typed anew. "Create Tracker" hands the plan to the screen and,
// once the screen has kept the subject on this device, records the new custom names and closes; a subject the
// device could not keep leaves the wizard open with what was chosen and typed. Each drop-down keeps a request
// generation: an answer for a choice that has since changed (or for an exam since left) is dropped.
#include "screens/syllabus/AddSubjectPlan.h"
#include "widgets/navigation/OverlayCard.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SyllabusSpinner;

class AddSubjectWizard : public OverlayCard {
    Q_OBJECT
public:
    struct Hooks {
        // Whether exam, name and parent are tracked already.
        std::function<bool(const QString&, const QString&, const QString&)> isTracked;
        // "Create Tracker" passed every check: the screen adds and saves the subject; false when the device could
        // not keep it (the user was told).
        using OnCreate = std::function<QCoro::Task<bool>(const AddSubjectPlan::Plan&)>;
        OnCreate onCreate;
    };
    struct CatalogueSubject {
        QString id;
        QString name;
        bool hasChildren = false;
    };

    AddSubjectWizard(const QString& examFilter, Hooks hooks, QWidget* parent = nullptr);

    // The steps of the drop-downs (also what choosing in them runs).
    QCoro::Task<> onExamChanged(QString id, QString name);
    QCoro::Task<> onSubjectChanged(QString value);
    QCoro::Task<> onSubSubjectChanged(QString value);
    void createTracker();

    // State, read by tests.
    [[nodiscard]] QString selectedExamId() const { return _examId; }
    [[nodiscard]] QString selectedExamName() const { return _examName; }
    [[nodiscard]] QString selectedSubject() const { return _subject; }
    [[nodiscard]] QString selectedSubSubject() const { return _subSubject; }
    [[nodiscard]] const QList<AddSubjectPlan::Exam>& exams() const { return _exams; }
    [[nodiscard]] bool catalogueLoaded() const { return _catalogueLoaded; }
    [[nodiscard]] bool isBusy() const { return _loadingSubjects || _loadingSubs || _loadingTopics || !_catalogueLoaded; }
    [[nodiscard]] QComboBox* examBox() const { return _examBox; }
    [[nodiscard]] QComboBox* subjectBox() const { return _subjectBox; }
    [[nodiscard]] QComboBox* subSubjectBox() const { return _subBox; }
    [[nodiscard]] QLineEdit* newExamField() const { return _newExam; }
    [[nodiscard]] QLineEdit* newSubjectField() const { return _newSubject; }
    [[nodiscard]] QLineEdit* newSubSubjectField() const { return _newSub; }
    [[nodiscard]] QPlainTextEdit* topicsField() const { return _topics; }
    [[nodiscard]] QString lastMessage() const { return _lastMessage; }

private:
    QCoro::Task<> _loadCatalogue();
    QCoro::Task<> _loadTopics(QString subjectId, int examGen, int subjectGen, int subGen);
    void _chooseExam(int index);
    void _chooseSubject(int index);
    void _chooseSubSubject(int index);
    [[nodiscard]] bool _isCatalogueExam() const;
    [[nodiscard]] const CatalogueSubject* _masterSubject(const QString& name) const;
    void _refresh();
    void _setTopicsText(const QString& text);
    void _snack(const QString& message, bool error);
    static QCoro::Task<bool> _keepPlan(QPointer<AddSubjectWizard> self, Hooks::OnCreate onCreate, AddSubjectPlan::Plan plan);

    Hooks _hooks;
    QList<AddSubjectPlan::Exam> _exams = AddSubjectPlan::builtInExams();
    QStringList _customExams;
    QList<CatalogueSubject> _masterSubjects;
    QStringList _customSubjects;
    QList<CatalogueSubject> _masterSubs;
    QString _examId = QStringLiteral("jee-neet");
    QString _examName;
    QString _wantedExam;
    QString _subject;
    QString _subSubject;
    bool _loadingSubjects = false, _loadingSubs = false, _loadingTopics = false;
    bool _catalogueLoaded = false;
    int _examGen = 0, _subjectGen = 0, _subGen = 0;
    QString _lastMessage;
    // The plan "Create Tracker" is closing with.
    AddSubjectPlan::Plan _plan;

    QComboBox* _examBox = nullptr;
    QComboBox* _subjectBox = nullptr;
    QComboBox* _subBox = nullptr;
    QLineEdit* _newExam = nullptr;
    QLineEdit* _newSubject = nullptr;
    QLineEdit* _newSub = nullptr;
    QPlainTextEdit* _topics = nullptr;
    QLabel* _topicCount = nullptr;
    SyllabusSpinner* _subjectsSpinner = nullptr;
    SyllabusSpinner* _subsSpinner = nullptr;
    SyllabusSpinner* _topicsSpinner = nullptr;
};
