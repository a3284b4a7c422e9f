#pragma once

// The portable maps: bit maps (P1, P4; load only), grey maps (P2, P5), pixel
// maps (P3, P6), arbitrary maps (P7) and float maps (PF, Pf). One reader and
// one writer serve all five; a class fixes its identity, its two magic
// characters and how it sets up a save.

#include <array>
#include <cstdint>
#include <span>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option ids of text or binary saving for grey and pixel maps (non-zero =
/// binary, the default).
inline constexpr std::int32_t OptionPgmSaveBinary = 50;
inline constexpr std::int32_t OptionPpmSaveBinary = 51;

/// The tuple types of arbitrary maps, by their index in the TUPLTYPE table.
enum TTupleType : std::int32_t {
    ttInvalid = 0,
    ttBlackAndWhite = 1,
    ttGrayScale = 2,
    ttRGB = 3,
    ttBlackAndWhiteAlpha = 4,
    ttGrayScaleAlpha = 5,
    ttRGBAlpha = 6,
    ttGrayScaleFP = 7,
    ttRGBFP = 8,
};

class TPortableMapFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;

protected:
    /// How one save is written.
    struct TSaveSetup {
        char Magic = '7';
        bool Binary = true;
        /// ttInvalid: chosen from the pixel format (grey or colour, with or without alpha).
        TTupleType TupleType = ttInvalid;
    };

    /// Load and save, binary saving on.
    void Define() override;
    /// The set-up of a save of image (already in a supported format): the
    /// binary or the text magic as FSaveBinary says.
    virtual TSaveSetup SetUpSave(const TImageData& image) const;

    /// The text and the binary magic character (for float maps the colour
    /// and the grey one).
    std::array<char, 2> FIdNumbers{};
    TOptionVariable FSaveBinary{1};
};

class TPBMFileFormat : public TPortableMapFileFormat {
public:
    using TPortableMapFileFormat::TPortableMapFileFormat;

protected:
    void Define() override;
};

class TPGMFileFormat : public TPortableMapFileFormat {
public:
    using TPortableMapFileFormat::TPortableMapFileFormat;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;
};

class TPPMFileFormat : public TPortableMapFileFormat {
public:
    using TPortableMapFileFormat::TPortableMapFileFormat;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;
};

class TPAMFileFormat : public TPortableMapFileFormat {
public:
    using TPortableMapFileFormat::TPortableMapFileFormat;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;
};

class TPFMFileFormat : public TPortableMapFileFormat {
public:
    using TPortableMapFileFormat::TPortableMapFileFormat;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;
    TSaveSetup SetUpSave(const TImageData& image) const override;
};

}  // namespace imaging
