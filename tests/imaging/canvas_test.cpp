/*
 * Drives the imaging canvas classes over small in-memory images and checks the result pixel by
 * pixel, reading through the pixel-access functions, mostly not through the canvas. Most drawing
 * tests start from a black image with a white pen and red fill, draw, and compare a text picture
 * of one colour with the expected rows. Blending and stretching tests run the base class, the fast
 * 32-bit class or both over the same data, so the two must agree exactly or within one step. A
 * canvas keeps the address of its image and not a copy, so the image has to outlive it, and the
 * last test alters images behind live canvases to pin down what happens then.
 */
#include "imaging/canvas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/image_objects.h"
#include "imaging/pixel_access.h"
#include "imaging/startup.h"

namespace imaging {
namespace {

// Colours are written as 0xAARRGGBB. The three constants are fully opaque, so they differ from an
// untouched pixel of a new image, which reads 0 (transparent black).
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kRed = 0xFFFF0000u;

// EXPECT_TRUE is used because the ASSERT macros return without a value and cannot stand in a
// function that returns an image. A failed creation therefore marks the test as failed but lets it
// run on. Several tests count on the new pixels being zero.
TImageData MakeImage(std::int32_t width, std::int32_t height, TImageFormat format = ifA8R8G8B8) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    return image;
}

// Reads the image directly, so a canvas that wrote wrongly and read back with the same mistake
// would still be caught.
std::uint32_t Pixel(const TImageData& image, std::int32_t x, std::int32_t y) {
    return GetImagePixel32(image, x, y).Color();
}

// Writes past any canvas, which means no clip rectangle, fill mode or blending takes part in
// setting up a test.
void Fill(TImageData& image, std::uint32_t argb) {
    for (std::int32_t y = 0; y < image.Height; ++y)
        for (std::int32_t x = 0; x < image.Width; ++x) SetImagePixel32(image, x, y, TColor32Rec::FromColor(argb));
}

// The image as rows of '#' (pixel of the given colour) and '.' (anything else).
std::string Mask(const TImageData& image, std::uint32_t color) {
    // The comparison takes in alpha: a pixel with the right red, green and blue but another alpha
    // shows as '.'. Rows end in a newline, so a mismatch prints as a readable picture.
    std::string s;
    for (std::int32_t y = 0; y < image.Height; ++y) {
        for (std::int32_t x = 0; x < image.Width; ++x) s += Pixel(image, x, y) == color ? '#' : '.';
        s += '\n';
    }
    return s;
}

std::string Rows(std::initializer_list<const char*> rows) {
    // Ends the rows in the same way as Mask, last one included, so the two strings can be compared
    // directly.
    std::string s;
    for (const char* r : rows) (s += r) += '\n';
    return s;
}

std::string Blank(std::int32_t width, std::int32_t height) {
    std::string s;
    for (std::int32_t y = 0; y < height; ++y) (s += std::string(static_cast<std::size_t>(width), '.')) += '\n';
    return s;
}

// The fast class or the base class over the same image.
std::unique_ptr<TImagingCanvas> MakeCanvas(TImageData& image, bool fast) {
    // Both branches return the base type, so a test can loop over fast = 0 and 1 with the same
    // calls. The canvas points at the caller's image, which must stay where it is while the canvas
    // lives.
    if (fast) return TFastARGB32Canvas::CreateForData(&image);
    return TImagingCanvas::CreateForData(&image);
}

// A black image with a canvas whose pen is white and fill red.
struct TDrawing {
    // Declared before Canvas on purpose: members are built in this order and destroyed in reverse,
    // so the image exists for the canvas's whole life. Canvas holds the address of this member, so
    // a TDrawing that was moved would leave it pointing at the old object.
    TImageData Image;
    std::unique_ptr<TImagingCanvas> Canvas;

