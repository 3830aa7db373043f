#include "screens/auth/AuthScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "platform/GoogleSignIn.h"
#include "screens/auth/ForgotPasswordSheet.h"
#include "services/auth/AuthService.h"
#include "services/shell/FeatureFlagService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ThemeApplier.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/common/BusyButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/common/Wordmark.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

const QColor kOnSky(0x0A, 0x0D, 0x14);
const QColor kGoogleBlue(0x42, 0x85, 0xF4);
const QColor kOrange(0xF9, 0x73, 0x16);
constexpr int kMaxColumnWidth = 460;
// Room around the card for its shadows.
constexpr int kCardShadowRoom = 24;
constexpr int kFieldHeight = 52;

const QString kSpecialCharacters = QStringLiteral("!@#$%^&*()_+-=[]{};':\",./<>?|\\");

QString rgba(const QColor& c, int alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

QLabel* plainLabel(const QString& objectName, const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

bool isAsciiLower(QChar c) {
    return c >= u'a' && c <= u'z';
}
bool isAsciiUpper(QChar c) {
    return c >= u'A' && c <= u'Z';
}
bool isSpecial(QChar c) {
    return kSpecialCharacters.contains(c);
}
bool isLineTerminator(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// "(.)\1{2,}" over UTF-16 code units: one unit (not a line terminator) three or more times in a row.
bool hasTripleRepeat(const QString& text) {
    for (qsizetype i = 0; i + 2 < text.size(); ++i)
        if (!isLineTerminator(text[i]) && text[i] == text[i + 1] && text[i] == text[i + 2]) return true;
    return false;
}

QString nonEmptyOr(const std::optional<QString>& text, const QString& fallback) {
    return text && !text->isEmpty() ? *text : fallback;
}

// The rounded box of an input: a raised-surface fill whose outline turns sky blue while the editor has the
// focus.
class InputBox final : public QWidget {
public:
    InputBox(const QString& icon, QWidget* editor, QWidget* parent) : QWidget(parent), _editor(editor) {
        setFixedHeight(kFieldHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 8, 0);
        row->setSpacing(10);
        _icon = new IconLabel(icon, 20, this);
        row->addWidget(_icon, 0, Qt::AlignVCenter);
        editor->setParent(this);
        row->addWidget(editor, 1);
        editor->installEventFilter(this);
        restyle();
    }
    void addSuffix(QWidget* suffix) {
        static_cast<QHBoxLayout*>(layout())->addWidget(suffix, 0, Qt::AlignVCenter);
    }
    void restyle() {
        _icon->setColor(AppColors::getTextMuted(this));
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }
    // A press on the box around a drop-down list (its icon, its chevron) opens the list too.
    void mousePressEvent(QMouseEvent* event) override {
        if (auto* list = qobject_cast<QComboBox*>(_editor)) {
            list->setFocus(Qt::MouseFocusReason);
            list->showPopup();
            return;
        }
        _editor->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = _editor->hasFocus();
        const qreal line = focused ? 1.6 : 1;
        const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        p.setPen(QPen(focused ? AppColors::skyBlue() : AppColors::getCardBorder(this), line));
        p.setBrush(AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(box, 14, 14);
    }

private:
    QWidget* _editor;
    IconLabel* _icon = nullptr;
};

// A field's label above its input box.
class FieldBlock final : public QWidget {
public:
    FieldBlock(const QString& objectName, const QString& label, const QString& icon, QWidget* editor,
               QWidget* parent)
        : QWidget(parent) {
        setObjectName(objectName);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        _label = plainLabel(objectName + QStringLiteral("Label"), label, AppTheme::font(13, 600), this);
        _label->setBuddy(editor);
        column->addWidget(_label);
        _box = new InputBox(icon, editor, this);
        column->addWidget(_box);
        restyle();
    }
    [[nodiscard]] InputBox* box() const { return _box; }
    void restyle() {
        setTextColor(_label, AppColors::getTextSecondary(this));
        _box->restyle();
    }

private:
    QLabel* _label = nullptr;
    InputBox* _box = nullptr;
};

// The logo asset in a circle with a sky-blue glow.
class LogoCircle final : public QWidget {
public:
    explicit LogoCircle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("authLogo"));
        setAccessibleName(QStringLiteral("Strivora logo"));
        setDiameter(88);
    }
    void setDiameter(int diameter) {
        _diameter = diameter;
        setFixedSize(diameter + 36, diameter + 36);
        update();
    }
    [[nodiscard]] int diameter() const { return _diameter; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        const qreal r = _diameter / 2.0;
        const qreal glowR = r + 18;
        QRadialGradient glow(centre, glowR);
        glow.setColorAt(r / glowR, rgbaColor(0.35));
        glow.setColorAt(1, rgbaColor(0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, glowR, glowR);
        QPainterPath circle;
        circle.addEllipse(centre, r, r);
        p.setClipPath(circle);
        const QPixmap logo(QStringLiteral(":/images/logo.png"));
        QRectF target(0, 0, 2 * r, 2 * r);
        target.moveCenter(centre);
        if (!logo.isNull())
            p.drawPixmap(target, logo, QRectF(logo.rect()));
        else
            p.fillPath(circle, AppColors::skyBlue());
    }

private:
    static QColor rgbaColor(qreal alpha) {
        QColor c = AppColors::skyBlue();
        c.setAlphaF(float(alpha));
        return c;
    }
    int _diameter = 88;
};

// The card box drawn around its body, with room left for the shadows.
class CardHost final : public QWidget {
public:
    explicit CardHost(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("authCardHost"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kCardShadowRoom, 0, kCardShadowRoom, kCardShadowRoom);
        _body = new QWidget(this);
        _body->setObjectName(QStringLiteral("authCard"));
        layout->addWidget(_body);
    }
    [[nodiscard]] QWidget* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        AppTheme::cardDecoration(this).paint(p, QRectF(_body->geometry()));
    }

private:
    QWidget* _body = nullptr;
};

// The two-part mode tab: a rounded track holding "Sign In" and "Create Account".
class ModeTab final : public QWidget {
public:
    explicit ModeTab(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("authModeTab"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(4);
        signIn = makeHalf(QStringLiteral("signInTab"), QStringLiteral("Sign In"));
        createAccount = makeHalf(QStringLiteral("createAccountTab"), QStringLiteral("Create Account"));
        row->addWidget(signIn, 1);
        row->addWidget(createAccount, 1);
        setFixedHeight(52);
    }
    void setCreateMode(bool create) {
        _create = create;
        restyle();
    }
    void restyle() {
        auto style = [](QPushButton* b, bool selected, const QColor& other) {
            b->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 11px; padding: 0 8px;"
                                            " background: %1; color: %2; }")
                                 .arg(selected ? AppColors::skyBlue().name() : QStringLiteral("transparent"),
                                      selected ? kOnSky.name() : other.name()));
            b->setChecked(selected);
        };
        const QColor secondary = AppColors::getTextSecondary(this);
        style(signIn, !_create, secondary);
        style(createAccount, _create, secondary);
        update();
    }

    QPushButton* signIn = nullptr;
    QPushButton* createAccount = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::getCardBorder(this), 1));
        p.setBrush(AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QPushButton* makeHalf(const QString& objectName, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(objectName);
        b->setAccessibleName(text);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(AppTheme::font(14, 700));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return b;
    }
    bool _create = false;
};

