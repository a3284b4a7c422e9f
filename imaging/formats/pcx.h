#pragma once

// ZSoft Paintbrush pictures, loading only: 1, 2 and 4 bits per pixel with
// the header's 16-colour palette, 1 bit in four planes, 8-bit indexed with
// a 256-colour palette after the pixels, and 8-bit colour in three or four
// planes.

#include "imaging/file_format.h"

namespace imaging {

class TPCXFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool TestFormat(TIOContext& context) override;

protected:
    void Define() override;
};

}  // namespace imaging