    TDrawing(std::int32_t width, std::int32_t height, TImageFormat format = ifA8R8G8B8)
        : Image(MakeImage(width, height, format)) {
        // Clear paints with the fill colour, so black has to be set first and red only afterwards.
        // It also gives the pixels alpha 255, where a new image has 0.
        Canvas = TImagingCanvas::CreateForData(&Image);
        Canvas->SetFillColor32(kBlack);
        Canvas->Clear();
        Canvas->SetPenColor32(kWhite);
        Canvas->SetFillColor32(kRed);
    }
    /// Black again, keeping the fill colour.
    void Reset() {
        // The fill colour is borrowed for the clearing and put back. Pen colour, width and mode,
        // the fill mode and the clip rectangle carry over, so a test that goes on after Reset
        // still draws with whatever it set before.
        const std::uint32_t fill = Canvas->FillColor32();
        Canvas->SetFillColor32(kBlack);
        Canvas->Clear();
        Canvas->SetFillColor32(fill);
    }
};

// ---- Construction and state ----------------------------------------------

TEST(CanvasCreate, RefusesWhatItCannotDrawOn) {
    TImageData empty;
    TImageData dxt = MakeImage(8, 8, ifDXT1);
    TImageData rgb = MakeImage(2, 2, ifR8G8B8);
    struct Case {
        const char* name;
        std::function<void()> make;
        // Just the beginning of the message is compared, since three of the four texts go on with
        // the address of the image, which changes from run to run.
        const char* start;
    } cases[] = {
        {"nullptr", [] { TImagingCanvas::CreateForData(nullptr); },
         "Invalid pointer (0000000000000000) to TImageData passed to TImagingCanvas constructor."},
        {"empty image", [&] { TImagingCanvas::CreateForData(&empty); },
         "Invalid image data passed to TImagingCanvas constructor (Image @"},
        {"block format", [&] { TImagingCanvas::CreateForData(&dxt); },
         "Image passed to TImagingCanvas constructor is in unsupported format (Image @"},
        {"fast class on RGB", [&] { TFastARGB32Canvas::CreateForData(&rgb); },
         "Image passed to TImagingCanvas constructor is in unsupported format (Image @"},
    };
    for (const Case& c : cases) {
        try {
            // ADD_FAILURE records the failure without throwing, so the loop reaches the remaining
            // cases. An exception of an unrelated type is not caught here and fails the whole
            // test.
            c.make();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EImagingCanvasError& e) {
            // rfind with start position 0 can match at index 0 and nowhere else, which makes it a
            // prefix test that does not search the rest of the text.
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << c.name << ": " << e.what();
        }
    }
}

TEST(CanvasCreate, StartsWithTheDefaultsAndTheWholeImage) {
    TImageData image = MakeImage(10, 5);
    auto canvas = TImagingCanvas::CreateForData(&image);
    EXPECT_EQ(canvas->PenWidth(), 1);
    EXPECT_EQ(canvas->PenColor32(), kWhite);
    // MakeColorFP takes alpha first, so (1, 0, 0, 0) further down is opaque black, the float form
    // of kBlack, and not a transparent red.
    EXPECT_EQ(canvas->PenColorFP(), MakeColorFP(1, 1, 1, 1));
    EXPECT_EQ(canvas->FillColor32(), kBlack);
    EXPECT_EQ(canvas->FillColorFP(), MakeColorFP(1, 0, 0, 0));
    EXPECT_EQ(canvas->PenMode(), pmSolid);
    EXPECT_EQ(canvas->FillMode(), fmSolid);
    EXPECT_EQ(canvas->ClipRect(), base::Rect(0, 0, 10, 5));
    EXPECT_EQ(canvas->FormatInfo().Format, ifA8R8G8B8);
    EXPECT_TRUE(canvas->Valid());

    // Over an image object's record.
    auto object = TSingleImage::CreateFromParams(3, 2, ifGray8);
    auto onObject = TImagingCanvas::CreateForImage(*object);
    onObject->SetFillColor32(kWhite);
    onObject->Clear();
    // Six bytes for 3 x 2 grey pixels: the rows have no padding between them, and the canvas wrote
    // into the object's own record.
    EXPECT_EQ(object->ImageDataPointer()->Bits, std::vector<std::uint8_t>(6, 255));
}

TEST(CanvasState, SettersClampConvertAndCut) {
    TImageData image = MakeImage(10, 5);
    auto canvas = TImagingCanvas::CreateForData(&image);
    // The width is limited to 0 through 256 without an error. Zero is a valid setting and means
    // that lines draw nothing.
    canvas->SetPenWidth(1000);
    EXPECT_EQ(canvas->PenWidth(), 256);
    canvas->SetPenWidth(-3);
    EXPECT_EQ(canvas->PenWidth(), 0);

    // 0.5 x 65535 = 32767.5 is cut to 0x7FFF, whose high byte is 0x7F, and 0.25 gives 0x3FFF and
    // so 0x3F. Rounding at that point would give 0x80 and 0x40.
    canvas->SetPenColorFP(MakeColorFP(1.0f, 0.5f, 0.0f, 0.25f));
    // The one-pixel conversion goes through 16 bits and truncates on the way down.
    EXPECT_EQ(canvas->PenColor32(), 0xFF7F003Fu);
    // On the way up a byte is multiplied by 257, which repeats it in both halves: 0x80 becomes
    // 0x8080 = 32896, or about 0.502. 0xFF becomes 0xFFFF and therefore exactly 1.0.
    canvas->SetFillColor32(0x80FF0000u);
    EXPECT_EQ(canvas->FillColorFP(), MakeColorFP(128 * 257 * kOneDiv65535, 1.0f, 0.0f, 0.0f));

    // Corners ordered, then cut to the image; a rectangle beside the image
    // becomes an empty one inside it.
    canvas->SetClipRect(base::Rect(8, 6, -2, 2));
    // Ordering the corners gives (-2, 2, 8, 6), and cutting that to 10 x 5 gives (0, 2, 8, 5).
    // Cutting first would mix up which side is which.
    EXPECT_EQ(canvas->ClipRect(), base::Rect(0, 2, 8, 5));
    canvas->SetClipRect(base::Rect(20, 1, 30, 3));
    // Both 20 and 30 are cut to the right edge 10, which leaves a width of zero while top and
    // bottom keep their values.
    EXPECT_EQ(canvas->ClipRect(), base::Rect(10, 1, 10, 3));
    canvas->ResetClipRect();
    EXPECT_EQ(canvas->ClipRect(), base::Rect(0, 0, 10, 5));
}

// A derived class made by the same factory: it reaches the state fields
// and is set up from the image once it is complete.
class TProbeCanvas : public TImagingCanvas {
public:
    explicit TProbeCanvas(TCreateKey key) : TImagingCanvas(key) {}
    // Stays -1 if the creation hook does not run, which tells that apart from a hook that saw an
    // image of width 0.
    std::int32_t WidthAtCreation = -1;
    void ForcePenWidth(std::int32_t w) { FPenWidth = w; }
    const base::TRect& Clip() const { return FClipRect; }

protected:
    // The base constructor receives just the key, so a derived constructor must not rely on the
    // image. By the time this hook runs, FPData is set and can be read.
    void CanvasCreated() override { WidthAtCreation = FPData->Width; }
};

TEST(CanvasCreate, DerivedClassesAreFinishedByTheFactory) {
    TImageData image = MakeImage(7, 3, ifR8G8B8);
    auto canvas = TImagingCanvas::Create<TProbeCanvas>(&image);
    EXPECT_EQ(canvas->WidthAtCreation, 7);
    EXPECT_EQ(canvas->Clip(), base::Rect(0, 0, 7, 3));
    // A pen width written straight into the field (no clamp) still draws
    // only what the image can hold, and quickly.
    canvas->ForcePenWidth(INT_MAX);
    // Either call covers the 7 x 3 image by itself at this width: Line includes its end point,
    // column 6, while HorzLine stops before column 7. Adding half of INT_MAX to a row or looping
    // over that many copies would overflow or hang.
    canvas->Line(0, 0, 6, 2);
    canvas->HorzLine(0, 7, 1);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 7; ++x) EXPECT_EQ(Pixel(image, x, y), kWhite) << x << "," << y;
}

// ---- Canvas classes --------------------------------------------------------

TEST(CanvasClasses, FastClassTakesA8R8G8B8) {
    InitImagingLibrary();
    EXPECT_EQ(CanvasClassForFormat(ifA8R8G8B8), CanvasClassOf<TFastARGB32Canvas>());
    // X8R8G8B8 is also 32 bits wide but goes to the base class. So does DXT1, although the base
    // class refuses to draw on it: the lookup gives an answer in any of these cases, and the
    // refusal comes when a canvas is created.
    for (TImageFormat f : {ifIndex8, ifR8G8B8, ifX8R8G8B8, ifGray8, ifA32R32G32B32F, ifDXT1})
        EXPECT_EQ(CanvasClassForFormat(f), CanvasClassOf<TImagingCanvas>()) << int(f);

    TImageData image = MakeImage(2, 2);
    auto canvas = CanvasClassForImage(image)->CreateForData(&image);
    // The canvas comes back as a base pointer, so its real class can be told only by a cast at run
    // time.
    EXPECT_NE(dynamic_cast<TFastARGB32Canvas*>(canvas.get()), nullptr);
}

