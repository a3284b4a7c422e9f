#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/gallery/html_gen.h"
#include "app/metadata_output/metadata_info.h"
#include "base/strings.h"
#include "platform/ini_file.h"

namespace app {

/// The names every load offers, and chooses, when the settings do not
/// mention them.
inline constexpr std::array<std::string_view, 8> DefaultMetadataParams = {
    "Brand", "Model", "DateTime", "Width", "Height", "Flash", "ExposureTime", "FocusNumber"};

/// The section that holds the chosen names beside Section.
std::string MetadataSectionOf(std::string_view Section);

/// Writes the settings into Section and the names (each "yes" when chosen,
/// "no" otherwise) into Section + "METADATA".
void SaveMetadataToIni(platform::TIniFile& Ini, std::string_view Section, const TMetadataInfo& Info);
/// Reads what SaveMetadataToIni wrote. The default names the name list
/// lacks stand first and are chosen; every name read joins the known ones.
void LoadMetadataFromIni(const platform::TIniFile& Ini, std::string_view Section, TMetadataInfo& Info);

/// One line of an image information list as the export writes it (its
/// form by Info.Format, dates as DD.MM.YYYY HH:MM:SS, CR LF at the end, in
/// the ANSI code page); answers whether the line is exported. Its name joins
/// the known names either way.
bool FormatMetadataLine(std::string_view Line, std::string& Output, const TMetadataInfo& Info);

/// The export file of an output image: the image's name without its
/// extension, followed by "_metadata.txt", in its folder.
std::string MetadataExportFileName(const std::string& TargetName);

/// Writes the exported lines of List beside TargetName (the file made
/// anew); with no line to export, no file is written and an old one is
/// removed. With GenInfo and the gallery's photo information on, the
/// exported lines also become the record's texts. Raises when the file
/// cannot be written.
void ExportMetadata(const base::TStringList& List, const std::string& TargetName, THtmlGenInfo* GenInfo,
                    const TMetadataInfo& Info, const THtmlGenSettings& Gallery);

}  // namespace app
