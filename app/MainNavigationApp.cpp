#include "MainNavigationApp.h"

#include "core/Async.h"
#include "services/auth/AuthService.h"
#include "theme/AppColors.h"
#include "widgets/common/Wordmark.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MainNavigationApp::MainNavigationApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainNavigationApp"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(new Wordmark(34, this), 0, Qt::AlignCenter);
    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("signedInName"));
    _name->setTextFormat(Qt::PlainText);
    _name->setAlignment(Qt::AlignCenter);
    QFont f = _name->font();
    f.setPixelSize(18);
    f.setWeight(QFont::Bold);
    _name->setFont(f);
    layout->addSpacing(16);
    layout->addWidget(_name, 0, Qt::AlignCenter);
    auto* signOut = new QPushButton(QStringLiteral("Sign out"), this);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    signOut->setAccessibleName(QStringLiteral("Sign out"));
    signOut->setCursor(Qt::PointingHandCursor);
    signOut->setMinimumHeight(44);
    signOut->setStyleSheet(QStringLiteral("QPushButton#signOutButton { background: #38BDF8; color: #0A0D14; border: none;"
                                          " border-radius: 14px; padding: 10px 28px; font-size: 14px; font-weight: 700; }"
                                          "QPushButton#signOutButton:hover { background: #7DD3FC; }"));
    layout->addSpacing(12);
    layout->addWidget(signOut, 0, Qt::AlignCenter);
    layout->addStretch(1);
    connect(signOut, &QPushButton::clicked, this,
            [] { async::startDetached(AuthService::instance().logout(), QStringLiteral("sign-out")); });
    connect(&AuthService::instance(), &AuthService::changed, this, &MainNavigationApp::refresh);
    refresh();
}

void MainNavigationApp::refresh() {
    const auto& user = AuthService::instance().currentUser();
    _name->setText(user ? user->name : QString());
    _name->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::getTextPrimary(this).name()));
}
