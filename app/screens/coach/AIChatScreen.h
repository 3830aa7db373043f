#pragma once
// The AI study coach chat: personas that change the page's labels and ready-made prompts, the conversation
// (in this page's memory only; a new visit starts afresh), questions typed, picked or dictated, the coach's
// formatted answers, and clearing the conversation. Offline, a question is answered locally and never sent.
#include "models/coach/AssistantTurn.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class ScrollPage;
class SkeletonLoader;
class MicButton;
class PersonaButton;
class CoachInputValidator;

struct ChatMessage {
    QString text;
    bool isUser = false;
};

struct CoachPersona {
    QString id;
    QString title;
    QString sub;
    QColor color;
    QStringList prompts;
};

class AIChatScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideLayoutWidth = 820;
    static constexpr int kPlaceholderMs = 350;
    static constexpr int kFieldLimit = 250;

    explicit AIChatScreen(QWidget* parent = nullptr);
    ~AIChatScreen() override;

    [[nodiscard]] static const QList<CoachPersona>& personas();
    [[nodiscard]] static QString welcomeText();

    [[nodiscard]] const QList<ChatMessage>& messages() const { return _messages; }
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool isThinking() const { return _isThinking; }
    [[nodiscard]] bool isListening() const { return _isListening; }
    [[nodiscard]] bool isWideLayout() const { return _wide; }
    [[nodiscard]] QString selectedPersona() const { return _selectedPersona; }
    [[nodiscard]] QLineEdit* inputField() const { return _input; }

    void selectPersona(const QString& id);

    // Never fails; ends when the exchange has ended.
    QCoro::Task<> _sendMessage(QString text);
    QCoro::Task<> _toggleListening();
    QCoro::Task<bool> _initSpeech();
    // The header's clear button: asks first, then empties the conversation.
    QCoro::Task<> clearConversation();
    QCoro::Task<bool> _showDeleteConfirmationDialog();

    // Puts dictated words in the field whole (the typing limit does not cut them).
    void setDictatedText(const QString& words);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildContent(QWidget* content);
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildSidebar(QWidget* parent);
    QWidget* buildPills(QWidget* parent);
    QWidget* buildConsole(QWidget* parent);
    void applyLayout();
    void appendBubble(const ChatMessage& message);
    [[nodiscard]] int bubbleReach() const;
    [[nodiscard]] int bubbleHeight(QWidget* bubble) const;
    void dropBubblesOutOfReach();
    void buildOlderBubbles();
    void appendMessages(const QList<ChatMessage>& messages);
    void refreshPromptsCard();
    void refreshPersonaLabels();
    void setThinking(bool thinking);
    void setListening(bool listening);
    void _scrollToBottom();
    void clearInput();
    void showSnack(const QString& text);
    [[nodiscard]] const CoachPersona& persona() const;

    QList<ChatMessage> _messages;
    bool _isLoading = true;
    bool _isThinking = false;
    bool _isListening = false;
    bool _speechAvailable = false;
    bool _wide = false;
    QString _selectedPersona;

    SkeletonLoader* _loader = nullptr;
    QLabel* _personaLine = nullptr;
    QWidget* _sidebar = nullptr;
    QWidget* _rule = nullptr;
    QWidget* _pills = nullptr;
    QVBoxLayout* _sidebarPrompts = nullptr;
    ScrollPage* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QPointer<QWidget> _promptsCard;
    QPointer<QWidget> _thinkingRow;
    // The bubbles of the newest messages, from _messages[_firstBuilt] on: a long conversation keeps only those
    // within reach of the view built, and older ones are built as the user scrolls up to them.
    QList<QWidget*> _bubbles;
    int _firstBuilt = 0;
    // While older bubbles go in above, the one that was on top, and where it was in the view.
    QPointer<QWidget> _scrollAnchor;
    int _scrollAnchorOffset = 0;
    int _scrollAnchorTop = 0;
    QList<PersonaButton*> _tiles;
    QList<PersonaButton*> _pillButtons;
    QLineEdit* _input = nullptr;
    CoachInputValidator* _validator = nullptr;
    MicButton* _mic = nullptr;
};
