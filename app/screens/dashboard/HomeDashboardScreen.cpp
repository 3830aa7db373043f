#include "screens/dashboard/HomeDashboardScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "screens/dashboard/DashboardDialogs.h"
#include "screens/dashboard/DashboardFigures.h"
#include "screens/dashboard/DashboardPdfExport.h"
#include "services/auth/AuthService.h"
#include "services/dashboard/DashboardService.h"
#include "services/journal/JournalService.h"
#include "services/leaderboard/LeaderboardService.h"
#include "services/prompts/PopupService.h"
#include "services/shell/FeatureFlagService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/navigation/NavigationService.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

using namespace DashboardFigures;

constexpr int kTodoRowBatch = 25;

QDateTime now() { return Clock::current().now(); }

QLabel* text(const QString& value, const char* name, QWidget* parent, bool plain = true) {
    auto* label = new QLabel(value, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (plain) label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* button(const QString& value, const char* name, QWidget* parent, const QString& accessible = {}) {
    auto* b = new QPushButton(value, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(accessible.isEmpty() ? value : accessible);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The standard card: the theme's card box painted behind its children.
class Card : public QWidget {
public:
    explicit Card(const char* name, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QString::fromLatin1(name));
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppTheme::cardDecoration(this).paint(p, QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The goal ring: sky blue on the inner surface colour.
class GoalRing : public QWidget {
public:
    GoalRing(double progress, QString label, QWidget* parent) : QWidget(parent), _progress(progress), _label(std::move(label)) {
        setObjectName(QStringLiteral("goalRing"));
        setFixedSize(72, 72);
        setAccessibleName(_label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(AppColors::getCardSurfaceLight(this), 6));
        p.drawEllipse(r);
        p.setPen(QPen(AppColors::skyBlue(), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, 90 * 16, int(-_progress * 360 * 16));
        p.setPen(AppColors::getTextPrimary(this));
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, _label);
    }

private:
    double _progress;
    QString _label;
};

// One column of the week card: hours, bar and day letter; a click selects the day.
class DayColumn : public QWidget {
public:
    DayColumn(const WeeklyActivityDay& day, double barHeight, bool selected, bool today, std::function<void()> onTap,
              QWidget* parent)
        : QWidget(parent), _day(day), _bar(barHeight), _selected(selected), _today(today), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("weekDayColumn"));
        setMinimumHeight(112);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(day.dayLabel + QStringLiteral(" ") + formatHours(day.hours));
    }
    [[nodiscard]] double barHeight() const { return _bar; }

protected:
    void mousePressEvent(QMouseEvent*) override {
        if (_onTap) _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int w = width();
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        small.setBold(_selected);
        p.setFont(small);
        p.setPen(_selected ? AppColors::skyBlue() : AppColors::getTextSecondary(this));
        const int labelH = 18;
        const int bottom = height() - labelH;
        p.drawText(QRect(0, bottom - int(_bar) - 20, w, 18), Qt::AlignCenter, formatHours(_day.hours));
        QColor fill = _selected ? AppColors::skyBlue()
                                : _day.hours > 0 ? QColor(0x1D, 0x4E, 0xD8, int(0.7 * 255)) : AppColors::getCardSurfaceLight(this);
        QPainterPath path;
        path.addRoundedRect(QRectF(2, bottom - _bar, w - 4, _bar), 6, 6);
        p.fillPath(path, fill);
        QFont letter = font();
        letter.setBold(_selected || _today);
        p.setFont(letter);
        p.setPen(_selected ? AppColors::skyBlue() : _today ? AppColors::getTextPrimary(this) : AppColors::getTextSecondary(this));
        p.drawText(QRect(0, bottom, w, labelH), Qt::AlignCenter, _day.dayLabel);
    }

private:
    WeeklyActivityDay _day;
    double _bar;
    bool _selected, _today;
    std::function<void()> _onTap;
};

// The pulsing badge of a study tool tile (the shared one replaces it once it exists).
class DashPulsingBadge : public QWidget {
public:
    DashPulsingBadge(QString label, QColor color, QWidget* parent) : QWidget(parent), _label(std::move(label)), _color(color) {
        setObjectName(QStringLiteral("pulsingBadge"));
        setAccessibleName(_label);
        QFont f = font();
        f.setPixelSize(8);
        f.setWeight(QFont::Black);
        setFont(f);
        setFixedSize(QFontMetrics(f).horizontalAdvance(_label) + 22, 18);
        _controller = new QVariantAnimation(this);
        _controller->setDuration(1400);
        _controller->setStartValue(0.0);
        _controller->setEndValue(1.0);
        _controller->setEasingCurve(QEasingCurve::InOutSine);
        connect(_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _t = v.toDouble();
            update();
        });
        connect(_controller, &QVariantAnimation::finished, this, [this] {
            _controller->setDirection(_controller->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                              : QAbstractAnimation::Forward);
            _controller->start();
        });
        _controller->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double scale = 0.94 + 0.12 * _t;
        const double glow = 0.2 + 0.5 * _t;
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.translate(-width() / 2.0, -height() / 2.0);
        QColor halo = _color;
        halo.setAlphaF(glow * 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 0), 9, 9);
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, height() / 2.0), 1.75, 1.75);
        p.setPen(AppColors::getTextPrimary(this));
        p.drawText(QRect(13, 0, width() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    }

private:
    QString _label;
    QColor _color;
    QVariantAnimation* _controller;
    double _t = 0;
};

struct Tool {
    const char* title;
    const char* subtitle;
    const char* icon;
    QRgb color;
    int index;
    const char* feature;
};
const Tool kTools[] = {
    {"Focus Timer", "Pomodoro & Stopwatch", "\u23F1", 0xFFEF4444, 1, "focus_timer"},
    {"Timetable", "Weekly scheduler", "\U0001F4C5", 0xFF38BDF8, 2, "timetable"},
    {"Goals & Streaks", "Consistency monitoring", "\U0001F3AF", 0xFF10B981, 15, "goals"},
    {"Daily Journal", "Daily reflections", "\U0001F4D6", 0xFF8B5CF6, 10, "journal"},
    {"Study Notes", "Formulas & summaries", "\U0001F4DD", 0xFFEAB308, 16, "notes"},
    {"Exams & Targets", "Countdown timers", "\u23F0", 0xFFF97316, 9, "exam_countdown"},
    {"Leaderboard", "Live rankings", "\U0001F3C6", 0xFFFACC15, 13, "hall_of_fame"},
    {"Study Analytics", "Heatmap & insights", "\U0001F4CA", 0xFF38BDF8, 6, "analytics"},
};


} // namespace

HomeDashboardScreen::HomeDashboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homeDashboardScreen"));
    _selectedTodoDate = now();
    auto& dashboard = DashboardService::instance();
    _dashboardData = dashboard.getCachedDashboardData();
    if (auto cached = LeaderboardService::instance().getCachedLeaderboard(QStringLiteral("THIS_WEEK"))) _leaderboard = cached;
    if (auto journal = JournalService::instance().getCachedTodayJournal()) _todayJournal = journal;
    _selectedDayIndex = now().date().dayOfWeek() - 1;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("dashboardScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(_scroll);
    _wide = width() >= 768;
    _rebuild();

    connect(&FeatureFlagService::instance(), &FeatureFlagService::changed, this, &HomeDashboardScreen::_onFlagsChanged);
    connect(&dashboard, &DashboardService::todoIdChanged, this, &HomeDashboardScreen::_applyTodoIdChange);
    // The load starts on the next turn of the event loop, so the cached figures reach the screen first.
    QTimer::singleShot(0, this, [this] { async::startDetached(_loadDashboardData(), QStringLiteral("dashboard load")); });
}

HomeDashboardScreen::~HomeDashboardScreen() = default;

void HomeDashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= 768;
    if (wide != _wide) {
        _wide = wide;
        _rebuild();
    }
}

