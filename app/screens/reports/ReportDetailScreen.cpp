/*
 * Shows one report as a page: a card with its facts, the conversation with the team and a reply
 * bar, plus a black preview page for the screenshot. Loading, polling and sending run as
 * coroutines that change _report, _messages and the state flags and then call render(), which
 * picks a page of the stack and rebuilds the content from those fields. Each coroutine holds a
 * QPointer to the screen and checks it after waiting, since the page can be closed meanwhile. A
 * poll's answer is dropped when a reply was under way or the message list changed in between.
 */
#include "screens/reports/ReportDetailScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "screens/reports/ReportViews.h"
#include "services/auth/AuthService.h"
#include "services/reports/ReportsService.h"
#include "services/sync/SyncService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/common/NetworkImage.h"
#include "widgets/common/ZoomImageView.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/OverlayCard.h"
#include "theme/ShadeColors.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
// Wrapped, selectable server text. A word longer than the line (a pasted address, a run of letters) is cut
// at the edge instead of widening the page past the window.
QLabel* selectable(QLabel* label) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lets the layout shrink the label below its longest word. buildMessageBubble raises this
    // minimum again for a message body, so it has to call selectable() first.
    label->setMinimumWidth(1); // not the longest word's width
    return label;
}

// A rounded box with an optional icon and a wrapped text.
frame::Panel* noteBox(const QString& icon, const QString& text, const QString& objectName, QWidget* parent) {
    auto* box = new frame::Panel(parent);
    box->setObjectName(objectName);
    box->setFill(frame::Panel::Fill::CardLight);
    box->setRadius(14);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    // An empty icon name leaves the icon label out altogether, so the text starts at the left
    // margin and is the box's one label. The restyling of a deleted message relies on that.
    if (!icon.isEmpty()) {
        auto* i = new QLabel(box);
        i->setPixmap(Icon::pixmap(icon, 20, kAccent, box->devicePixelRatioF()));
        row->addWidget(i, 0, Qt::AlignTop);
    }
    auto* l = frame::label(text, 13, 500, QStringLiteral("secondary"), box);
    // The text label is named after its box: "reportChatEmpty" holds "reportChatEmptyText".
    l->setObjectName(objectName + QStringLiteral("Text"));
    l->setWordWrap(true);
    row->addWidget(l, 1);
    return box;
}

// One message's bubble: every corner rounded by 14 but the bottom one on the sender's side.
class Bubble : public QWidget {
public:
    Bubble(bool own, QWidget* parent) : QWidget(parent), _own(own) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const qreal big = 14, small = 3;
        QPainterPath path;
        // The small radius goes to the sender's side: an own message gets 14 at the bottom left
        // and 3 at the bottom right, a team message the reverse. The path then runs clockwise from
        // the top left, and each quadTo bends around the true corner of the rectangle.
        const qreal bl = _own ? big : small, br = _own ? small : big;
        path.moveTo(r.left() + big, r.top());
        path.lineTo(r.right() - big, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
        path.lineTo(r.right(), r.bottom() - br);
        path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
        path.lineTo(r.left() + bl, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
        path.lineTo(r.left(), r.top() + big);
        path.quadTo(r.left(), r.top(), r.left() + big, r.top());
        const QColor fill =
            _own ? kAccent : (AppColors::isDark(this) ? QColor(AppColors::Shade::slate800) : QColor(AppColors::Shade::slate100));
        p.fillPath(path, fill);
    }

private:
    bool _own;
};

// The screenshot in the card: the whole area is the tap target that opens the preview.
class ScreenshotButton : public QAbstractButton {
public:
    ScreenshotButton(const QString& url, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("reportScreenshot"));
        setAccessibleName(QStringLiteral("Attached Screenshot"));
        setAccessibleDescription(QStringLiteral("Tap to zoom"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(160);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _image = new NetworkImage(this);
        _image->setObjectName(QStringLiteral("reportScreenshotImage"));
        _image->setCornerRadius(12);
        // The picture covers the whole button, so it has to let mouse events through; otherwise it
        // would take the click that opens the preview. The badge does the same for its own area.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
        _image->setUrl(url, true);
        _badge = new ZoomBadge(this);
    }
    NetworkImage* image() const { return _image; }
    QSize sizeHint() const override { return {300, 160}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // There is no layout here: the picture fills the button and the badge sits 8 pixels from
        // the bottom right corner. In a 300 by 160 button, a badge 110 wide and 22 high lands at
        // 182, 130. raise() keeps it above the picture, which occupies the same space.
        _image->setGeometry(rect());
        _badge->move(width() - _badge->width() - 8, height() - _badge->height() - 8);
        _badge->raise();
    }
    // QAbstractButton leaves paintEvent pure virtual, so an override must exist even though the
    // two child widgets do all the drawing.
    void paintEvent(QPaintEvent*) override {}

private:
    // "Tap to zoom" on a dark pill, drawn above the picture.
    class ZoomBadge : public QWidget {
    public:
        explicit ZoomBadge(QWidget* parent) : QWidget(parent) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setFont(AppTheme::font(11, 700));
            // The 34 pixels beside the text are the 26 on its left, which hold the icon from 8 to
            // 22 and a gap of 4, the 6 on its right and 2 to spare. Change them together with the
            // offsets in paintEvent, or the text is cut.
            setFixedSize(QFontMetrics(font()).horizontalAdvance(QStringLiteral("Tap to zoom")) + 34, 22);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 150));
            p.drawRoundedRect(QRectF(rect()), 11, 11);
            Icon::paint(p, QRectF(8, 4, 14, 14), QStringLiteral("zoom_in"), Qt::white);
            p.setPen(Qt::white);
            p.drawText(QRectF(rect()).adjusted(26, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("Tap to zoom"));
        }
    };