TEST(CanvasClasses, TheLatestClassThatTakesAFormatWins) {
    TCanvasClassList list;
    // An empty list falls back to the base class, so callers need no check for a missing result.
    EXPECT_EQ(list.ForFormat(ifA8R8G8B8), CanvasClassOf<TImagingCanvas>());
    list.Add(CanvasClassOf<TFastARGB32Canvas>());
    // Adding a class that is already in the list must not make a second entry, hence the count of
    // 1 that follows.
    list.Add(CanvasClassOf<TFastARGB32Canvas>());
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ForFormat(ifA8R8G8B8), CanvasClassOf<TFastARGB32Canvas>());
    // The base class takes every ordinary format, so added later it wins A8R8G8B8 back.
    list.Add(CanvasClassOf<TImagingCanvas>());
    EXPECT_EQ(list.ForFormat(ifA8R8G8B8), CanvasClassOf<TImagingCanvas>());
    // Neither class in the list takes a block format, so this is the fallback again and not a
    // match.
    EXPECT_EQ(list.ForFormat(ifDXT1), CanvasClassOf<TImagingCanvas>());
}

// ---- Lines and shapes --------------------------------------------------------

TEST(CanvasDraw, HorizontalLinesEndBeforeTheLargerXAndGrowAroundTheirRow) {
    TDrawing d(12, 6);
    // The ends may come in either order: 10 and 5 are swapped, then columns 5 through 9 are drawn.
    // That is 10 - 5 = 5 pixels, with column 10 left out.
    d.Canvas->HorzLine(10, 5, 3);
    EXPECT_EQ(Mask(d.Image, kWhite), Rows({"............", "............", "............", ".....#####..",
                                           "............", "............"}));
    d.Reset();
    // The band starts width / 2 above the row: 3 - 4 / 2 = 1, so rows 1 to 4 are drawn, two above
    // the row and one below. For the vertical line of width 3 at x = 1 the same sum gives columns
    // 0 to 2.
    d.Canvas->SetPenWidth(4);
    d.Canvas->HorzLine(10, 5, 3);
    d.Canvas->SetPenWidth(3);
    d.Canvas->VertLine(1, 0, 2);
    EXPECT_EQ(Mask(d.Image, kWhite), Rows({"###.........", "###..#####..", ".....#####..", ".....#####..",
                                           ".....#####..", "............"}));
    d.Reset();
    // Width 0 and a clear pen are two separate ways to draw nothing. The width is set back to 1
    // before the second, so that the pen mode alone has to suppress the line.
    d.Canvas->SetPenWidth(0);
    d.Canvas->HorzLine(0, 12, 2);
    d.Canvas->SetPenWidth(1);
    d.Canvas->SetPenMode(pmClear);
    d.Canvas->Line(0, 0, 11, 5);
    EXPECT_EQ(Mask(d.Image, kWhite), Blank(12, 6));
}

TEST(CanvasDraw, LinesCoverBothEndsAndThickLinesAreParallelCopies) {
    TDrawing d(8, 5);
    // Five columns share three rows, and a tie moves on to the next row: after column 0 the error
    // is 2 of 4, exactly half, so column 1 is already in row 1.
    d.Canvas->Line(0, 0, 4, 2);
    EXPECT_EQ(Mask(d.Image, kWhite), Rows({"#.......", ".##.....", "...##...", "........", "........"}));

    d.Reset();
    // Because a tie always rounds one way along the walk, the ends must be put in a fixed order
    // first, or the reversed line would pick other pixels at the ties.
    d.Canvas->Line(4, 2, 0, 0);  // the same line drawn backwards
    d.Canvas->Line(6, 0, 7, 4);  // steep
    EXPECT_EQ(Mask(d.Image, kWhite), Rows({"#.....#.", ".##...#.", "...##..#", ".......#", ".......#"}));

    // Width 2: the centre line and one copy below; width 3 one above and one below.
    d.Reset();
    // An even width leans down here, with its extra copy below the centre line, whereas HorzLine
    // with width 4 has its extra row above. The two methods are not interchangeable for even
    // widths.
    d.Canvas->SetPenWidth(2);
    d.Canvas->Line(0, 1, 4, 3);
    EXPECT_EQ(Mask(d.Image, kWhite), Rows({"........", "#.......", "###.....", ".####...", "...##..."}));
    d.Reset();
    // This line is steep, so its copies lie to the left and right of it: the centre is at x = 1 in
    // row 0, and columns 0 to 2 are drawn.
    d.Canvas->SetPenWidth(3);
    d.Canvas->Line(1, 0, 3, 4);
    EXPECT_EQ(Mask(d.Image, kWhite), Rows({"###.....", ".###....", ".###....", "..###...", "..###..."}));
}

// The Bresenham walk exactly as a reference: every step from one end to the
// other, plotting what falls inside the clip.
std::string ReferenceLine(std::int32_t width, std::int32_t height, const base::TRect& clip, std::int64_t x1,
                          std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    // Coordinates are 64-bit throughout so that differences and the doubled error cannot overflow
    // for 32-bit ends. The cost grows with the length of the line, as the walk also visits points
    // far outside the image.
    std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
    // Strictly greater: an exact diagonal is walked along x. For a steep line x and y trade
    // places, and they trade back at the point where a pixel is plotted.
    const bool steep = std::llabs(y2 - y1) > std::llabs(x2 - x1);
    if (steep) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    // Walking from the smaller major coordinate makes the result independent of the direction in
    // which the line was given. This must come after the steep swap, which decides which
    // coordinate is the major one.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // sy is -1 for a level line too, without effect: dy is 0, so the error stays 0. For a single
    // point dx is 0 and y does change, but after the one pixel has been plotted.
    const std::int64_t dx = x2 - x1, dy = std::llabs(y2 - y1), sy = y2 > y1 ? 1 : -1;
    std::int64_t error = 0, y = y1;
    for (std::int64_t x = x1; x <= x2; ++x) {
        const std::int64_t px = steep ? y : x, py = steep ? x : y;
        if (px >= clip.Left && px < clip.Right && py >= clip.Top && py < clip.Bottom)
            rows[static_cast<std::size_t>(py)][static_cast<std::size_t>(px)] = '#';
        error += dy;
        // With >= a tie steps to the next row. The line under test has to round the same way, or
        // clipped and whole lines would part at the halfway points.
        if (2 * error >= dx) {
            y += sy;
            error -= dx;
        }
    }
    std::string s;
    for (const std::string& r : rows) s += r + '\n';
    return s;
}