void HomeDashboardScreen::_onFlagsChanged() { _rebuild(); }

void HomeDashboardScreen::_showMessage(const QString& message) {
    _lastMessage = message;
    if (auto* nav = NavigationService::instance().navigator()) nav->showSnackBar(message, SnackKind::Neutral, 4000);
}

void HomeDashboardScreen::_applyTodoIdChange(const QString& oldId, const QString& newId) {
    bool changed = false;
    for (auto& t : _dashboardData.todos)
        if (t.id == oldId) {
            t = t.withId(newId);
            changed = true;
        }
    if (changed) _rebuildTodos();
}

QCoro::Task<> HomeDashboardScreen::_loadDashboardData() {
    QPointer<HomeDashboardScreen> self(this);
    if (auto cached = LeaderboardService::instance().getCachedLeaderboard(QStringLiteral("THIS_WEEK"))) {
        _leaderboard = cached;
    }
    try {
        DashboardData data = co_await DashboardService::instance().loadDashboardData();
        if (!self) co_return;
        const QString period = QStringLiteral("THIS_WEEK");
        LeaderboardResult board = co_await LeaderboardService::instance().fetchLeaderboard(period, 3);
        if (!self) co_return;
        std::optional<StudyJournalEntryModel> journal = co_await JournalService::instance().fetchTodayJournal();
        if (!self) co_return;
        _dashboardData = data;
        _leaderboard = board;
        _todayJournal = journal;
        _streakKnown = true;
        ++_loadsCompleted;
        _rebuild();
        // The load brings today's to-dos; a card showing another day fetches that day's again.
        if (_selectedTodoDate.date() != now().date())
            async::startDetached(_changeTodoDate(_selectedTodoDate), QStringLiteral("todo day after load"));
        QTimer::singleShot(0, this, [self] {
            if (self) async::startDetached(PopupService::instance().checkAndPrompt(self.data()), QStringLiteral("announcement check"));
        });
    } catch (...) {
        logx::line(lcUi(), QStringLiteral("[HomeDashboard background sync error]: ") + async::errorText(std::current_exception()));
        if (self) self->_rebuild();
    }
}

// ------------------------------------------------------------------------------------------------ building

void HomeDashboardScreen::_rebuild() {
    const int scrollPos = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto* col = new QVBoxLayout(content);
    const int side = _wide ? 28 : 16;
    col->setContentsMargins(side, 14, side, 14);
    col->setSpacing(18);
    col->addWidget(_buildHeroGreetingCard());
    col->addWidget(_buildStartStudyingSection());
    if (_wide) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addWidget(_buildTodaySummaryCard(340), 1, Qt::AlignTop);
        _todoCard = _buildDailyTodoCard(340);
        row->addWidget(_todoCard, 1, Qt::AlignTop);
        col->addLayout(row);
    } else {
        col->addWidget(_buildTodaySummaryCard(0));
        _todoCard = _buildDailyTodoCard(0);
        col->addWidget(_todoCard);
    }
    col->addWidget(_buildThisWeekCard());
    col->addWidget(_buildStudyToolsSection());
    col->addWidget(_buildLeaderboardCard());
    col->addWidget(_buildJournalCard());
    col->addSpacing(width() > height() ? 64 : 90);
    col->addStretch();
    // The old content may hold the control whose click led here: it goes once that event is over.
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    _scroll->setWidget(content);
    _content = content;
    _scroll->verticalScrollBar()->setValue(scrollPos);
}

