/*
 * Passes each secret's read, write and removal straight to the preferences, which are held by
 * reference and so must outlive this store.
 */
#include "store/PreferencesSecretStore.h"

#include "store/Preferences.h"

PreferencesSecretStore::PreferencesSecretStore(Preferences& prefs) : _prefs(prefs) {}

std::optional<QString> PreferencesSecretStore::get(const QString& name) const {
    return _prefs.getString(name);
}

void PreferencesSecretStore::set(const QString& name, const QString& value) {
    _prefs.setString(name, value);
}

void PreferencesSecretStore::remove(const QString& name) {
    _prefs.remove(name);
}
