#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "base/geometry.h"
#include "base/strings.h"

namespace platform::ui {
class TCanvas;
class TComponent;
}

namespace app {

// The small routines the application's units share. Texts are UTF-8;
// positions and counts are in bytes unless a function says otherwise.

/// Decimal text of value with "0"s put in front until it is width long.
std::string IntToStrZeroPad(std::int64_t value, int width);

/// "D.M.YYYY  hh:mm" of the current local time (day, month, year unpadded).
std::string NowDateTimeText();
/// The current local year (unpadded), month and day (two digits).
std::string NowYearText();
std::string NowMonthText();
std::string NowDayText();
/// The current local time as "hh:mm:ss", or "hhmmss" without colons.
std::string NowTimeText(bool withColons);
/// "DD.MM.YYYY hh:mm:ss".
std::string DateTimeToText(base::TDateTime x);
/// "MM:SS" (minutes at least two digits).
std::string SecondsToMinSec(std::int64_t secs);

/// Deletes count bytes at the 1-based index (when count > 0) and inserts
/// newText there; an index outside the text is clamped to it.
void ReplaceAt(std::string& s, std::int64_t index, std::int64_t count, std::string_view newText);
/// Every occurrence of oldText replaced by newText in one pass from left to
/// right; replaced text is never searched again, so a newText that holds
/// oldText cannot loop, and an empty oldText leaves s unchanged. Callers
/// insert values from outside (file names, comments, tag values): a name
/// holding the very placeholder it replaces must come out as it is, not be
/// expanded again and again.
std::string ReplaceAll(std::string_view s, std::string_view oldText, std::string_view newText);
/// s without the ASCII digits at its end.
std::string StripTrailingDigits(std::string_view s);
/// The ASCII digits at the end of s.
std::string TrailingDigits(std::string_view s);
/// Only the characters 0-9, A-Z, a-z and "_" of s.
std::string KeepIdentChars(std::string_view s);
/// In the file-name part of s (after the last separator) deletes everything
/// but A-Z, a-z, 0-9, "-", "." and "_"; the folder part stays.
void MakeUnixFileName(std::string& s);
/// The 1-based position of the last ch in s, 0 when there is none.
std::int64_t LastIndexOf(std::string_view s, char ch);
/// The file-name part of path without its last "." and what follows; a dot
/// in the first place of the name (".profile") is not an extension.
std::string FileNameWithoutExt(std::string_view path);

/// x in fixed notation with the given decimals, no blanks.
std::string FloatToFixed(int decimals, double x);
/// decimals = 0: Round(x) as integer text; else x with that many decimals in
/// a field of decimals + 2 (intDigits < 2) or decimals + intDigits + 1
/// characters, leading blanks made "0".
std::string FloatToZeroPadded(int decimals, int intDigits, double x);
/// FloatToZeroPadded, then for decimals > 1 trailing "0"s and a trailing "."
/// removed.
std::string FloatToTrimmed(int decimals, int intDigits, double x);
/// A decimal number with "." as the decimal point; raises EConvertError
/// naming the text when it is not one.
double ParseFloat(std::string_view text);
/// 0 when a and b differ by at most 1; else -1 when a / b < 1, else 1.
int CompareSizes(std::int64_t a, std::int64_t b);
/// The low, middle and high byte of a colour value divided by 255.
double RedOf(std::uint32_t color);
double GreenOf(std::uint32_t color);
double BlueOf(std::uint32_t color);
void SwapIntegers(std::int32_t& a, std::int32_t& b);

/// The 0-based segment of a ";"-list after trimming the whole text; the
/// segment itself is not trimmed; '' when there is no such segment.
std::string GetListItem(std::string_view text, std::int64_t index);
/// 0 for a text that is empty after trimming, else 1 + the number of ";".
std::int64_t CountListItems(std::string_view text);
/// ";;" collapsed to ";" and one leading and one trailing ";" removed.
std::string CleanSourceList(std::string_view text);

/// text as a value of a web address's query: every byte but ASCII letters,
/// digits, "-", "_" and "." written as "%" and two upper-case hex digits.
std::string UrlQueryValue(std::string_view text);

/// The value of the first "Key=Value" line whose key equals key without
/// regard to case: at most 1000 characters (UTF-16 units, never cutting a
/// character) after the "="; '' when no line has the key.
std::string LookupKey(const base::TStringList& list, std::string_view key);
/// The longest start of a UTF-8 text that is at most maxUnits UTF-16 units
/// long (what a wide text's length counts) and ends between characters.
std::string_view CutToUtf16Units(std::string_view text, std::size_t maxUnits);

/// "N"/"S", degrees as two digits, "°", minutes as "mm.mmm".
std::string LatitudeText(double x);
/// "E"/"W", degrees as three digits, "°", minutes as "mm.mmm".
std::string LongitudeText(double x);
/// The distance in km along a great circle between two points given in
/// degrees (111.12 km per degree of arc).
double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2);

/// Fills Rect with one horizontal line per row, top to bottom: row k
/// (from 0) has each of red, green and blue FromColor's channel +
/// Ceil(k x (ToColor's - FromColor's) / height), so the last row stops
/// short of ToColor. An empty rectangle draws nothing.
void DrawGradient(platform::ui::TCanvas& Canvas, const base::TRect& Rect, std::uint32_t FromColor,
                  std::uint32_t ToColor);

/// The system's processor count; 2 when it is below 1 or above 16.
int ProcessorCount();
/// The program's version text; "6" when the build gives none.
std::string ReadProgramVersion();

/// The folder holding the settings file, with its separator: the per-user
/// settings folder + "Quorvane", created when missing; the program's folder
/// when there is no usable per-user folder or it cannot be created.
std::string GetSettingsFolder();
/// GetSettingsFolder + "Quorvane2010.ini".
std::string GetSettingsFileName();
/// The program's folder + "frames/".
std::string FramesFolder();
/// The sorted names of the plain files in FramesFolder (what the frame box lists).
base::TStringList FramesList();

/// The box's items := FramesList (its selection goes with the old items).
void FillFramesList(platform::ui::TComponent& box);

/// The extension an output-format item stands for: its text cut before the
/// first blank (unless the text starts with one); "*" when no item is selected.
std::string OutputExtension(const std::optional<std::string>& selectedItem);
/// OutputExtension of the box's selected item.
std::string OutputExtension(const platform::ui::TComponent& box);

/// The text of the box's selected item; '' when none is selected.
std::string ComboText(const platform::ui::TComponent& box);
/// Selects the first item equal to text (case counts); false, with the
/// selection left as it was, when no item is.
bool SelectComboItem(platform::ui::TComponent& box, std::string_view text);

namespace detail {
/// The date texts above for a given time instead of now.
std::string DateTimeText(base::TDateTime x);
std::string TimeText(base::TDateTime x, bool withColons);
}  // namespace detail

}  // namespace app