void HomeDashboardScreen::_rebuildTodos() {
    if (!_todoCard || !_content) {
        _rebuild();
        return;
    }
    const bool hadFocus = _todoField && _todoField->hasFocus();
    QWidget* fresh = _buildDailyTodoCard(_wide ? 340 : 0);
    if (auto* box = _content->layout()) {
        QLayoutItem* replaced = nullptr;
        std::function<QLayoutItem*(QLayout*)> swap = [&](QLayout* l) -> QLayoutItem* {
            if (!l) return nullptr;
            if (auto* item = l->replaceWidget(_todoCard, fresh)) return item;
            for (int i = 0; i < l->count(); ++i)
                if (auto* inner = l->itemAt(i)->layout())
                    if (auto* item = swap(inner)) return item;
            return nullptr;
        };
        replaced = swap(box);
        if (replaced) {
            delete replaced;
            _todoCard->hide();
            _todoCard->setParent(nullptr);
            _todoCard->deleteLater();
            _todoCard = fresh;
            if (hadFocus && _todoField) _todoField->setFocus();
            return;
        }
    }
    delete fresh;
    _rebuild();
}

QWidget* HomeDashboardScreen::_buildHeroGreetingCard() {
    auto* card = new Card("greetingCard");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 18, 20, 18);
    const auto& user = AuthService::instance().currentUser();
    const QString firstName = user ? user->firstName() : QStringLiteral("Aspirant");
    auto* greeting = text(greetingLine(now().time().hour(), firstName.isEmpty() ? QStringLiteral("Aspirant") : firstName), "dashGreeting", card);
    greeting->setWordWrap(true);
    QFont gf = greeting->font();
    gf.setPixelSize(_wide ? 24 : 20);
    gf.setWeight(QFont::ExtraBold);
    greeting->setFont(gf);
    auto* subtitle = text(QStringLiteral("Ready to crush your study goals today?"), "dashGreetingSubtitle", card);
    subtitle->setWordWrap(true);
    auto* chip = new BrandSlogan(10, true, card);
    chip->setObjectName(QStringLiteral("dashSloganChip"));
    if (_wide) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(greeting);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(chip, 0, Qt::AlignTop);
        col->addLayout(row);
    } else {
        col->addWidget(chip, 0, Qt::AlignLeft);
        col->addWidget(greeting);
        col->addWidget(subtitle);
    }
    auto* strip = new QWidget(card);
    strip->setObjectName(QStringLiteral("streakStrip"));
    auto* sr = new QHBoxLayout(strip);
    sr->setContentsMargins(10, 6, 10, 6);
    sr->addWidget(text(QStringLiteral("\U0001F525"), "streakFlame", strip));
    sr->addWidget(text(QString::number(_dashboardData.currentStreak) + QStringLiteral(" day streak"), "streakText", strip));
    sr->addWidget(text(QStringLiteral("\u2022"), "streakDot", strip));
    auto* medal = text(medalLine(_dashboardData.currentStreak, _streakKnown), "streakMedal", strip);
    medal->setMinimumWidth(0);
    sr->addWidget(medal, 1);
    col->addWidget(strip);
    return card;
}

QWidget* HomeDashboardScreen::_buildStartStudyingSection() {
    auto* card = new Card("startStudyingCard");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("\u25B6"), "startStudyingIcon", card));
    header->addWidget(text(QStringLiteral("Start Studying"), "cardTitle", card), 1);
    header->addWidget(text(QStringLiteral("1-Tap Launch"), "cardCaption", card));
    col->addLayout(header);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    struct Mode {
        const char* emoji;
        const char* title;
        const char* subtitle;
        const char* tone;
    };
    const Mode modes[] = {{"\U0001F345", "Pomodoro", "25m / 5m", "pomodoro"},
                          {"\u23F1\uFE0F", "Stopwatch", "Count-up", "stopwatch"},
                          {"\u23F3", "Timed", "Custom", "timed"}};
    for (const auto& m : modes) {
        const QString title = QString::fromUtf8(m.title);
        auto* b = button(QString::fromUtf8(m.emoji) + u'\n' + title + u'\n' + QString::fromUtf8(m.subtitle), "studyModeCard", card, title);
        b->setProperty("mode", QString::fromUtf8(m.tone));
        b->setMinimumHeight(86);
        connect(b, &QPushButton::clicked, this, [this, title] { Q_EMIT openTimerRequested(title); });
        row->addWidget(b, 1);
    }
    col->addLayout(row);
    return card;
}

