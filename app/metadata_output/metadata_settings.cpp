#include "app/metadata_output/metadata_settings.h"

#include <filesystem>

#include "app/common/unit_functions.h"
#include "base/stream.h"
#include "base/text_encoding.h"
#include "metadata/exif_services.h"
#include "platform/files.h"
#include "platform/ui/form.h"

namespace app {

namespace {

constexpr std::string_view kYes = "yes";
constexpr std::string_view kNo = "no";
// Values longer than this are cut (whole characters, counted as UTF-16).
constexpr std::size_t kMaxValueUnits = 1000;

// The value of a line: what follows its first "=", cut to its length.
std::string_view ValueOf(std::string_view line, std::string_view& name) {
    const std::size_t equals = line.find('=');
    name = line.substr(0, equals);
    if (equals == std::string_view::npos) return {};
    return platform::ui::LeadingChars(line.substr(equals + 1), kMaxValueUnits);
}

}  // namespace

std::string MetadataSectionOf(std::string_view Section) { return std::string(Section) + "METADATA"; }

void SaveMetadataToIni(platform::TIniFile& Ini, std::string_view Section, const TMetadataInfo& Info) {
    Ini.WriteBool(Section, "MetadataExport", Info.Export2Text);
    Ini.WriteInteger(Section, "MetadataExpType", Info.LoadAll);
    Ini.WriteInteger(Section, "MetadataExpFmt", Info.Format);
    // Written anew, so that the list reads back in the order it is kept.
    const std::string names = MetadataSectionOf(Section);
    Ini.EraseSection(names);
    for (const std::string& name : Info.AllPars->Names())
        Ini.WriteString(names, name, IndexOfText(Info.Params, name) >= 0 ? kYes : kNo);
    Ini.WriteBool(Section, "MetadataCopyToTarget", Info.CopyToTarget);
    Ini.WriteString(Section, "MetadataNewAuthor", Info.NewAuthor);
    Ini.WriteString(Section, "MetadataNewTitle", Info.NewTitle);
    Ini.WriteString(Section, "MetadataNewSubject", Info.NewSubject);
    Ini.WriteString(Section, "MetadataNewComments", Info.NewComments);
    Ini.WriteBool(Section, "MetadataAppendGPS", Info.AppendGPS);
    Ini.WriteBool(Section, "MetadataKeepThumbnail", Info.KeepThumbnail);
}

void LoadMetadataFromIni(const platform::TIniFile& Ini, std::string_view Section, TMetadataInfo& Info) {
    Info.Export2Text = Ini.ReadBool(Section, "MetadataExport", false);
    Info.LoadAll = Ini.ReadInteger(Section, "MetadataExpType", 0);
    Info.Format = Ini.ReadInteger(Section, "MetadataExpFmt", 0);

    const std::string section = MetadataSectionOf(Section);
    base::TStringList stored = Ini.ReadSection(section);
    if (stored.size() > kMaxKnownMetadataNames) stored.resize(kMaxKnownMetadataNames);
    base::TStringList names;
    for (const std::string_view name : DefaultMetadataParams)
        if (IndexOfText(stored, name) < 0) names.emplace_back(name);
    names.insert(names.end(), stored.begin(), stored.end());

    // A name stored twice (in another case) is chosen once, as the file's
    // first key of that name says.
    TKnownMetadataNames chosen;
    Info.Params.clear();
    for (const std::string& name : names) {
        Info.AllPars->Add(name);
        if (!Info.AllPars->Contains(name)) continue;  // beyond what is remembered
        if (Ini.ReadString(section, name, kYes) == kYes && chosen.Add(name)) Info.Params.push_back(name);
    }

    Info.CopyToTarget = Ini.ReadBool(Section, "MetadataCopyToTarget", false);
    Info.NewAuthor = Ini.ReadString(Section, "MetadataNewAuthor", "");
    Info.NewTitle = Ini.ReadString(Section, "MetadataNewTitle", "");
    Info.NewSubject = Ini.ReadString(Section, "MetadataNewSubject", "");
    Info.NewComments = Ini.ReadString(Section, "MetadataNewComments", "");
    Info.AppendGPS = Ini.ReadBool(Section, "MetadataAppendGPS", true);
    Info.KeepThumbnail = Ini.ReadBool(Section, "MetadataKeepThumbnail", false);
}

bool FormatMetadataLine(std::string_view Line, std::string& Output, const TMetadataInfo& Info) {
    std::string_view name;
    std::string value(ValueOf(Line, name));
    const bool exported = Info.LoadAll != 1 || IndexOfText(Info.Params, name) >= 0;
    Info.AllPars->Add(name);
    if (name.find("DateTime") != std::string_view::npos)
        value = metadata::ExifDatePart(value) + " " + metadata::ExifTimePart(value);
    std::string line;
    switch (Info.Format) {
        case 0: line = std::string(name) + "=" + value + "\r\n"; break;
        case 1:
            line = "<font class=qv_metadata_title>" + std::string(name) + "</font>=<font class=qv_metadata_value>" +
                   value + "</font><br>\r\n";
            break;
        case 2:
            line = "<tr><td class=qv_metadata_title>" + std::string(name) + "</td><td class=qv_metadata_value>" +
                   value + "</td></tr>\r\n";
            break;
        default: break;
    }
    Output = base::Utf8ToAnsi(line);
    return exported;
}

std::string MetadataExportFileName(const std::string& TargetName) {
    // The extension is sought in the file's name only: a dot in a folder's
    // name is none.
    return platform::ExtractFilePath(TargetName) + FileNameWithoutExt(TargetName) + "_metadata.txt";
}

void ExportMetadata(const base::TStringList& List, const std::string& TargetName, THtmlGenInfo* GenInfo,
                    const TMetadataInfo& Info, const THtmlGenSettings& Gallery) {
    const bool texts = GenInfo && Gallery.fPhotoInfo;
    if (texts) GenInfo->texts.clear();
    std::string content;
    for (const std::string& line : List) {
        std::string output;
        if (!FormatMetadataLine(line, output, Info)) continue;
        content += output;
        if (texts) {
            std::string shown = line;
            if (shown.substr(0, shown.find('=')).find("DateTime") != std::string::npos)
                metadata::FormatExifDateTimeLine(shown);
            GenInfo->texts += shown + "<BR>";
        }
    }
    const std::string fileName = MetadataExportFileName(TargetName);
    if (content.empty()) {
        // A picture without metadata (or without any of the chosen names)
        // has nothing to export: an empty file beside it would only say
        // the export failed. One left by an earlier run over the same
        // target described the picture just overwritten, so it goes.
        std::error_code ignored;
        std::filesystem::remove(fileName, ignored);
        return;
    }
    base::WriteFileAtomically(fileName,
                              std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

}  // namespace app
