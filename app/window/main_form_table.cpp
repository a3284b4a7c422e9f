// The main window's controls: every component in creation order, which is the
// order the settings file stores them in. A parent comes before its
// children; the persisted inputs appear in the order stored files expect.

#include "app/window/main_form.h"

namespace app::detail {

namespace {

using platform::ui::TComponentKind;
using platform::ui::TControlDef;
using K = TComponentKind;

// The entries are one text split at line breaks, so an entry's number is its position:
// "Resolution" is 0 and "Carbon copy" is 7. ResampleToPanel takes such a number, and the designed
// selection below is stored as one too, so a new entry in the middle would shift every later mode.
// Six parameter panels serve these eight modes: "Carbon copy" needs none, and the two width and
// height modes ask for the same pair of numbers.
constexpr std::string_view kResampleToItems =
    "Resolution\nPercent of original\nExact Width and Height\nMax Width or Height\nLonger side will be\n"
    "Filesize\nSize of a photo\nCarbon copy";
// The two literals are joined by the compiler, so the line break that ends the first one matters:
// without it "0.5 Mpix" and "0.25 Mpix" would become a single entry and the later ones would move
// up by one. Counting from 0, "8 Mpix" is 0 and "1 Mpix" is 8, which is the number kItemIndexes
// selects. A size added above "1 Mpix" therefore needs that number raised as well.
constexpr std::string_view kResolutionItems =
    "8 Mpix\n6 Mpix\n5 Mpix\n4 Mpix\n3 Mpix\n2.5 Mpix\n2 Mpix\n1.5 Mpix\n1 Mpix\n0.75 Mpix\n0.5 Mpix\n"
    "0.25 Mpix\n0.2 Mpix\n0.1 Mpix";
// One text feeds both cmbFilterToApply and its compact twin cmbFilterToApply2, so a given index
// names the same filter in either layout. The order is not by kind: the sharpening entries stand
// at 1 to 3, but "Sharpen extra" is at 12, just before "Optimize" at 13. Moving it up beside the
// others would turn "Blur" from 4 into 5 and change what an index kept elsewhere selects.
constexpr std::string_view kFilterItems =
    "None\nSharpen slightly\nSharpen\nSharpen more\nBlur\nSoften\nGaussian average\nSobel horizontal\n"
    "Sobel vertical\nTrace contour\nNegative\nEmboss\nSharpen extra\nOptimize";
// Shared by cmbAutoReplace and cmbAutoReplace2 for the same reason as the filters: the twins must
// agree on what 0, 1 and 2 mean. Both are designed at 0, so without stored settings the choice is
// to ask before an existing file is replaced.
constexpr std::string_view kAutoReplaceItems = "Ask me\nAlways\nNever";
// Eleven entries, numbered 0 to 10, with "Keep original" first because it is the designed choice.
// The bit depths do not rise steadily (16 bit ARGB is 3, 8 bit indexed is 7, 8 bit grayscale is
// 8), so an entry's number can't be worked out from its depth and has to be counted in this text.
constexpr std::string_view kColorFormatItems =
    "Keep original\n24 bit RGB\n32 bit RGB\n16 bit ARGB\n32 bit ARGB\n48 bit RGB\n64 bit ARGB\n8 bit indexed\n"
    "8 bit grayscale\n16 bit grayscale\n16 bit gray+alpha";
// "Auto" takes position 0, which makes each later position equal to the number it shows: index 3
// is "3". The list ends at 8 because the run panel has eight rows, lbThread1 to lbThread8, and the
// window keeps them in arrays of eight. A ninth entry would need another row in the table, room in
// pnlResampling and larger arrays.
constexpr std::string_view kThreadItems = "Auto\n1\n2\n3\n4\n5\n6\n7\n8";
// The two dashes are entries of the text like the rest and take up positions: split at line
// breaks, "Select directory" is 1, "Append file(s)" is 3 and "Scanner" is 6. The wording pairs the
// first group, which chooses a source, with the second, which adds to it.
constexpr std::string_view kSourceMenuItems =
    "Select file(s)\nSelect directory\n-\nAppend file(s)\nAppend directory\n-\nScanner";

// Columns are positional, so a row that sets a late one must fill those before it: combo boxes
// give "" for caption and hint to reach their items, while shorter rows leave the rest at their
// defaults. Positions count from the parent's corner: cmbResolution at 8,4 lies in pnlResolution
// at 8,109 inside pnlLeft at 8,90, so it stands at 24,203 in the window. An empty parent means the
// window itself. For an edit box the caption column holds its starting text, such as "80". Names
// must stay as spelled, odd ones included, because the tables below repeat them.
constexpr TControlDef kControls[] = {
    // name                         kind            parent              L    T    W    H   caption                         hint                                                        items                tag
    {"pnlTop",                      K::Panel,       "",                 8,   8,   496, 76},
    // left panel: output format and the size of the result
    {"pnlLeft",                     K::Panel,       "",                 8,   90,  185, 250},
    {"lbResampleTo",                K::Label,       "pnlLeft",          16,  66,  160, 13,  "Resample to:"},
    {"cmbResampleTo",               K::ComboBox,    "pnlLeft",          16,  82,  160, 21,  "",                             "",                                                         kResampleToItems},
    {"lbOutputFileFormat",          K::Label,       "pnlLeft",          16,  12,  160, 13,  "Output file format:"},
    {"cmbOutputFormat",             K::ComboBox,    "pnlLeft",          16,  28,  160, 21,  "",                             "",                                                         "* (Same as original)"},
    {"pnlResolution",               K::Panel,       "pnlLeft",          8,   109, 170, 80},
    {"cmbResolution",               K::ComboBox,    "pnlResolution",    8,   4,   100, 21,  "",                             "",                                                         kResolutionItems},
    {"pnlPercent",                  K::Panel,       "pnlLeft",          8,   109, 170, 80},
    {"lbPercent",                   K::Label,       "pnlPercent",       8,   8,   60,  13,  "Percent:"},
    {"edPercent",                   K::Edit,        "pnlPercent",       72,  4,   50,  21,  "80"},
    {"pnlWidthHeight",              K::Panel,       "pnlLeft",          8,   109, 170, 80},
    {"lbWidth",                     K::Label,       "pnlWidthHeight",   8,   8,   60,  13,  "Width:"},
    {"edWidth",                     K::Edit,        "pnlWidthHeight",   72,  4,   50,  21,  "80"},
    {"lbHeight",                    K::Label,       "pnlWidthHeight",   8,   34,  60,  13,  "Height:"},
    {"edHeight",                    K::Edit,        "pnlWidthHeight",   72,  30,  50,  21,  "80"},
    {"pnlLength",                   K::Panel,       "pnlLeft",          8,   109, 170, 80},
    {"lbLength",                    K::Label,       "pnlLength",        8,   8,   60,  13,  "Length:"},
    {"edLength",                    K::Edit,        "pnlLength",        72,  4,   50,  21,  "80"},
    {"pnlFileSize",                 K::Panel,       "pnlLeft",          8,   109, 170, 80},
    {"lbFileSize",                  K::Label,       "pnlFileSize",      8,   8,   60,  13,  "Size (kB):"},
    {"edFileSize",                  K::Edit,        "pnlFileSize",      72,  4,   50,  21,  "100"},
    {"pnlPhotoSize",                K::Panel,       "pnlLeft",          8,   109, 170, 80},
    {"lbPhotoSize",                 K::Label,       "pnlPhotoSize",     8,   8,   60,  13,  "Size (cm):"},
    {"cmbPhotoSize",                K::ComboBox,    "pnlPhotoSize",     72,  4,   90,  21,  "",                             "",                                                         "13x9\n15x10\n18x13\n21x15"},
    {"lbPhotoQuality",              K::Label,       "pnlPhotoSize",     8,   34,  60,  13,  "Quality:"},
    {"cmbPhotoQuality",             K::ComboBox,    "pnlPhotoSize",     72,  30,  90,  21,  "",                             "",                                                         "high quality\nstandard\nlow quality"},
    {"lbPhotoCut",                  K::Label,       "pnlPhotoSize",     8,   60,  60,  13,  "Cut:"},
    {"cmbPhotoCut",                 K::ComboBox,    "pnlPhotoSize",     72,  56,  90,  21,  "",                             "",                                                         "normal\ncut off\nborders\ndeform"},
    {"chkCanEnlarge",               K::CheckBox,    "pnlLeft",          16,  202, 160, 17,  "Can enlarge"},
    // settings pages
    {"pgSettings",                  K::PageControl, "",                 200, 90,  304, 246},
    {"tsMainSettings",              K::TabSheet,    "pgSettings",       4,   24,  296, 218, "Main settings"},
    {"tsFormatSettings",            K::TabSheet,    "pgSettings",       4,   24,  296, 218, "Format settings"},
    {"tsExtras",                    K::TabSheet,    "pgSettings",       4,   24,  296, 218, "Extras"},
    {"tsOthers",                    K::TabSheet,    "pgSettings",       4,   24,  296, 218, "Others"},
    {"lbResampleFilter",            K::Label,       "tsMainSettings",   8,   12,  118, 13,  "Resampling filter:"},
    {"cmbResampleFilter",           K::ComboBox,    "tsMainSettings",   130, 8,   158, 21,  "",                             "Influences quality of resampling (Bicubic=best quality)",  "Nearest\nBilinear\nBicubic"},
    {"lbFilterToApply",             K::Label,       "tsMainSettings",   8,   39,  118, 13,  "Filter to apply:"},
    {"cmbFilterToApply",            K::ComboBox,    "tsMainSettings",   130, 35,  158, 21,  "",                             "Additional filter to apply to the image",                  kFilterItems},
    {"lbTargetDataFormat",          K::Label,       "tsMainSettings",   8,   66,  118, 13,  "Color format:"},
    {"cmbTargetDataFormat",         K::ComboBox,    "tsMainSettings",   130, 62,  158, 21,  "",                             "Output color format (gray / indexed / RGB / ARGB)",        kColorFormatItems},
    {"chkAutorotate",               K::CheckBox,    "tsMainSettings",   8,   92,  280, 17,  "Autorotate",                   "Autorotate image based on metadata (JPEG only)"},
    {"lbPresets",                   K::Label,       "tsMainSettings",   8,   122, 118, 13,  "Preset:"},
    {"cmbPresets",                  K::ComboBox,    "tsMainSettings",   130, 118, 158, 21,  "",                             "Select preset or create a new one and press Enter",        "",                  998},
    {"btPresetDelete",              K::Button,      "tsMainSettings",   130, 143, 158, 23,  "Delete preset"},
    {"lbAutoReplace",               K::Label,       "tsMainSettings",   8,   178, 118, 13,  "Auto replace existing:"},
    {"cmbAutoReplace",              K::ComboBox,    "tsMainSettings",   130, 174, 158, 21,  "",                             "Automaticaly replace existing files?",                     kAutoReplaceItems},
    {"gbJpeg",                      K::GroupBox,    "tsFormatSettings", 8,   4,   280, 72,  "JPEG/JNG"},
    {"lbJpegQuality",               K::Label,       "gbJpeg",           8,   22,  58,  13,  "Quality:"},
    {"edJpegQuality",               K::Edit,        "gbJpeg",           70,  18,  40,  21,  "90"},
    {"udJpegQuality",               K::UpDown,      "gbJpeg",           110, 18,  16,  21},
    {"chkJpegProgressive",          K::CheckBox,    "gbJpeg",           140, 20,  132, 17,  "Progressive"},
    {"chkJpeg2000LossLess",         K::CheckBox,    "gbJpeg",           8,   46,  200, 17,  "JPEG2000 Lossless"},
    {"gbPNG",                       K::GroupBox,    "tsFormatSettings", 8,   80,  280, 72,  "PNG"},
    {"lbPNGPrefilter",              K::Label,       "gbPNG",            8,   22,  98,  13,  "Prefilter:"},
    {"cmbPNGPrefilter",             K::ComboBox,    "gbPNG",            110, 18,  100, 21,  "",                             "",                                                         "None\nSub\nUp\nAverage\nPaeth\nDefault\nAdaptive"},
    {"lbPNGCompressLevel",          K::Label,       "gbPNG",            8,   48,  98,  13,  "Compression level:"},
    {"edPNGCompressLevel",          K::Edit,        "gbPNG",            110, 44,  40,  21,  "9"},
    {"udPNGCompressLevel",          K::UpDown,      "gbPNG",            150, 44,  16,  21},
    {"gbPhotoshop",                 K::GroupBox,    "tsFormatSettings", 8,   156, 90,  50,  "Photoshop"},
    {"chkPSDLayer",                 K::CheckBox,    "gbPhotoshop",      8,   22,  76,  17,  "Layer"},
    {"gbTarga",                     K::GroupBox,    "tsFormatSettings", 103, 156, 90,  50,  "TARGA"},
    {"chkTargaRLE",                 K::CheckBox,    "gbTarga",          8,   22,  76,  17,  "RLE"},
    {"gbBmp",                       K::GroupBox,    "tsFormatSettings", 198, 156, 90,  50,  "BMP"},
    {"chkBmpRLE",                   K::CheckBox,    "gbBmp",            8,   22,  76,  17,  "RLE"},
    {"chkGenerateHtml",             K::CheckBox,    "tsExtras",         8,   10,  230, 17,  "Generate Html",                "Check to generate HTML page"},
    {"btGenerateHtmlSets",          K::Button,      "tsExtras",         250, 7,   36,  23,  ">>",                           "Define HTML options"},
    {"chkConvertFileName",          K::CheckBox,    "tsExtras",         8,   38,  230, 17,  "Convert file names"},
    {"btConvertFileNames",          K::Button,      "tsExtras",         250, 35,  36,  23,  ">>"},
    {"chkExportMetadata",           K::CheckBox,    "tsExtras",         8,   66,  230, 17,  "Process metadata",             "Check to process/export metadata"},
    {"btMetadataSets",              K::Button,      "tsExtras",         250, 63,  36,  23,  ">>",                           "Settings for metadata"},
    {"chkWriteText",                K::CheckBox,    "tsExtras",         8,   94,  230, 17,  "Add text to result"},
    {"btWriteText",                 K::Button,      "tsExtras",         250, 91,  36,  23,  ">>",                           "Settings for adding text"},
    {"chkWriteImage",               K::CheckBox,    "tsExtras",         8,   122, 230, 17,  "Add image/logo"},
    {"btWriteImage",                K::Button,      "tsExtras",         250, 119, 36,  23,  ">>",                           "Settings for adding image/logo"},
    {"chkGPSCoordinates",           K::CheckBox,    "tsExtras",         8,   150, 230, 17,  "Retrieve GPS coordinates"},
    {"btGPSCoordinates",            K::Button,      "tsExtras",         250, 147, 36,  23,  ">>"},
    {"chkKeepStructureDir",         K::CheckBox,    "tsExtras",         8,   184, 278, 17,  "Keep directories structure"},
    {"chkPowerOffOnEnd",            K::CheckBox,    "tsOthers",         8,   114, 278, 17,  "Power off on end"},
    {"chkUnixFilenames",            K::CheckBox,    "tsOthers",         8,   138, 278, 17,  "Unix file names",              "Remove special characters from output files"},
    {"lbSortImagesBy",              K::Label,       "tsOthers",         8,   12,  118, 13,  "Sort images by:"},
    {"cmbSortImagesBy",             K::ComboBox,    "tsOthers",         130, 8,   158, 21,  "",                             "",                                                         "File name\nDate modified\nDate created\nDate photo taken\nDirectory + File"},
    {"lbDefaultSubdirectory",       K::Label,       "tsOthers",         8,   39,  118, 13,  "Subdirectory name:"},
    {"edDefaultSubdirectory",       K::Edit,        "tsOthers",         130, 35,  158, 21,  "Resampled"},
    {"chkDefultSubdirOnSourceChange", K::CheckBox,  "tsOthers",         130, 60,  158, 17,  "- Default on source change"},
    {"chkProgramInContextMenu",     K::CheckBox,    "tsOthers",         8,   162, 278, 17,  "Program in context menu"},
    {"lbNumOfThreads",              K::Label,       "tsOthers",         8,   88,  118, 13,  "Number of threads:"},
    {"cmbNumOfThreads",             K::ComboBox,    "tsOthers",         130, 84,  60,  21,  "",                             "",                                                         kThreadItems},
    {"chkIgnoreErrors",             K::CheckBox,    "tsOthers",         8,   186, 278, 17,  "Ignore errors"},
    // top panel: where the images come from and go to
    {"lbSource",                    K::Label,       "pnlTop",           8,   10,  50,  13,  "Source:"},
    {"cmbSource",                   K::ComboBox,    "pnlTop",           60,  6,   392, 21},
    {"btSelectSource",              K::Button,      "pnlTop",           456, 5,   32,  23,  "...",                          "Choose source of resampling"},
    {"lbTarget",                    K::Label,       "pnlTop",           8,   36,  50,  13,  "Target:"},
    {"cmbTarget",                   K::ComboBox,    "pnlTop",           60,  32,  392, 21},
    {"btSelectTarget",              K::Button,      "pnlTop",           456, 31,  32,  23,  "...",                          "Choose target directory"},
    {"chkIncludeSubdirs",           K::CheckBox,    "pnlTop",           60,  56,  200, 17,  "Include subdirectories"},
    {"lbFilesToResampleTitle",      K::Label,       "pnlTop",           300, 58,  96,  13,  "Files to resample:"},
    {"lbFilesToResample",           K::Label,       "pnlTop",           400, 58,  88,  13,  "0"},
    // the compact layout's twins stand where that layout puts them
    {"lbFilterToApply2",            K::Label,       "",                 200, 126, 150, 13,  "Filter to apply:"},
    {"cmbFilterToApply2",           K::ComboBox,    "",                 360, 123, 144, 21,  "",                             "Additional filter to apply to the image",                  kFilterItems},
    {"lbAutoReplace2",              K::Label,       "",                 200, 152, 150, 13,  "Auto replace existing:"},
    {"cmbAutoReplace2",             K::ComboBox,    "",                 360, 149, 144, 21,  "",                             "Automaticaly replace existing files?",                     kAutoReplaceItems},
    // bottom row
    {"btCompactMode",               K::Button,      "",                 8,   344, 76,  25,  "Compact"},
    {"btAdvanced",                  K::Button,      "",                 220, 344, 90,  25,  "Advanced"},
    {"lbLanguage",                  K::Label,       "",                 92,  349, 50,  13,  "Language:"},
    {"cmbLNGP",                     K::ComboBox,    "",                 148, 345, 44,  21,  "",                             "",                                                         "en\ncs",            999},
    {"btWebPage",                   K::Button,      "",                 198, 344, 44,  25,  "www",                          "Program's homepage",                                       "",                  999},
    {"btBrowser",                   K::Button,      "",                 316, 344, 90,  25,  "Browser"},
    {"btStart",                     K::Button,      "",                 412, 344, 90,  25,  "Start"},
    {"btStopResampling",            K::BitBtn,      "",                 412, 344, 90,  25,  "Stop"},
    // the layout factors are measured against this label's designed place
    {"lbBlank_at_Pos_400",          K::Label,       "",                 400, 400, 0,   0},
    // run panel, shown only while a run lasts
    {"pnlResampling",               K::Panel,       "",                 8,   377, 496, 198},
    {"pbResampleProgress",          K::ProgressBar, "pnlResampling",    8,   8,   480, 16},
    {"lbTimeLeft",                  K::Label,       "pnlResampling",    8,   30,  68,  13,  "Time left:"},
    {"lbResamplingTimeLeft",        K::Label,       "pnlResampling",    80,  30,  100, 13},
    {"lbThread1",                   K::Label,       "pnlResampling",    8,   50,  68,  13,  "Thread 1:"},
    {"lbThread1Text",               K::Label,       "pnlResampling",    80,  50,  196, 13},
    {"lbThread1Text2",              K::Label,       "pnlResampling",    280, 50,  208, 13},
    {"lbThread2",                   K::Label,       "pnlResampling",    8,   68,  68,  13,  "Thread 2:"},
    {"lbThread2Text",               K::Label,       "pnlResampling",    80,  68,  196, 13},
    {"lbThread2Text2",              K::Label,       "pnlResampling",    280, 68,  208, 13},
    {"lbThread3",                   K::Label,       "pnlResampling",    8,   86,  68,  13,  "Thread 3:"},
    {"lbThread3Text",               K::Label,       "pnlResampling",    80,  86,  196, 13},
    {"lbThread3Text2",              K::Label,       "pnlResampling",    280, 86,  208, 13},
    {"lbThread4",                   K::Label,       "pnlResampling",    8,   104, 68,  13,  "Thread 4:"},
    {"lbThread4Text",               K::Label,       "pnlResampling",    80,  104, 196, 13},
    {"lbThread4Text2",              K::Label,       "pnlResampling",    280, 104, 208, 13},
    {"lbThread5",                   K::Label,       "pnlResampling",    8,   122, 68,  13,  "Thread 5:"},
    {"lbThread5Text",               K::Label,       "pnlResampling",    80,  122, 196, 13},
    {"lbThread5Text2",              K::Label,       "pnlResampling",    280, 122, 208, 13},
    {"lbThread6",                   K::Label,       "pnlResampling",    8,   140, 68,  13,  "Thread 6:"},
    {"lbThread6Text",               K::Label,       "pnlResampling",    80,  140, 196, 13},
    {"lbThread6Text2",              K::Label,       "pnlResampling",    280, 140, 208, 13},
    {"lbThread7",                   K::Label,       "pnlResampling",    8,   158, 68,  13,  "Thread 7:"},
    {"lbThread7Text",               K::Label,       "pnlResampling",    80,  158, 196, 13},
    {"lbThread7Text2",              K::Label,       "pnlResampling",    280, 158, 208, 13},
    {"lbThread8",                   K::Label,       "pnlResampling",    8,   176, 68,  13,  "Thread 8:"},
    {"lbThread8Text",               K::Label,       "pnlResampling",    80,  176, 196, 13},
    {"lbThread8Text2",              K::Label,       "pnlResampling",    280, 176, 208, 13},
    // non-visual components
    {"mnSelectSource",              K::PopupMenu,   "",                 0,   0,   0,   0,   "",                             "",                                                         kSourceMenuItems},
    {"dlgOpenSource",               K::OpenDialog,  "",                 0,   0,   0,   0,   "Select file(s)"},
    {"dlgOpenDir",                  K::FolderDialog, "",                0,   0,   0,   0,   "Select directory"},
    {"dlgTarget",                   K::FolderDialog, "",                0,   0,   0,   0,   "Select target directory"},
};

// Combo boxes not named here are drop-down lists.
constexpr std::string_view kEditableCombos[] = {"cmbPresets", "cmbSource", "cmbTarget"};

// control                 selected item
constexpr TDesignIndex kItemIndexes[] = {
    {"cmbResampleTo", 0},       {"cmbOutputFormat", 0},    {"cmbResolution", 8},   // "1 Mpix"
    {"cmbPhotoSize", 0},        {"cmbPhotoQuality", 1},    {"cmbPhotoCut", 0},
    {"cmbResampleFilter", 2},   // "Bicubic"
    {"cmbFilterToApply", 0},    {"cmbTargetDataFormat", 0}, {"cmbAutoReplace", 0},
    {"cmbPNGPrefilter", 5},     // "Default"
    {"cmbSortImagesBy", 1},     // "Date modified"
    {"cmbNumOfThreads", 0},     {"cmbFilterToApply2", 0},  {"cmbAutoReplace2", 0},
    {"pgSettings", 0},
};

// Names are plain text that the compiler does not compare with kControls, so a check box renamed
// there has to be renamed here too, with the same spelling. chkKeepStructureDir is ticked although
// chkIncludeSubdirs is not listed: keeping the directory structure means something only with
// subfolders, so this tick counts once the user includes them. chkPowerOffOnEnd and
// chkIgnoreErrors are left out, so both have to be chosen by the user.
constexpr std::string_view kCheckedControls[] = {
    "chkCanEnlarge", "chkAutorotate", "chkKeepStructureDir", "chkDefultSubdirOnSourceChange",
};

// Hidden until the layout or a run shows them; the resample-to panels other
// than the one of the designed mode (Resolution) are hidden as well.
constexpr std::string_view kHiddenControls[] = {
    "pnlPercent",        "pnlWidthHeight",    "pnlLength",      "pnlFileSize",     "pnlPhotoSize",
    "lbFilterToApply2",  "cmbFilterToApply2", "lbAutoReplace2", "cmbAutoReplace2", "btAdvanced",
    "btStopResampling",  "pnlResampling",
};

}  // namespace

// Describes the window itself, which has no row in kControls: the rows with an empty parent are
// placed directly on what is defined here. Unlike the tables, which are handed out as views, this
// small description is built anew and returned by value at each call.
platform::ui::TFormDef MainFormDef() {
    // The size follows from the rows. pnlTop starts at 8 and is 496 wide, so it ends at 504, and a
    // margin of 8 gives 512. The bottom buttons start at 344 and are 25 high, so they end at 369,
    // and 8 more gives 377. pnlResampling begins exactly at 377 and ends at 575, outside this
    // height, so the window has to grow before the run panel can be seen. Moving the bottom row
    // means changing both this height and that panel's top.
    return {"frmMain", "Quorvane XE", 512, 377};
}

// The tables have internal linkage, so other units reach them only through these functions. The
// caller gets a read-only view and must keep the order it finds: creating the components from
// first to last guarantees that a parent such as gbJpeg exists before edJpegQuality is put into
// it.
std::span<const TControlDef> MainFormControls() {
    // The view takes its length from the array, so a new row is included without a count to
    // update. The array is a constant with static storage, so the view stays valid for the whole
    // run and nobody has to free or copy it.
    return kControls;
}

// These three boxes take text that no fixed list could offer: a new preset's name, confirmed with
// Enter, and the source and target the user types. They have no designed items in kControls
// either, and therefore no designed selection.
std::span<const std::string_view> MainFormEditableCombos() {
    // A combo box missing from this list lets the user pick only from its entries. Adding a name
    // here also means that its text may match no entry, so code that relies on a valid index for
    // that box would have to handle free text first.
    return kEditableCombos;
}

// Pairs a name with a position counted from 0 in that control's item text, so the two must be
// changed together: cmbPNGPrefilter has 5 because "Default" is the sixth of its seven entries, and
// cmbPhotoQuality has 1 for "standard". Four combo boxes have no pair: the three editable ones and
// cmbLNGP, whose language list is filled when the window is created.
std::span<const TDesignIndex> MainFormItemIndexes() {
    // The last pair is not a combo box: for pgSettings the number picks a page, and 0 is
    // tsMainSettings because that is the first tab sheet in kControls. Reordering the tab sheets
    // there would change which page is designed to be in front. Nothing here compares a number
    // with the count of entries, so a shortened item text needs its pair looked at.
    return kItemIndexes;
}

// These ticks are the designed state and matter most when there are no stored settings, since a
// missing or unreadable settings file leaves the designed values in place. A change here thus
// alters what a first start shows.
std::span<const std::string_view> MainFormCheckedControls() {
    // The order of these names carries no meaning, unlike that of kControls: each one concerns a
    // single check box and none depends on another.
    return kCheckedControls;
}

// The list has to agree with the designed selections and with the advanced layout the window
// starts from. cmbResampleTo is designed at 0, so pnlResolution is the one size panel not listed;
// were it designed at 1, pnlPercent would have to leave the list and pnlResolution join it. All
// six panels share the place 8,109 with the size 170 by 80, so two visible at once would cover
// each other.
std::span<const std::string_view> MainFormHiddenControls() {
    // Hiding a panel hides what is inside it, so the thread rows and the edit boxes of the size
    // panels need no names of their own. The compact twins have the window as their parent and lie
    // over the area of pgSettings, so each of them is listed. btStopResampling has the same place
    // as btStart, 412,344, and only one of the two should be seen at a time.
    return kHiddenControls;
}

}  // namespace app::detail