QWidget* HomeDashboardScreen::_buildTodaySummaryCard(int height) {
    auto* card = new Card("todaySummaryCard");
    if (height > 0) card->setFixedHeight(height);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("\U0001F4C8"), "todaySummaryIcon", card));
    header->addWidget(text(QStringLiteral("Today's Summary"), "cardTitle", card), 1);
    auto* print = button(QStringLiteral("\U0001F5A8"), "printButton", card, QStringLiteral("Export Today's Summary PDF"));
    print->setFixedSize(38, 38);
    connect(print, &QPushButton::clicked, this, &HomeDashboardScreen::_exportTodaySummary);
    header->addWidget(print);
    col->addLayout(header);
    const auto figures = todayCard(_dashboardData.todayMinutes, _dashboardData.targetMinutes, _dashboardData.todaySessions);
    auto* row = new QHBoxLayout;
    row->addWidget(new GoalRing(figures.progress, figures.percent, card));
    auto* texts = new QVBoxLayout;
    auto* pair = new QHBoxLayout;
    auto* studied = text(figures.studied, "todayStudied", card);
    QFont big = studied->font();
    big.setPixelSize(24);
    big.setBold(true);
    studied->setFont(big);
    pair->addWidget(studied);
    pair->addWidget(text(figures.goal, "todayGoal", card), 0, Qt::AlignBottom);
    pair->addStretch();
    texts->addLayout(pair);
    texts->addWidget(text(figures.sessionsLine, "todaySessions", card));
    row->addLayout(texts, 1);
    col->addLayout(row);
    auto* tiles = new QHBoxLayout;
    auto tile = [&](const QString& caption, const QString& value, const char* name) {
        auto* t = new QWidget(card);
        t->setObjectName(QStringLiteral("statTile"));
        auto* tl = new QVBoxLayout(t);
        tl->addWidget(text(caption, "statTileCaption", t));
        tl->addWidget(text(value, name, t));
        tiles->addWidget(t, 1);
    };
    tile(QStringLiteral("Efficiency"), efficiency(_dashboardData.weekActivity, now().date()), "efficiencyValue");
    tile(QStringLiteral("Pace Rating"), paceRating(_dashboardData.todayMinutes, _dashboardData.targetMinutes, now().time()), "paceValue");
    col->addLayout(tiles);
    if (height > 0) col->addStretch();
    auto* log = button(QStringLiteral("+ Log Session Manually"), "logSessionButton", card);
    connect(log, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(1); });
    col->addWidget(log);
    return card;
}

QWidget* HomeDashboardScreen::_buildDailyTodoCard(int height) {
    auto* card = new Card("dailyTodoCard");
    if (height > 0) card->setFixedHeight(height);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("\u2611"), "todoIcon", card));
    header->addWidget(text(QStringLiteral("Daily To-Do"), "cardTitle", card), 1);
    auto* viewAll = button(QStringLiteral("View all \u2192"), "textLink", card);
    // The list of every stored day is not a screen of its own: the link brings the card back to today.
    connect(viewAll, &QPushButton::clicked, this, [this] { async::startDetached(_changeTodoDate(now()), QStringLiteral("todo day")); });
    header->addWidget(viewAll);
    col->addLayout(header);

    const TodoList& todos = _dashboardData.todos;
    int done = 0;
    for (const auto& t : todos) done += t.completed ? 1 : 0;
    auto* dayRow = new QHBoxLayout;
    auto* prev = button(QStringLiteral("\u2039"), "todoPrevDay", card, QStringLiteral("Previous day"));
    connect(prev, &QPushButton::clicked, this, [this] {
        const QDateTime shown = _selectedTodoDate;
        async::startDetached(_changeTodoDate(QDateTime(shown.date().addDays(-1), shown.time())), QStringLiteral("todo day"));
    });
    auto* dayButton = button(todoDateLabel(_selectedTodoDate.date(), now().date()) + QStringLiteral("  ") + QString::number(done) +
                                 u'/' + QString::number(todos.size()),
                             "todoDayLabel", card);
    connect(dayButton, &QPushButton::clicked, this, [this] {
        QPointer<HomeDashboardScreen> self(this);
        async::startDetached(
            [](QPointer<HomeDashboardScreen> s, QDate shown) -> QCoro::Task<> {
                const auto picked = co_await DashboardDialogs::pickDate(shown, QDate(2024, 1, 1), QDate(2030, 1, 1), QString());
                if (s && picked) co_await s->_changeTodoDate(QDateTime(*picked, QTime(0, 0)));
            }(self, _selectedTodoDate.date()),
            QStringLiteral("todo date picker"));
    });
    auto* next = button(QStringLiteral("\u203A"), "todoNextDay", card, QStringLiteral("Next day"));
    connect(next, &QPushButton::clicked, this, [this] {
        const QDateTime shown = _selectedTodoDate;
        async::startDetached(_changeTodoDate(QDateTime(shown.date().addDays(1), shown.time())), QStringLiteral("todo day"));
    });
    auto* print = button(QStringLiteral("\U0001F5A8"), "todoPrintButton", card, QStringLiteral("Export To-Do PDF"));
    connect(print, &QPushButton::clicked, this, &HomeDashboardScreen::_exportTodos);
    dayRow->addWidget(prev);
    dayRow->addWidget(dayButton, 1);
    dayRow->addWidget(next);
    dayRow->addWidget(print);
    col->addLayout(dayRow);

    auto* addRow = new QHBoxLayout;
    auto* field = new QLineEdit(_todoInput, card);
    field->setObjectName(QStringLiteral("todoInput"));
    field->setPlaceholderText(QStringLiteral("Add a task..."));
    field->setAccessibleName(QStringLiteral("Add a task..."));
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { _todoInput = t; });
    connect(field, &QLineEdit::returnPressed, this, [this] { async::startDetached(_addNewTodo(), QStringLiteral("add todo")); });
    _todoField = field;
    auto* priority = button(_selectedPriority + QStringLiteral(" \u25BE"), "priorityButton", card, QStringLiteral("Select Priority"));
    priority->setToolTip(QStringLiteral("Select Priority"));
    connect(priority, &QPushButton::clicked, this, [this, priority] {
        QMenu menu(priority);
        menu.setObjectName(QStringLiteral("priorityMenu"));
        for (const QString& label : _priorityOptions) {
            const bool custom = label != u"High" && label != u"Medium" && label != u"Low";
            QAction* choose = menu.addAction(label + (label == _selectedPriority ? QStringLiteral("  \u2713") : QString()));
            connect(choose, &QAction::triggered, this, [this, label] { _selectPriority(label); });
            if (custom) {
                QAction* remove = menu.addAction(QStringLiteral("   \u2715 ") + label);
                connect(remove, &QAction::triggered, this, [this, label] { _removeCustomPriority(label); });
            }
        }
        menu.addSeparator();
        QAction* customAction = menu.addAction(QStringLiteral("+ Custom Priority"));
        connect(customAction, &QAction::triggered, this, [this] { async::startDetached(_showCustomPriorityDialog(), QStringLiteral("custom priority")); });
        menu.exec(priority->mapToGlobal(QPoint(0, priority->height())));
    });
    auto* add = button(QStringLiteral("+"), "addTodoButton", card, QStringLiteral("Add task"));
    connect(add, &QPushButton::clicked, this, [this] { async::startDetached(_addNewTodo(), QStringLiteral("add todo")); });
    addRow->addWidget(field, 1);
    addRow->addWidget(priority);
    addRow->addWidget(add);
    col->addLayout(addRow);

    auto* repeat = new QCheckBox(_repeatTillEnabled && _repeatTillDate
                                     ? QStringLiteral("\U0001F501 Repeat till ") + todoDateLabel(*_repeatTillDate, now().date())
                                     : QStringLiteral("\U0001F501 Repeat till"),
                                 card);
    repeat->setObjectName(QStringLiteral("repeatTill"));
    repeat->setAccessibleName(QStringLiteral("Repeat till"));
    repeat->setChecked(_repeatTillEnabled);
    connect(repeat, &QCheckBox::clicked, this, [this, repeat] {
        repeat->setChecked(_repeatTillEnabled);
        async::startDetached(_toggleRepeatTill(), QStringLiteral("repeat till"));
    });
    col->addWidget(repeat);

    if (_isLoadingTodos) {
        auto* loading = text(QStringLiteral("Loading\u2026"), "todoLoading", card);
        loading->setFixedHeight(60);
        loading->setAlignment(Qt::AlignCenter);
        col->addWidget(loading);
    } else if (todos.isEmpty()) {
        auto* empty = text(QStringLiteral("No tasks for this day"), "todoEmpty", card);
        empty->setFixedHeight(54);
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty);
    } else {
        auto* area = new QScrollArea(card);
        area->setObjectName(QStringLiteral("todoList"));
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBarPolicy(todos.size() > 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        // Rows are made as the list scrolls towards them: a long stored list costs only what is in view.
        auto addRows = [this, list, rows](int from, int count) {
            const TodoList& all = _dashboardData.todos;
            const int end = std::min<int>(int(all.size()), from + count);
            for (int i = from; i < end; ++i) rows->insertWidget(rows->count() - 1, _buildTodoRow(all[i], i, list));
            list->setProperty("builtRows", end);
        };
        rows->addStretch();
        addRows(0, kTodoRowBatch);
        QScrollBar* bar = area->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, list, [list, bar, addRows](int value) {
            const int built = list->property("builtRows").toInt();
            if (value >= bar->maximum() - 40) addRows(built, kTodoRowBatch);
        });
        area->setWidget(list);
        if (height <= 0) area->setMaximumHeight(180);
        col->addWidget(area, 1);
    }
    return card;
}

