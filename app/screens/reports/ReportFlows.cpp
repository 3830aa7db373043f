/*
 * Opens the report form, the report list or a single report on the navigator found from the
 * calling widget; the two pages also get a back handler before they are pushed.
 */
#include "screens/reports/ReportFlows.h"

#include "screens/reports/MyReportsScreen.h"
#include "screens/reports/ReportDetailScreen.h"
#include "screens/reports/ReportModal.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/OverlayCard.h"

#include <QPointer>

namespace {
Navigator* navigatorOf(QWidget* anchor) {
    if (Navigator* n = anchor ? OverlayCard::navigatorFor(anchor) : nullptr) return n;
    return NavigationService::instance().navigator();
}
} // namespace

void openReportForm(QWidget* anchor, const QString& type, std::function<void()> onSubmitted) {
    if (Navigator* navigator = navigatorOf(anchor))
        ReportModal::show(*navigator, type, std::move(onSubmitted));
}

namespace {
// The page's back arrow closes it (when it is still the top page).
template <typename Page> void pushWithBack(Navigator* navigator, Page* page) {
    // The guard covers a navigator destroyed before the page. The current-page check keeps a
    // repeated back press from popping the page underneath.
    QPointer<Navigator> guard(navigator);
    QObject::connect(page, &Page::backRequested, page, [guard, page] {
        if (guard && guard->currentPage() == page) guard->pop();
    });
    navigator->push(page);
}
} // namespace

void openMyReports(QWidget* anchor) {
    if (Navigator* navigator = navigatorOf(anchor)) pushWithBack(navigator, new MyReportsScreen());
}

QWidget* openReportDetail(QWidget* anchor, const ReportItem& report) {
    Navigator* navigator = navigatorOf(anchor);
    if (!navigator) return nullptr;
    // The page takes its own copy of the report, so the caller's may go away afterwards.
    auto* page = new ReportDetailScreen(report.id, report);
    pushWithBack(navigator, page);
    return page;
}
