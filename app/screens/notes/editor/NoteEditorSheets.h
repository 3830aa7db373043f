#pragma once
// The note editor's sheets and dialogs, each an OverlayCard that closes with a plain result the editor acts
// on, and the attachments strip.
#include "models/notes/NoteAttachment.h"
#include "widgets/navigation/OverlayCard.h"

#include <QList>
#include <QMargins>
#include <functional>
#include <optional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

// "Attachments (n)" and a row of 90 px tiles: a picture (or a file icon), a "Sketch" badge for drawings and a
// remove badge. onOpen is called for picture tiles only.
QWidget* buildNoteAttachmentsStrip(const QList<NoteAttachment>& attachments, QWidget* parent,
                                   std::function<void(int)> onOpen, std::function<void(int)> onRemove);

// The full-size preview of a picture attachment, zoomable; "Could not load image" when it cannot be shown.
// The editor's bottom sheets share one frame: named (object and accessible name), a dialog on the accessibility
// bus, closed with the frame, at most widthLimit wide, the given margins and spacing, and the drag handle on top.
void prepareNoteSheet(OverlayCard* sheet, const QString& objectName, const QString& accessibleName, int widthLimit,
                      const QMargins& margins, int spacing);

class NoteImagePreviewDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit NoteImagePreviewDialog(const NoteAttachment& attachment, QWidget* parent = nullptr);
    [[nodiscard]] bool failed() const { return _failed; }

private:
    void showPicture(const QPixmap& pixmap);
    void showFailure();
    QWidget* _box = nullptr;
    bool _failed = false;
};

// "Add Attachment": closes with "camera", "gallery" or "drawing".
class NoteMediaSourceSheet : public OverlayCard {
    Q_OBJECT
public:
    explicit NoteMediaSourceSheet(QWidget* parent = nullptr);
};

// "Note Details & Options": folder, subject and card colour, each applied at once through the callbacks.
class NoteOptionsSheet : public OverlayCard {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<std::optional<QString>()> folder;
        std::function<std::optional<QString>()> subject;
        std::function<QString()> colorKey;
        std::function<void(const QString&)> setFolder;
        std::function<void(const std::optional<QString>&)> setSubject;
        std::function<void(const QString&)> setColorKey;
    };
    explicit NoteOptionsSheet(Callbacks callbacks, QWidget* parent = nullptr);

private:
    void refresh();
    Callbacks _callbacks;
    QComboBox* _folder = nullptr;
    QList<QPushButton*> _subjects;
    QList<QPushButton*> _swatches;
};

// "Full Note Raw Markdown": an editable copy of the note's markdown; closes with "apply" for "Apply Changes".
class NoteRawMarkdownSheet : public OverlayCard {
    Q_OBJECT
public:
    NoteRawMarkdownSheet(const QString& markdown, int height, QWidget* parent = nullptr);
    [[nodiscard]] QString markdown() const;
Q_SIGNALS:
    void copied();

private:
    QPlainTextEdit* _field = nullptr;
};

// "Apply Template?": closes with "append" or "replace"; a dismissal applies nothing.
class NoteApplyTemplateDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit NoteApplyTemplateDialog(QWidget* parent = nullptr);
};