QWidget* HomeDashboardScreen::_buildTodoRow(const TodoModel& todo, int i, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("todoRow"));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* tick = new QCheckBox(row);
    tick->setObjectName(QStringLiteral("todoTick"));
    tick->setChecked(todo.completed);
    tick->setAccessibleName(todo.title);
    connect(tick, &QCheckBox::clicked, this, [this, todo, tick] {
        tick->setChecked(todo.completed);
        async::startDetached(_toggleTodo(todo), QStringLiteral("toggle todo"));
    });
    auto* chip = text(todo.priorityString().toUpper(), "priorityChip", row);
    const auto tone = chipTone(todo.priorityString());
    chip->setProperty("tone", tone == ChipTone::Red ? "high" : tone == ChipTone::Amber ? "medium" : "low");
    auto* title = button(todo.title, "todoTitle", row);
    title->setProperty("completed", todo.completed);
    title->setFlat(true);
    QFont tf = title->font();
    tf.setStrikeOut(todo.completed);
    tf.setWeight(todo.completed ? QFont::Normal : QFont::DemiBold);
    title->setFont(tf);
    connect(title, &QPushButton::clicked, this, [this, i] { async::startDetached(_openEditTodoDialog(i), QStringLiteral("edit todo")); });
    auto* edit = button(QStringLiteral("\u270E"), "todoEdit", row, QStringLiteral("Edit task"));
    connect(edit, &QPushButton::clicked, this, [this, i] { async::startDetached(_openEditTodoDialog(i), QStringLiteral("edit todo")); });
    auto* del = button(QStringLiteral("\U0001F5D1"), "todoDelete", row, QStringLiteral("Delete task"));
    connect(del, &QPushButton::clicked, this, [this, todo] { async::startDetached(_deleteTodoFromRow(todo), QStringLiteral("delete todo")); });
    rl->addWidget(tick);
    rl->addWidget(chip);
    rl->addWidget(title, 1);
    rl->addWidget(edit);
    rl->addWidget(del);
    return row;
}