// Three equal bars lit from the left by the score, with the level's label under them.
class StrengthMeter final : public QWidget {
public:
    explicit StrengthMeter(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("passwordStrengthMeter"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 2, 0, 0);
        column->setSpacing(6);
        _bars = new QWidget(this);
        _bars->setObjectName(QStringLiteral("passwordStrengthBars"));
        _bars->setFixedHeight(5);
        _bars->installEventFilter(this);
        column->addWidget(_bars);
        _label =
            plainLabel(QStringLiteral("passwordStrengthLabel"), QString(), AppTheme::font(12, 600), this);
        column->addWidget(_label);
        setScore(0);
    }

    void setScore(int score) {
        _score = qBound(0, score, 3);
        setProperty("score", _score);
        static const QString labels[] = {QStringLiteral("Min. 8 chars, upper + lower + special character"),
                                         QStringLiteral("Weak password"), QStringLiteral("Moderate password"),
                                         QStringLiteral("Strong password")};
        _label->setText(labels[_score]);
        setAccessibleName(QStringLiteral("Password strength: ") + labels[_score]);
        restyle();
    }
    [[nodiscard]] int score() const { return _score; }
    [[nodiscard]] QColor levelColor() const {
        switch (_score) {
        case 1:
            return AppColors::error();
        case 2:
            return kOrange;
        case 3:
            return AppColors::success();
        default:
            return AppColors::getTextMuted(this);
        }
    }
    void restyle() {
        setTextColor(_label, levelColor());
        _bars->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _bars && event->type() == QEvent::Paint) {
            QPainter p(_bars);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            const qreal gap = 6;
            const qreal w = (_bars->width() - 2 * gap) / 3;
            for (int i = 0; i < 3; ++i) {
                p.setBrush(i < _score ? levelColor() : AppColors::getCardBorder(this));
                p.drawRoundedRect(QRectF(i * (w + gap), 0, w, _bars->height()), 2.5, 2.5);
            }
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* _bars = nullptr;
    QLabel* _label = nullptr;
    int _score = 0;
};

// The terms box: a sky-blue checkbox drawn by hand (the label beside it is a separate text).
class TermsBox final : public QCheckBox {
public:
    explicit TermsBox(QWidget* parent) : QCheckBox(parent) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 22);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor sky = AppColors::skyBlue();
        p.setPen(QPen(isChecked() ? sky : AppColors::getTextMuted(this), 1.6));
        p.setBrush(isChecked() ? sky : Qt::transparent);
        p.drawRoundedRect(box, 5, 5);
        if (isChecked()) {
            QPen tick(kOnSky, 2.2);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            p.setPen(tick);
            QPainterPath path;
            path.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
            path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
            path.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
            p.drawPath(path);
        }
        if (hasFocus()) {
            p.setPen(QPen(QColor(0x38, 0xBD, 0xF8, 150), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }
};

// The outlined Google button: our Google icon (or a blue "G" when the picture is missing) and the label.
class GoogleButton final : public QAbstractButton {
public:
    explicit GoogleButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("googleButton"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(AppTheme::font(14, 600));
        setFixedHeight(50);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _icon = QPixmap(QStringLiteral(":/images/google_icon.png"));
        setProperty("usesGlyph", _icon.isNull());
    }
    void setLabel(const QString& label) {
        _label = label;
        setAccessibleName(label);
        update();
    }
    [[nodiscard]] QString label() const { return _label; }
    [[nodiscard]] QSize sizeHint() const override { return {280, 50}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!isEnabled()) p.setOpacity(0.5);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(hasFocus() ? AppColors::skyBlue() : AppColors::getCardBorder(this), 1));
        p.setBrush(isDown() ? AppColors::getCardSurfaceLight(this) : QColor(Qt::transparent));
        p.drawRoundedRect(box, 14, 14);

        const int iconSize = 20;
        const int gap = 10;
        const QFontMetrics fm(font());
        const int textWidth = fm.horizontalAdvance(_label);
        const qreal x = qMax<qreal>(12, (width() - (iconSize + gap + textWidth)) / 2.0);
        const QRectF iconBox(x, (height() - iconSize) / 2.0, iconSize, iconSize);
        if (!_icon.isNull()) {
            p.drawPixmap(iconBox, _icon, QRectF(_icon.rect()));
        } else {
            p.setPen(kGoogleBlue);
            p.setFont(AppTheme::font(18, 800));
            p.drawText(iconBox, Qt::AlignCenter, QStringLiteral("G"));
        }
        p.setFont(font());
        p.setPen(AppColors::getTextPrimary(this));
        p.drawText(QRectF(x + iconSize + gap, 0, width() - x - iconSize - gap, height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(_label, Qt::ElideRight, int(width() - x - iconSize - gap - 8)));
    }

private:
    QString _label;
    QPixmap _icon;
};

QToolButton* eyeButton(const QString& objectName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 4px; }"));
    return b;
}