    NetworkImage* _image;
    ZoomBadge* _badge;
};

// The round send button: accent filled, a white send icon, or a white ring while a reply is on its way.
class SendButton : public QAbstractButton {
public:
    explicit SendButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(44, 44);
    }
    void setBusy(bool busy) {
        _busy = busy;
        // Disabling the button stops clicks during a send, but the Enter key does not pass through
        // the button; sendMessage() checks _isSending for that path.
        setEnabled(!busy);
        setAccessibleName(busy ? QStringLiteral("Sending") : QStringLiteral("Send"));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(FocusRing::shown(this) ? QPen(AppColors::getTextPrimary(this), 2) : QPen(Qt::NoPen));
        p.setBrush(kAccent);
        // The circle is drawn 1 pixel inside the widget because the focus outline is 2 pixels wide
        // and half of it falls outside the circle's edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (_busy) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise: the
            // ring starts at the top and covers three quarters of the circle, ending on the left.
            // It is a still shape 16 pixels across, as 14 are taken off each side of 44.
            p.drawArc(QRectF(rect()).adjusted(14, 14, -14, -14), 90 * 16, -270 * 16);
        } else {
            Icon::paint(p, QRectF(rect()).adjusted(12, 12, -12, -12), QStringLiteral("send"), Qt::white);
        }
    }

private:
    bool _busy = false;
};

// The full-screen preview: black, with its own bar.
class ImagePreviewPage : public QWidget {
public:
    ImagePreviewPage(const QString& url, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("reportImagePreview"));
        setAccessibleName(QStringLiteral("Screenshot Attachment"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new QHBoxLayout();
        bar->setContentsMargins(8, 8, 16, 8);
        auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), Qt::white, this, 22);
        back->setObjectName(QStringLiteral("reportPreviewBack"));
        connect(back, &QToolButton::clicked, this, [this] {
            // Pops only while this page is the current one, so a click that comes when another
            // page is on top does not close that page instead.
            if (Navigator* n = OverlayCard::navigatorFor(this); n && n->currentPage() == this) n->pop();
        });
        bar->addWidget(back);
        auto* title = new QLabel(QStringLiteral("Screenshot Attachment"), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(AppTheme::font(17, 700));
        QPalette pal = title->palette();
        // The text colours are set by hand because this page is black in both themes; a themed
        // text colour could be dark on black.
        pal.setColor(QPalette::WindowText, Qt::white);
        title->setPalette(pal);
        bar->addWidget(title, 1);
        column->addLayout(bar);
        _viewer = new ZoomImageView(this);
        _viewer->setObjectName(QStringLiteral("reportPreviewViewer"));
        _viewer->setAccessibleName(QStringLiteral("Screenshot"));
        column->addWidget(_viewer, 1);
        _status = new QLabel(QStringLiteral("Loading…"), this);
        _status->setObjectName(QStringLiteral("reportPreviewStatus"));
        _status->setTextFormat(Qt::PlainText);
        _status->setAlignment(Qt::AlignCenter);
        QPalette sp = _status->palette();
        sp.setColor(QPalette::WindowText, QColor(255, 255, 255, 178));
        _status->setPalette(sp);
        column->addWidget(_status, 1);
        // The viewer and the status text both have stretch 1, and one of them is hidden at a time,
        // so the visible one fills the space below the bar. The status text stays until the
        // picture is loaded, and on failure it carries the error instead.
        _viewer->hide();
        // The loader is never shown: it serves to fetch the picture, whose pixmap is then handed
        // to the zoomable viewer.
        _loader = new NetworkImage(this);
        _loader->hide();
        connect(_loader, &NetworkImage::stateChanged, this, [this](NetworkImage::State state) {
            if (state == NetworkImage::State::Loaded) {
                _viewer->setPixmap(_loader->pixmap());
                _status->hide();
                _viewer->show();
            } else if (state == NetworkImage::State::Failed) {
                _status->setText(QStringLiteral("Failed to load image"));
            }
        });
        // The address is set after the connection is made, so a state change during this very call
        // still reaches the handler.
        _loader->setUrl(url, true);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }

private:
    ZoomImageView* _viewer;
    QLabel* _status;
    NetworkImage* _loader;
};

} // namespace

