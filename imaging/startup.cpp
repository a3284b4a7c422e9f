#include "imaging/startup.h"

#include <mutex>

#include "imaging/canvas.h"
#include "imaging/format_registry.h"
#include "imaging/formats/tiff.h"
#include "imaging/options.h"

namespace imaging {

void InitImagingLibrary() {
    static constinit std::once_flag once;
    // The order matters: utilities, then the resampling kernels and the I/O
    // tables, then the file formats in their registration order (a format
    // registered later wins an option id it shares with an earlier one),
    // then the canvas classes (a class added later wins the formats it
    // shares with an earlier one), and last the library's own state and
    // options.
    std::call_once(once, [] {
        InstallQuietTiffHandlers();
        RegisterFileFormats();
        RegisterCanvasClasses();
        RegisterLibraryOptions();
    });
}

}  // namespace imaging
