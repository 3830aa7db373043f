#include "core/Fonts.h"

#include "core/Log.h"
#include "core/ServiceRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// Application fonts belong to the process, not to a Fonts instance: a file added twice would be registered
// twice, so every addition goes through this one table.
int addFontOnce(const QString& path) {
    static QHash<QString, int> added;
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto it = added.constFind(key); it != added.constEnd()) return *it;
    const int id = QFontDatabase::addApplicationFont(key);
    added.insert(key, id);
    return id;
}

// The weight in an Outfit file's name ("Outfit_300Light.ttf"), or 0 when the name does not say.
int weightInFileName(const QString& file) {
    static const QRegularExpression pattern(QStringLiteral("_(\\d{3})[A-Za-z]*\\."));
    const QRegularExpressionMatch match = pattern.match(file);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Regular to ExtraBold: what the splash and the offline strip draw with. A file whose name does not say its
// weight is loaded with them.
bool drawnInTheFirstFrame(const QString& file) {
    const int weight = weightInFileName(file);
    return weight == 0 || (weight >= 400 && weight <= 800);
}

bool hasFontFiles(const QString& folder) {
    return !QDir(folder)
                .entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff")},
                           QDir::Files | QDir::Readable)
                .isEmpty();
}

} // namespace

Fonts::Fonts() : _outfitCandidates(defaultOutfitFolders()), _iconFile(defaultIconFile()) {}

Fonts::Fonts(QString outfitFolder, QString iconFile)
    : _outfitCandidates{std::move(outfitFolder)}, _iconFile(std::move(iconFile)) {}

Fonts& Fonts::instance() {
    return ServiceRegistry::instance().get<Fonts>();
}

QStringList Fonts::defaultOutfitFolders() {
    const QString fromEnv = qEnvironmentVariable("STRIVORA_FONT_DIR");
    if (!fromEnv.isEmpty()) return {fromEnv};
    const QString exeDir = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(exeDir + QStringLiteral("/../share/strivora/fonts")),
            QDir::cleanPath(exeDir + QStringLiteral("/../../.fonts/outfit"))};
}

QString Fonts::defaultIconFile() {
    return QStringLiteral(
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

void Fonts::ensureLoaded() { load(true); }

void Fonts::loadForFirstFrame() { load(false); }

void Fonts::loadDeferred() {
    const QStringList files = std::exchange(_deferredFiles, {});
    for (const QString& file : files) addFontOnce(file);
}

void Fonts::load(bool everyWeight) {
    if (_loaded) return;
    _loaded = true;
    _fallbackFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    _outfitLoaded = loadOutfit(everyWeight);
    _iconsLoaded = loadIcons();
    if (!_outfitLoaded)
        logx::warn(lcUi(),
                   QStringLiteral("Outfit font files not found in %1; using the system sans-serif font (%2)")
                       .arg(_outfitCandidates.join(QStringLiteral(", ")), _fallbackFamily));
    if (!_iconsLoaded)
        logx::warn(lcUi(),
                   QStringLiteral("Material Icons font not found at %1; icons are not drawn").arg(_iconFile));
}

bool Fonts::loadOutfit(bool everyWeight) {
    for (const QString& candidate : _outfitCandidates) {
        if (!hasFontFiles(candidate)) continue;
        _outfitFolder = candidate;
        bool any = false;
        const QDir dir(candidate);
        const QStringList files =
            dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff")},
                          QDir::Files, QDir::Name);
        // A folder without the first frame's weights is taken in whole, so that the family never goes missing.
        const bool deferSome = !everyWeight && std::any_of(files.cbegin(), files.cend(), drawnInTheFirstFrame);
        for (const QString& file : files) {
            if (deferSome && !drawnInTheFirstFrame(file)) {
                _deferredFiles << dir.filePath(file);
                continue;
            }
            const int id = addFontOnce(dir.filePath(file));
            if (id >= 0 &&
                QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(outfitFamilyName)))
                any = true;
        }
        return any;
    }
    _outfitFolder = _outfitCandidates.value(0);
    return false;
}

bool Fonts::loadIcons() {
    if (QFileInfo::exists(_iconFile)) {
        // The desktop may carry the same family in other files too, among them a compressed web-font copy that
        // would be unpacked, ligature tables and all, on the first icon drawn. Of the files that share a family
        // and style the font database draws from the one registered last, so the system's files are listed
        // first and ours comes after them.
        (void)QFontDatabase::families();
        const int id = addFontOnce(_iconFile);
        return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(iconFamilyName));
    }
    return false;
}

QString Fonts::uiFamily() const {
    return _outfitLoaded ? QString::fromLatin1(outfitFamilyName) : _fallbackFamily;
}

QString Fonts::emojiFamily() const {
    if (!_hasEmoji) _hasEmoji = QFontDatabase::hasFamily(QLatin1String(emojiFamilyName));
    return *_hasEmoji ? QString::fromLatin1(emojiFamilyName) : QString();
}

QStringList Fonts::uiFamilies() const {
    QStringList families{uiFamily()};
    if (const QString emoji = emojiFamily(); !emoji.isEmpty()) families << emoji;
    return families;
}

QString Fonts::iconFamily() const {
    return _iconsLoaded ? QString::fromLatin1(iconFamilyName) : QString();
}