ReportDetailScreen::ReportDetailScreen(const QString& reportId, std::optional<ReportItem> initialReport,
                                       QWidget* parent)
    : QWidget(parent), _reportId(reportId), _report(std::move(initialReport)) {
    setObjectName(QStringLiteral("reportDetailScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new frame::Panel(this);
    bar->setObjectName(QStringLiteral("reportDetailBar"));
    bar->setRadius(0);
    bar->setNoBorder();
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 8, 8);
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, bar, 22);
    back->setObjectName(QStringLiteral("reportDetailBack"));
    // The screen does not close itself; whoever shows it has to act on backRequested.
    connect(back, &QToolButton::clicked, this, &ReportDetailScreen::backRequested);
    barRow->addWidget(back);
    _title = frame::label(QString(), 18, 800, QStringLiteral("primary"), bar);
    _title->setObjectName(QStringLiteral("reportDetailTitle"));
    barRow->addWidget(_title, 1);
    auto* refresh = frame::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), kAccent, bar, 22);
    refresh->setObjectName(QStringLiteral("reportDetailRefresh"));
    connect(refresh, &QToolButton::clicked, this, &ReportDetailScreen::load);
    barRow->addWidget(refresh);
    column->addWidget(bar);

    // render() picks the pages of this stack by number, so the order in which they are added is
    // fixed: 0 loading, 1 error, 2 content with the reply bar.
    _body = new QStackedWidget(this);
    column->addWidget(_body, 1);

    // 0: loading.
    auto* loading = new QWidget(_body);
    loading->setObjectName(QStringLiteral("reportDetailLoading"));
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* loadingText = frame::label(QStringLiteral("Loading…"), 14, 600, QStringLiteral("accent"), loading);
    loadingText->setAccessibleName(QStringLiteral("Loading"));
    loadingColumn->addWidget(loadingText, 0, Qt::AlignCenter);
    _body->addWidget(loading);

    // 1: the error view.
    auto* errorView = new QWidget(_body);
    errorView->setObjectName(QStringLiteral("reportDetailErrorView"));
    auto* errorColumn = new QVBoxLayout(errorView);
    errorColumn->setContentsMargins(24, 24, 24, 24);
    errorColumn->setSpacing(12);
    errorColumn->addStretch(1);
    auto* errorIcon = new QLabel(errorView);
    errorIcon->setPixmap(
        Icon::pixmap(QStringLiteral("error_outline"), 48, AppColors::error(), devicePixelRatioF()));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    _errorText = frame::label(QString(), 14, 600, QStringLiteral("primary"), errorView);
    _errorText->setObjectName(QStringLiteral("reportDetailError"));
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(_errorText);
    auto* retry = new QPushButton(QStringLiteral("Retry"), errorView);
    retry->setObjectName(QStringLiteral("reportDetailRetry"));
    retry->setProperty("frameButton", QStringLiteral("accent"));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, &ReportDetailScreen::load);
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(2);
    _body->addWidget(errorView);

    // 2: the content and the reply bar.
    auto* contentPage = new QWidget(_body);
    auto* contentColumn = new QVBoxLayout(contentPage);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    _scroll = new QScrollArea(contentPage);
    _scroll->setObjectName(QStringLiteral("reportDetailContent"));
    // The content column is limited to 860 pixels. buildMessageBubble uses the same number for its
    // width limit, so the two have to change together.
    _contentWidget = report_view::centredScrollColumn(_scroll, 860);
    _content = new QVBoxLayout(_contentWidget);
    _content->setContentsMargins(16, 16, 16, 24);
    _content->setSpacing(14);
    contentColumn->addWidget(_scroll, 1);

    auto* replyBar = new frame::Panel(contentPage);
    replyBar->setObjectName(QStringLiteral("reportReplyBar"));
    replyBar->setRadius(0);
    auto* replyRow = new QHBoxLayout(replyBar);
    replyRow->setContentsMargins(12, 10, 12, 10);
    replyRow->setSpacing(10);
    auto* field = new frame::Panel(replyBar);
    field->setFill(frame::Panel::Fill::CardLight);
    field->setRadius(20);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(14, 6, 14, 6);
    _reply = new QPlainTextEdit(field);
    _reply->setObjectName(QStringLiteral("reportReplyField"));
    _reply->setAccessibleName(QStringLiteral("Reply"));
    _reply->setPlaceholderText(QStringLiteral("Type a reply to the team..."));
    _reply->setProperty("bare", true);
    _reply->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the send button instead of typing a tab, so the page can be used from the
    // keyboard.
    _reply->setTabChangesFocus(true);
    _reply->setFont(AppTheme::font(14, 500));
    // eventFilter() sees the field's keys first, which is how Enter can send instead of breaking
    // the line.
    _reply->installEventFilter(this);
    const int line = QFontMetrics(_reply->font()).lineSpacing();
    _reply->setFixedHeight(line + 12);
    // The document of a QPlainTextEdit gives its height in lines, not pixels, wrapped lines
    // included. That is why the handler multiplies it by the line height, and why an empty field
    // still counts as one line.
    connect(_reply, &QPlainTextEdit::textChanged, this, [this, line] {
        // Grows with its text; beyond a third of the page it scrolls inside.
        const int lines = std::max(1, int(_reply->document()->size().height()));
        // With a line height of 17, three lines make 63 pixels. On a page 600 high the limit is
        // 200, so twenty lines, which would need 352, scroll inside the field. On a very low page
        // the limit does not fall below three line heights, here 51.
        _reply->setFixedHeight(std::min(lines * line + 12, std::max(line * 3, height() / 3)));
    });
    fieldRow->addWidget(_reply);
    replyRow->addWidget(field, 1);
    auto* send = new SendButton(replyBar);
    send->setObjectName(QStringLiteral("reportSend"));
    send->setAccessibleName(QStringLiteral("Send"));
    send->setToolTip(QStringLiteral("Send"));
    connect(send, &QAbstractButton::clicked, this, &ReportDetailScreen::sendMessage);
    // Kept under its base type because SendButton is known only in this source file; render()
    // casts it back, so nothing but a SendButton may be stored here.
    _send = send;
    replyRow->addWidget(_send, 0, Qt::AlignBottom);
    _replyBar = replyBar;
    contentColumn->addWidget(replyBar);
    _body->addWidget(contentPage);

    _pollTimer = Clock::current().createTimer(this);
    _pollTimer->setSingleShot(false);
    connect(_pollTimer, &ClockTimer::timeout, this, &ReportDetailScreen::pollTick);
    // The timer runs for the whole life of the screen and is not stopped when the conversation
    // closes or the page is hidden. pollTick() decides on each tick whether there is anything to
    // ask.
    _pollTimer->start(kPollMs);

    // These calls come last because render() uses the title, the send button and the stack built
    // above. With an initial report the title already names its kind while the load is still
    // running.
    render();
    load();
}

