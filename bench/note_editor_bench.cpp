// The note editor opened on a year of daily entries in one note (365 sections, about 3,000 lines and 30,000
// words using every styled form, 12 drawings of 200 strokes): built, loaded, styled and painted once (grab),
// then one character typed into the long text block and painted again; both against an empty note. The API is a
// loopback test server that refuses every request; nothing is saved while it is measured (the autosave waits
// 1800 ms). Prints the medians (target: each within the 12 ms frame goal) and their ratios to the empty note.
//
// Then one note of twenty inline photos (each a 1600 x 1200 JPEG at quality 85, as the editor attaches it): the
// same opening and keystroke, the time until every photo tile shows its picture, and the heap the open editor
// holds beyond the note itself.
#include "BenchSupport.h"

#include "models/notes/StudyNote.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "widgets/notes/NotePicture.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <optional>
#include <vector>

namespace {

constexpr int kNoteBenchWidth = 1200;
constexpr int kNoteBenchHeight = 900;

struct NoteBenchSamples {
    std::vector<double> open;
    std::vector<double> keystroke;
    std::vector<double> heapMiB; // the open editor's heap beyond what was there before it (its window included)
};

NoteBenchSamples g_noteEmpty;
NoteBenchSamples g_noteYear;
NoteBenchSamples g_notePhotos;
std::vector<double> g_notePhotosShown;
std::vector<double> g_notePhotosHeapMiB;
constexpr int kNoteBenchPhotos = 20;
testing_support::TestServer* g_noteServer = nullptr;

QString noteBenchStrokes(int strokes, int seed) {
    QString json = QStringLiteral("[");
    for (int s = 0; s < strokes; ++s) {
        if (s) json += u',';
        json += QStringLiteral("{\"points\":[");
        for (int p = 0; p < 10; ++p) {
            if (p) json += u',';
            json += QStringLiteral("{\"x\":%1,\"y\":%2}").arg((s * 7 + p * 13 + seed) % 600).arg((s * 3 + p * 5) % 300);
        }
        json += QStringLiteral("],\"color\":4293571336,\"strokeWidth\":3.0,\"isHighlighter\":false,"
                               "\"isPencil\":false,\"isEraser\":false}");
    }
    return json + u']';
}

// A year of entries: every styled form (headings, quote, bullets, numbers, checklists, inline marks, a rule),
// with a drawing marker after every thirtieth day.
StudyNote noteBenchYear() {
    QString body;
    QString drawings = QStringLiteral("{\"type\":\"multi_block\",\"drawings\":{");
    int drawn = 0;
    for (int day = 1; day <= 365; ++day) {
        body += QStringLiteral("## Day %1 of revision\n").arg(day);
        body += QStringLiteral("> **Goal:** finish the *chapter* on ==thermodynamics== and check `PV = nRT` again.\n");
        body += QStringLiteral("- Read the notes on heat engines, entropy and the second law with ~~old~~ new examples\n");
        body += QStringLiteral("- Solved twelve numericals from the previous year papers and marked the weak ones\n");
        body += QStringLiteral("1. Wrote a summary of the Carnot cycle with its efficiency and the usual traps\n");
        body += QStringLiteral("- [x] Revised formulas for work done in isothermal and adiabatic processes today\n");
        body += QStringLiteral("- [ ] Practise twenty questions on calorimetry before the next mock test\n");
        body += QStringLiteral("### ***Key idea*** of the day about energy conservation in closed systems\n");
        body += QStringLiteral("---\n\n");
        if (day % 30 == 0 && drawn < 12) {
            const QString id = QStringLiteral("d%1").arg(drawn);
            body += QStringLiteral("<!--drawing:") + id + QStringLiteral("-->\n\n");
            if (drawn) drawings += u',';
            drawings += u'"' + id + QStringLiteral("\":") +
                        QString::fromStdString(Json(noteBenchStrokes(200, drawn).toStdString()).dump());
            ++drawn;
        }
    }
    drawings += QStringLiteral("}}");
    StudyNote note;
    note.id = QStringLiteral("bench");
    note.title = QStringLiteral("A year of revision");
    note.content = body;
    note.drawingData = drawings;
    note.updatedAt = QDateTime::currentDateTime();
    return note;
}

StudyNote noteBenchPhotographed() {
    StudyNote note;
    note.id = QStringLiteral("bench_photos");
    note.title = QStringLiteral("Lab boards");
    note.content = QStringLiteral("Photos of the boards from the lab week, with the readings copied below.\n\n"
                                  "Trial 1: 9.78, trial 2: 9.81, trial 3: 9.80.");
    for (int i = 0; i < kNoteBenchPhotos; ++i) {
        NoteAttachment photo;
        photo.id = QStringLiteral("photo_%1").arg(i);
        photo.name = QStringLiteral("board_%1.jpg").arg(i);
        photo.type = QStringLiteral("image");
        photo.mimeType = QStringLiteral("image/jpeg");
        photo.url = bench_support::photoAddress(quint32(100 + i));
        note.attachments.append(photo);
    }
    note.updatedAt = QDateTime::currentDateTime();
    return note;
}

// The bytes the main heap holds now (small blocks and mapped ones alike).
double noteBenchHeapMiB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void noteBenchRun(benchmark::State& state, const std::optional<StudyNote>& note, NoteBenchSamples& samples) {
    for (auto _ : state) {
        const double heapBefore = noteBenchHeapMiB();
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<NoteEditorScreen>(note);
        screen->resize(kNoteBenchWidth, kNoteBenchHeight);
        screen->show(); // laid out at its real width, as in the window
        benchmark::DoNotOptimize(screen->grab());
        const double open = double(timer.nsecsElapsed()) / 1e9;
        samples.heapMiB.push_back(noteBenchHeapMiB() - heapBefore);
        auto* block = screen->findChild<NoteTextBlockView*>();
        if (!block) {
            state.SkipWithError("no text block");
            break;
        }
        block->setFocus();
        QTextCursor cursor = block->textCursor();
        cursor.setPosition(0);
        block->setTextCursor(cursor);
        timer.restart();
        QTest::keyClick(block, Qt::Key_X);
        benchmark::DoNotOptimize(screen->grab());
        const double typed = double(timer.nsecsElapsed()) / 1e9;
        // Leaving with the typed character saves the note; that save (the whole year, refused by the server)
        // is let finish here so the next opening does not share the machine with it.
        const int sent = g_noteServer ? g_noteServer->requestCount() : 0;
        screen.reset();
        if (g_noteServer) g_noteServer->waitIdle(50, 5000);
        if (g_noteServer && g_noteServer->requestCount() == sent) bench_support::settleEvents(200);
        bench_support::settleEvents();
        state.SetIterationTime(open);
        samples.open.push_back(open);
        samples.keystroke.push_back(typed);
    }
    state.counters["open_ms"] = bench_support::median(samples.open) * 1000;
    state.counters["keystroke_ms"] = bench_support::median(samples.keystroke) * 1000;
}

void BM_PhotographedNote(benchmark::State& state) {
    static const StudyNote photographed = noteBenchPhotographed();
    for (auto _ : state) {
        const double heapBefore = noteBenchHeapMiB();
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<NoteEditorScreen>(photographed);
        screen->resize(kNoteBenchWidth, kNoteBenchHeight);
        screen->show();
        benchmark::DoNotOptimize(screen->grab());
        const double open = double(timer.nsecsElapsed()) / 1e9;
        // The tiles' pictures follow the first paint, decoded off the interface's thread at the tile's size.
        const bool settled = testing_support::waitUntil(
            [&] {
                for (const NotePicture* picture : screen->findChildren<NotePicture*>())
                    if (!picture->settled()) return false;
                return NoteThumbnails::instance().pendingCount() == 0;
            },
            10000);
        if (!settled) {
            state.SkipWithError("the photos were not shown");
            break;
        }
        const double shown = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(screen->grab());
        // The thumbnails are made on the decoding threads, whose heaps the main heap's figure leaves out.
        const double heap = noteBenchHeapMiB() - heapBefore +
                            double(NoteThumbnails::instance().keptBytes()) / (1024.0 * 1024.0);
        auto* block = screen->findChild<NoteTextBlockView*>();
        if (!block) {
            state.SkipWithError("no text block");
            break;
        }
        block->setFocus();
        QTextCursor cursor = block->textCursor();
        cursor.setPosition(0);
        block->setTextCursor(cursor);
        timer.restart();
        QTest::keyClick(block, Qt::Key_X);
        benchmark::DoNotOptimize(screen->grab());
        const double typed = double(timer.nsecsElapsed()) / 1e9;
        const int sent = g_noteServer ? g_noteServer->requestCount() : 0;
        screen.reset();
        NoteThumbnails::instance().clear(); // the next opening decodes again
        if (g_noteServer) g_noteServer->waitIdle(50, 5000);
        if (g_noteServer && g_noteServer->requestCount() == sent) bench_support::settleEvents(200);
        bench_support::settleEvents();
        state.SetIterationTime(open);
        g_notePhotos.open.push_back(open);
        g_notePhotos.keystroke.push_back(typed);
        g_notePhotosShown.push_back(shown);
        g_notePhotosHeapMiB.push_back(heap);
    }
    state.counters["open_ms"] = bench_support::median(g_notePhotos.open) * 1000;
    state.counters["keystroke_ms"] = bench_support::median(g_notePhotos.keystroke) * 1000;
    state.counters["photos_shown_ms"] = bench_support::median(g_notePhotosShown) * 1000;
    state.counters["heap_added_mib"] = bench_support::median(g_notePhotosHeapMiB);
}

void BM_EmptyNote(benchmark::State& state) {
    noteBenchRun(state, std::nullopt, g_noteEmpty);
}

void BM_YearNote(benchmark::State& state) {
    static const StudyNote year = noteBenchYear();
    noteBenchRun(state, year, g_noteYear);
}

int noteEditorBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    g_noteServer = &env.server();
    bench_support::registerTimed("note_editor/empty_note", BM_EmptyNote, 10);
    bench_support::registerTimed("note_editor/year_note", BM_YearNote, 10);
    bench_support::registerTimed("note_editor/twenty_photos_note", BM_PhotographedNote, 10);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool opened = bench_support::printFrameRatio("open, a year / empty note", g_noteYear.open, g_noteEmpty.open);
    const bool typed =
        bench_support::printFrameRatio("keystroke, a year / empty note", g_noteYear.keystroke, g_noteEmpty.keystroke);
    const bool photoOpened =
        bench_support::printFrameRatio("open, twenty photos / empty note", g_notePhotos.open, g_noteEmpty.open);
    const bool photoTyped = bench_support::printFrameRatio("keystroke, twenty photos / empty note",
                                                           g_notePhotos.keystroke, g_noteEmpty.keystroke);
    if (!g_notePhotosHeapMiB.empty())
        std::printf("twenty photos: every tile shows its picture after %.1f ms; heap added %.1f MiB (the empty "
                    "note's, its window included: %.1f MiB)\n",
                    bench_support::median(g_notePhotosShown) * 1000, bench_support::median(g_notePhotosHeapMiB),
                    bench_support::median(g_noteEmpty.heapMiB));
    return opened && typed && photoOpened && photoTyped ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("note_editor", noteEditorBench);
