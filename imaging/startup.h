#pragma once

namespace imaging {

/// Builds the library's process-wide tables in their fixed order. Call it
/// once from main before any worker starts (tests call it too); later calls
/// do nothing. The pixel-format table and the metadata store need no
/// building: they are usable from process start.
void InitImagingLibrary();

}  // namespace imaging