ReportDetailScreen::~ReportDetailScreen() = default;

QString ReportDetailScreen::title() const {
    if (!_report) return QStringLiteral("Report Detail");
    return _report->isBug() ? QStringLiteral("Bug Report") : QStringLiteral("Feature Suggestion");
}

void ReportDetailScreen::load() {
    // Shared by the constructor, the refresh button and Retry. It returns without waiting for the
    // answer; a failed request is turned into the error view inside runLoad().
    async::startDetached(runLoad(), QStringLiteral("report detail load"));
}

QCoro::Task<> ReportDetailScreen::runLoad() {
    QPointer<ReportDetailScreen> self(this);
    _isLoading = true;
    _error.reset();
    // Every load goes through the loading page, a refresh included. A half-typed reply survives
    // it, since the reply field is not part of the content that render() rebuilds.
    render();
    // A local copy, because the second request below starts after the first wait and before the
    // check of self. By then the screen, and _reportId with it, may be gone.
    const QString id = _reportId;
    try {
        ReportItem report = co_await ReportsService::instance().getReportDetail(id);
        QList<ReportMessage> messages;
        // Without a conversation no messages are requested and the empty list replaces the old
        // one.
        if (report.hasConversation()) messages = co_await ReportsService::instance().getReportMessages(id);
        if (!self) co_return;
        // Report and messages are stored together once both answers are in. If either request
        // fails, the earlier values stay as they were, and the error view covers them.
        self->_report = report;
        self->_messages = messages;
        self->_isLoading = false;
        self->render();
        self->scrollToBottom();
    } catch (...) {
        // The error is read while its exception is still being handled, and no member is touched
        // before the check that follows.
        const QString text = report_view::inlineErrorText(std::current_exception());
        if (!self) co_return;
        self->_isLoading = false;
        self->_error = text;
        self->render();
    }
}

