// A heavy user's photographed notes and the interface's thread: beside fifty notes of one photo each (a 1600 x 1200
// JPEG at quality 85, as the editor attaches it, some 0.6 to 0.9 MB of text inline) and one note of twenty photos,
// the longest pause of a 5 ms timer on the interface's thread while
//   - the notes list is fetched on a new device (the answer read, its photos taken out and kept, the list stored);
//   - the twenty-photo note is saved twice, as its autosave does, the server answering each save with its echo;
//   - the notes are first read after a start, and the notes page first opens;
//   - the editor opens on the twenty-photo note (until every tile shows its picture);
//   - a store of the earlier form (photos inside the notes) is converted after a start.
// Goal: each at most two frames (33 ms). Also printed: the resident memory the fetched notes add, over the bytes of
// their photos (photos held about once: near 1 or below). The server runs in a child process (this program again,
// with --serve), so its own work is not counted.
#include "BenchSupport.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "models/notes/NotePhotos.h"
#include "screens/notes/NotesScreen.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "services/infra/ApiClient.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"
#include "store/LocalStorageService.h"
#include "store/SecretBackend.h"
#include "widgets/notes/NotePicture.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kPauseNotes = 50;
constexpr int kPausePhotosInNote = 20;
constexpr double kPauseGoalMs = bench_support::kTwoFrameGoalMs;

using bench_support::PauseWatch;

qint64 pauseStatusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(field)) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        return parts.size() >= 2 ? parts[1].toLongLong() * 1024 : -1;
    }
    return -1;
}

std::string pausePhoto(int seed) {
    return bench_support::photoAddress(quint32(7000 + seed)).toStdString();
}

Json pauseNote(const QString& id, const std::vector<std::string>& photos) {
    Json attachments = Json::array();
    int i = 0;
    for (const std::string& photo : photos) {
        attachments.push_back(Json{{"id", "att_" + std::to_string(++i)},
                                   {"name", "Page " + std::to_string(i)},
                                   {"url", photo},
                                   {"type", "image"},
                                   {"mimeType", "image/jpeg"},
                                   {"createdAt", "2026-03-01T10:00:00.000Z"}});
    }
    return Json{{"id", json::toStd(id)},
                {"title", "Photographed pages " + json::toStd(id)},
                {"content", "Pages of the chapter, photographed."},
                {"tags", Json::array()},
                {"isPinned", false},
                {"isArchived", false},
                {"attachments", std::move(attachments)},
                {"createdAt", "2026-03-01T10:00:00.000Z"},
                {"updatedAt", "2026-03-01T10:00:00.000Z"}};
}

// The child: lists fifty photographed notes and the twenty-photo one, and answers a save with its echo.
int pauseServe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Json notes = Json::array();
    std::vector<std::string> twenty;
    for (int i = 0; i < kPausePhotosInNote; ++i) twenty.push_back(pausePhoto(1000 + i));
    notes.push_back(pauseNote(QStringLiteral("twenty"), twenty));
    twenty.clear();
    for (int i = 0; i < kPauseNotes; ++i) notes.push_back(pauseNote(QStringLiteral("srv_%1").arg(i), {pausePhoto(i)}));
    testing_support::TestServer server;
    if (!server.start()) return 1;
    server.route("GET", "/notes",
                 testing_support::ScriptedResponse::text(200, json::dumpBytes(Json{{"notes", std::move(notes)}})));
    server.route("GET", "/notes/folders", testing_support::ScriptedResponse::json(200, Json::array()));
    server.route("PATCH", "/notes/*", [](const testing_support::RecordedRequest& r) {
        Json note = r.json();
        note["id"] = json::toStd(r.apiPath.mid(7));
        return testing_support::ScriptedResponse::json(200, Json{{"note", std::move(note)}});
    });
    std::printf("%s\n", server.apiBase().toUtf8().constData());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}

struct PauseFigure {
    const char* what;
    double ms = -1;
};

void pausePrint(const PauseFigure& f) {
    if (f.ms < 0) {
        std::printf("%-58s not measured\n", f.what);
        return;
    }
    std::printf("%-58s %7.1f ms (goal %.0f ms: %s)\n", f.what, f.ms, kPauseGoalMs,
                f.ms <= kPauseGoalMs ? "within" : "over");
}

