/*
 * Runs the registered keepers when the app ends, whether through quit(), the session's commit
 * request or aboutToQuit. quit() marks the end as begun, announces it, runs keepAll() and then
 * leaves the event loop; the connections made in watch() can run keepAll() again.
 */
#include "platform/OrderlyQuit.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

OrderlyQuit& OrderlyQuit::instance() { return ServiceRegistry::instance().get<OrderlyQuit>(); }

void OrderlyQuit::addKeeper(QObject* holder, Keeper keep) {
    if (!holder || !keep) return;
    // Entries of destroyed holders are dropped here, so the list does not grow with them.
    std::erase_if(_keepers, [](const Entry& e) { return e.holder.isNull(); });
    _keepers.push_back(Entry{holder, std::move(keep)});
}

void OrderlyQuit::keepAll() {
    // A keeper that ends up asking for the quit again (a window closed while keeping) keeps nothing twice.
    if (_keeping) return;
    _keeping = true;
    // A copy: a keeper may add or drop keepers while it runs.
    const std::vector<Entry> keepers = _keepers;
    for (const Entry& entry : keepers) {
        // An earlier keeper in this round may have destroyed the holder.
        if (!entry.holder) continue;
        try {
            entry.keep();
        } catch (...) {
            logx::line(lcPlatform(),
                       QStringLiteral("[Quit keeper failed]: ") + async::errorText(std::current_exception()));
        }
    }
    _keeping = false;
}

void OrderlyQuit::quit() {
    if (_quitting) return;
    _quitting = true;
    // Set before the keepers run, so a signal can still end the process if one hangs.
    QuitSignals::markQuitting();
    logx::line(lcPlatform(), QStringLiteral("[Orderly quit]"));
    Q_EMIT quitting();
    keepAll();
    if (_exit)
        _exit(0);
    else
        QCoreApplication::exit(0);
}

void OrderlyQuit::watch(QGuiApplication& app) {
    // Direct connections make the keepers finish before the emitting code goes on.
    connect(&app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { keepAll(); },
            Qt::DirectConnection);
    connect(&app, &QCoreApplication::aboutToQuit, this, [this] {
        QuitSignals::markQuitting();
        keepAll();
    }, Qt::DirectConnection);
}

void OrderlyQuit::listenTo(QuitSignals& source) {
    connect(&source, &QuitSignals::quitRequested, this, &OrderlyQuit::quit);
}