TEST(CanvasDraw, ClippedLinesArePartsOfTheWholeLine) {
    const base::TRect clip = base::Rect(3, 2, 17, 9);
    struct Case {
        std::int32_t x1, y1, x2, y2;
    } cases[] = {
        {-1000000, -3, 1000000, 7},  {5, -900000, 12, 900000}, {25, 1, -7, 12}, {0, 11, 19, 0},
        {-40, 40, 60, -37},          {2, 2, 3, 30},            {4, 8, 16, 3},   {-1, -1, 30, 12},
    };
    // Clipping must not move the ends and start again from there: the error has to be that of the
    // whole line at the point of entry, or the visible part would be shifted by a pixel.
    for (const Case& c : cases) {
        TDrawing d(20, 12);
        d.Canvas->SetClipRect(clip);
        d.Canvas->Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Mask(d.Image, kWhite), ReferenceLine(20, 12, clip, c.x1, c.y1, c.x2, c.y2))
            << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
    // Wholly left of the clip rectangle: nothing. End points at the limits
    // of 32 bits: no overflow, and only the steps inside the clip are walked.
    TDrawing d(20, 12);
    d.Canvas->SetClipRect(clip);
    // The largest x is 2 and the clip begins at column 3, so no step falls inside, although the
    // rows overlap.
    d.Canvas->Line(0, 0, 2, 11);
    EXPECT_EQ(Mask(d.Image, kWhite), Blank(20, 12));
    // These lines span 2^32 - 1 columns, a difference that does not fit in 32 bits. ReferenceLine
    // would need billions of steps for them, so a time limit and a check outside the clip replace
    // the exact comparison.
    const auto start = std::chrono::steady_clock::now();
    d.Canvas->Line(INT_MIN, INT_MIN + 5, INT_MAX, INT_MAX - 5);
    d.Canvas->Line(INT_MAX, INT_MIN, INT_MIN, INT_MAX);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 20; ++x)
            EXPECT_TRUE(Pixel(d.Image, x, y) != kWhite || (x >= 3 && x < 17 && y >= 2 && y < 9)) << x << "," << y;
}

TEST(CanvasDraw, FramesAndRectangles) {
    TDrawing d(8, 6);
    // Right and bottom are left out: (2, 2, 6, 5) draws columns 2 to 5 and rows 2 to 4.
    d.Canvas->FrameRect(base::Rect(2, 2, 6, 5));
    EXPECT_EQ(Mask(d.Image, kWhite),
              Rows({"........", "........", "..####..", "..#..#..", "..####..", "........"}));

    // Clear fill mode: only the frame; solid: filled inside the frame.
    d.Reset();
    d.Canvas->SetFillMode(fmClear);
    d.Canvas->Rectangle(base::Rect(0, 0, 4, 3));
    d.Canvas->SetFillMode(fmSolid);
    // The frame takes columns 4 to 7 and rows 2 to 5, which leaves columns 5 and 6 in rows 3 and 4
    // for the fill. Its top edge completes row 2 next to the bottom edge of the first rectangle.
    d.Canvas->Rectangle(base::Rect(4, 2, 8, 6));
    EXPECT_EQ(Mask(d.Image, kWhite),
              Rows({"####....", "#..#....", "########", "....#..#", "....#..#", "....####"}));
    EXPECT_EQ(Mask(d.Image, kRed), Rows({"........", "........", "........", ".....##.", ".....##.", "........"}));

    // Clear ignores the clip rectangle and the fill mode.
    d.Canvas->SetClipRect(base::Rect(1, 1, 2, 2));
    d.Canvas->SetFillMode(fmClear);
    d.Canvas->Clear();
    EXPECT_EQ(Mask(d.Image, kRed), Rows({"########", "########", "########", "########", "########", "########"}));
}

TEST(CanvasDraw, EllipsesAreFilledSpansWithAOnePixelOutline) {
    TDrawing d(12, 7);
    // An ellipse includes its right and bottom coordinates, unlike Rectangle: (0, 0, 10, 6) is 11
    // columns wide and 7 rows high.
    d.Canvas->Ellipse(base::Rect(0, 0, 10, 6));
    const std::string outline = Rows({"..#######...", ".#.......#..", "#.........#.", "#.........#.", "#.........#.",
                                      ".#.......#..", "..#######..."});
    const std::string inside = Rows({"............", "..#######...", ".#########..", ".#########..", ".#########..",
                                     "..#######...", "............"});
    EXPECT_EQ(Mask(d.Image, kWhite), outline);
    EXPECT_EQ(Mask(d.Image, kRed), inside);

    // The outline whatever the pen mode and width; clear fill leaves the inside.
    d.Reset();
    d.Canvas->SetPenMode(pmClear);
    d.Canvas->SetPenWidth(5);
    d.Canvas->SetFillMode(fmClear);
    // The same corners in reverse order must give the same outline.
    d.Canvas->Ellipse(base::Rect(10, 6, 0, 0));
    EXPECT_EQ(Mask(d.Image, kWhite), outline);
    EXPECT_EQ(Mask(d.Image, kRed), Blank(12, 7));
}

TEST(CanvasDraw, LargeEllipsesKeepTheirShape) {
    // Row 0 of a one-row image is the top of an ellipse 6000 x 4000 and
    // then its middle row; rx x ry x ry passes 32 bits here.
    TDrawing d(6001, 1);
    // The radii are 3000 and 2000, and 3000 x 2000 x 2000 = 12,000,000,000. Half a pixel below the
    // top, the ellipse is about 2 x 3000 x 0.0224 = 134 columns wide, which the bounds of 60 and
    // 400 allow for with room to spare.
    d.Canvas->Ellipse(base::Rect(0, 0, 6000, 4000));
    // The first and last painted columns must mirror each other around column 3000, so they add up
    // to 6000. Outline and fill both count as painted.
    std::int32_t first = -1, last = -1;
    for (std::int32_t x = 0; x < 6001; ++x)
        if (Pixel(d.Image, x, 0) != kBlack) {
            if (first < 0) first = x;
            last = x;
        }
    EXPECT_EQ(first + last, 6000);  // centred
    EXPECT_GT(last - first, 60);
    EXPECT_LT(last - first, 400);
    // Now the centre lies on row 0, where the ellipse has its full width: one outline pixel at
    // either end and the fill in between, painted over the earlier top row.
    d.Canvas->Ellipse(base::Rect(0, -2000, 6000, 2000));
    EXPECT_EQ(Pixel(d.Image, 0, 0), kWhite);
    EXPECT_EQ(Pixel(d.Image, 6000, 0), kWhite);
    for (std::int32_t x = 1; x < 6000; ++x) ASSERT_EQ(Pixel(d.Image, x, 0), kRed) << x;
}

// ---- Flood fill -----------------------------------------------------------------

