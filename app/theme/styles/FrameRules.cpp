#include "theme/styles/FrameRules.h"

namespace styles {

QString frameRules(bool dark) {
    const QString primary = dark ? QStringLiteral("#F1F5F9") : QStringLiteral("#0F172A");
    const QString secondary = dark ? QStringLiteral("#94A3B8") : QStringLiteral("#475569");
    const QString card = dark ? QStringLiteral("#131826") : QStringLiteral("#FFFFFF");
    const QString border = dark ? QStringLiteral("#1E293B") : QStringLiteral("#CBD5E1");
    const QString inner = dark ? QStringLiteral("#1A2234") : QStringLiteral("#F1F5F9");
    QString css;
    css += QStringLiteral("QLabel[textRole=\"primary\"] { color: %1; background: transparent; }").arg(primary);
    css += QStringLiteral("QLabel[textRole=\"secondary\"] { color: %1; background: transparent; }").arg(secondary);
    css += QStringLiteral("QLabel[textRole=\"muted\"] { color: #64748B; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"accent\"] { color: #38BDF8; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"danger\"] { color: #EF4444; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"streak\"] { color: #F97316; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"onAccent\"] { color: #FFFFFF; background: transparent; }");
    css += QStringLiteral("QScrollArea[frameScroll=\"true\"] { background: transparent; border: none; }"
                          "QScrollArea[frameScroll=\"true\"] > QWidget > QWidget { background: transparent; }");
    css += QStringLiteral("QPushButton[frameButton=\"text\"] { background: transparent; border: none; color: #38BDF8;"
                          " font-weight: 700; padding: 6px 10px; }");
    css += QStringLiteral("QPushButton[frameButton=\"outlined\"] { background: transparent; border: 1px solid %1;"
                          " border-radius: 12px; color: %2; font-weight: 700; padding: 10px 16px; }")
               .arg(border, primary);
    css += QStringLiteral("QPushButton[frameButton=\"danger\"] { background: #EF4444; border: none; border-radius: 12px;"
                          " color: #FFFFFF; font-weight: 800; padding: 10px 16px; }"
                          "QPushButton[frameButton=\"danger\"]:hover { background: #DC2626; }");
    css += QStringLiteral("QPushButton[frameButton=\"accent\"] { background: #38BDF8; border: none; border-radius: 12px;"
                          " color: #FFFFFF; font-weight: 800; padding: 10px 16px; }");
    // A sky-blue button whose label (and icon) is black: the deck's forward button, the doubt board's ask button.
    css += QStringLiteral("QPushButton[frameButton=\"accentBlackLabel\"] { background: #38BDF8; border: none;"
                          " border-radius: 12px; color: #000000; font-weight: 800; padding: 10px 16px; }");
    // Chips and pills are rounded by 14: the style sheet drops a corner radius larger than half the box (a one-line
    // chip is about 30 high), and the chip would then be a square box.
    css += QStringLiteral("QPushButton[frameChip=\"true\"] { background: %1; border: 1px solid %2; border-radius: 14px;"
                          " color: %3; font-weight: 600; padding: 6px 14px; }"
                          "QPushButton[frameChip=\"true\"][selected=\"true\"] { background: rgba(56,189,248,0.14);"
                          " border: 1px solid #38BDF8; color: #38BDF8; font-weight: 800; }")
               .arg(inner, border, secondary);
    css += QStringLiteral("QPushButton[pill=\"true\"] { background: %1; border: 1px solid %2; border-radius: 14px;"
                          " color: %3; font-weight: 600; padding: 6px 14px; }"
                          "QPushButton[pill=\"true\"][selected=\"true\"] { background: #38BDF8; border: 1px solid #38BDF8;"
                          " color: #FFFFFF; font-weight: 800; }")
               .arg(card, border, secondary);
    // A page's filter chips: the chosen one reads black on its sky-blue fill.
    css += QStringLiteral("QPushButton[pill=\"true\"][chipLook=\"choice\"][selected=\"true\"] { color: #000000; }");
    // A pill as small as its text (a one-digit circle): no room taken by padding, round at any size.
    css += QStringLiteral("QPushButton[pill=\"true\"][round=\"true\"] { padding: 0px; border-radius: 14px; }");
    css += QStringLiteral("QLabel#notificationNewBadge { background: #EF4444; color: #FFFFFF; border-radius: 9px;"
                          " padding: 2px 8px; }");
    css += QStringLiteral("QFrame#drawerDivider, QFrame#notificationDivider { background: %1; border: none;"
                          " max-height: 1px; }").arg(border);
    css += QStringLiteral("QWidget#notificationsScreen { background: transparent; }");
    return css;
}

} // namespace styles
