#pragma once
// The form in which the user files a bug report or a feature suggestion, a bottom sheet over the current
// page. A picked screenshot uploads at once in the background; sending waits for it. A send that fails keeps
// the form open with everything typed: the report is then kept on the device as one "Not sent" copy, which
// every further attempt from this form reuses and a success removes.
#include "screens/reports/ReportViews.h"
#include "widgets/navigation/OverlayCard.h"

#include <QByteArray>
#include <QImage>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

class BusyButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QAbstractButton;
class QToolButton;
namespace frame {
class Panel;
}

class ReportModal : public OverlayCard {
    Q_OBJECT
public:
    static constexpr int kTitleLimit = 140;
    static constexpr int kDescriptionLimit = 4000;
    static constexpr qsizetype kMaxImageBytes = 10'485'760;

    // initialType: "SUGGESTION" (any case) opens a suggestion, anything else a bug report.
    explicit ReportModal(const QString& initialType, std::function<void()> onSubmitted = {},
                         QWidget* parent = nullptr);
    ~ReportModal() override;

    // Opens a fresh form on navigator without waiting.
    static ReportModal* show(Navigator& navigator, const QString& type,
                             std::function<void()> onSubmitted = {});

    [[nodiscard]] QString type() const { return _type; }
    [[nodiscard]] bool isBug() const { return _type == u"BUG"; }
    void setType(const QString& type);

    [[nodiscard]] bool isUploadingImage() const { return _isUploadingImage; }
    [[nodiscard]] bool isSubmitting() const { return _isSubmitting; }
    [[nodiscard]] std::optional<QString> uploadedImageUrl() const { return _uploadedImageUrl; }
    [[nodiscard]] std::optional<QString> error() const { return _error; }

    // The send button.
    void submit();
    // Picks a screenshot from source and uploads it.
    void pickImage(ImageSource source);
    void removeAttachment();
    // The "Attach Screenshot" sheet with its two sources.
    void showImagePickerSheet();

private:
    QCoro::Task<> runSubmit();
    QCoro::Task<> runPick(ImageSource source);
    void refresh();
    void clearAttachment();

    QString _type;
    std::function<void()> _onSubmitted;
    std::optional<QByteArray> _imageBytes;
    QImage _imagePreview; // the attached picture, decoded off the interface's thread at the thumbnail's size
    std::optional<QString> _imageName;
    std::optional<QString> _uploadedImageUrl;
    bool _isUploadingImage = false;
    bool _isSubmitting = false;
    std::optional<QString> _error;
    QString _unsentId; // the "Not sent" copy every attempt of this form shares
    quint64 _uploadAttempt = 0;

    QLabel* _header = nullptr;
    QAbstractButton* _bugSegment = nullptr;
    QAbstractButton* _suggestionSegment = nullptr;
    frame::Panel* _banner = nullptr;
    QLabel* _bannerIcon = nullptr;
    QLabel* _bannerText = nullptr;
    frame::Panel* _errorBox = nullptr;
    QLabel* _errorText = nullptr;
    QLabel* _titleCounter = nullptr;
    QLineEdit* _title = nullptr;
    QLabel* _descriptionCounter = nullptr;
    QPlainTextEdit* _description = nullptr;
    QAbstractButton* _attachBox = nullptr;
    QWidget* _attachmentRow = nullptr;
    QLabel* _thumbnail = nullptr;
    QLabel* _attachmentName = nullptr;
    QLabel* _attachmentStatus = nullptr;
    QLabel* _attachmentBusy = nullptr;
    QToolButton* _removeAttachment = nullptr;
    BusyButton* _submit = nullptr;
};
