#include "platform/QuitSignals.h"

#include "core/Log.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// Read and written by the handler: only lock-free atomics and plain descriptors.
volatile std::sig_atomic_t g_quitting = 0;
volatile std::sig_atomic_t g_writeEnd = -1;

// Nothing but async-signal-safe calls in here (send, signal, raise), and errno as the interrupted code had it.
extern "C" void onQuitSignal(int signalNumber) {
    if (g_quitting) {
        // A second quit signal, or one during a quit already under way: the signal's own default action, at once.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    g_quitting = 1;
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int fd = g_writeEnd;
    if (fd >= 0) {
        // A reading end already closed must not raise SIGPIPE in here.
        const ssize_t written = ::send(fd, &byte, 1, MSG_NOSIGNAL);
        (void)written;
    }
    errno = savedErrno;
}

// Whether the signal was set to be ignored when the app started (by nohup, or a shell starting a background job):
// whoever started it meant that, so it stays ignored.
bool ignoredAtStart(int signalNumber) {
    struct sigaction current{};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

struct QuitSignals::Saved {
    std::array<struct sigaction, kQuitSignals.size()> previous{};
    std::array<bool, kQuitSignals.size()> replaced{};
    int pair[2] = {-1, -1};
};

QuitSignals::QuitSignals(QObject* parent) : QObject(parent), _saved(std::make_unique<Saved>()) {
    g_quitting = 0;
    // Close-on-exec from the start, so no child started meanwhile by another thread inherits it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, _saved->pair) != 0) {
        logx::warn(lcPlatform(), QStringLiteral("[Quit signals] no socket pair: the quit signals keep their actions"));
        return;
    }
    g_writeEnd = _saved->pair[0];
    _notifier = new QSocketNotifier(_saved->pair[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);

    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // A read or write interrupted by the signal goes on rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    _installed = true;
    for (size_t i = 0; i < kQuitSignals.size(); ++i) {
        if (ignoredAtStart(kQuitSignals[i])) continue;
        if (::sigaction(kQuitSignals[i], &action, &_saved->previous[i]) == 0)
            _saved->replaced[i] = true;
        else
            _installed = false;
    }
}

QuitSignals::~QuitSignals() {
    for (size_t i = 0; i < kQuitSignals.size(); ++i)
        if (_saved->replaced[i]) ::sigaction(kQuitSignals[i], &_saved->previous[i], nullptr);
    g_writeEnd = -1;
    g_quitting = 0;
    delete _notifier;
    _notifier = nullptr;
    for (int fd : _saved->pair)
        if (fd >= 0) ::close(fd);
}

void QuitSignals::markQuitting() { g_quitting = 1; }

void QuitSignals::onReadable() {
    unsigned char byte = 0;
    int signalNumber = 0;
    // Everything written so far; only the first byte is a request, the handler writes no other.
    while (::read(_saved->pair[1], &byte, 1) == 1)
        if (!signalNumber) signalNumber = byte;
    if (!signalNumber) return;
    logx::line(lcPlatform(), QStringLiteral("[Quit signal] ") + QString::number(signalNumber));
    Q_EMIT quitRequested(signalNumber);
}
