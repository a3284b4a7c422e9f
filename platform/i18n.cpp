/*
 * Makes message catalogues from two folder layouts available to gettext and switches between them
 * at run time. The constructor links each usable catalogue into a private temporary folder, laid
 * out the way gettext expects, and binds the text domain to it; the destructor removes that
 * folder. UseLanguage then selects a language for the whole process through the LANGUAGE variable.
 * The free functions look messages up in the same domain, so a TTranslation has to exist before
 * they can find these catalogues.
 */
#include "platform/i18n.h"

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/exception.h"

// glibc's catalogue cache is dropped whenever this counter changes; gettext
// itself bumps it from setlocale, which the program never calls to switch.
extern "C" int _nl_msg_cat_cntr;

namespace platform {

namespace fs = std::filesystem;

namespace {

// gettext builds the catalogue's file name from the domain, so this must agree with the
// "default.mo" that LinkCatalogue creates.
constexpr const char* kDomain = "default";

// A language code taken from a file name must stay a plain folder name.
bool IsLanguageCode(std::string_view code) {
    // Dots are allowed inside a code, so "." and ".." need their own test; as folder names they
    // would lead out of the code's own folder.
    if (code.empty() || code.size() > 32 || code == "." || code == "..")
        return false;
    return std::all_of(code.begin(), code.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '@' || ch == '-' || ch == '.';
    });
}

fs::path MakePrivateDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvane-locale-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw base::Exception("cannot create a folder for the message catalogues under " +
                              fs::temp_directory_path().string());
    return pattern;
}

bool LinkCatalogue(const fs::path& linkDir, const std::string& code, const fs::path& catalogue) {
    std::error_code ec;
    if (!fs::is_regular_file(catalogue, ec))
        return false;
    fs::path target = linkDir / code / "LC_MESSAGES";
    fs::create_directories(target, ec);
    if (ec)
        return false;
    // The link needs an absolute target, since a relative one would be resolved from the folder
    // that holds the link.
    fs::create_symlink(fs::absolute(catalogue, ec), target / "default.mo", ec);
    return !ec;
}

}  // namespace

void TTranslation::ApplyLocale() {
    const char* messages = std::setlocale(LC_MESSAGES, "");
    // gettext ignores LANGUAGE while the messages locale is plain "C", which would leave
    // UseLanguage without effect.
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    // Keeps the decimal point a dot in the C library's number formatting and parsing, whatever the
    // user's locale.
    std::setlocale(LC_NUMERIC, "C");
}

TTranslation::TTranslation(const fs::path& programDir) : m_linkDir(MakePrivateDir()) {
    ApplyLocale();
    std::error_code ec;
    // Catalogues beside the program come first, so a language found there
    // is not linked again from the locale folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(programDir, ec)) {
        const fs::path& p = entry.path();
        std::string code = p.stem().string();
        if (p.extension() == ".mo" && IsLanguageCode(code) && LinkCatalogue(m_linkDir, code, p))
            m_languages.push_back(code);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(programDir / "locale", ec)) {
        std::string code = entry.path().filename().string();
        if (!IsLanguageCode(code) || std::find(m_languages.begin(), m_languages.end(), code) != m_languages.end())
            continue;
        if (LinkCatalogue(m_linkDir, code, entry.path() / "LC_MESSAGES" / "default.mo"))
            m_languages.push_back(code);
    }
    std::sort(m_languages.begin(), m_languages.end());
    // English is listed first and exactly once, whether or not a catalogue for it was found.
    std::erase(m_languages, "en");
    m_languages.insert(m_languages.begin(), "en");

    bindtextdomain(kDomain, m_linkDir.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    textdomain(kDomain);
}

TTranslation::~TTranslation() {
    std::error_code ec;
    fs::remove_all(m_linkDir, ec);
}

void TTranslation::UseLanguage(std::string_view code) {
    m_current = code;
    // Changes the environment of the whole process, so it must not run while another thread reads
    // or sets variables.
    setenv("LANGUAGE", m_current.c_str(), 1);
    ++_nl_msg_cat_cntr;
}

std::string TTranslation::CurrentLanguage() const {
    if (!m_current.empty())
        return m_current;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string code(value);
        // Keeps the first language without its encoding or variant: "de:en" gives "de" and
        // "de_DE.UTF-8" gives "de_DE".
        code = code.substr(0, code.find_first_of(":.@"));
        if (code.empty() || code == "C" || code == "POSIX")
            break;
        return code;
    }
    return "en";
}

std::string Translate(std::string_view msgid) {
    // Looking up an empty text would return the catalogue's header instead of an empty string.
    if (msgid.empty())
        return {};
    std::string id(msgid);
    return dgettext(kDomain, id.c_str());
}

bool HasTranslation(std::string_view msgid) {
    if (msgid.empty())
        return false;
    const std::string id(msgid);
    // Without a translation gettext answers the very text it was given.
    return dgettext(kDomain, id.c_str()) != id.c_str();
}

std::string GetTranslatorNameAndEmail() {
    // The empty msgid answers the catalogue's header.
    std::string_view header = dgettext(kDomain, "");
    constexpr std::string_view kKey = "Last-Translator:";
    std::size_t at = header.find(kKey);
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = header.substr(at + kKey.size());
    // The header holds one field per line; without a line break the rest of the header is taken.
    rest = rest.substr(0, rest.find('\n'));
    return base::Trim(rest);
}

}  // namespace platform