TEST(CanvasFloodFill, FillsTheConnectedRegionInsideTheClip) {
    TDrawing d(8, 6);
    d.Canvas->FrameRect(base::Rect(1, 1, 6, 5));
    // Without the third argument the fill replaces the connected area that has the seed's colour.
    // The frame covers columns 1 to 5 and rows 1 to 4, so the black area inside is 3 x 2.
    d.Canvas->FloodFill(3, 2);
    EXPECT_EQ(Mask(d.Image, kRed), Rows({"........", "........", "..###...", "..###...", "........", "........"}));
    // Outside the frame, limited by the clip rectangle.
    d.Canvas->SetClipRect(base::Rect(0, 0, 7, 4));
    d.Canvas->FloodFill(0, 0);
    EXPECT_EQ(Mask(d.Image, kRed), Rows({"#######.", "#.....#.", "#.###.#.", "#.###.#.", "........", "........"}));
    // Boundary mode stops at the pen and fill colours only: the old red
    // outside is taken, the enclosed red is not reached.
    d.Canvas->ResetClipRect();
    // The fill colour must change first: red is the current fill colour and would itself be a
    // boundary, whereas with green set the old red can be painted over.
    d.Canvas->SetFillColor32(0xFF00FF00u);
    d.Canvas->FloodFill(7, 5, true);
    EXPECT_EQ(Mask(d.Image, 0xFF00FF00u),
              Rows({"########", "#.....##", "#.....##", "#.....##", "#.....##", "########"}));
}

TEST(CanvasFloodFill, EndsWhenTheStoredFillColourStillCountsAsFillable) {
    // R5G6B5 cannot hold the fill colour exactly: in boundary mode every
    // filled pixel reads back as neither fill nor pen colour.
    TDrawing packed(40, 30, ifR5G6B5);
    packed.Canvas->SetFillColor32(0xFF123456u);
    // The end of the fill cannot depend on finding its own colour again. A fill that judged
    // finished pixels by colour alone would take them as fresh and go round forever.
    packed.Canvas->FloodFill(5, 5, true);
    // Sampled in the corner, away from the seed at (5, 5), so the comparison with the other pixels
    // also shows that the fill reached the edges.
    const TColor32Rec stored = GetImagePixel32(packed.Image, 0, 0);
    EXPECT_NE(stored.Color(), 0xFF123456u);
    for (std::int32_t y = 0; y < 30; ++y)
        for (std::int32_t x = 0; x < 40; ++x) ASSERT_EQ(GetImagePixel32(packed.Image, x, y), stored);

    // Index8 whose nearest palette entry of the fill colour is the seed's own.
    TImageData indexed = MakeImage(30, 20, ifIndex8);
    FillGrayPalette(indexed.Palette.data(), 256);
    auto canvas = TImagingCanvas::CreateForData(&indexed);
    // Palette entry i is grey i, so colour (0, 0, 1) is nearer to entry 0 than to entry 1, which
    // is off in two channels. The fill writes index 0 over index 0, and no pixel changes to mark
    // it as done.
    canvas->SetFillColor32(0xFF000001u);
    canvas->FloodFill(3, 3);
    for (std::uint8_t b : indexed.Bits) ASSERT_EQ(b, 0);
}

// ---- Copies ---------------------------------------------------------------------

TEST(CanvasBlend, FactorsAndIndexedDestinationsAreRefusedBeforeDrawing) {
    TImageData src = MakeImage(4, 4);
    Fill(src, kWhite);
    TImageData dst = MakeImage(4, 4);
    TImageData indexed = MakeImage(4, 4, ifIndex8);
    auto s = TImagingCanvas::CreateForData(&src);
    auto d = TImagingCanvas::CreateForData(&dst);
    auto i = TImagingCanvas::CreateForData(&indexed);
    const std::string source = "Invalid source blending factor. Check the documentation for TBlendingFactor.";
    const std::string destination =
        "Invalid destination blending factor. Check the documentation for TBlendingFactor.";
    const std::string indexedMode = "Blending destination canvas cannot be in indexed mode.";
    const base::TRect all = base::Rect(0, 0, 4, 4);
    struct Case {
        // The expected rules: source colour may not scale the source, destination colour may not
        // scale the destination, and with both factors wrong the source is reported first. Plain
        // alpha and add copies need the indexed check as well.
        const char* name;
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {"src colour as source factor", [&] { s->DrawBlend(all, *d, 0, 0, bfSrcColor, bfZero); }, source},
        {"1 - src colour as source factor", [&] { s->DrawBlend(all, *d, 0, 0, bfOneMinusSrcColor, bfOne); }, source},
        {"dst colour as destination factor", [&] { s->DrawBlend(all, *d, 0, 0, bfOne, bfDstColor); }, destination},
        {"both wrong", [&] { s->StretchDrawBlend(all, *d, all, bfSrcColor, bfOneMinusDstColor, rfBilinear); }, source},
        {"into indexed", [&] { s->DrawBlend(all, *i, 0, 0, bfOne, bfZero); }, indexedMode},
        {"alpha into indexed", [&] { s->DrawAlpha(all, *i, 0, 0); }, indexedMode},
        {"stretched add into indexed", [&] { s->StretchDrawAdd(all, *i, all, rfNearest); }, indexedMode},
        {"fill blend", [&] { d->FillRectBlend(all, bfOne, bfOneMinusDstColor); }, destination},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EImagingCanvasBlendingError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
    // The destinations are still zero, so the refusal comes before the first pixel is written and
    // not halfway through a copy.
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(Pixel(dst, x, y), 0u);
    for (std::uint8_t b : indexed.Bits) EXPECT_EQ(b, 0);
}

TEST(CanvasBlend, AlphaAddAndFactorsMixAsExpected) {
    struct Case {
        const char* name;
        std::uint32_t src, dst;
        int kind;  // 0 alpha, 1 add, 2 factors
        // Factors scale alpha along with the colours. For "screen-like", 128 + 128 x (1 - 128 /
        // 255) is about 192 = 0xC0, while alpha is 255 + 255 x 0 = 255. Kinds 0 and 1 do not read
        // these two fields.
        TBlendingFactor sf, df;
        std::uint32_t expected;
    } cases[] = {
        {"half over opaque", 0x80FFFFFFu, 0xFF000000u, 0, bfIgnore, bfIgnore, 0xFF808080u},
        {"half over transparent", 0x80FF8000u, 0x00000000u, 0, bfIgnore, bfIgnore, 0x80FF8000u},
        {"opaque over anything", 0xFF102030u, 0x80FFFFFFu, 0, bfIgnore, bfIgnore, 0xFF102030u},
        {"transparent over anything", 0x00102030u, 0x80405060u, 0, bfIgnore, bfIgnore, 0x80405060u},
        {"white plus grey saturates", 0xFFFFFFFFu, 0xFF808080u, 1, bfIgnore, bfIgnore, 0xFFFFFFFFu},
        {"add", 0x10102030u, 0x20010203u, 1, bfIgnore, bfIgnore, 0x30112233u},
        {"copy", 0x40102030u, 0xFFFFFFFFu, 2, bfOne, bfZero, 0x40102030u},
        {"keep", 0x40102030u, 0x80FFFFFFu, 2, bfZero, bfOne, 0x80FFFFFFu},
        {"modulate", 0xFFFF8000u, 0xFF80FF80u, 2, bfDstColor, bfZero, 0xFF808000u},
        {"screen-like", 0xFF808080u, 0xFF808080u, 2, bfOne, bfOneMinusSrcColor, 0xFFC0C0C0u},
        {"by destination alpha", 0xFFFFFFFFu, 0x00000000u, 2, bfDstAlpha, bfOneMinusDstAlpha, 0x00000000u},
    };
    for (const Case& c : cases) {
        for (int fast = 0; fast < 2; ++fast) {
            TImageData src = MakeImage(3, 2);
            TImageData dst = MakeImage(3, 2);
            Fill(src, c.src);
            Fill(dst, c.dst);
            auto s = MakeCanvas(src, fast);
            auto d = MakeCanvas(dst, fast);
            // A single pixel goes to (1, 1) in a 3 x 2 image, which leaves neighbours to show
            // whether a copy wrote too far or used the wrong row.
            const base::TRect one = base::Rect(0, 0, 1, 1);
            if (c.kind == 0) s->DrawAlpha(one, *d, 1, 1);
            if (c.kind == 1) s->DrawAdd(one, *d, 1, 1);
            if (c.kind == 2) s->DrawBlend(one, *d, 1, 1, c.sf, c.df);
            EXPECT_EQ(Pixel(dst, 1, 1), c.expected) << c.name << (fast ? " (fast)" : "");
            EXPECT_EQ(Pixel(dst, 0, 1), c.dst) << c.name;
            EXPECT_EQ(Pixel(dst, 2, 0), c.dst) << c.name;
        }
    }
}

TEST(CanvasBlend, CopiesAreClippedOnBothSides) {
    // The low byte holds the source row in its high digit and the column in its low digit, so a
    // misplaced pixel tells where it came from.
    TImageData src = MakeImage(4, 4);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            SetImagePixel32(src, x, y, TColor32Rec::FromColor(0xFF000000u | static_cast<std::uint32_t>(y * 16 + x)));
    TImageData dst = MakeImage(5, 5);
    auto s = TImagingCanvas::CreateForData(&src);
    auto d = TImagingCanvas::CreateForData(&dst);
    d->SetClipRect(base::Rect(1, 1, 5, 4));
    // Source rectangle reaching out of the source on the left, destination
    // out of the clip at the bottom: pixel (sx, sy) lands at (sx + 2, sy + 1).
    s->DrawBlend(base::Rect(-1, 0, 3, 4), *d, 1, 1, bfOne, bfZero);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            const bool drawn = x >= 2 && x < 5 && y >= 1 && y < 4;
            const std::uint32_t expected = drawn ? 0xFF000000u | static_cast<std::uint32_t>((y - 1) * 16 + (x - 2)) : 0u;
            EXPECT_EQ(Pixel(dst, x, y), expected) << x << "," << y;
        }
}