QWidget* HomeDashboardScreen::_buildThisWeekCard() {
    auto* card = new Card("weekCard");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("\U0001F4CA"), "weekIcon", card));
    header->addWidget(text(QStringLiteral("This Week Activity"), "cardTitle", card), 1);
    auto* details = button(QStringLiteral("Details \u2192"), "textLink", card);
    connect(details, &QPushButton::clicked, this, [this] { Q_EMIT detailsRequested(); });
    header->addWidget(details);
    col->addLayout(header);
    WeekActivity week = _dashboardData.weekActivity;
    if (week.isEmpty()) week = DashboardService::defaultCurrentWeekActivity(_dashboardData.todayMinutes);
    const int selected = _selectedDayIndex >= 0 && _selectedDayIndex < week.size() ? _selectedDayIndex : 0;
    QList<double> hours;
    for (const auto& d : week) hours.append(d.hours);
    const auto heights = barHeights(hours);
    auto* bars = new QHBoxLayout;
    bars->setSpacing(4);
    const int todayNumber = now().date().dayOfWeek();
    for (int i = 0; i < week.size(); ++i)
        bars->addWidget(new DayColumn(week[i], heights[i], i == selected, i + 1 == todayNumber, [this, i] { _selectDay(i); }, card), 1);
    col->addLayout(bars);
    auto* footer = new QHBoxLayout;
    footer->addWidget(text(QStringLiteral("Total: ") + formatHours(_dashboardData.weekTotalHours) + QStringLiteral(" \u2022 Avg: ") +
                               formatHours(_dashboardData.weekAvgHours) + QStringLiteral("/day"),
                           "weekTotals", card),
                      1);
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    footer->addWidget(text(week.isEmpty() ? QString()
                                          : enUs.toString(week[selected].date.date(), QStringLiteral("d MMM")) + QStringLiteral(": ") +
                                                formatHours(week[selected].hours),
                           "weekSelectedDay", card));
    col->addLayout(footer);
    return card;
}

QWidget* HomeDashboardScreen::_buildStudyToolsSection() {
    auto& flags = FeatureFlagService::instance();
    QList<const Tool*> shown;
    if (flags.isEnabled(QStringLiteral("study_tools")))
        for (const auto& t : kTools)
            if (flags.isEnabled(QString::fromLatin1(t.feature))) shown << &t;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("studyToolsSection"));
    if (shown.isEmpty()) {
        section->setFixedHeight(0);
        return section;
    }
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("Study Tools"), "cardTitle", section), 1);
    header->addWidget(text(QString::number(shown.size()) + QStringLiteral(" Tools"), "studyToolsCount", section));
    col->addLayout(header);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    const int available = std::max(0, (_scroll ? _scroll->viewport()->width() : width()) - (_wide ? 56 : 32));
    const int columns = toolColumns(available);
    for (int i = 0; i < shown.size(); ++i) {
        const Tool& t = *shown[i];
        const QString title = QString::fromUtf8(t.title);
        auto* tile = button(QString::fromUtf8(t.icon) + u'\n' + title + u'\n' + QString::fromUtf8(t.subtitle), "studyToolTile", section, title);
        tile->setMinimumHeight(int((available / columns) / toolAspect(available)));
        tile->setProperty("toolColor", QColor::fromRgba(t.color).name());
        const int index = t.index;
        connect(tile, &QPushButton::clicked, this, [this, index] { Q_EMIT navigateRequested(index); });
        if (const auto badge = flags.getBadge(QString::fromLatin1(t.feature))) {
            auto* b = new DashPulsingBadge(*badge, AppColors::getBadgeColor(QString::fromLatin1(t.feature)), tile);
            b->move(std::max(0, tile->minimumWidth()), 8);
            QTimer::singleShot(0, b, [b, tile] { b->move(tile->width() - b->width() - 8, 8); });
        }
        grid->addWidget(tile, i / columns, i % columns);
    }
    col->addLayout(grid);
    return section;
}

QWidget* HomeDashboardScreen::_buildLeaderboardCard() {
    auto* card = new Card("leaderboardCard");
    auto* col = new QVBoxLayout(card);
    const int margin = window() && window()->width() >= 380 ? 18 : 14;
    col->setContentsMargins(margin, margin, margin, margin);
    col->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("\U0001F3C6"), "leaderboardIcon", card));
    header->addWidget(text(QStringLiteral("Weekly Leaderboard"), "cardTitle", card), 1);
    auto* viewAll = button(QStringLiteral("View all \u2192"), "textLink", card);
    connect(viewAll, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(13); });
    header->addWidget(viewAll);
    col->addLayout(header);
    static const char* medals[] = {"\U0001F947", "\U0001F948", "\U0001F949"};
    static const char* tones[] = {"gold", "silver", "bronze"};
    if (!_leaderboard || _leaderboard->users.isEmpty()) {
        auto* none = text(QStringLiteral("No rankings recorded this week yet"), "leaderboardEmpty", card);
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none);
    } else {
        for (int i = 0; i < std::min<qsizetype>(3, _leaderboard->users.size()); ++i) {
            const auto& u = _leaderboard->users[i];
            auto* row = new QWidget(card);
            row->setObjectName(QStringLiteral("leaderboardRow"));
            auto* rl = new QHBoxLayout(row);
            rl->setContentsMargins(0, 0, 0, 0);
            rl->addWidget(text(QString::fromUtf8(medals[i]), "medal", row));
            auto* names = new QVBoxLayout;
            names->addWidget(text(u.name, "leaderboardName", row));
            if (u.targetExam) names->addWidget(text(*u.targetExam, "leaderboardExam", row));
            rl->addLayout(names, 1);
            auto* pill = text(u.durationFormatted(), "durationPill", row);
            pill->setProperty("tone", tones[i]);
            rl->addWidget(pill);
            col->addWidget(row);
        }
    }
    if (_leaderboard && _leaderboard->currentUser) {
        const auto& me = *_leaderboard->currentUser;
        auto* own = button(QString(), "ownRankRow", card, QStringLiteral("Your rank"));
        auto* rl = new QHBoxLayout(own);
        auto* chip = text(rankChip(me), "rankChip", own);
        chip->setProperty("ranked", me.isRanked());
        rl->addWidget(chip);
        rl->addWidget(text(me.name.isEmpty() ? QStringLiteral("You") : me.name, "ownName", own), 1);
        rl->addWidget(text(me.durationFormatted() + QStringLiteral(" \U0001F31F"), "ownDuration", own));
        own->setMinimumHeight(40);
        connect(own, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(13); });
        col->addWidget(own);
    }
    return card;
}

