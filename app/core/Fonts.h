#pragma once
// The app's two font families, loaded at run time from installed files (never downloaded):
// - "Outfit", for all text, from the folder the setup script fills (STRIVORA_FONT_DIR, else
//   <exe dir>/../share/strivora/fonts, else <exe dir>/../../.fonts/outfit, which is the repository's copy
//   seen from build/bin). When it is missing the system sans-serif family stands in, with one warning line.
// - "Material Icons", for icons drawn by ligature name, from the Debian icon-font package.
// Call ensureLoaded() once a QGuiApplication exists; later calls return at once. The start-up calls
// loadForFirstFrame() instead, and loadDeferred() once its first frame is on screen.
#include <QString>
#include <QStringList>
#include <optional>

class Fonts {
public:
    static constexpr const char* outfitFamilyName = "Outfit";
    static constexpr const char* iconFamilyName = "Material Icons";
    static constexpr const char* emojiFamilyName = "Noto Color Emoji";

    // Looks in the standard places (see above).
    Fonts();
    // Looks only in outfitFolder and iconFile (tests point these at missing places).
    Fonts(QString outfitFolder, QString iconFile);
    static Fonts& instance();

    // Every weight of Outfit, and the icons; returns at once after loadForFirstFrame().
    void ensureLoaded();
    // The weights the first frame draws with (Regular to ExtraBold: the splash and the offline strip) and the
    // icons. Each weight is a file to read and a face for the font system to take in.
    void loadForFirstFrame();
    // The weights loadForFirstFrame() left out.
    void loadDeferred();
    [[nodiscard]] bool outfitLoaded() const { return _outfitLoaded; }
    [[nodiscard]] bool iconsLoaded() const { return _iconsLoaded; }
    // "Outfit" when it loaded, else the system's sans-serif family.
    [[nodiscard]] QString uiFamily() const;
    // The system's colour emoji family when it is installed, else empty. Text is set in uiFamilies(), so an emoji
    // a text holds comes from it in colour, not as a line face from whichever system font has the character first.
    [[nodiscard]] QString emojiFamily() const;
    // uiFamily(), then emojiFamily() when there is one: the families every text of the app is set in.
    [[nodiscard]] QStringList uiFamilies() const;
    // "Material Icons" when it is available, else empty (icons are then not drawn).
    [[nodiscard]] QString iconFamily() const;
    // The folder Outfit was (or would have been) loaded from.
    [[nodiscard]] QString outfitFolder() const { return _outfitFolder; }

    [[nodiscard]] static QStringList defaultOutfitFolders();
    [[nodiscard]] static QString defaultIconFile();

private:
    void load(bool everyWeight);
    bool loadOutfit(bool everyWeight);
    bool loadIcons();

    QStringList _outfitCandidates;
    QString _outfitFolder;
    QString _iconFile;
    QStringList _deferredFiles;
    bool _loaded = false;
    bool _outfitLoaded = false;
    bool _iconsLoaded = false;
    QString _fallbackFamily;
    mutable std::optional<bool> _hasEmoji;
};
