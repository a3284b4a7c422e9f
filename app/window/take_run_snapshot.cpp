// The values of the main window that a run reads, taken when Start is
// clicked.

#include <optional>

#include "app/engine/run_snapshot.h"
#include "app/window/main_form.h"
#include "app/common/unit_functions.h"

namespace app {

namespace {

// An index that is negative or not below the item count yields nullopt, so the indexing below
// stays in range and each caller decides what a missing selection means.
std::optional<std::string> SelectedItem(const platform::ui::TComponent& combo) {
    const int index = combo.ItemIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= combo.Items().size())
        return std::nullopt;
    return combo.Items()[static_cast<std::size_t>(index)];
}

}  // namespace

// Mostly reads the controls into a local snapshot, but it also acts on the form: corrected size
// texts are written back to it, and Overlays.TakeRun is called on it. A second call is therefore
// not guaranteed to find the form as the first one did.
TRunSnapshot TakeRunSnapshot(TfrmMain& form) {
    TRunSnapshot s;
    s.Source = form.cmbSource.Text();
    s.Target = form.cmbTarget.Text();

    TTargetSizeSettings& size = s.TargetSize;
    size.cmbResampleTo = static_cast<TResampleTo>(form.cmbResampleTo.ItemIndex());
    // With nothing selected the resolution becomes an empty text.
    size.cmbResolution = SelectedItem(form.cmbResolution).value_or("");
    size.edPercent = form.edPercent.Text();
    size.edWidth = form.edWidth.Text();
    size.edHeight = form.edHeight.Text();
    size.edLength = form.edLength.Text();
    size.edFileSize = form.edFileSize.Text();
    size.cmbPhotoSize = form.cmbPhotoSize.ItemIndex();
    size.cmbPhotoQuality = static_cast<TPhotoQuality>(form.cmbPhotoQuality.ItemIndex());
    size.cmbPhotoCut = static_cast<TPhotoCut>(form.cmbPhotoCut.ItemIndex());
    size.chkCanEnlarge = form.chkCanEnlarge.Checked();
    // The correction works on the snapshot's copies. When it reports true, the percent and length
    // texts go back to their edit fields, so the window shows the same values the run will use.
    if (CorrectTargetSizeTexts(size)) {
        form.edPercent.SetText(size.edPercent);
        form.edLength.SetText(size.edLength);
    }

    const int filter = form.cmbResampleFilter.ItemIndex();
    // The range is checked before the cast, so -1 (no selection) or an index above rfBicubic
    // becomes rfBicubic and no value outside the enumeration reaches the run.
    s.Filter = filter >= 0 && filter <= imaging::rfBicubic ? static_cast<imaging::TResizeFilter>(filter)
                                                           : imaging::rfBicubic;
    s.TargetDataFormat = form.cmbTargetDataFormat.ItemIndex();

    TFormatSettings& f = s.FormatSettings;
    f.edJpegQuality = form.edJpegQuality.Text();
    f.chkJpegProgressive = form.chkJpegProgressive.Checked();
    f.chkJpeg2000LossLess = form.chkJpeg2000LossLess.Checked();
    f.cmbPNGPrefilter = form.cmbPNGPrefilter.ItemIndex();
    f.edPNGCompressLevel = form.edPNGCompressLevel.Text();
    f.chkPSDLayer = form.chkPSDLayer.Checked();
    f.chkTargaRLE = form.chkTargaRLE.Checked();
    f.chkBmpRLE = form.chkBmpRLE.Checked();

    // The optional is passed on as it is, so OutputExtension can tell a missing selection from a
    // selected item.
    s.OutputExtension = OutputExtension(SelectedItem(form.cmbOutputFormat));
    s.FileNamePattern = form.FileNamePattern;
    s.QuickFilter = form.cmbFilterToApply.ItemIndex();
    s.NumOfThreads = form.cmbNumOfThreads.ItemIndex();
    const int replace = form.cmbAutoReplace.ItemIndex();
    // Item 1 means Always and item 2 Never; any other index, including 0 and -1, falls back to
    // asking.
    s.AutoReplace = replace == 1 ? TAutoReplace::Always : replace == 2 ? TAutoReplace::Never : TAutoReplace::AskMe;
    s.ConvertFileName = form.chkConvertFileName.Checked();
    s.UnixFilenames = form.chkUnixFilenames.Checked();
    s.KeepStructureDir = form.chkKeepStructureDir.Checked();
    s.IncludeSubdirs = form.chkIncludeSubdirs.Checked();
    s.IgnoreErrors = form.chkIgnoreErrors.Checked();
    s.Autorotate = form.chkAutorotate.Checked();
    s.WriteText = form.chkWriteText.Checked();
    s.WriteImage = form.chkWriteImage.Checked();
    // WriteImage has to be filled in before this call, which takes it as its argument.
    s.Overlays = form.Overlays.TakeRun(s.WriteImage);
    s.GenerateHtml = form.chkGenerateHtml.Checked();
    s.ExportMetadata = form.chkExportMetadata.Checked();
    s.GPSCoordinates = form.chkGPSCoordinates.Checked();
    s.PowerOffOnEnd = form.chkPowerOffOnEnd.Checked();
    s.Metadata = form.MetadataInfo;
    s.Gallery = form.HtmlGenSettings;
    s.Registry = form.Batch.Registry;
    return s;
}

}  // namespace app
