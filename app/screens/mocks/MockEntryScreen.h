#pragma once
// Logging one mock test, from a scorecard picture the server reads ("AI Screenshot OCR") or by hand ("Manual
// Entry"). Each tab keeps its own exam choice; the start-up picks the user's exam for both. A save creates and
// finalizes the mock, then the page gives way to the mock's report and tells its opener (saved()).
#include "screens/mocks/MockEntryRules.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class BusyButton;

namespace mock_entry {
struct PickedPicture {
    QByteArray bytes; // the file's bytes, or none when path names the file to read
    QString name;
    QString path;
};
// nullopt when the user cancelled; raises when the file cannot be used. The default asks the desktop's file
// dialog and refuses files over 10 MB before reading. What it gives is then checked as every picture from outside
// is, and re-encoded as JPEG at quality 85, off the interface's thread.
using Picker = std::function<std::optional<PickedPicture>(QWidget* parent)>;
void setPicker(Picker picker);
void resetPicker();
} // namespace mock_entry

class MockEntryScreen : public QWidget {
    Q_OBJECT
public:
    explicit MockEntryScreen(QWidget* parent = nullptr);

    [[nodiscard]] bool isLoadingPresets() const { return _isLoadingPresets; }
    [[nodiscard]] const mock_entry::ExamChoice& manualExam() const { return _manual; }
    [[nodiscard]] const mock_entry::ExamChoice& ocrExam() const { return _ocr; }
    [[nodiscard]] const QList<MockSection>& sections() const { return _sections; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] const std::optional<Json>& extractedData() const { return _extractedData; }
    [[nodiscard]] bool hasPicture() const { return !_imageBytes.isEmpty(); }

    // The tabs' exam drop-downs: a preset index, or -1 for "Custom Exam...".
    void chooseManualExam(int presetIndex);
    void chooseOcrExam(int presetIndex);
    void showTab(int index);

    void pickImage();
    void removeImage();
    QCoro::Task<> runOcrAnalysis();
    QCoro::Task<> saveManualMock();
    QCoro::Task<> saveExtractedOcrMock();

Q_SIGNALS:
    void saved();
    void ready();

private:
    QCoro::Task<> _initPresetsAndProfile();
    void applyPreferredExam(const QString& exam);
    void openReport(const MockTest& mock);
    void render();
    void renderManual();
    void renderOcr();
    QWidget* buildExamSelectorCard(QWidget* parent, bool ocr);
    void clearLayout(QVBoxLayout* layout);

    QList<ExamPresetModel> _presets;
    bool _isLoadingPresets = true;
    mock_entry::ExamChoice _manual;
    mock_entry::ExamChoice _ocr;
    QString _title;
    QString _selectedSource = QStringLiteral("TESTBOOK");
    QList<MockSection> _sections;
    bool _isSaving = false;
    QCoro::Task<> preparePicked(mock_entry::PickedPicture picked);

    QByteArray _imageBytes;
    QImage _imagePreview; // decoded with the picture, off the interface's thread
    QString _imageName;
    quint64 _pickAttempt = 0; // the latest pick; one prepared after a later pick or a removal is dropped
    bool _isAnalyzing = false;
    std::optional<Json> _extractedData;
    bool _isSavingExtracted = false;

    int _tab = 0;
    QPushButton* _tabButtons[2] = {nullptr, nullptr};
    QStackedWidget* _stack = nullptr;
    QWidget* _loading = nullptr;
    QVBoxLayout* _manualLayout = nullptr;
    QVBoxLayout* _ocrLayout = nullptr;
};