QLineEdit* textField(const QString& objectName, const QString& label, const QString& hint) {
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    edit->setFrame(false);
    edit->setFont(AppTheme::font(15, 500));
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    return edit;
}

// The optional arguments of an input field.
struct InputOptions {
    Qt::InputMethodHints keyboardType = Qt::ImhNone;
    bool obscureText = false;
    QWidget* suffixIcon = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------

class AuthScreen::State : public QObject {
public:
    State(AuthScreen* screen, std::function<void()> onAuthenticated);

    // View state.
    bool _isCreateMode = false;
    bool _busy = false;
    bool _passwordHidden = true;
    bool _confirmHidden = true;
    bool _referralShown = false;
    bool _termsAccepted = false;
    std::optional<QString> _errorMessage;
    QString _selectedExam;
    QStringList _examOptions;
    bool _compact = false;

    // The six text fields.
    QLineEdit* _nameController = nullptr;
    QLineEdit* _emailController = nullptr;
    QLineEdit* _phoneController = nullptr;
    QLineEdit* _passwordController = nullptr;
    QLineEdit* _confirmController = nullptr;
    QLineEdit* _referralController = nullptr;

    QCoro::Task<> _handleEmailAuth();
    QCoro::Task<> _handleGoogleSignIn();
    [[nodiscard]] bool _isGoogleConfigured() const;
    void _onFlagsUpdated();
    void _setMode(bool createAccount);
    void _setBusy(bool busy);
    void _setError(const std::optional<QString>& message);
    void applyCompact(bool compact);
    void applyTheme();

private:
    QWidget* _buildBrandHeader(bool compact);
    QWidget* _buildSegmentedTab();
    QWidget* _buildErrorBanner();
    FieldBlock* _buildInputField(QLineEdit* controller, const QString& objectName, const QString& icon,
                                 const QString& label, const InputOptions& options = {});
    QWidget* _buildTargetExamDropdown();
    QWidget* _buildPasswordStrengthBar();
    QWidget* _buildReferralCodeSection();
    QWidget* _buildTermsCheckbox();
    QWidget* _buildGoogleSignInButton();

    void buildPage();
    void refreshMode();
    void refreshEyes();
    void onPasswordSubmitted();

