#pragma once

namespace metadata {

/// Fills the metadata library's process-wide tables (the maker-note
/// registry, in its fixed order). Call once at program start, before any
/// thread loads metadata; calling it again resets the tables.
void InitMetadataLibrary();

}  // namespace metadata