TEST(CanvasBlend, CopiesWithinOneImageReadTheSourceAsItWas) {
    for (int fast = 0; fast < 2; ++fast) {
        TImageData image = MakeImage(6, 1);
        for (std::int32_t x = 0; x < 6; ++x)
            SetImagePixel32(image, x, 0, TColor32Rec::FromColor(0xFF000000u | static_cast<std::uint32_t>(x + 1)));
        auto canvas = MakeCanvas(image, fast);
        // Source and destination overlap, shifted by one. A plain copy from left to right would
        // read pixels it had just written and give 1, 1, 1, 1, 1, 6.
        canvas->DrawAlpha(base::Rect(0, 0, 4, 1), *canvas, 1, 0);
        std::vector<std::uint32_t> got;
        for (std::int32_t x = 0; x < 6; ++x) got.push_back(Pixel(image, x, 0) & 0xFF);
        EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 1, 2, 3, 4, 6})) << fast;
        // Stretched onto itself (twice as wide), the source is read as it was too.
        canvas->StretchDrawAdd(base::Rect(0, 0, 3, 1), *canvas, base::Rect(0, 0, 6, 1), rfNearest);
        got.clear();
        for (std::int32_t x = 0; x < 6; ++x) got.push_back(Pixel(image, x, 0) & 0xFF);
        EXPECT_EQ(got, (std::vector<std::uint32_t>{2, 2, 3, 4, 6, 8})) << fast;
    }
}

TEST(CanvasBlend, FastPathsGiveTheSameBitsAsTheFormatAccessors) {
    TImageData src = MakeImage(256, 256);
    TImageData dst = MakeImage(256, 256);
    // A fixed starting value makes the bytes look random but repeat in each run, so a failure can
    // be reproduced.
    std::uint32_t noise = 2463534242u;
    auto next = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise;
    };
    for (std::uint8_t& b : src.Bits) b = static_cast<std::uint8_t>(next());
    for (std::uint8_t& b : dst.Bits) b = static_cast<std::uint8_t>(next());
    for (std::int32_t y = 0; y < 256; ++y)
        for (std::int32_t x = 0; x < 256; ++x) {  // every pair of alphas
            // Byte 3 of a pixel is its alpha. Setting it after the noise gives source alpha x and
            // destination alpha y, so the 256 x 256 pixels meet each alpha pair once, with random
            // colours.
            src.Bits[static_cast<std::size_t>(y * 256 + x) * 4 + 3] = static_cast<std::uint8_t>(x);
            dst.Bits[static_cast<std::size_t>(y * 256 + x) * 4 + 3] = static_cast<std::uint8_t>(y);
        }
    using detail::TBlendProc;
    const TBlendingFactor factors[] = {bfIgnore, bfZero, bfOne, bfSrcAlpha, bfOneMinusSrcAlpha, bfDstAlpha,
                                       bfOneMinusDstAlpha, bfSrcColor, bfOneMinusSrcColor, bfDstColor,
                                       bfOneMinusDstColor};
    // Every pair of alphas for the fixed procedures; every 16th destination
    // alpha for each of the 121 factor pairs.
    auto compare = [&](TBlendProc proc, TBlendingFactor sf, TBlendingFactor df, std::int32_t rows) {
        TImageData fast, generic;
        ASSERT_TRUE(CloneImageData(dst, fast));
        ASSERT_TRUE(CloneImageData(dst, generic));
        // With rows = 16 the step is 16, giving destination alphas 0, 16 and so on to 240. Skipped
        // rows stay equal because both images are copies of dst. A failed ASSERT here leaves just
        // the lambda.
        for (std::int32_t y = 0; y < 256; y += 256 / rows) {
            detail::BlendRectAt(detail::TPixelPath::Fast, src, 0, y, 256, 1, fast, 0, y, proc, sf, df);
            detail::BlendRectAt(detail::TPixelPath::Generic, src, 0, y, 256, 1, generic, 0, y, proc, sf, df);
        }
        ASSERT_EQ(fast.Bits, generic.Bits) << int(proc) << " " << int(sf) << " " << int(df);
    };
    compare(TBlendProc::AlphaOver, bfIgnore, bfIgnore, 256);
    compare(TBlendProc::Additive, bfIgnore, bfIgnore, 256);
    // BlendRectAt is called beneath the canvas methods, so pairs that those refuse, such as source
    // colour as source factor, are compared here too.
    for (TBlendingFactor sf : factors)
        for (TBlendingFactor df : factors) compare(TBlendProc::Factors, sf, df, 16);
}