    AuthScreen* _screen;
    std::function<void()> _onAuthenticated;

    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _pageLayout = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _headerLayout = nullptr;
    LogoCircle* _logo = nullptr;
    Wordmark* _wordmark = nullptr;
    BrandSlogan* _slogan = nullptr;
    CardHost* _card = nullptr;
    QVBoxLayout* _cardLayout = nullptr;
    ModeTab* _tab = nullptr;
    QFrame* _banner = nullptr;
    QLabel* _bannerText = nullptr;
    IconLabel* _bannerIcon = nullptr;
    QList<FieldBlock*> _fields;
    QWidget* _registrationFields = nullptr;
    QComboBox* _examBox = nullptr;
    IconLabel* _examChevron = nullptr;
    StrengthMeter* _meter = nullptr;
    QToolButton* _passwordEye = nullptr;
    QToolButton* _confirmEye = nullptr;
    FieldBlock* _confirmBlock = nullptr;
    QWidget* _referralSection = nullptr;
    QPushButton* _referralLink = nullptr;
    FieldBlock* _referralBlock = nullptr;
    QWidget* _termsRow = nullptr;
    TermsBox* _termsBox = nullptr;
    QLabel* _termsText = nullptr;
    QWidget* _forgotRow = nullptr;
    QPushButton* _forgotButton = nullptr;
    BusyButton* _primary = nullptr;
    QWidget* _googleBlock = nullptr;
    QLabel* _orLabel = nullptr;
    QList<QFrame*> _orLines;
    GoogleButton* _googleButton = nullptr;
};

AuthScreen::State::State(AuthScreen* screen, std::function<void()> onAuthenticated)
    : _screen(screen), _onAuthenticated(std::move(onAuthenticated)) {
    _examOptions = AuthScreen::examOptions();
    _selectedExam = AuthScreen::defaultExam();
    // A session that just expired (or any earlier failure) opens the screen with its message.
    _errorMessage = AuthService::instance().lastError();
    if (_errorMessage && _errorMessage->isEmpty()) _errorMessage.reset();

    _nameController = textField(QStringLiteral("fullNameField"), QStringLiteral("Full Name"),
                                QStringLiteral("e.g. Ravel Kintar"));
    _emailController = textField(QStringLiteral("emailField"), QStringLiteral("Email Address"),
                                 QStringLiteral("you@example.com"));
    _phoneController = textField(QStringLiteral("phoneField"), QStringLiteral("Phone Number *"),
                                 QStringLiteral("+91 00000 00000"));
    _phoneController->setText(QStringLiteral("+91 "));
    _passwordController =
        textField(QStringLiteral("passwordField"), QStringLiteral("Password"), QString(12, QChar(0x2022)));
    _confirmController = textField(QStringLiteral("confirmPasswordField"), QStringLiteral("Confirm Password"),
                                   QStringLiteral("Re-enter password"));
    _referralController =
        textField(QStringLiteral("referralCodeField"), QStringLiteral("Referral Code (Optional)"),
                  QStringLiteral("e.g. SVO2026"));

    buildPage();
    connect(&FeatureFlagService::instance(), &FeatureFlagService::changed, this, &State::_onFlagsUpdated);
    connect(&ThemeApplier::instance(), &ThemeApplier::darkChanged, this, &State::applyTheme);
    _onFlagsUpdated();
    refreshMode();
    _setError(_errorMessage);
    applyTheme();
}

void AuthScreen::State::buildPage() {
    auto* outer = new QVBoxLayout(_screen);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(_screen);
    _scroll->setObjectName(QStringLiteral("authScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("authPage"));
    page->setAutoFillBackground(false);
    _pageLayout = new QVBoxLayout(page);
    _pageLayout->setSpacing(0);
    _pageLayout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    _column = new QWidget(page);
    _column->setObjectName(QStringLiteral("authColumn"));
    _column->setMaximumWidth(kMaxColumnWidth + 2 * kCardShadowRoom);
    _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(_column, 100);
    row->addStretch(1);
    _pageLayout->addLayout(row);
    _pageLayout->addStretch(1);

    auto* columnLayout = new QVBoxLayout(_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(_buildBrandHeader(_compact));

    _card = new CardHost(_column);
    columnLayout->addWidget(_card);
    _cardLayout = new QVBoxLayout(_card->body());
    _cardLayout->addWidget(_buildSegmentedTab());
    _cardLayout->addWidget(_buildErrorBanner());

    _registrationFields = new QWidget(_card->body());
    _registrationFields->setObjectName(QStringLiteral("registrationFields"));
    auto* registration = new QVBoxLayout(_registrationFields);
    registration->setContentsMargins(0, 0, 0, 0);
    registration->setSpacing(16);
    registration->addWidget(_buildInputField(_nameController, QStringLiteral("fullNameBlock"),
                                             QStringLiteral("person_outline"), QStringLiteral("Full Name")));
    registration->addWidget(_buildTargetExamDropdown());
    registration->addWidget(_buildInputField(_phoneController, QStringLiteral("phoneBlock"),
                                             QStringLiteral("phone"), QStringLiteral("Phone Number *"),
                                             {Qt::ImhDialableCharactersOnly, false, nullptr}));
    _cardLayout->addWidget(_registrationFields);

    _cardLayout->addWidget(
        _buildInputField(_emailController, QStringLiteral("emailBlock"), QStringLiteral("alternate_email"),
                         QStringLiteral("Email Address"),
                         {Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase, false, nullptr}));
    _passwordEye = eyeButton(QStringLiteral("passwordVisibilityButton"), nullptr);
    _cardLayout->addWidget(_buildInputField(_passwordController, QStringLiteral("passwordBlock"),
                                            QStringLiteral("lock_outline"), QStringLiteral("Password"),
                                            {Qt::ImhNone, true, _passwordEye}));
    _cardLayout->addWidget(_buildPasswordStrengthBar());
    _confirmEye = eyeButton(QStringLiteral("confirmPasswordVisibilityButton"), nullptr);
    _confirmBlock = _buildInputField(_confirmController, QStringLiteral("confirmPasswordBlock"),
                                     QStringLiteral("lock_reset"), QStringLiteral("Confirm Password"),
                                     {Qt::ImhNone, true, _confirmEye});
    _cardLayout->addWidget(_confirmBlock);
    _cardLayout->addWidget(_buildReferralCodeSection());
    _cardLayout->addWidget(_buildTermsCheckbox());

    _forgotRow = new QWidget(_card->body());
    _forgotRow->setObjectName(QStringLiteral("forgotPasswordRow"));
    auto* forgotLayout = new QHBoxLayout(_forgotRow);
    forgotLayout->setContentsMargins(0, 0, 0, 0);
    forgotLayout->addStretch(1);
    _forgotButton = new QPushButton(QStringLiteral("Forgot password?"), _forgotRow);
    _forgotButton->setObjectName(QStringLiteral("forgotPasswordButton"));
    _forgotButton->setAccessibleName(_forgotButton->text());
    _forgotButton->setFlat(true);
    _forgotButton->setCursor(Qt::PointingHandCursor);
    _forgotButton->setFont(AppTheme::font(13, 600));
    forgotLayout->addWidget(_forgotButton);
    connect(_forgotButton, &QPushButton::clicked, this, [this] {
        async::startDetached(_screen->_showForgotPasswordSheet(), QStringLiteral("password reset sheet"));
    });
    _cardLayout->addWidget(_forgotRow);

    _primary = new BusyButton(QString(), _card->body());
    _primary->setObjectName(QStringLiteral("primaryButton"));
    _primary->setFill(AppColors::skyBlue());
    _primary->setTextColor(kOnSky);
    _primary->setTrailingIcon(QStringLiteral("arrow_forward"));
    _primary->setButtonHeight(52);
    _primary->setFont(AppTheme::font(15, 700));
    connect(_primary, &QAbstractButton::clicked, this,
            [this] { async::startDetached(_handleEmailAuth(), QStringLiteral("e-mail sign-in")); });
    _cardLayout->addWidget(_primary);
    _cardLayout->addWidget(_buildGoogleSignInButton());

    _scroll->setWidget(page);
    page->setStyleSheet(QStringLiteral("QWidget#authPage { background: transparent; }"));

    connect(_emailController, &QLineEdit::returnPressed, this, [this] { _passwordController->setFocus(); });
    connect(_passwordController, &QLineEdit::returnPressed, this, &State::onPasswordSubmitted);
    connect(_passwordController, &QLineEdit::textChanged, this,
            [this](const QString& text) { _meter->setScore(AuthScreen::_getPasswordStrength(text)); });
    connect(_tab->signIn, &QPushButton::clicked, this, [this] { _setMode(false); });
    connect(_tab->createAccount, &QPushButton::clicked, this, [this] { _setMode(true); });
    connect(_passwordEye, &QToolButton::clicked, this, [this] {
        _passwordHidden = !_passwordHidden;
        refreshEyes();
    });
    connect(_confirmEye, &QToolButton::clicked, this, [this] {
        _confirmHidden = !_confirmHidden;
        refreshEyes();
    });
    refreshEyes();
}

QWidget* AuthScreen::State::_buildBrandHeader(bool compact) {
    auto* header = new QWidget(_column);
    header->setObjectName(QStringLiteral("authBrandHeader"));
    _headerLayout = new QVBoxLayout(header);
    _headerLayout->setContentsMargins(0, 0, 0, 0);
    _headerLayout->setSpacing(0);
    _logo = new LogoCircle(header);
    _headerLayout->addWidget(_logo, 0, Qt::AlignHCenter);
    _wordmark = new Wordmark(compact ? 30 : 36, header);
    _headerLayout->addWidget(_wordmark, 0, Qt::AlignHCenter);
    _headerLayout->addSpacing(6);
    _slogan = new BrandSlogan(compact ? 10 : 11, false, header);
    _slogan->setObjectName(QStringLiteral("authSlogan"));
    _headerLayout->addWidget(_slogan, 0, Qt::AlignHCenter);
    return header;
}

QWidget* AuthScreen::State::_buildSegmentedTab() {
    _tab = new ModeTab(_card->body());
    return _tab;
}

QWidget* AuthScreen::State::_buildErrorBanner() {
    _banner = new QFrame(_card->body());
    _banner->setObjectName(QStringLiteral("errorBanner"));
    const QColor red = AppColors::error();
    _banner->setStyleSheet(
        QStringLiteral("QFrame#errorBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(rgba(red, 26), rgba(red, 90)));
    auto* row = new QHBoxLayout(_banner);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    _bannerIcon = new IconLabel(QStringLiteral("error_outline"), 20, _banner);
    _bannerIcon->setColor(red);
    row->addWidget(_bannerIcon, 0, Qt::AlignTop);
    _bannerText = plainLabel(QStringLiteral("errorBannerText"), QString(), AppTheme::font(13, 600), _banner);
    _bannerText->setWordWrap(true);
    _bannerText->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; }"));
    setTextColor(_bannerText, red);
    row->addWidget(_bannerText, 1);
    return _banner;
}

FieldBlock* AuthScreen::State::_buildInputField(QLineEdit* controller, const QString& objectName,
                                                const QString& icon, const QString& label,
                                                const InputOptions& options) {
    controller->setInputMethodHints(options.keyboardType);
    if (options.obscureText) {
        controller->setEchoMode(QLineEdit::Password);
        controller->setInputMethodHints(controller->inputMethodHints() | Qt::ImhHiddenText |
                                        Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
    auto* block = new FieldBlock(objectName, label, icon, controller, _card->body());
    if (options.suffixIcon) block->box()->addSuffix(options.suffixIcon);
    _fields << block;
    return block;
}

QWidget* AuthScreen::State::_buildTargetExamDropdown() {
    _examBox = new QComboBox;
    _examBox->setObjectName(QStringLiteral("targetExamField"));
    _examBox->setAccessibleName(QStringLiteral("Target Competitive Exam"));
    _examBox->addItems(_examOptions);
    _examBox->setCurrentText(_selectedExam);
    _examBox->setFont(AppTheme::font(15, 500));
    _examBox->setCursor(Qt::PointingHandCursor);
    connect(_examBox, &QComboBox::currentTextChanged, this,
            [this](const QString& exam) { _selectedExam = exam; });
    auto* block = new FieldBlock(QStringLiteral("targetExamBlock"), QStringLiteral("Target Competitive Exam"),
                                 QStringLiteral("school"), _examBox, _card->body());
    _examChevron = new IconLabel(QStringLiteral("expand_more"), 22, block);
    _examChevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    block->box()->addSuffix(_examChevron);
    _fields << block;
    return block;
}

QWidget* AuthScreen::State::_buildPasswordStrengthBar() {
    _meter = new StrengthMeter(_card->body());
    return _meter;
}

QWidget* AuthScreen::State::_buildReferralCodeSection() {
    _referralSection = new QWidget(_card->body());
    _referralSection->setObjectName(QStringLiteral("referralSection"));
    auto* column = new QVBoxLayout(_referralSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _referralLink =
        new QPushButton(QStringLiteral("Have a referral code? (Get \u20B950 Credit)"), _referralSection);
    _referralLink->setObjectName(QStringLiteral("referralLink"));
    _referralLink->setAccessibleName(_referralLink->text());
    _referralLink->setFlat(true);
    _referralLink->setCursor(Qt::PointingHandCursor);
    _referralLink->setFont(AppTheme::font(13, 600));
    _referralLink->setIcon(Icon::icon(QStringLiteral("card_giftcard"), 18, AppColors::skyBlue()));
    _referralLink->setIconSize(QSize(18, 18));
    _referralLink->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                       " text-align: left; padding: 2px 0; }")
            .arg(AppColors::skyBlue().name()));
    column->addWidget(_referralLink, 0, Qt::AlignLeft);
    _referralBlock =
        new FieldBlock(QStringLiteral("referralCodeBlock"), QStringLiteral("Referral Code (Optional)"),
                       QStringLiteral("card_giftcard"), _referralController, _referralSection);
    _fields << _referralBlock;
    _referralBlock->hide();
    column->addWidget(_referralBlock);
    connect(_referralLink, &QPushButton::clicked, this, [this] {
        // The field replaces the link for the rest of the screen's life.
        _referralShown = true;
        _referralLink->hide();
        _referralBlock->show();
        _referralController->setFocus();
    });
    return _referralSection;
}

QWidget* AuthScreen::State::_buildTermsCheckbox() {
    _termsRow = new QWidget(_card->body());
    _termsRow->setObjectName(QStringLiteral("termsRow"));
    auto* row = new QHBoxLayout(_termsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QString text = QStringLiteral("I agree to Strivora Terms of Service and Privacy Policy.");
    _termsBox = new TermsBox(_termsRow);
    _termsBox->setObjectName(QStringLiteral("termsCheckbox"));
    _termsBox->setAccessibleName(text);
    row->addWidget(_termsBox, 0, Qt::AlignTop);
    _termsText = plainLabel(QStringLiteral("termsText"), text, AppTheme::font(13, 500), _termsRow);
    _termsText->setWordWrap(true);
    row->addWidget(_termsText, 1);
    connect(_termsBox, &QCheckBox::toggled, this, [this](bool checked) { _termsAccepted = checked; });
    return _termsRow;
}

QWidget* AuthScreen::State::_buildGoogleSignInButton() {
    _googleBlock = new QWidget(_card->body());
    _googleBlock->setObjectName(QStringLiteral("googleBlock"));
    auto* column = new QVBoxLayout(_googleBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* divider = new QWidget(_googleBlock);
    divider->setObjectName(QStringLiteral("orDivider"));
    auto* row = new QHBoxLayout(divider);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (int i = 0; i < 2; ++i) {
        auto* line = new QFrame(divider);
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _orLines << line;
    }
    _orLabel = plainLabel(QStringLiteral("orLabel"), QStringLiteral("OR"), AppTheme::font(12, 700), divider);
    row->addWidget(_orLines[0], 1, Qt::AlignVCenter);
    row->addWidget(_orLabel);
    row->addWidget(_orLines[1], 1, Qt::AlignVCenter);
    column->addWidget(divider);
    _googleButton = new GoogleButton(_googleBlock);
    connect(_googleButton, &QAbstractButton::clicked, this,
            [this] { async::startDetached(_handleGoogleSignIn(), QStringLiteral("Google sign-in")); });
    column->addWidget(_googleButton);
    return _googleBlock;
}

void AuthScreen::State::refreshEyes() {
    auto apply = [this](QLineEdit* field, QToolButton* eye, bool hidden, const QString& what) {
        field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        eye->setIcon(Icon::icon(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), 20,
                                AppColors::getTextMuted(_screen)));
        const QString name = (hidden ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + what;
        eye->setAccessibleName(name);
        eye->setToolTip(name);
    };
    apply(_passwordController, _passwordEye, _passwordHidden, QStringLiteral("password"));
    apply(_confirmController, _confirmEye, _confirmHidden, QStringLiteral("confirm password"));
}

void AuthScreen::State::refreshMode() {
    const bool create = _isCreateMode;
    _tab->setCreateMode(create);
    _registrationFields->setVisible(create);
    _meter->setVisible(create);
    _confirmBlock->setVisible(create);
    _referralSection->setVisible(create);
    _termsRow->setVisible(create);
    _forgotRow->setVisible(!create);
    _primary->setLabel(create ? QStringLiteral("Create Aspirant Account")
                              : QStringLiteral("Sign In to Strivora"));
    _googleButton->setLabel(create ? QStringLiteral("Sign up with Google")
                                   : QStringLiteral("Continue with Google"));
}

void AuthScreen::State::_setMode(bool createAccount) {
    _isCreateMode = createAccount;
    _setError(std::nullopt);
    refreshMode();
}

void AuthScreen::State::_setBusy(bool busy) {
    _busy = busy;
    _primary->setBusy(busy);
    _googleButton->setEnabled(!busy);
    _forgotButton->setEnabled(!busy);
}

void AuthScreen::State::_setError(const std::optional<QString>& message) {
    _errorMessage = message && !message->isEmpty() ? message : std::nullopt;
    _bannerText->setText(_errorMessage.value_or(QString()));
    _banner->setVisible(_errorMessage.has_value());
    if (_errorMessage) {
        // The form may be scrolled past the banner (a long registration form): bring it into view once laid out.
        const QPointer<QScrollArea> scroll(_scroll);
        const QPointer<QFrame> banner(_banner);
        QTimer::singleShot(0, _banner, [scroll, banner] {
            if (scroll && banner && banner->isVisible()) scroll->ensureWidgetVisible(banner, 0, 24);
        });
    }
}

bool AuthScreen::State::_isGoogleConfigured() const {
    return FeatureFlagService::instance().isEnabled(QStringLiteral("google_auth_enabled"));
}

void AuthScreen::State::_onFlagsUpdated() {
    _googleBlock->setVisible(_isGoogleConfigured());
}

void AuthScreen::State::onPasswordSubmitted() {
    if (_isCreateMode) {
        _confirmController->setFocus();
        return;
    }
    // The disabled button stands for "a request is running"; Enter must not start a second one.
    if (_busy) return;
    async::startDetached(_handleEmailAuth(), QStringLiteral("e-mail sign-in"));
}

void AuthScreen::State::applyCompact(bool compact) {
    _compact = compact;
    const int side = compact ? 16 : 24;
    _pageLayout->setContentsMargins(side - 8, compact ? 16 : 32, side - 8, compact ? 8 : 16);
    _logo->setDiameter(compact ? 64 : 88);
    _wordmark->setPixelSize(compact ? 30 : 36);
    _slogan->setPixelSize(compact ? 10 : 11);
    _headerLayout->setContentsMargins(0, 0, 0, compact ? 14 : 26);
    const int padding = compact ? 18 : 24;
    _cardLayout->setContentsMargins(padding, padding, padding, padding);
    _cardLayout->setSpacing(compact ? 12 : 16);
}

void AuthScreen::State::applyTheme() {
    _tab->restyle();
    for (FieldBlock* f : _fields)
        f->restyle();
    const QColor primary = AppColors::getTextPrimary(_screen);
    const QColor muted = AppColors::getTextMuted(_screen);
    for (QLineEdit* edit : {_nameController, _emailController, _phoneController, _passwordController,
                            _confirmController, _referralController}) {
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, primary);
        pal.setColor(QPalette::PlaceholderText, muted);
        edit->setPalette(pal);
    }
    _examBox->setStyleSheet(QStringLiteral("QComboBox { background: transparent; border: none; color: %1; }"
                                           " QComboBox::drop-down { border: none; width: 0px; }"
                                           " QComboBox QAbstractItemView { background: %2; color: %1;"
                                           " selection-background-color: %3; selection-color: %4; }")
                                .arg(primary.name(), AppColors::getCardSurfaceLight(_screen).name(),
                                     AppColors::skyBlue().name(), kOnSky.name()));
    _examChevron->setColor(muted);
    _meter->restyle();
    setTextColor(_termsText, AppColors::getTextSecondary(_screen));
    _forgotButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                       " padding: 2px 0; } QPushButton:disabled { color: %2; }")
            .arg(AppColors::skyBlue().name(), muted.name()));
    setTextColor(_orLabel, muted);
    for (QFrame* line : _orLines)
        line->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                                .arg(AppColors::getCardBorder(_screen).name()));
    _scroll->setStyleSheet(
        QStringLiteral("QScrollArea#authScroll { background: transparent; }"
                       " QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       " QScrollBar::handle:vertical { background: %1; border-radius: 2px;"
                       " min-height: 32px; }"
                       " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(AppColors::getCardBorder(_screen).name()));
    refreshEyes();
    _termsBox->update();
    _googleButton->update();
    _card->update();
    _screen->update();
}

QCoro::Task<> AuthScreen::State::_handleEmailAuth() {
    QPointer<AuthScreen> alive(_screen);
    const QString email = _emailController->text().trimmed();
    const QString password = _passwordController->text().trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        _setError(QStringLiteral("Please enter both email and password."));
        co_return;
    }
    if (!AuthScreen::matchesEmailPattern(email)) {
        _setError(QStringLiteral("Please enter a valid email address."));
        co_return;
    }
    AuthService& auth = AuthService::instance();

    if (!_isCreateMode) {
        _setBusy(true);
        _setError(std::nullopt);
        const bool ok = co_await auth.login(email, password);
        if (!alive) co_return;
        _setBusy(false);
        if (!ok) {
            _setError(nonEmptyOr(auth.lastError(), QStringLiteral("Invalid email or password.")));
            co_return;
        }
        const auto onAuthenticated = _onAuthenticated; // the callback usually replaces this screen
        if (onAuthenticated) onAuthenticated();
        co_return;
    }

    const QString name = _nameController->text().trimmed();
    const QString phone = _phoneController->text().trimmed();
    const QString confirmation = _confirmController->text().trimmed();
    if (name.isEmpty()) {
        _setError(QStringLiteral("Please enter your full name."));
        co_return;
    }
    QString digits;
    for (QChar c : phone)
        if (c >= u'0' && c <= u'9') digits += c;
    if (phone.isEmpty() || digits.isEmpty() || digits == u"91") {
        _setError(QStringLiteral("Please enter your phone number."));
        co_return;
    }
    if (digits.size() < 10) {
        _setError(QStringLiteral("Please enter a valid 10-digit phone number."));
        co_return;
    }
    if (const auto rule = AuthScreen::_validatePassword(password)) {
        _setError(rule);
        co_return;
    }
    if (confirmation != password) {
        _setError(QStringLiteral("Passwords do not match."));
        co_return;
    }
    if (!_termsAccepted) {
        _setError(QStringLiteral("Please agree to the Terms of Service to continue."));
        co_return;
    }

    _setBusy(true);
    _setError(std::nullopt);
    const QString referral = _referralController->text().trimmed();
    const QString exam = _selectedExam;
    const bool ok = co_await auth.registerUser(email, name, password, phone, referral, exam);
    if (!alive) co_return;
    _setBusy(false);
    if (!ok) {
        _setError(
            nonEmptyOr(auth.lastError(), QStringLiteral("Registration failed. Please check your details.")));
        co_return;
    }
    const auto onAuthenticated = _onAuthenticated;
    if (onAuthenticated) onAuthenticated();
}

QCoro::Task<> AuthScreen::State::_handleGoogleSignIn() {
    QPointer<AuthScreen> alive(_screen);
    _setBusy(true);
    _setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const std::optional<GoogleSignInTokens> account = co_await GoogleSignIn::instance().signIn();
        if (!alive) co_return;
        if (!account) {
            // Cancelled: not an error.
            _setBusy(false);
            co_return;
        }
        const QString credential = !account->idToken.isEmpty() ? account->idToken : account->accessToken;
        if (credential.isEmpty()) throw std::runtime_error("Unable to obtain Google verification token.");
        // Also in Sign In mode, where the field is hidden but keeps what was typed in Create Account mode.
        const QString referral = _referralController->text().trimmed();
        const std::optional<QString> referralCode =
            referral.isEmpty() ? std::nullopt : std::optional<QString>(referral);
        AuthService& auth = AuthService::instance();
        // Arguments are locals: the service's coroutine keeps references to them across its waits.
        const bool ok = co_await auth.loginWithGoogle(credential, referralCode);
        if (!alive) co_return;
        _setBusy(false);
        if (!ok) {
            _setError(nonEmptyOr(auth.lastError(), QStringLiteral("Google sign-in failed.")));
            co_return;
        }
        const auto onAuthenticated = _onAuthenticated;
        if (onAuthenticated) onAuthenticated();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _setBusy(false);
    _setError(QStringLiteral("Google Sign-In: ") +
              async::errorText(failure).remove(QStringLiteral("Exception: ")));
}

// ---------------------------------------------------------------------------------------------------------------

AuthScreen::AuthScreen(std::function<void()> onAuthenticated, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authScreen"));
    setAccessibleName(QStringLiteral("Sign in to Strivora"));
    _state = std::make_unique<State>(this, std::move(onAuthenticated));
    _state->applyCompact(false);
}

AuthScreen::~AuthScreen() = default;

const QRegularExpression& AuthScreen::_emailPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool AuthScreen::matchesEmailPattern(const QString& text) {
    const QRegularExpressionMatch match = _emailPattern().match(text);
    // "$" also matches before a final line break; the whole text must match.
    return match.hasMatch() && match.capturedLength() == text.size();
}

std::optional<QString> AuthScreen::_validatePassword(const QString& password) {
    if (password.size() < 8) return QStringLiteral("Password must be at least 8 characters long.");
    if (std::none_of(password.begin(), password.end(), isAsciiLower))
        return QStringLiteral("Password must include a lowercase letter.");
    if (std::none_of(password.begin(), password.end(), isAsciiUpper))
        return QStringLiteral("Password must include an uppercase letter.");
    if (std::none_of(password.begin(), password.end(), isSpecial))
        return QStringLiteral("Password must include a special character.");
    if (hasTripleRepeat(password))
        return QStringLiteral("Password cannot repeat the same character 3 times in a row.");
    return std::nullopt;
}

int AuthScreen::_getPasswordStrength(const QString& password) {
    if (password.isEmpty()) return 0;
    int score = 0;
    if (password.size() >= 8) ++score;
    if (std::any_of(password.begin(), password.end(), isAsciiLower) &&
        std::any_of(password.begin(), password.end(), isAsciiUpper))
        ++score;
    if (std::any_of(password.begin(), password.end(), isSpecial) && !hasTripleRepeat(password)) ++score;
    return score;
}

QStringList AuthScreen::examOptions() {
    return {QStringLiteral("SSC CGL & CHSL 2026"),    QStringLiteral("UPSC CSE & State PSC"),
            QStringLiteral("SBI PO & IBPS PO 2026"),  QStringLiteral("JEE Mains & Advanced"),
            QStringLiteral("NEET UG 2026"),           QStringLiteral("Defence / NDA / CDS"),
            QStringLiteral("CAT / Management Exams"), QStringLiteral("Custom Target Exam")};
}

bool AuthScreen::isCompactWindow(const QSize& window) {
    return window.height() < 720 || window.width() < 380;
}

bool AuthScreen::isCreateAccountMode() const {
    return _state->_isCreateMode;
}
bool AuthScreen::isBusy() const {
    return _state->_busy;
}
bool AuthScreen::isCompact() const {
    return _state->_compact;
}
std::optional<QString> AuthScreen::errorMessage() const {
    return _state->_errorMessage;
}

QCoro::Task<> AuthScreen::_showForgotPasswordSheet() {
    Navigator* navigator = nullptr;
    for (QWidget* w = parentWidget(); w && !navigator; w = w->parentWidget())
        navigator = qobject_cast<Navigator*>(w);
    if (!navigator) navigator = NavigationService::instance().navigator();
    if (!navigator) {
        qCWarning(lcUi) << "[AuthScreen] no navigator to show the password reset on";
        co_return;
    }
    co_await ForgotPasswordSheet::open(*navigator, _state->_emailController->text().trimmed(),
                                       QPointer<QWidget>(this));
}

void AuthScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColors::getBg(this));
}

void AuthScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = isCompactWindow(window()->size());
    if (compact != _state->_compact) _state->applyCompact(compact);
}

void AuthScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const bool compact = isCompactWindow(window()->size());
    if (compact != _state->_compact) _state->applyCompact(compact);
}