void ReportDetailScreen::pollTick() {
    // A tick is skipped when no report is loaded, the conversation is not open, an earlier poll is
    // still waiting or the page is not visible. Skipped ticks are not made up for; the next one
    // checks again.
    if (!_report || _report->conversationStatus != u"OPEN" || _polling || !isVisible()) return;
    async::startDetached(runPoll(), QStringLiteral("report poll"));
}

QCoro::Task<> ReportDetailScreen::runPoll() {
    QPointer<ReportDetailScreen> self(this);
    _polling = true;
    // A reply sent while this poll runs is not in its answer: such an answer is dropped so the reply stays.
    const bool sendingAtStart = _isSending;
    // The count serves as a mark of the list's state. A reply that is sent and finished while the
    // poll waits leaves _isSending false at both ends, and only the longer list gives it away.
    const qsizetype countAtStart = _messages.size();
    try {
        const QList<ReportMessage> messages =
            co_await ReportsService::instance().getReportMessages(_reportId);
        if (!self) co_return;
        self->_polling = false;
        // Example: the poll starts with 5 messages, a reply is sent and appended, making 6, and
        // the poll's answer still has 5. Storing it would make the reply vanish, so the answer is
        // dropped and a later tick asks again. _polling is cleared before this line, or no later
        // poll would start.
        if (sendingAtStart || self->_isSending || self->_messages.size() != countAtStart) co_return;
        // News is judged by the number of messages alone. With an equal count nothing is rebuilt,
        // so a quiet conversation keeps its scroll position and any selected text between ticks.
        if (messages.size() == self->_messages.size()) co_return;
        self->_messages = messages;
        self->render();
        self->scrollToBottom();
    } catch (...) {
        // A failed poll shows nothing to the user: the messages stay, and clearing the flag lets
        // the next tick try again.
        if (self) self->_polling = false;
    }
}

void ReportDetailScreen::sendMessage() {
    // The text is kept as typed, next to its trimmed form: the trimmed one is checked and sent,
    // while the typed one goes back into the field if the send fails.
    const QString typed = _reply->toPlainText();
    const QString text = typed.trimmed();
    // A field with nothing but spaces or line breaks sends nothing and is left as it is. While a
    // reply is on its way a second one is refused here, and its text stays in the field because
    // clear() comes later.
    if (text.isEmpty() || _isSending) return;
    _isSending = true;
    _reply->clear();
    render();
    async::startDetached(runSend(typed), QStringLiteral("report reply"));
}

QCoro::Task<> ReportDetailScreen::runSend(QString typed) {
    QPointer<ReportDetailScreen> self(this);
    const QString id = _reportId;
    const QString text = typed.trimmed();
    // A reply that failed keeps its request id as long as its trimmed text is the same. If
    // "Thanks" fails and is sent again, both attempts carry one id; changed to "Thanks!" it gets a
    // new one.
    if (_unansweredReply != text || _unansweredRequestId.isEmpty()) {
        _unansweredReply = text;
        _unansweredRequestId = SyncService::newRequestId();
    }
    const std::optional<QString> requestId = _unansweredRequestId;
    try {
        const ReportMessage sent = co_await ReportsService::instance().sendReportMessage(id, text, requestId);
        if (!self) co_return;
        // Forgetting the answered reply makes the same text, sent again on purpose, a new message
        // with a new id.
        self->_unansweredReply.clear();
        self->_unansweredRequestId.clear();
        // The message returned by the server is added directly, without a reload. The longer list
        // also tells a poll that is still waiting to drop its answer.
        self->_messages.append(sent);
        self->_isSending = false;
        self->render();
        self->scrollToBottom();
    } catch (...) {
        const QString error = report_view::errorTextForm(std::current_exception());
        if (!self) co_return;
        self->_isSending = false;
        // The reply goes back into the field, ahead of anything typed since.
        const QString now = self->_reply->toPlainText();
        // The field stays usable during a send. If "Hello" fails after the user has begun "One
        // more", the field holds "Hello", a line break and "One more", with the cursor at the end.
        self->_reply->setPlainText(now.isEmpty() ? typed : typed + u'\n' + now);
        self->_reply->moveCursor(QTextCursor::End);
        self->render();
        if (Navigator* n = NavigationService::instance().navigator())
            n->showSnackBar(QStringLiteral("Failed to send message: ") + error, SnackKind::Error, 4000);
    }
}

