#pragma once
// The app's two font families, loaded at run time from installed files (never downloaded):
// - "Outfit", for all text, from the folder the setup script fills (STRIVORA_FONT_DIR, else
//   <exe dir>/../share/strivora/fonts, else <exe dir>/../../.fonts/outfit, which is the repository's copy
//   seen from build/bin). When it is missing the system sans-serif family stands in, with one warning line.
// - "Material Icons", for icons drawn by ligature name, from the Debian icon-font package.
// Call ensureLoaded() once a QGuiApplication exists; later calls return at once.
#include <QString>
#include <QStringList>

class Fonts {
public:
    static constexpr const char* outfitFamilyName = "Outfit";
    static constexpr const char* iconFamilyName = "Material Icons";

    // Looks in the standard places (see above).
    Fonts();
    // Looks only in outfitFolder and iconFile (tests point these at missing places).
    Fonts(QString outfitFolder, QString iconFile);
    static Fonts& instance();

    void ensureLoaded();
    [[nodiscard]] bool outfitLoaded() const { return _outfitLoaded; }
    [[nodiscard]] bool iconsLoaded() const { return _iconsLoaded; }
    // "Outfit" when it loaded, else the system's sans-serif family.
    [[nodiscard]] QString uiFamily() const;
    // "Material Icons" when it is available, else empty (icons are then not drawn).
    [[nodiscard]] QString iconFamily() const;
    // The folder Outfit was (or would have been) loaded from.
    [[nodiscard]] QString outfitFolder() const { return _outfitFolder; }

    [[nodiscard]] static QStringList defaultOutfitFolders();
    [[nodiscard]] static QString defaultIconFile();

private:
    bool loadOutfit();
    bool loadIcons();

    QStringList _outfitCandidates;
    QString _outfitFolder;
    QString _iconFile;
    bool _loaded = false;
    bool _outfitLoaded = false;
    bool _iconsLoaded = false;
    QString _fallbackFamily;
};
