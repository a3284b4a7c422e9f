#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/strings.h"

namespace platform {

/// The message catalogues of the domain "default" and the interface
/// language. One instance lives for the program's run; construct it after
/// the GUI toolkit has started, since that resets the locale.
///
/// A catalogue is looked up first as "<code>.mo" beside the program, then
/// as "locale/<code>/LC_MESSAGES/default.mo" there. gettext reads only the
/// second layout, so a private folder links each language's catalogue in
/// as "<code>/LC_MESSAGES/default.mo" and the domain is bound to it.
class TTranslation {
public:
    explicit TTranslation(const std::filesystem::path& programDir);
    ~TTranslation();
    TTranslation(const TTranslation&) = delete;
    TTranslation& operator=(const TTranslation&) = delete;

    /// Sets the categories gettext and number formatting depend on:
    /// messages follow LANGUAGE (so LC_MESSAGES is never plain "C", which
    /// makes gettext ignore it) and numbers keep "." as decimal point.
    static void ApplyLocale();

    /// The codes that have a catalogue, sorted, with "en" (the source
    /// texts, no catalogue needed) first.
    const base::TStringList& Languages() const { return m_languages; }
    /// Switches the interface language at once. Call only while no worker
    /// translates.
    void UseLanguage(std::string_view code);
    /// The language in use: the last one chosen, else the user's from the
    /// environment (e.g. "de_DE"), else "en".
    std::string CurrentLanguage() const;

private:
    std::filesystem::path m_linkDir;
    base::TStringList m_languages;
    std::string m_current;
};

/// The translation of msgid in the domain "default" (msgid itself when
/// there is none; the empty text stays empty).
std::string Translate(std::string_view msgid);

/// True when the catalogue in use translates msgid, also into the same
/// text (a name that stays as it is).
bool HasTranslation(std::string_view msgid);

/// "Name <e-mail>" of the catalogue in use, from its Last-Translator
/// header; empty when there is none.
std::string GetTranslatorNameAndEmail();

}  // namespace platform