// Drops every service and opens the same data folder again, as a start does.
void pauseRestart(const QString& folder, const QString& apiBase) {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    testing_support::runTask(LocalStorageService::instance().init(folder));
    ApiClient::instance().setBaseUrl(apiBase);
    ApiClient::instance().setTokens(QStringLiteral("bench-token"));
    ApiClient::instance().setTimeoutMs(120'000);
}

bool pausePicturesShown(QWidget& screen) {
    for (const NotePicture* picture : screen.findChildren<NotePicture*>())
        if (picture->isVisible() && !picture->settled()) return false;
    return NoteThumbnails::instance().pendingCount() == 0;
}

int photoPausesBench(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--serve") == 0) return pauseServe(argc, argv);

    bench_support::BenchEnvironment env(argc, argv, {.server = false});
    if (!env.ready()) return 1;
    QLoggingCategory::setFilterRules(QStringLiteral("strivora.*.debug=false"));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("photo-pauses"), QStringLiteral("--serve")});
    if (!child.waitForStarted(10'000) || !child.waitForReadyRead(180'000)) {
        std::fprintf(stderr, "the serving child did not start\n");
        return 1;
    }
    const QString apiBase = QString::fromUtf8(child.readLine().trimmed());
    AppEnv::setApiBaseUrlOverride(apiBase);
    pauseRestart(env.dataDir(), apiBase);

    PauseFigure fetch{"notes fetch, new device (51 notes, 70 photos)"};
    PauseFigure saveOne{"twenty-photo note saved (echo), first"};
    PauseFigure saveTwo{"twenty-photo note saved (echo), second"};
    PauseFigure firstRead{"first read of the notes after a start"};
    PauseFigure pageOpen{"notes page's first opening after a start"};
    PauseFigure editorOpen{"editor opening the twenty-photo note"};
    double memoryOverPhotos = -1;

    // The fetch on a new device.
    malloc_trim(0);
    const qint64 before = pauseStatusBytes("VmRSS");
    {
        PauseWatch watch;
        const QList<StudyNote> fetched = testing_support::runTask(NotesService::instance().fetch(), 180'000);
        fetch.ms = watch.stopMs();
        if (fetched.size() != kPauseNotes + 1) fetch.ms = -1;
        bench_support::settleEvents(50);
        malloc_trim(0);
        qint64 photoBytes = 0;
        for (const QString& name : NotePhotoStore::instance().keptNames())
            if (auto photo = NotePhotoStore::instance().photo(name)) photoBytes += photo->bytes.size();
        const qint64 after = pauseStatusBytes("VmRSS");
        if (before > 0 && after > 0 && photoBytes > 0) memoryOverPhotos = double(after - before) / double(photoBytes);
    }

    // The twenty-photo note saved twice, as the editor's autosave hands it over.
    std::optional<StudyNote> twenty;
    for (const StudyNote& note : NotesService::instance().getCached())
        if (note.id == u"twenty") twenty = note;
    if (twenty) {
        for (PauseFigure* figure : {&saveOne, &saveTwo}) {
            NoteDraft draft;
            draft.id = twenty->id;
            draft.title = twenty->title + QStringLiteral(" (edited)");
            draft.content = twenty->content + QStringLiteral(" More.");
            draft.attachments = twenty->attachments;
            PauseWatch watch;
            const StudyNote saved = testing_support::runTask(NotesService::instance().save(draft), 180'000);
            figure->ms = watch.stopMs();
            if (saved.attachments.size() != kPausePhotosInNote) figure->ms = -1;
            bench_support::settleEvents(50);
        }
    }

    // A start: the first read, then the page's first opening.
    pauseRestart(env.dataDir(), apiBase);
    {
        PauseWatch watch;
        const QList<StudyNote> read = NotesService::instance().getCached();
        firstRead.ms = watch.stopMs();
        if (read.size() != kPauseNotes + 1) firstRead.ms = -1;
    }
    pauseRestart(env.dataDir(), apiBase);
    {
        PauseWatch watch;
        auto screen = std::make_unique<NotesScreen>();
        screen->resize(1200, 900);
        screen->show();
        const bool loaded = testing_support::waitUntil([&] { return !screen->isLoading(); }, 180'000) &&
                            testing_support::waitUntil([&] { return pausePicturesShown(*screen); }, 30'000);
        pageOpen.ms = loaded ? watch.stopMs() : -1;
        screen.reset();
        bench_support::settleEvents(50);
    }

    // The editor on the twenty-photo note, until every tile shows its picture.
    NoteThumbnails::instance().clear();
    twenty.reset();
    for (const StudyNote& note : NotesService::instance().getCached())
        if (note.id == u"twenty") twenty = note;
    if (twenty) {
        PauseWatch watch;
        auto screen = std::make_unique<NoteEditorScreen>(*twenty);
        screen->resize(1200, 900);
        screen->show();
        const bool shown = testing_support::waitUntil([&] { return pausePicturesShown(*screen); }, 30'000);
        editorOpen.ms = shown ? watch.stopMs() : -1;
        screen.reset();
        bench_support::settleEvents(50);
    }

    // A store of the earlier form (every photo inside its note again), brought over after a start.
    PauseFigure conversion{"earlier form converted after a start (51 notes)"};
    {
        JsonList records;
        for (const StudyNote& note : NotesService::instance().getCached()) {
            Json record = note.toJson();
            note_photos::Photos photos;
            for (const QString& name : note_photos::namesIn(record))
                if (auto photo = NotePhotoStore::instance().photo(name)) photos.insert(name, *photo);
            note_photos::putBack(record, photos);
            records.push_back(std::move(record));
        }
        LocalStorageService::instance().saveEntityList(StoreKeys::notes, std::move(records));
        LocalStorageService::instance().prefs().removePhotos(NotePhotoStore::instance().keptNames());
        pauseRestart(env.dataDir(), apiBase);
        PauseWatch watch;
        testing_support::runTask(NotePhotoStore::instance().convertEarlierForm(), 180'000);
        conversion.ms = watch.stopMs();
        if (NotePhotoStore::instance().keptNames().size() != kPausePhotosInNote + kPauseNotes) conversion.ms = -1;
    }

    child.closeWriteChannel();
    if (!child.waitForFinished(10'000)) child.kill();

    std::printf("longest pause of the interface's thread (a 5 ms timer):\n");
    const PauseFigure all[] = {fetch, saveOne, saveTwo, firstRead, pageOpen, editorOpen, conversion};
    bool measured = true;
    for (const PauseFigure& f : all) {
        pausePrint(f);
        measured = measured && f.ms >= 0;
    }
    if (memoryOverPhotos >= 0)
        std::printf("resident memory the fetched notes add, over their photos' bytes: %.2f\n", memoryOverPhotos);
    return measured ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("photo-pauses", photoPausesBench);
