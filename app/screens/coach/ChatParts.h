#pragma once
// The pieces of the coach chat's message list: the coach avatar, a bubble (the coach's formatted text or the
// user's own words), the thinking row, the suggested-prompts card, and the persona and microphone controls.
// Coach text is drawn only from CoachTextFormatter's structure, each span inserted as plain text.
#include "screens/coach/CoachTextFormatter.h"

#include "theme/ThemeColor.h"

#include <QAbstractButton>
#include <QColor>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

// One line of a coach bubble, as tall as its wrapped text. It lays its text out once at the width it is given and
// paints it itself; a bubble holds dozens of these, and a text editor for each (a scroll area, its viewport and
// scroll bars, a text control, each polished by the style) is most of what a reply costs to show. The platform's
// selection, copy and select-all menu come from an editor over the same text, made when the pointer reaches the
// line, or when it is pressed first. A screen reader reads the line as the read-only text it is, from the same
// document (its characters, the runs of its formatting and its selection), without the editor being made.
class CoachTextBlock : public QWidget {
    Q_OBJECT
public:
    // Plain and bold spans in primary, italic ones in secondary (named colours follow the theme).
    CoachTextBlock(const QList<CoachSpan>& spans, const ThemeColor& primary, const ThemeColor& secondary,
                   QWidget* parent = nullptr);
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QString text() const { return _document->toPlainText(); }
    // The editor that selects and copies the text, made on first use.
    QTextEdit* selectable();
    [[nodiscard]] bool hasEditor() const { return _editor != nullptr; }
    [[nodiscard]] QTextEdit* editor() const { return _editor; }
    // The document the line paints, laid out at the line's width.
    [[nodiscard]] const QTextDocument* laidOut() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void forwardToEditor(QMouseEvent* event);
    // The document laid out at this width, unless its lines already are (they wrap at neither).
    void layOutAt(int width) const;

    QTextDocument* _document;
    QTextEdit* _editor = nullptr;
    int _naturalWidth = 0;
    // The heights already measured: a layout pass asks for the hint's width and the placed width in turn, and
    // each answer not remembered lays the whole text out again.
    struct Measured {
        int width = -1;
        int height = 0;
    };
    mutable Measured _measured[3];
    mutable int _nextMeasured = 0;
    // From this width on no line wraps, so every wider width has the same height and the same lines.
    mutable int _unwrappedFrom = -1;
    mutable int _unwrappedHeight = 0;
    // Once an editor shows the text, it keeps the document at its own width: other widths are measured on a copy.
    mutable QTextDocument* _measure = nullptr;
};

// A coach text laid out as blocks: gaps, headings, bullets, numbered items and paragraphs.
class CoachMessageView : public QWidget {
    Q_OBJECT
public:
    explicit CoachMessageView(const QString& text, QWidget* parent = nullptr);
};

// One bubble row; the coach's at the left after its avatar, the user's at the right before theirs.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 580;
    ChatBubble(const QString& text, bool isUser, QWidget* parent = nullptr);
    [[nodiscard]] bool isUser() const { return _isUser; }

private:
    bool _isUser;
};

// "Gemini is analyzing ..." beside the coach avatar, with a spinner.
class ThinkingRow : public QWidget {
    Q_OBJECT
public:
    explicit ThinkingRow(QWidget* parent = nullptr);
};

// The card above a short conversation: the persona's ready-made prompts as full-width tiles.
class SuggestedPromptsCard : public QWidget {
    Q_OBJECT
public:
    SuggestedPromptsCard(const QString& persona, const QStringList& prompts,
                         std::function<void(const QString&)> onPrompt, QWidget* parent = nullptr);
};

// A persona choice: a sidebar tile (dot, title, subtitle) or a narrow-layout pill. A radio button.
class PersonaButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { Tile, Pill };
    PersonaButton(Look look, const QString& title, const QString& subtitle, const QColor& color,
                  QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    QString _title;
    QString _subtitle;
    QColor _color;
};

// The microphone: hollow and sky while idle, filled and red while listening.
class MicButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MicButton(QWidget* parent = nullptr);
    void setListening(bool listening);
    [[nodiscard]] bool isListening() const { return _listening; }
    [[nodiscard]] QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _listening = false;
};

// A full-width prompt tile: an optional icon, then the prompt wrapped; its accessible name is the prompt.
class QPushButton;
QPushButton* makePromptTile(const QString& prompt, const QString& icon, QWidget* parent);

// The 30 px tile with the sparkle on the sky-to-violet gradient.
QWidget* makeCoachAvatar(QWidget* parent, int size = 30);
