/*
 * Turns the images of a run into an HTML gallery: a square thumbnail and a record for each image,
 * and one page whose script draws either the index or a single picture. Threads append their
 * records to a locked THtmlGenList; WriteHtmlIndex later takes them all, sorts them by ID, asks
 * for a description and writes the page. The thumbnail's name is worked out twice, on saving and
 * on recording, so both calls need the same settings and the same transparency flag. Texts are
 * escaped for the place where they end up: HTML, a script string, or both in that order.
 */
#include "app/gallery/html_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/common/translatable.h"
#include "app/common/unit_functions.h"
#include "app/common/web_addresses.h"
#include "base/exception.h"
#include "base/stream.h"
#include "base/text_encoding.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/utility.h"
#include "metadata/exif_services.h"
#include "platform/files.h"

namespace app {

namespace {

// The map flag once shared the thumbnail flag's key (keys ignore case), so
// each overwrote the other; it has a key of its own.
constexpr std::string_view kThumbnailsKey = "HtmlThumbnails";
constexpr std::string_view kMaxSizeKey = "HtmlMaxSize";
constexpr std::string_view kPrefixKey = "HtmlPrefix";
constexpr std::string_view kPhotoInfoKey = "HtmlPhotoInfo";
constexpr std::string_view kIncludeGPSKey = "HtmlIncludeGPS";
constexpr std::string_view kGoogleMapsKey = "HtmlGoogleMaps";

constexpr std::string_view kIndexFileName = "index.html";
constexpr std::string_view kMapService = "https://maps.google.com";
// Ends each line of a record's texts. The page's script looks for the same upper-case "<BR>" when
// it builds tooltips, so the two must change together.
constexpr std::string_view kLineBreak = "<BR>";

// The names serve as lookup keys and as the labels shown on the page, and their order here is the
// order of the lines there.
const base::TStringList kPhotoInfoNames{"DateTime", "ISO", "ExposureTime", "FocusNumber"};
const base::TStringList kGPSInfoNames{"Latitude", "Longitude", "Elevation"};

// A position is the two numbers the GPS lookup writes; anything else in
// those lines is no position and must not reach the map's address.
bool IsPositionText(std::string_view q) {
    // Only the characters are checked, and an empty text passes too; the caller's length test has
    // to rule that out.
    return std::all_of(q.begin(), q.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-'; });
}

// The photo information as HTML: each line's text escaped, the line breaks
// between them kept.
std::string TextsHtml(std::string_view texts) {
    std::string out;
    for (;;) {
        // When no break is left, at is npos and substr takes the whole rest. "ISO=100<BR>" gives
        // the escaped "ISO=100", the break, and then an empty last piece.
        const std::size_t at = texts.find(kLineBreak);
        out += HtmlText(texts.substr(0, at));
        if (at == std::string_view::npos) return out;
        out += kLineBreak;
        texts.remove_prefix(at + kLineBreak.size());
    }
}

// A text shown by the page's script: escaped for HTML, then for the script.
std::string ScriptHtml(std::string_view text) { return ScriptText(HtmlText(text)); }

}  // namespace

// ---------------------------------------------------------------------------

void THtmlGenList::Append(THtmlGenInfo record) {
    std::scoped_lock lock(m_lock);
    m_records.push_back(std::move(record));
}

// Moves the records out and leaves the list empty under one lock, so a record appended meanwhile
// lands in this result or in the next, never in both.
std::vector<THtmlGenInfo> THtmlGenList::Take() {
    std::scoped_lock lock(m_lock);
    return std::exchange(m_records, {});
}

// The number is a snapshot: another thread may append as soon as the lock is released.
std::size_t THtmlGenList::Count() const {
    std::scoped_lock lock(m_lock);
    return m_records.size();
}

void SaveHtmlGenToIni(platform::TIniFile& Ini, std::string_view Section, const THtmlGenSettings& Settings) {
    Ini.WriteBool(Section, kThumbnailsKey, Settings.fIsThumbnails);
    // The size is kept only while thumbnails are on. Deleting the key otherwise makes the next
    // load fall back to kDefaultThumbnailSize instead of an old size.
    if (Settings.fIsThumbnails)
        Ini.WriteInteger(Section, kMaxSizeKey, Settings.fMaxSize);
    else
        Ini.DeleteKey(Section, kMaxSizeKey);
    Ini.WriteString(Section, kPrefixKey, Settings.fPrefix);
    Ini.WriteBool(Section, kPhotoInfoKey, Settings.fPhotoInfo);
    Ini.WriteBool(Section, kIncludeGPSKey, Settings.fIncludeGPS);
    Ini.WriteBool(Section, kGoogleMapsKey, Settings.fGoogleMaps);
}

THtmlGenSettings LoadHtmlGenFromIni(const platform::TIniFile& Ini, std::string_view Section) {
    THtmlGenSettings s;
    s.fIsThumbnails = Ini.ReadBool(Section, kThumbnailsKey, true);
    s.fMaxSize = Ini.ReadInteger(Section, kMaxSizeKey, kDefaultThumbnailSize);
    // A size outside the limits becomes the default, not the nearest limit.
    if (s.fMaxSize < kMinThumbnailSize || s.fMaxSize > kMaxThumbnailSize) s.fMaxSize = kDefaultThumbnailSize;
    s.fPrefix = Ini.ReadString(Section, kPrefixKey, "small_");
    s.fPhotoInfo = Ini.ReadBool(Section, kPhotoInfoKey, true);
    s.fIncludeGPS = Ini.ReadBool(Section, kIncludeGPSKey, true);
    s.fGoogleMaps = Ini.ReadBool(Section, kGoogleMapsKey, true);
    return s;
}

// The file's own extension stays when it suits the thumbnail; otherwise a second one is appended.
// With the prefix "small_", a.png gives small_a.png, an opaque a.jpg small_a.jpg, a transparent
// a.jpg small_a.jpg.png, and an opaque a.bmp small_a.bmp.jpg.
std::string ThumbnailFileName(const std::string& TargetName, const THtmlGenSettings& Settings, bool Transparent) {
    const std::string name = platform::ExtractFilePath(TargetName) + Settings.fPrefix + platform::ExtractFileName(TargetName);
    const std::string ext = base::LowerCase(imaging::ExtractFileExtNoDot(TargetName));
    if (ext == "png")
        return name;
    if (!Transparent && (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif"))
        return name;
    // Appending instead of replacing keeps the thumbnails of a.bmp and a.gif in one folder apart.
    return name + (Transparent ? ".png" : ".jpg");
}

// The larger ratio sets the scale, so the longer side fills the edge: 4000 x 3000 with edge 200
// has scale 20 and gives 200 x 150. Smaller pictures grow: 100 x 50 has scale 0.5 and gives 200 x
// 100. All three inputs must be positive.
void ThumbnailPictureSize(std::int32_t width, std::int32_t height, std::int32_t edge, std::int32_t& newWidth,
                          std::int32_t& newHeight) {
    const double scale = std::max(static_cast<double>(width) / edge, static_cast<double>(height) / edge);
    // A strip of a picture must still leave one row in the square.
    auto side = [&](std::int32_t v) {
        // For 5000 x 10 and edge 200 the scale is 25; 10 / 25 = 0.4 rounds to 0, and the clamp
        // lifts it to 1.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(base::Round(v / scale), 1, edge));
    };
    newWidth = side(width);
    newHeight = side(height);
}

// Returns false at the first step that fails. Saving is the last step, so a failure before it
// leaves no file behind. The caller's image is only read.
bool MakeHtmlThumbnail(const imaging::TImageData& Image, const std::string& TargetName,
                       const THtmlGenSettings& Settings, imaging::TResizeFilter Filter,
                       const imaging::TFormatRegistry& Registry, bool Transparent) {
    if (!imaging::IsImageValid(Image)) return false;
    // Clamped here as well, because the settings need not have come through LoadHtmlGenFromIni.
    const std::int32_t edge = std::clamp(Settings.fMaxSize, kMinThumbnailSize, kMaxThumbnailSize);
    std::int32_t width = 0;
    std::int32_t height = 0;
    ThumbnailPictureSize(Image.Width, Image.Height, edge, width, height);
    // A palette picture is shrunk in full colour: in its palette the
    // stretch could only pick pixels, and the borders would take whatever
    // colour entry 0 holds.
    const imaging::TImageData* source = &Image;
    // Declared outside the block below because source may point to it until the stretch is done.
    imaging::TImageData fullColour;
    const imaging::TImageFormatInfo* info = imaging::GetFormatInfo(Image.Format);
    if (info != nullptr && info->IsIndexed) {
        // The conversion works in place, so it gets a clone. The format with alpha is chosen only
        // for a transparent picture, to match the file type ThumbnailFileName picks.
        if (!imaging::CloneImageData(Image, fullColour) ||
            !imaging::ConvertImageFormat(fullColour, Transparent ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8))
            return false;
        source = &fullColour;
    }
    // The square starts as zero bytes: black borders, transparent where
    // there is alpha; the picture is drawn into its middle.
    imaging::TImageData square;
    if (!imaging::CreateImageData(edge, edge, source->Format, square)) return false;
    square.Palette = source->Palette;
    // The offsets centre the picture: 200 x 150 in a square of 200 starts at (0, 25). With an odd
    // remainder the division rounds down, so 200 x 151 has 24 rows above and 25 below.
    if (!imaging::StretchImageRect(*source, 0, 0, source->Width, source->Height, square, (edge - width) / 2,
                                   (edge - height) / 2, width, height, Filter))
        return false;
    return Registry.SaveImageToFile(ThumbnailFileName(TargetName, Settings, Transparent), square);
}

// Adds to Text without clearing it, so one record can collect several groups of names. The lines
// follow the order of Names, not of List, and a name with an empty value gets no line.
void PhotoInfoLines(const base::TStringList& Names, const base::TStringList& List, std::string& Text) {
    for (const std::string& name : Names) {
        std::string value = LookupKey(List, name);
        if (value.empty()) continue;
        if (name.find("DateTime") != std::string::npos)
            value = metadata::ExifDatePart(value) + " " + metadata::ExifTimePart(value);
        Text += name + "=" + value + std::string(kLineBreak);
    }
}

THtmlGenInfo MakeHtmlGenInfo(const std::string& TargetName, const base::TStringList* List,
                             const THtmlGenSettings& Settings, std::int32_t ID, const std::string& Folder,
                             bool Transparent) {
    // The trailing delimiter makes the prefix test stop at a whole folder name: "out/" does not
    // match "out2/a.jpg".
    const std::string root = Folder.empty() ? std::string() : platform::IncludeTrailingPathDelimiter(Folder);
    // Links must be relative to the page, which lies in Folder: with root "out/", "out/sub/a.jpg"
    // becomes "sub/a.jpg". A name outside the root, or any name when Folder is empty, keeps just
    // its file name.
    auto relative = [&](const std::string& name) {
        return !root.empty() && name.starts_with(root) ? name.substr(root.size()) : platform::ExtractFileName(name);
    };
    THtmlGenInfo record;
    record.files = relative(TargetName);
    record.ID = ID;
    if (Settings.fIsThumbnails) record.thumbs = relative(ThumbnailFileName(TargetName, Settings, Transparent));
    // List may be null; the record then has neither texts nor a map position. The GPS lines need
    // the photo information switched on too, while the map below has its own switch.
    if (Settings.fPhotoInfo && List) {
        PhotoInfoLines(kPhotoInfoNames, *List, record.texts);
        if (Settings.fIncludeGPS) PhotoInfoLines(kGPSInfoNames, *List, record.texts);
    }
    if (Settings.fGoogleMaps && List) {
        const std::string q = LookupKey(*List, "LatitudeR") + "+" + LookupKey(*List, "LongitudeR");
        // When both lookups are empty, q is just "+" and the length test drops it. "50.08+14.43"
        // passes and gives "50.08,14.43" for google_ll.
        if (q.size() >= 6 && IsPositionText(q)) {
            record.google_q = q;
            record.google_ll = ReplaceAll(q, "+", ",");
        }
    }
    return record;
}

// ---------------------------------------------------------------------------

std::string ScriptText(std::string_view text) {
    // The result can stand between single or double quotes in the script, since both kinds are
    // escaped: it's becomes it\'s.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed. Bytes from 0x80 up would then be negative, pass the test for
        // control characters below and index kHex out of range.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            // No "</script>", "<!--" or "-->" can form: the page's parser
            // never sees a "<" or ">" inside a string of the script.
            case '<': out += "\\x3C"; break;
            case '>': out += "\\x3E"; break;
            default:
                if (c < 0x20) {
                    // Two hex digits, high half first: a tab (9) becomes \x09.
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // U+2028 and U+2029 end a line in older scripts.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    // Skips the second and third byte of the sequence; the loop's own step skips
                    // the first.
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// One pass over the input, so the "&" of an entity just written is not escaped again; calling it
// twice would turn "&amp;" into "&amp;amp;". Going byte by byte suits UTF-8, whose multi-byte
// characters contain no ASCII bytes.
std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Builds the whole page as UTF-8 text and touches no file. A record's place in Records, not its
// ID, becomes its number on the page, so the caller must sort them first.
std::string HtmlIndexPage(const std::vector<THtmlGenInfo>& Records, std::string_view Description,
                          const THtmlGenSettings& Settings, const THtmlIndexEnvironment& Environment) {
    const TTranslateFunc& tr = Environment.Translate;
    // For the headings the script writes. The TITLE element stands outside the script and takes
    // the description through HtmlText alone.
    const std::string title = ScriptHtml(Description);
    const std::string images = std::string(kHomePageUrl) + "images/";
    // Leaves the tag open, so that the caller can add an alt text or close it at once.
    auto navigation = [&](std::string_view picture) {
        return "<IMG src=\"" + images + std::string(picture) + "\" width=36 height=36 border=0 hspace=5";
    };
    std::string p;
    p += "\xEF\xBB\xBF";  // U+FEFF: the byte-order mark of the written file
    p += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"  \"http://www.w3.org/TR/html4/strict.dtd\">";
    p += "<META http-equiv=\"CONTENT-TYPE\" content=\"text/html; charset=Unicode\"><HTML><HEAD><TITLE>";
    p += HtmlText(Description) + "</TITLE>";
    p += "<STYLE type=\"text/css\">"
         "  BODY { background: white; color: black; font-size: 10pt; font-family: Verdana, Arial, sans-serif }"
         "  A:link { color: blue }"
         "  A:visited { color: blue }"
         "  A:active { color: red }"
         "  DIV.padded { position: relative; left: 20px }"
         // A photo larger than the window is shown smaller, never wider
         // than the window nor taller than most of it: the navigation above
         // it stays where the visitor can reach it.
         "  IMG.photo { max-width: 96vw; max-height: 80vh; width: auto; height: auto }"
         " </STYLE>"
         "</HEAD>"
         "<BODY>";
    // In a script "<!--" hides the rest of its line, so the line end here is needed. What follows
    // is one long script line up to the end of the else branch; a "//" comment put into it would
    // disable the rest.
    p += "<SCRIPT language=\"JavaScript\"><!--\r\n";
    // The number starts four characters after the start of "?id=": for "?id=3" a is "3". Without a
    // "?" ind is -1, and with nothing after it ind is set to 0; both lead to the index.
    p += "var files=new Array();var thumbs=new Array();var texts=new Array();var google_q=new Array();"
         "var google_ll=new Array();var ind=location.href.lastIndexOf(\"?\");"
         "var a=location.href.substring(ind+4,location.href.length);if (a==\"\") ind=0;"
         "var isHttp=location.href.substring(0,7);";
    // Names and texts are data: shown as text (h) and linked with each
    // folder and file name encoded (u), so quotes, "&", "#" or "%" in them
    // stay theirs.
    p += "function h(s){return String(s).replace(/&/g,'&amp;').replace(/</g,'&lt;').replace(/>/g,'&gt;')"
         ".replace(/\"/g,'&quot;').replace(/'/g,'&#39;');}"
         "function u(s){return String(s).split('/').map(encodeURIComponent).join('/');}";
    for (std::size_t i = 0; i < Records.size(); ++i) {
        const THtmlGenInfo& r = Records[i];
        // The script's arrays count from 1, like the numbers in the "?id=" links.
        const std::string n = std::to_string(i + 1);
        // Names are escaped for the script only, as h or u encodes them when they are shown or
        // linked.
        p += "files[" + n + "]='" + ScriptText(r.files) + "';";
        p += "thumbs[" + n + "]='" + ScriptText(r.thumbs) + "';";
        // Unlike the names, the texts are stored as finished HTML, because they contain real line
        // breaks; the script must not pass them through h again.
        p += "texts[" + n + "]='" + ScriptText(TextsHtml(r.texts)) + "';";
        p += "google_q[" + n + "]='" + ScriptText(r.google_q) + "';";
        p += "google_ll[" + n + "]='" + ScriptText(r.google_ll) + "';";
    }
    p += "var numimages=" + std::to_string(Records.size()) + ";";
    p += "var thumb_size=" + std::to_string(Settings.fMaxSize) + ";";
    // A number that names no image shows the index.
    p += "a=Number(a);if (ind>0 && !(a>=1 && a<=numimages && a==Math.floor(a))) ind=0;";

    p += "if (ind<=0){  document.write('<H3>" + title + "</H3>');";
    // The tooltip turns each break into a line end; the loop is needed because replace with a
    // plain string changes only the first match. A thumbnail is square and gets both width and
    // height, while a full image gets the height alone and so keeps its proportions.
    p += "  for (i=1; i<=numimages; i++)  {"
         "    var comment = ''+i+'/'+numimages+'<BR>'+h(files[i])+'<BR>'+texts[i];"
         "    while (comment.indexOf('<BR>')>=0) comment = comment.replace('<BR>',' \\n');"
         "    if (thumbs[i]!='')"
         "       document.write('<A href=\"?id='+i+'\"><IMG src=\"'+u(thumbs[i])+'\" width='+thumb_size+' "
         "height='+thumb_size+' hspace=3 vspace=6 border=0 title=\"'+comment+'\"></A>');"
         "     else"
         "       document.write('<A href=\"?id='+i+'\"><IMG src=\"'+u(files[i])+'\" height='+thumb_size+' "
         "hspace=3 vspace=6 border=0 title=\"'+comment+'\"></A>');"
         "  }";
    p += "  document.write('<BR><BR><HR><CENTER>" + ScriptHtml(tr("Generated by")) + " <A href=\"" +
         std::string(kHomePageUrl) + "\" target=\"_blank\">Quorvane 2010</A> " + ScriptHtml(tr("on")) + " " +
         ScriptHtml(Environment.Now) + "<BR></CENTER>');}";

    // The page of a single picture; a is a whole number from 1 to numimages here.
    p += "else{  document.write('<TABLE border=0 width=99%><TR><TD><H3>" + title +
         "</H3></TD><TD valign=top width=300>');";
    // The bare "?" link leaves a empty on the next load, which brings back the index.
    p += "  document.write('<A href=\"?\">" + navigation("back.gif") + " alt=\"" + ScriptHtml(tr("Main page")) +
         "\"></A>');";
    // a-1+2 is a+1, written so that it stays a sum even if a were text, where "+" would join. For
    // picture 3 the neighbours are 2 and 4.
    p += "  var prev=a-1;  var next=a-1+2;";
    // On the first picture prev is 0, so a grey image without a link keeps the place.
    p += "  if (prev>0) document.write('<A href=\"?id='+prev+'\">" + navigation("prev.gif") + " alt=\"" +
         ScriptHtml(tr("Previous")) + "\"></A>'); else document.write('" + navigation("prev_gray.gif") + ">');";
    // On the last picture next exceeds numimages and the grey image stands in.
    p += "  if (next<=numimages) document.write('<A href=\"?id='+next+'\">" + navigation("next.gif") + " alt=\"" +
         ScriptHtml(tr("Next")) + "\"></A>'); else document.write('" + navigation("next_gray.gif") + ">');";
    p += "  document.write('</TD><TH align=right valign=top width=200>'+a+'/'+numimages+'</TH></TR>');"
         "  document.write('<TR><TD colspan=3><IMG class=\"photo\" src=\"'+u(files[a])+'\"></TD></TR>');"
         "  document.write('<TR><TD>&nbsp;</TD></TR>');"
         "  document.write('<TR><TD colspan=3>');";
    // No map for a record without a position. Both values enter the address unencoded, which works
    // because IsPositionText admits only digits, dots and signs, and google_ll merely has commas
    // for the plus signs.
    p += "  if (google_ll[a]!='')"
         "    document.write('<IFRAME width=\"400\" height=\"320\" align=\"left\" frameborder=\"0\" scrolling=\"no\" "
         "marginheight=\"0\" marginwidth=\"0\" src=\"" +
         std::string(kMapService) +
         "/maps?f=q&amp;source=s_q&amp;hl=cs&amp;geocode=&amp;q='+google_q[a]+'&amp;ie=UTF8&amp;t=h&amp;ll='"
         "+google_ll[a]+'&amp;z=14&amp;output=embed\"></IFRAME>');";
    // The line end closes the long script line, so that the final "// -->" starts a line of its
    // own and comments out only itself.
    p += "  document.write('<DIV class=\"padded\">'+h(files[a])+'<BR>'+texts[a]+'</DIV>');"
         "  document.write('</TD></TR></TABLE>');}\r\n";
    p += "// --></SCRIPT></BODY></HTML>\r\n\r\n";
    p += "<!-- Generated by Quorvane 2010 Vs " + Environment.ProgramVersion + " -->";
    return p;
}

// Takes the records first, so the list is empty afterwards whatever the outcome and nothing
// carries over to a later page. No records count as success, without a question or a file. Records
// with equal IDs keep the order in which they were appended.
bool WriteHtmlIndex(THtmlGenList& List, const std::string& Folder, const THtmlGenSettings& Settings,
                    const THtmlIndexEnvironment& Environment) {
    std::vector<THtmlGenInfo> records = List.Take();
    if (records.empty()) return true;
    // Workers finish in any order; the page follows the source list.
    std::stable_sort(records.begin(), records.end(),
                     [](const THtmlGenInfo& a, const THtmlGenInfo& b) { return a.ID < b.ID; });
    const TTranslateFunc& tr = Environment.Translate;
    // A description of blanks alone counts as none, as does a missing AskText; either way no page
    // is written.
    const std::string description =
        Environment.AskText ? base::Trim(Environment.AskText(tr("Project description"), tr("Specify project description")))
                            : std::string();
    // Returns false itself, so that a failing step can report its reason and leave in one
    // statement.
    const auto notWritten = [&](const std::string& why) {
        if (Environment.NotWritten) Environment.NotWritten(why);
        return false;
    };
    if (description.empty())
        return notWritten(N_("The gallery page was not written, as no project description was given."));
    try {
        // The page is converted as a whole, including the U+FEFF at its start, which becomes the
        // byte-order mark of the UTF-16 file.
        base::WriteFileAtomically(platform::IncludeTrailingPathDelimiter(Folder) + std::string(kIndexFileName),
                                  base::Utf8ToUtf16Bytes(HtmlIndexPage(records, description, Settings, Environment), false));
    } catch (const base::Exception& e) {
        // Only base::Exception becomes a notice; other exceptions go on to the caller.
        return notWritten(N_("The gallery page could not be written") + std::string(": ") + e.what());
    }
    return true;
}

}  // namespace app