QWidget* HomeDashboardScreen::_buildJournalCard() {
    auto* card = new Card("journalCard");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("\U0001F4D3"), "journalIcon", card));
    header->addWidget(text(QStringLiteral("Daily Journal"), "cardTitle", card), 1);
    auto* past = button(QStringLiteral("Past entries \u2192"), "textLink", card);
    connect(past, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(10); });
    header->addWidget(past);
    col->addLayout(header);
    const bool logged = _todayJournal && (!_todayJournal->content.isEmpty() || !_todayJournal->wentWell.isEmpty() ||
                                          !_todayJournal->reflection.isEmpty());
    auto* box = new QWidget(card);
    box->setObjectName(QStringLiteral("journalBox"));
    auto* row = new QHBoxLayout(box);
    auto* lines = new QVBoxLayout;
    if (logged) {
        lines->addWidget(text(QStringLiteral("Today's Reflection Logged ") + JournalMoods::emoji(_todayJournal->mood), "journalLogged", box));
        auto* second = text(_todayJournal->content.isEmpty() ? _todayJournal->reflection : _todayJournal->content, "journalText", box);
        second->setWordWrap(true);
        second->setMaximumHeight(second->fontMetrics().lineSpacing() * 2 + 2);
        lines->addWidget(second);
    } else {
        lines->addWidget(text(QStringLiteral("Today's Prompt:"), "journalPromptCaption", box));
        auto* prompt = text(QStringLiteral("\"What was your biggest breakthrough today?\""), "journalPrompt", box);
        QFont f = prompt->font();
        f.setItalic(true);
        prompt->setFont(f);
        lines->addWidget(prompt);
    }
    row->addLayout(lines, 1);
    auto* write = button(logged ? QStringLiteral("Edit") : QStringLiteral("Write"), "journalButton", box);
    connect(write, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(10); });
    row->addWidget(write);
    col->addWidget(box);
    return card;
}

// ------------------------------------------------------------------------------------------------ actions

void HomeDashboardScreen::_selectDay(int index) {
    _selectedDayIndex = index;
    _rebuild();
}

QCoro::Task<> HomeDashboardScreen::_changeTodoDate(QDateTime date) {
    QPointer<HomeDashboardScreen> self(this);
    _selectedTodoDate = date;
    _isLoadingTodos = true;
    const quint64 request = ++_todoDayRequest;
    _rebuildTodos();
    const TodoList todos = co_await DashboardService::instance().fetchTodosForDate(date);
    // Only the answer for the day shown last is shown.
    if (!self || request != _todoDayRequest) co_return;
    _isLoadingTodos = false;
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
}

QCoro::Task<> HomeDashboardScreen::_toggleRepeatTill() {
    QPointer<HomeDashboardScreen> self(this);
    if (_repeatTillEnabled) {
        _repeatTillEnabled = false;
        _repeatTillDate.reset();
        _rebuildTodos();
        co_return;
    }
    const QDate shown = _selectedTodoDate.date();
    const auto picked = co_await DashboardDialogs::pickDate(shown.addDays(1), shown.addDays(1), shown.addDays(365),
                                                            QStringLiteral("Select end date to repeat task daily until"));
    if (!self) co_return;
    if (picked) {
        _repeatTillEnabled = true;
        _repeatTillDate = *picked;
    }
    _rebuildTodos();
}

QCoro::Task<> HomeDashboardScreen::_addNewTodo() {
    QPointer<HomeDashboardScreen> self(this);
    const QString title = _todoInput.trimmed();
    if (title.isEmpty()) co_return;
    const QString label = _selectedPriority;
    const bool standard = label == u"High" || label == u"Medium" || label == u"Low";
    const TodoPriority level = TodoModel::parsePriority(label);
    const std::optional<QString> custom = standard ? std::nullopt : std::optional<QString>(label);
    auto& service = DashboardService::instance();

    if (!_repeatTillEnabled || !_repeatTillDate) {
        _todoInput.clear();
        if (_todoField) _todoField->clear();
        const std::optional<QDateTime> due = _selectedTodoDate;
        const TodoModel added = co_await service.addTodo(title, level, custom, due);
        if (!self) co_return;
        TodoList todos = _dashboardData.todos;
        todos.prepend(added);
        _dashboardData = _dashboardData.copyWith(todos);
        _rebuildTodos();
        co_return;
    }
    const QDate end = *_repeatTillDate;
    const QDate start = _selectedTodoDate.date();
    if (end < start) {
        // The shown day moved past the end day: nothing to add, and the typed task stays.
        _showMessage(QStringLiteral("Pick an end date after ") + todoDateLabel(start, now().date()));
        co_return;
    }
    _todoInput.clear();
    if (_todoField) _todoField->clear();
    _repeatTillEnabled = false;
    _repeatTillDate.reset();
    _rebuildTodos();
    const QList<QDateTime> dates = repeatDueDates(start, end);
    std::optional<TodoModel> first;
    for (const QDateTime& day : dates) {
        const std::optional<QDateTime> due = day;
        const TodoModel added = co_await service.addTodo(title, level, custom, due);
        if (!first) first = added;
    }
    if (!self) co_return;
    if (first) {
        TodoList todos = _dashboardData.todos;
        todos.prepend(*first);
        _dashboardData = _dashboardData.copyWith(todos);
        _rebuildTodos();
    }
    _showMessage(repeatMessage(int(dates.size()), todoDateLabel(end, now().date())));
}