TEST(CanvasBlend, FastAlphaStaysWithinOneOfTheFloatBlendAndExactAtTheEnds) {
    // Every pair of source and destination alpha, for a few colour pairs.
    const std::pair<std::uint8_t, std::uint8_t> colours[] = {{0, 255}, {255, 0}, {17, 200}, {128, 127}, {90, 90}};
    for (const auto& [sc, dc] : colours) {
        TImageData src = MakeImage(256, 256);
        TImageData dst = MakeImage(256, 256);
        for (std::int32_t y = 0; y < 256; ++y)
            for (std::int32_t x = 0; x < 256; ++x) {
                // The arguments are alpha, red, green, blue. Green has the two values swapped, so
                // one picture tests the pair in both directions.
                SetImagePixel32(src, x, y, MakeColor32(static_cast<std::uint8_t>(x), sc, dc, sc));
                SetImagePixel32(dst, x, y, MakeColor32(static_cast<std::uint8_t>(y), dc, sc, dc));
            }
        TImageData viaFloat;
        // The copy must be taken before the first DrawAlpha, since both blends have to start from
        // the same destination.
        ASSERT_TRUE(CloneImageData(dst, viaFloat));
        auto fastSrc = TFastARGB32Canvas::CreateForData(&src);
        auto fastDst = TFastARGB32Canvas::CreateForData(&dst);
        auto floatDst = TImagingCanvas::CreateForData(&viaFloat);
        const base::TRect all = base::Rect(0, 0, 256, 256);
        fastSrc->DrawAlpha(all, *fastDst, 0, 0);
        fastSrc->DrawAlpha(all, *floatDst, 0, 0);  // not a fast destination: the float blend
        for (std::int32_t y = 0; y < 256; ++y)
            for (std::int32_t x = 0; x < 256; ++x) {
                const TColor32Rec f = GetImagePixel32(dst, x, y);
                const TColor32Rec g = GetImagePixel32(viaFloat, x, y);
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_LE(std::abs(f.Channel(ch) - g.Channel(ch)), 1) << x << "," << y << " ch " << ch;
                // The ends must be exact, not just within one step: alpha 255 gives the source,
                // and alpha 0 leaves the destination as it was. That includes y = 0, where both
                // alphas are 0 and there is no weight to divide by.
                if (x == 255) {
                    ASSERT_EQ(f, GetImagePixel32(src, x, y)) << y;
                }
                if (x == 0) {
                    ASSERT_EQ(f, MakeColor32(static_cast<std::uint8_t>(y), dc, sc, dc)) << y;
                }
            }
    }
}

TEST(CanvasBlend, FillRectBlendUsesTheFillColourAsSource) {
    TDrawing d(4, 3);
    d.Canvas->SetFillColor32(0x80FFFFFFu);
    d.Canvas->SetClipRect(base::Rect(1, 0, 4, 3));
    // Drawing is limited to columns 1 and 2: the rectangle begins at 0 but the clip at 1. The
    // factors act on alpha too, so the opaque picture drops to 0xBF, where DrawAlpha would keep it
    // at 0xFF.
    d.Canvas->FillRectBlend(base::Rect(0, 1, 3, 2), bfSrcAlpha, bfOneMinusSrcAlpha);
    EXPECT_EQ(Pixel(d.Image, 0, 1), kBlack);
    EXPECT_EQ(Pixel(d.Image, 1, 1), 0xBF808080u);  // alpha 0.5 x 0.5 + 1 x 0.5
    EXPECT_EQ(Pixel(d.Image, 2, 1), 0xBF808080u);
    EXPECT_EQ(Pixel(d.Image, 3, 1), kBlack);
    EXPECT_EQ(Pixel(d.Image, 1, 0), kBlack);
}

// ---- Stretched copies -----------------------------------------------------------

TEST(CanvasStretch, FastStretchHandlesSourcesBeyond32768Pixels) {
    // Source column x has blue x / 200: destination column i of 100 takes
    // column 400 i (nearest) or the mean of 400 i + 199 and 400 i + 200.
    TImageData src = MakeImage(40000, 1);
    for (std::int32_t x = 0; x < 40000; ++x)
        SetImagePixel32(src, x, 0, MakeColor32(255, 0, 0, static_cast<std::uint8_t>(x / 200)));
    for (TResizeFilter filter : {rfNearest, rfBilinear}) {
        TImageData dst = MakeImage(100, 1);
        auto s = TFastARGB32Canvas::CreateForData(&src);
        auto d = TFastARGB32Canvas::CreateForData(&dst);
        // For i = 1, nearest reads column 400, blue 2. Bilinear takes the mean of columns 599 and
        // 600, blue 2 and 3, and 2.5 rounds up to 3.
        s->StretchDrawAlpha(base::Rect(0, 0, 40000, 1), *d, base::Rect(0, 0, 100, 1), filter);
        for (std::int32_t i = 0; i < 100; ++i)
            ASSERT_EQ(Pixel(dst, i, 0), 0xFF000000u | static_cast<std::uint32_t>(filter == rfNearest ? 2 * i : 2 * i + 1))
                << i << " filter " << filter;
    }
    // The float path over the same source: a triangle 800 columns wide
    // around column 400 i + 199.5 averages to 2 i + 0.5.
    TImageData dst = MakeImage(100, 1);
    auto s = TImagingCanvas::CreateForData(&src);
    auto d = TImagingCanvas::CreateForData(&dst);
    s->StretchDrawAlpha(base::Rect(0, 0, 40000, 1), *d, base::Rect(0, 0, 100, 1), rfBilinear);
    // The first and last columns are left out because the triangle reaches beyond the source
    // there: for i = 0 it is centred on 199.5 and extends 400 columns to either side.
    for (std::int32_t i = 1; i < 99; ++i) ASSERT_NEAR(GetImagePixel32(dst, i, 0).B, 2 * i + 0.5, 1.0) << i;
}