bool ReportDetailScreen::eventFilter(QObject* watched, QEvent* event) {
    // Enter sends; Shift+Enter starts a new line.
    if (watched == _reply && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            sendMessage();
            // Returning true keeps the key from the field, so Enter adds no line break even when
            // sendMessage() refuses to send. Key_Enter is the one on the number pad.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Rebuilds the view from the fields and keeps no state of its own, so it is called after each
// change to them. Title and send button are updated first because the loading and error cases
// return early. Loading wins over an error.
void ReportDetailScreen::render() {
    _title->setText(title());
    setAccessibleName(title());
    static_cast<SendButton*>(_send)->setBusy(_isSending);
    if (_isLoading) {
        _body->setCurrentIndex(0);
        return;
    }
    if (_error) {
        _errorText->setText(*_error);
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    // The old widgets go before new ones are added, or each render would append a second card and
    // conversation. Pointers to widgets in the content must therefore not be kept across a render.
    report_view::clearLayout(_content);
    if (!_report) return;
    const ReportItem& report = *_report;
    _content->addWidget(buildReportCard(report));

    // The conversation header.
    auto* header = new QHBoxLayout();
    auto* chatIcon = new QLabel(_contentWidget);
    chatIcon->setPixmap(Icon::pixmap(QStringLiteral("forum"), 20, kAccent, devicePixelRatioF()));
    header->addWidget(chatIcon);
    header->addWidget(
        frame::label(QStringLiteral("Conversation"), 16, 800, QStringLiteral("primary"), _contentWidget), 1);
    if (report.conversationStatus == u"OPEN") {
        auto* active =
            new TintChip(QStringLiteral("circle"), QStringLiteral("Active"), kGreen, 0.12, _contentWidget);
        active->setObjectName(QStringLiteral("reportConversationActive"));
        header->addWidget(active);
    } else if (report.conversationStatus == u"CLOSED") {
        auto* closed =
            frame::label(QStringLiteral("Closed"), 12, 700, QStringLiteral("muted"), _contentWidget);
        closed->setObjectName(QStringLiteral("reportConversationClosed"));
        header->addWidget(closed);
    }
    _content->addLayout(header);

    // Three cases: no conversation gives a note that depends on whether the report reached the
    // team, an open or closed conversation without messages gives the chat note, and otherwise
    // there is one bubble per message.
    if (!report.hasConversation()) {
        const QString text =
            report.isUnsent()
                ? QStringLiteral("This report has not reached the team yet. Send it again from My Reports.")
                : QStringLiteral(
                      "Our engineering and product team has received your report. When an admin starts a "
                      "conversation with updates or questions, messages will appear here and you can chat "
                      "with them directly.");
        _content->addWidget(
            noteBox(QStringLiteral("info"), text, QStringLiteral("reportNoConversation"), _contentWidget));
    } else if (_messages.isEmpty()) {
        _content->addWidget(
            noteBox(QString(), QStringLiteral("Chat is open! Send a message below to chat with the team."),
                    QStringLiteral("reportChatEmpty"), _contentWidget));
    } else {
        for (const ReportMessage& m : _messages)
            _content->addWidget(buildMessageBubble(m, report));
    }
    if (report.conversationStatus == u"CLOSED") {
        auto* pill = new frame::Panel(_contentWidget);
        pill->setObjectName(QStringLiteral("reportClosedNote"));
        pill->setFill(frame::Panel::Fill::CardLight);
        pill->setRadius(14);
        auto* pillRow = new QHBoxLayout(pill);
        pillRow->setContentsMargins(14, 6, 14, 6);
        pillRow->addWidget(frame::label(QStringLiteral("This conversation was closed by the team."), 12, 600,
                                        QStringLiteral("muted"), pill));
        _content->addWidget(pill, 0, Qt::AlignHCenter);
    }
    // The stretch takes up the spare height, so a short conversation stays at the top instead of
    // being spread over the page.
    _content->addStretch(1);
    // Replies are possible in an open conversation only; with any other status the bar is hidden,
    // while the messages stay readable.
    _replyBar->setVisible(report.conversationStatus == u"OPEN");
}

QWidget* ReportDetailScreen::buildReportCard(const ReportItem& report) {
    auto* card = new frame::Panel(_contentWidget);
    card->setObjectName(QStringLiteral("reportDetailCard"));
    card->setRadius(20);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    const bool bug = report.isBug();
    auto* typeChip = new TintChip(report_view::typeEmoji(bug), report_view::typeLabel(bug),
                                  report_view::typeColor(bug), 0.12, card, true);
    typeChip->setObjectName(QStringLiteral("reportTypeChip"));
    chips->addWidget(typeChip);
    auto* statusChip = new TintChip(QString(), report_view::statusLabel(report.status),
                                    AppColors::reportStatusColor(report.status), 0.12, card);
    statusChip->setObjectName(QStringLiteral("reportStatusChip"));
    chips->addWidget(statusChip);
    if (report.isUnsent()) {
        auto* unsent = new TintChip(QStringLiteral("cloud_off"), QStringLiteral("Not sent"),
                                    AppColors::error(), 0.12, card);
        unsent->setObjectName(QStringLiteral("reportNotSentChip"));
        chips->addWidget(unsent);
    }
    auto* created = frame::label(
        formatting::formatDate(report.createdAt.toLocalTime(), QStringLiteral("MMM d, yyyy · h:mm a")), 12,
        500, QStringLiteral("muted"), card);
    created->setObjectName(QStringLiteral("reportCreatedAt"));
    chips->addWidget(created);
    chips->addStretch(1);
    column->addLayout(chips);

    auto* title = selectable(frame::label(report.title, 17, 800, QStringLiteral("primary"), card));
    title->setObjectName(QStringLiteral("reportDetailReportTitle"));
    column->addWidget(title);
    auto* description =
        selectable(frame::label(report.description, 14, 500, QStringLiteral("secondary"), card));
    description->setObjectName(QStringLiteral("reportDetailDescription"));
    column->addWidget(description);

    // A missing image and an empty reference are treated alike: no divider, no heading and no
    // picture.
    const QString reference = report.imageUrl.value_or(QString());
    if (!reference.isEmpty()) {
        auto* divider = new QFrame(card);
        divider->setObjectName(QStringLiteral("notificationDivider"));
        divider->setFixedHeight(1);
        column->addWidget(divider);
        column->addWidget(
            frame::label(QStringLiteral("Attached Screenshot:"), 13, 700, QStringLiteral("primary"), card));
        const QString url = ReportsService::instance().resolveImageUrl(reference);
        auto* shot = new ScreenshotButton(url, card);
        auto* unavailable = new frame::Panel(card);
        unavailable->setObjectName(QStringLiteral("reportScreenshotUnavailable"));
        unavailable->setFill(frame::Panel::Fill::CardLight);
        unavailable->setRadius(12);
        unavailable->setFixedHeight(100);
        auto* unavailableRow = new QHBoxLayout(unavailable);
        unavailableRow->addWidget(frame::label(QStringLiteral("Image attachment unavailable"), 13, 600,
                                               QStringLiteral("muted"), unavailable),
                                  0, Qt::AlignCenter);
        unavailable->hide();
        // Both widgets are deleted when the content is rebuilt, and not at the same moment, so the
        // handler checks that each still exists before it touches them.
        QPointer<QWidget> shotGuard(shot), unavailableGuard(unavailable);
        auto showState = [shotGuard, unavailableGuard](NetworkImage::State state) {
            if (state != NetworkImage::State::Failed || !shotGuard || !unavailableGuard) return;
            shotGuard->hide();
            unavailableGuard->show();
        };
        connect(shot->image(), &NetworkImage::stateChanged, unavailable, showState);
        // The picture's address was set in the button's constructor, before the connection above.
        // A failure by then would have gone unheard, so the current state is applied once by hand.
        showState(shot->image()->state());
        // The click keeps the stored reference, not the resolved address; openImagePreview()
        // resolves it anew when the preview opens.
        connect(shot, &QAbstractButton::clicked, this, [this, reference] { openImagePreview(reference); });
        column->addWidget(shot);
        column->addWidget(unavailable);
    }

    if (report.assignedTo || report.eta) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        if (report.assignedTo) {
            auto* who =
                new TintChip(QStringLiteral("person"),
                             QStringLiteral("Assigned to ") + report.assignedTo->name, kIndigo, 0.10, card);
            who->setObjectName(QStringLiteral("reportAssignee"));
            row->addWidget(who);
        }
        if (report.eta) {
            auto* eta = new TintChip(
                QStringLiteral("schedule"),
                QStringLiteral("Target ETA: ") +
                    formatting::formatDate(report.eta->toLocalTime(), QStringLiteral("MMM d, yyyy")),
                kEtaBlue, 0.10, card);
            eta->setObjectName(QStringLiteral("reportEta"));
            row->addWidget(eta);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    return card;
}

QWidget* ReportDetailScreen::buildMessageBubble(const ReportMessage& message, const ReportItem& report) {
    const auto& user = AuthService::instance().currentUser();
    const QString authorId = message.author.id;
    // A message is the user's own if its author is the signed-in user or the one who filed the
    // report. A message without an author id is never own, so two missing ids cannot match; it
    // appears on the left with the "Team" chip.
    const bool own = !authorId.isEmpty() &&
                     ((user && authorId == user->id) || (report.userId && authorId == *report.userId));

    auto* holder = new QWidget(_contentWidget);
    holder->setObjectName(QStringLiteral("reportMessage"));
    holder->setProperty("own", own);
    holder->setProperty("messageId", message.id);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout();
    column->setSpacing(3);
    const Qt::Alignment side = own ? Qt::AlignRight : Qt::AlignLeft;
    // A bubble takes at most 78 percent of the column, measured when it is built. A viewport of
    // 400 gives 312, one of 1200 counts as 860 and gives 670, and one of 150 would give 117 and is
    // raised to 160.
    const int maxWidth = std::max(160, int(std::min(_scroll->viewport()->width(), 860) * 0.78));

    // This check must come before the other branch, which reads message.body without testing it
    // again. A message without a body is shown as deleted even if it has no deletion time.
    if (message.deletedAt || !message.body) {
        auto* box = noteBox(QString(), QStringLiteral("This message was deleted"),
                            QStringLiteral("reportMessageDeleted"), holder);
        // The first label found is the text, because the box was made without an icon; with one,
        // the icon's label could be found instead.
        if (auto* l = box->findChild<QLabel*>()) {
            QFont f = l->font();
            f.setItalic(true);
            l->setFont(f);
            l->setProperty("textRole", QStringLiteral("muted"));
        }
        column->addWidget(box, 0, side);
    } else {
        auto* bubble = new Bubble(own, holder);
        bubble->setObjectName(QStringLiteral("reportBubble"));
        bubble->setMaximumWidth(maxWidth);
        auto* inner = new QVBoxLayout(bubble);
        inner->setContentsMargins(12, 9, 12, 9);
        inner->setSpacing(4);
        if (!own) {
            auto* head = new QHBoxLayout();
            head->setSpacing(6);
            auto* name = frame::label(message.author.name, 12, 800, QStringLiteral("primary"), bubble);
            name->setObjectName(QStringLiteral("reportMessageAuthor"));
            name->setMinimumWidth(1); // one line, cut at the bubble's edge when very long
            head->addWidget(name);
            head->addWidget(new TintChip(QString(), QStringLiteral("Team"), kAccent, 0.15, bubble));
            head->addStretch(1);
            inner->addLayout(head);
        }
        auto* body = selectable(frame::label(
            *message.body, 14, 500, own ? QStringLiteral("onAccent") : QStringLiteral("primary"), bubble));
        body->setObjectName(QStringLiteral("reportMessageBody"));
        // A wrapped label asks for little width; the bubble takes the text's own width up to its limit.
        int widest = 0;
        for (const QString& line : message.body->split(u'\n'))
            widest = std::max(widest, body->fontMetrics().horizontalAdvance(line));
        // 24 is the bubble's left and right margin of 12 each. With a limit of 312, a longest line
        // of 100 gives a label 102 wide, while one of 500 gives 288 and wraps. Splitting at line
        // breaks matters: measured as one piece, several short lines would make the bubble too
        // wide.
        body->setMinimumWidth(std::min(widest + 2, maxWidth - 24));
        inner->addWidget(body);
        column->addWidget(bubble, 0, side);
    }
    auto* time =
        frame::label(formatting::formatDate(message.createdAt.toLocalTime(), QStringLiteral("h:mm a")), 11,
                     500, QStringLiteral("muted"), holder);
    column->addWidget(time, 0, side);
    // The stretch goes before an own message and after a team message, which pushes the bubble and
    // its time to the right or left edge.
    if (own) row->addStretch(1);
    row->addLayout(column);
    if (!own) row->addStretch(1);
    return holder;
}

void ReportDetailScreen::scrollToBottom() {
    QPointer<QScrollArea> scroll = _scroll;
    // Waits for the next turn of the event loop, so that the layout has a chance to take in the
    // widgets render() has just added. Read at once, the scroll bar's maximum could still be that
    // of the old content.
    QTimer::singleShot(0, this, [scroll] {
        if (!scroll || !scroll->isVisible()) return;
        QScrollBar* bar = scroll->verticalScrollBar();
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // No start value is set, so the animation begins at the bar's current position. It belongs
        // to the bar and deletes itself when it ends.
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ReportDetailScreen::openImagePreview(const QString& reference) {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    // When the screen is not inside a navigator there is nowhere to push the preview, and the
    // click does nothing.
    if (!navigator) return;
    navigator->push(new ImagePreviewPage(ReportsService::instance().resolveImageUrl(reference)));
}

// A full page of its own: the app's page background, in the theme in force.
void ReportDetailScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppColors::getBg(this));
}
