// Writes, as a template of the message catalogue, every text the program's
// windows ask to translate: the program starts as at its first run with a
// translation that notes each text it is asked for, and every window is
// walked. Together with what xgettext finds in the sources this is the
// whole template (scripts/update-po).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "imaging/startup.h"
#include "tests/support/form_walk.h"

namespace {

bool HasLetter(const std::string& text) {
    for (unsigned char ch : text)
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch >= 0x80) return true;
    return false;
}

std::string PoString(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += ch;
        }
    }
    return out + "\"";
}

// "shown 003: frmFileNameSets.lbFormat.Caption" -> "frmFileNameSets.lbFormat"
std::string Place(std::string where) {
    if (where.rfind("shown ", 0) == 0) where = where.substr(where.find(": ") + 2);
    return where.substr(0, where.rfind('.'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <template.pot>\n";
        return 2;
    }
    imaging::InitImagingLibrary();

    std::vector<std::string> asked;
    std::set<std::string> known;
    app::TMainFormStart start;
    start.Languages = {"en"};
    start.Translate = [&](std::string_view text) {
        std::string s(text);
        if (HasLetter(s) && known.insert(s).second) asked.push_back(s);
        return s;
    };

    std::string folder = (std::filesystem::temp_directory_path() / "qv-form-texts-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::cerr << "cannot make a temporary folder\n";
        return 1;
    }
    formwalk::TTexts texts;
    {
        formwalk::TWalkUi ui;
        auto main = formwalk::StartProgram(ui, folder + "/Quorvane2010.ini", start);
        texts = formwalk::Walk(ui, *main);
        main->FormDestroy();
    }
    std::filesystem::remove_all(folder);

    std::ofstream out(argv[1], std::ios::binary);
    out << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const std::string& msgid : asked) {
        std::set<std::string> places;
        for (const auto& [where, lines] : texts)
            for (const std::string& line : lines)
                if (line == msgid) places.insert(Place(where));
        out << "\n";
        for (const std::string& place : places) out << "#. " << place << "\n";
        out << "msgid " << PoString(msgid) << "\nmsgstr \"\"\n";
    }
    return out ? 0 : 1;
}
