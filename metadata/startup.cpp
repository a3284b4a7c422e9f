/*
 * Refills the maker-note registry, dropping whatever was registered before.
 */
#include "metadata/startup.h"

#include "metadata/maker_notes.h"

namespace metadata {

void InitMetadataLibrary() { RegisterStandardMakerNoteTypes(); }

}  // namespace metadata