void HomeDashboardScreen::_selectPriority(const QString& label) {
    _selectedPriority = label;
    _rebuildTodos();
}

void HomeDashboardScreen::_removeCustomPriority(const QString& label) {
    _priorityOptions.removeAll(label);
    if (_selectedPriority == label) _selectedPriority = QStringLiteral("High");
    _rebuildTodos();
    _showMessage(QStringLiteral("Deleted priority \"") + label + u'"');
}

QCoro::Task<> HomeDashboardScreen::_showCustomPriorityDialog() {
    QPointer<HomeDashboardScreen> self(this);
    const auto label = co_await DashboardDialogs::askCustomPriority();
    if (!self || !label || label->trimmed().isEmpty()) co_return;
    const QString trimmed = label->trimmed();
    if (!_priorityOptions.contains(trimmed)) _priorityOptions.append(trimmed);
    _selectedPriority = trimmed;
    _rebuildTodos();
}

QCoro::Task<> HomeDashboardScreen::_toggleTodo(TodoModel todo) {
    QPointer<HomeDashboardScreen> self(this);
    const bool value = !todo.completed;
    auto& service = DashboardService::instance();
    co_await service.toggleTodo(todo.id, value);
    if (!self) co_return;
    const QString id = todo.id, current = service.currentTodoId(todo.id);
    TodoList todos = _dashboardData.todos;
    for (auto& t : todos)
        if (t.id == id || t.id == current) t = t.copyWith(std::nullopt, std::nullopt, value);
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
}

QCoro::Task<> HomeDashboardScreen::_openEditTodoDialog(int index) {
    QPointer<HomeDashboardScreen> self(this);
    if (index < 0 || index >= _dashboardData.todos.size()) co_return;
    const TodoModel todo = _dashboardData.todos[index];
    const auto answer = co_await DashboardDialogs::editTask(todo.title, todo.priorityString());
    if (!self) co_return;
    if (answer.action == DashboardDialogs::EditAnswer::Action::Delete) {
        const bool confirmed = co_await DashboardDialogs::confirmDeleteTask(todo.title);
        if (!self || !confirmed) co_return;
        async::startDetached(_deleteTodo(todo), QStringLiteral("delete todo"));
        _showMessage(QStringLiteral("Deleted \"") + todo.title + u'"');
        co_return;
    }
    if (answer.action != DashboardDialogs::EditAnswer::Action::Save) co_return;
    const QString title = answer.title.trimmed();
    if (title.isEmpty()) co_return;
    const bool standard = answer.label == u"High" || answer.label == u"Medium" || answer.label == u"Low";
    const TodoPriority level = TodoModel::parsePriority(answer.label);
    const std::optional<QString> custom = standard ? std::nullopt : std::optional<QString>(answer.label);
    auto& service = DashboardService::instance();
    const auto edited = co_await service.updateTodo(todo.id, level, title, custom);
    if (!self) co_return;
    const TodoModel shown = edited ? *edited : todo.copyWith(title, level).withCustomPriority(custom);
    const QString current = service.currentTodoId(todo.id);
    TodoList todos = _dashboardData.todos;
    for (auto& t : todos)
        if (t.id == todo.id || t.id == current) t = shown;
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
    // Success is reported only when the change is stored (a sample to-do changes on the card alone).
    if (edited) _showMessage(QStringLiteral("Task updated successfully \u2713"));
}

QCoro::Task<> HomeDashboardScreen::_deleteTodoFromRow(TodoModel todo) {
    QPointer<HomeDashboardScreen> self(this);
    const bool confirmed = co_await DashboardDialogs::confirmDeleteTask(todo.title);
    if (!self || !confirmed) co_return;
    co_await _deleteTodo(todo);
}

QCoro::Task<> HomeDashboardScreen::_deleteTodo(TodoModel todo) {
    QPointer<HomeDashboardScreen> self(this);
    auto& service = DashboardService::instance();
    co_await service.deleteTodo(todo.id);
    if (!self) co_return;
    const QString current = service.currentTodoId(todo.id);
    TodoList todos = _dashboardData.todos;
    todos.removeIf([&](const TodoModel& t) { return t.id == todo.id || t.id == current; });
    _dashboardData = _dashboardData.copyWith(todos);
    _rebuildTodos();
}

void HomeDashboardScreen::_exportTodaySummary() {
    _showMessage(QStringLiteral("Exporting Today's Summary PDF..."));
    const auto path = DashboardDialogs::pickPdfFile(this, QStringLiteral("todays-summary-") + now().date().toString(Qt::ISODate) + QStringLiteral(".pdf"));
    if (!path) return;
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    if (DashboardPdfExport::writeTodaySummary(*path, _dashboardData, enUs.toString(now().date(), QStringLiteral("dddd, d MMM yyyy"))))
        _showMessage(QStringLiteral("Saved ") + *path);
    else
        _showMessage(QStringLiteral("Could not write ") + *path);
}

void HomeDashboardScreen::_exportTodos() {
    _showMessage(QStringLiteral("Exporting To-Do PDF..."));
    const auto path = DashboardDialogs::pickPdfFile(this, QStringLiteral("todos-") + _selectedTodoDate.date().toString(Qt::ISODate) + QStringLiteral(".pdf"));
    if (!path) return;
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    if (DashboardPdfExport::writeTodos(*path, _dashboardData.todos, enUs.toString(_selectedTodoDate.date(), QStringLiteral("dddd, d MMM yyyy"))))
        _showMessage(QStringLiteral("Saved ") + *path);
    else
        _showMessage(QStringLiteral("Could not write ") + *path);
}