TEST(CanvasStretch, KernelsKeepAConstantPictureAndBlendItOver) {
    TImageData src = MakeImage(7, 5);
    // With a constant source any filter must return the same colour, provided its weights add up
    // to 1, also where the kernel hangs over the edge of the picture.
    Fill(src, 0x80406080u);
    for (TResizeFilter filter : {rfNearest, rfBilinear, rfBicubic, rfLanczos}) {
        for (int fast = 0; fast < 2; ++fast) {
            TImageData dst = MakeImage(20, 12);
            Fill(dst, 0xFF000000u);
            auto s = MakeCanvas(src, fast);
            auto d = MakeCanvas(dst, fast);
            s->StretchDrawAlpha(base::Rect(0, 0, 7, 5), *d, base::Rect(2, 1, 18, 11), filter);
            for (std::int32_t y = 0; y < 12; ++y)
                for (std::int32_t x = 0; x < 20; ++x) {
                    const bool inside = x >= 2 && x < 18 && y >= 1 && y < 11;
                    const TColor32Rec p = GetImagePixel32(dst, x, y);
                    // The border shows that a wide kernel affects what is read from the source but
                    // does not spread the drawing beyond the target rectangle.
                    if (!inside) {
                        ASSERT_EQ(p.Color(), 0xFF000000u);
                        continue;
                    }
                    // Half of 0x40 / 0x60 / 0x80 over black, opaque.
                    EXPECT_EQ(p.A, 255);
                    EXPECT_NEAR(p.R, 0x20, 1) << filter << " " << fast << " " << x << "," << y;
                    EXPECT_NEAR(p.G, 0x30, 1) << filter << " " << fast;
                    EXPECT_NEAR(p.B, 0x40, 1) << filter << " " << fast;
                }
        }
    }
}

TEST(CanvasStretch, SameSizeIsAPlainCopyAndEmptyRectanglesDrawNothing) {
    TImageData src = MakeImage(3, 3);
    // The nine pixels have nine different greys, from 0x10 to 0x90, so any smoothing or shift
    // would change the bytes compared below.
    for (std::int32_t i = 0; i < 9; ++i) SetImagePixel32(src, i % 3, i / 3, TColor32Rec::FromColor(0xFF000000u | 0x101010u * static_cast<std::uint32_t>(i + 1)));
    TImageData dst = MakeImage(3, 3);
    auto s = TImagingCanvas::CreateForData(&src);
    auto d = TImagingCanvas::CreateForData(&dst);
    s->StretchDrawBlend(base::Rect(0, 0, 3, 3), *d, base::Rect(0, 0, 3, 3), bfOne, bfZero, rfLanczos);
    EXPECT_EQ(dst.Bits, src.Bits);
    // An additive copy of this source would brighten whatever it touched, so equality with this
    // copy proves that nothing was drawn.
    TImageData before;
    ASSERT_TRUE(CloneImageData(dst, before));
    s->StretchDrawAdd(base::Rect(0, 0, 0, 3), *d, base::Rect(0, 0, 3, 3), rfBilinear);
    // A target with its right side left of its left side counts as empty. It is not turned round
    // or mirrored, unlike the rectangles given to SetClipRect and Ellipse.
    s->StretchDrawAdd(base::Rect(0, 0, 3, 3), *d, base::Rect(3, 0, 0, 3), rfBilinear);
    s->StretchDrawAdd(base::Rect(0, 0, 3, 3), *d, base::Rect(5, 5, 9, 9), rfBilinear);
    EXPECT_EQ(dst.Bits, before.Bits);
}

// ---- The image changing behind the canvas --------------------------------------

TEST(CanvasState, DrawingFollowsTheImageThroughReallocations) {
    // A quarter turn of a square image reallocates the pixels at the same
    // size: nothing the canvas keeps may point at the old buffer.
    TImageData image = MakeImage(8, 8);
    auto canvas = TFastARGB32Canvas::CreateForData(&image);
    RotateImage(image, 90);
    // Width, height and format are unchanged, so the canvas remains valid although the pixel
    // buffer is a new one. It has to fetch the buffer's address from the image when it draws.
    EXPECT_TRUE(canvas->Valid());
    canvas->SetPixel32(1, 2, TColor32Rec::FromColor(kRed));
    EXPECT_EQ(canvas->GetPixel32(1, 2).Color(), kRed);
    canvas->SetFillColor32(kWhite);
    canvas->FillRect(base::Rect(4, 4, 6, 6));
    // Inversion leaves alpha alone: red 0xFFFF0000 becomes 0xFF00FFFF, white becomes opaque black,
    // and an untouched pixel keeps alpha 0.
    canvas->InvertColors();
    EXPECT_EQ(Pixel(image, 1, 2), 0xFF00FFFFu);
    EXPECT_EQ(Pixel(image, 4, 5), kBlack);
    EXPECT_EQ(Pixel(image, 0, 0), 0x00FFFFFFu);

    // A turn of a wide image swaps the sides at the same byte size: the old
    // clip rectangle would reach past the new rows, so the state is renewed.
    TImageData wide = MakeImage(8, 2);
    auto c2 = TImagingCanvas::CreateForData(&wide);
    RotateImage(wide, 90);
    // Valid reports the mismatch but does not repair it. The renewal happens in the next drawing
    // call, and the fill colour set in between survives it.
    EXPECT_FALSE(c2->Valid());
    c2->SetFillColor32(kWhite);
    c2->FillRect(base::Rect(0, 0, 100, 100));
    EXPECT_TRUE(c2->Valid());
    EXPECT_EQ(c2->ClipRect(), base::Rect(0, 0, 2, 8));
    EXPECT_EQ(Mask(wide, kWhite), Rows({"##", "##", "##", "##", "##", "##", "##", "##"}));

    // A canvas whose image was freed or converted to a format its class
    // does not take refuses to work instead of touching stale memory.
    ASSERT_TRUE(ConvertImageFormat(image, ifR8G8B8));
    EXPECT_THROW(canvas->FillRect(base::Rect(0, 0, 2, 2)), EImagingCanvasError);
    // Reading a pixel from an unusable canvas returns 0 and does not throw, whereas drawing does
    // throw.
    EXPECT_EQ(canvas->GetPixel32(0, 0).Color(), 0u);
    // This frees the pixels, while the record itself stays alive as a local variable, so the
    // canvas can still look at it and find that there is nothing to draw on.
    FreeImageData(wide);
    EXPECT_THROW(c2->Line(0, 0, 3, 3), EImagingCanvasError);
}

}  // namespace
}  // namespace imaging
