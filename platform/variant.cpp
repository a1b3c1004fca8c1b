/*
 * Implements the tagged value that automation calls pass around: its ownership, its conversions
 * between types, and writing results back through references. VariantChangeType is the centre. It
 * reads the source into a local Variant, resolving references and default members first, then goes
 * through a double for numeric targets or a Windows-1252 string for text. AssignByRef uses the
 * same conversion to fill storage owned by a caller, and the VariantTo functions turn its HRESULT
 * failures into VariantError. Number and date texts follow CurrentLocale(), which is asked anew on
 * each conversion, so the same text can convert differently after a locale change.
 */
#include "platform/variant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/calendar.h"
#include "platform/dispatch.h"
#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"

namespace kq::platform {

// cy_ is the 64-bit member of the union, so copying it carries whichever number or pointer vt_
// selects. A copied by-reference Variant therefore designates the same storage as its source.
Variant::Variant(const Variant& o) : vt_(o.vt_), cy_(o.cy_), text_(o.text_), obj_(o.obj_) {}

// The source is retagged as empty, so it no longer claims a text, an object or a reference.
Variant::Variant(Variant&& o) noexcept
    : vt_(o.vt_), cy_(o.cy_), text_(std::move(o.text_)), obj_(std::move(o.obj_)) {
  o.vt_ = VT_EMPTY;
  o.cy_ = 0;
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // The copy is complete before anything held here is released. If copying the text throws, this
    // Variant is unchanged, and `o` may even live inside the object that the move then releases.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    // The old object is released before the new fields are taken, so code run by that release
    // finds this Variant empty rather than half assigned.
    Clear();
    vt_ = std::exchange(o.vt_, VT_EMPTY);
    cy_ = std::exchange(o.cy_, 0);
    text_ = std::move(o.text_);
    o.text_.clear();
    obj_ = std::move(o.obj_);
  }
  return *this;
}

void Variant::Clear() {
  vt_ = VT_EMPTY;
  cy_ = 0;
  text_.clear();
  obj_.Reset();  // last: the object's release may run arbitrary code
}

// The downcast relies on the tag: VT_DISPATCH is set together with a pointer that came in as an
// IDispatch. An object held as VT_UNKNOWN gives null here even if it implements IDispatch;
// VariantChangeType is the way to ask it.
IDispatch* Variant::dispatch() const {
  return vt_ == VT_DISPATCH ? static_cast<IDispatch*>(obj_.get()) : nullptr;
}

Variant Variant::Null() {
  Variant v;
  v.vt_ = VT_NULL;
  return v;
}
// `scaled` counts ten-thousandths, so 1.5 is passed as 15000.
Variant Variant::FromCurrency(int64_t scaled) {
  return Plain(VT_CY, &Variant::cy_, scaled);
}
// A date shares the double's storage and differs only in its tag. The range is not checked here;
// VariantChangeType checks it when a number becomes a date.
Variant Variant::FromDate(double d) {
  return Plain(VT_DATE, &Variant::r8_, d);
}
Variant Variant::FromText(std::u16string s) {
  Variant v;
  v.vt_ = VT_BSTR;
  v.text_ = std::move(s);
  return v;
}
Variant Variant::FromString(std::string_view s) {
  Variant v;
  v.vt_ = VT_BSTR;
  StringToWide(s, v.text_);  // in place: every text argument of a call comes here
  return v;
}
Variant Variant::FromDispatch(IDispatch* d) {
  Variant v;
  v.vt_ = VT_DISPATCH;
  v.obj_ = Ref<IUnknown>(d);
  return v;
}
Variant Variant::FromUnknown(IUnknown* u) {
  Variant v;
  v.vt_ = VT_UNKNOWN;
  v.obj_ = Ref<IUnknown>(u);
  return v;
}
Variant Variant::FromError(HRESULT code) {
  return Plain(VT_ERROR, &Variant::i4_, code);
}

namespace {

// ---- numbers --------------------------------------------------------------

// Rewrites a number as the locale writes it (blanks around it, a sign, digits
// with thousands separators, the decimal separator, an exponent) into plain
// ASCII with "." as the point; false when the text is no number.
bool NormalizeLocaleNumber(std::string_view s, std::string& plain) {
  LocaleSettings loc = CurrentLocale();
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  // With "," as decimal and "." as thousands separator, " 1.234,5 " becomes "1234.5".
  plain.clear();
  bool digits = false, seenPoint = false, seenExp = false;
  for (size_t i = b; i < e; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      plain += c;
      digits = true;
    } else if ((c == '+' || c == '-') && (i == b || (seenExp && (plain.back() == 'e')))) {
      // A sign is accepted only as the first character or directly after the exponent letter.
      // `plain` cannot be empty in the second case, since an exponent needs digits before it.
      plain += c;
    } else if (c == loc.decimalSeparator && !seenPoint && !seenExp) {
      plain += '.';
      seenPoint = true;
    } else if (c == loc.thousandSeparator && !seenPoint && !seenExp && digits) {
      // Thousands separators are dropped without checking the group size, so "1,2,3" reads as 123
      // where "," is that separator. One before the first digit, after the decimal separator or in
      // the exponent makes the text invalid.
      continue;
    } else if ((c == 'e' || c == 'E') && digits && !seenExp) {
      plain += 'e';
      seenExp = true;
    } else {
      return false;
    }
  }
  // `digits` may have been set by the mantissa alone, so the last character shows whether the
  // exponent has digits: "1e" and "1e+" are refused. Testing `digits` first also keeps back() off
  // an empty string.
  return digits && plain.back() != 'e' && plain.back() != '+' && plain.back() != '-';
}

// A number text too large for a double overflows, as the platform's parser says.
HRESULT ParseLocaleNumber(std::string_view s, double& out) {
  std::string plain;
  if (!NormalizeLocaleNumber(s, plain)) return DISP_E_TYPEMISMATCH;
  char* end = nullptr;
  out = StrToDoubleC(plain.c_str(), &end);
  if (!end || *end != '\0') return DISP_E_TYPEMISMATCH;
  return std::isfinite(out) ? S_OK : DISP_E_OVERFLOW;
}

// Currency is a decimal type: a text without exponent is scaled exactly (a
// double would lose the last digits of large amounts), the fifth decimal
// rounding half to even.
HRESULT ParseCurrency(std::string_view s, int64_t& out) {
  std::string plain;
  if (!NormalizeLocaleNumber(s, plain)) return DISP_E_TYPEMISMATCH;
  // An exponent form takes the way through a double and so has only a double's precision.
  if (plain.find('e') != std::string::npos) {
    double d;
    HRESULT hr = ParseLocaleNumber(s, d);
    if (Failed(hr)) return hr;
    d *= 10000.0;
    // The bounds are -2^63, which fits an int64_t, and 2^63, which does not, hence >= on one side
    // and < on the other. Written as a negated range, the test also refuses NaN.
    if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(std::nearbyint(d));
    return S_OK;
  }
  bool negative = plain[0] == '-';
  size_t i = (plain[0] == '-' || plain[0] == '+') ? 1 : 0;
  // Holds the amount in ten-thousandths once four decimals are in. 128 bits leave room to multiply
  // by ten before each size check.
  unsigned __int128 scaled = 0;
  int decimals = -1;          // -1 before the point
  int next = -1, sticky = 0;  // the first dropped digit, and whether any later one is not 0
  for (; i < plain.size(); ++i) {
    if (plain[i] == '.') {
      decimals = 0;
      continue;
    }
    int digit = plain[i] - '0';
    // Four decimals are already in `scaled`, so later digits only steer the rounding: the first
    // goes to `next`, the others are merged into `sticky`.
    if (decimals >= 4) {
      if (next < 0)
        next = digit;
      else
        sticky |= digit;
      continue;
    }
    scaled = scaled * 10 + static_cast<unsigned>(digit);
    if (decimals >= 0) ++decimals;
    // Stops a long run of digits before it could wrap the 128-bit value. The exact limit is
    // applied after rounding.
    if (scaled > (static_cast<unsigned __int128>(1) << 64)) return DISP_E_OVERFLOW;
  }
  // Pads to four decimals: "12.5" arrives as 125 with one decimal and leaves as 125000.
  for (int k = decimals < 0 ? 0 : decimals; k < 4; ++k) {
    scaled *= 10;
    if (scaled > (static_cast<unsigned __int128>(1) << 70)) return DISP_E_OVERFLOW;
  }
  // "1.23455" gives 12345 with a dropped 5; 12345 is odd, so it becomes 12346. "1.23445" stays at
  // the even 12344, but "1.234451" goes up to 12345 because a nonzero digit follows the 5.
  if (next > 5 || (next == 5 && (sticky || (scaled & 1)))) ++scaled;
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 63;
  // The negative side reaches one unit further, to a magnitude of exactly 2^63. The negation below
  // is done unsigned because that magnitude has no positive int64_t.
  if (negative ? scaled > limit : scaled >= limit) return DISP_E_OVERFLOW;
  out = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(scaled))
                 : static_cast<int64_t>(scaled);
  return S_OK;
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as 0.3. Values from 1E+15 up
// take the exponent form. The C-locale formatter writes ".", which is then replaced by the current
// separator; a negative zero loses its sign.
std::string FormatNumber(double d) {
  char buf[64];
  SnprintfC(buf, sizeof buf, "%.15G", d);
  std::string s = buf;
  char sep = CurrentLocale().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  if (s == "-0") s = "0";
  return s;
}

// Currency prints exactly: the whole part and up to four decimals, trailing
// zeros dropped.
std::string FormatCurrency(int64_t cy) {
  // Negated as unsigned, since the smallest int64_t has no positive counterpart.
  uint64_t magnitude = cy < 0 ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy);
  std::string s = std::to_string(magnitude / 10000);
  if (unsigned frac = static_cast<unsigned>(magnitude % 10000)) {
    char buf[8];
    // The leading zeros carry the place value: 10500 has the fraction 500, printed as "0500" and
    // trimmed to "05", which gives 1.05. The trimming loop ends because the fraction is not zero
    // here.
    std::snprintf(buf, sizeof buf, "%04u", frac);
    std::string decimals = buf;
    while (decimals.back() == '0') decimals.pop_back();
    s += CurrentLocale().decimalSeparator + decimals;
  }
  return cy < 0 ? "-" + s : s;
}

// Rounds first and checks the range afterwards, so for a 16-bit target 32767.4 fits as 32767 while
// 32767.5 rounds to 32768 and overflows. `lo` and `hi` must lie within int64_t for the cast to be
// defined.
HRESULT DoubleToInteger(double d, double lo, double hi, int64_t& out) {
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(d);  // the default rounding mode: halves to even
  if (r < lo || r > hi) return DISP_E_OVERFLOW;
  out = static_cast<int64_t>(r);
  return S_OK;
}

// ---- dates ----------------------------------------------------------------

const int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);

// The month is checked before DaysInMonth is asked about it.
bool ValidDate(int y, int m, int d) {
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return d <= static_cast<int>(DaysInMonth(y, static_cast<unsigned>(m)));
}

// Formats with the tokens d dd M MM yy yyyy h hh n nn s ss; others are literal.
std::string FormatDateParts(std::string_view fmt, int y, int mo, int d, int h, int mi, int s) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < fmt.size();) {
    char c = fmt[i];
    size_t n = 1;
    while (i + n < fmt.size() && LowerChar(fmt[i + n]) == LowerChar(c)) ++n;
    // Stays -1 for a character that is no token, which marks the run as literal. The date and time
    // parts passed in are not negative, so they cannot be mistaken for it.
    int value = -1;
    switch (LowerChar(c)) {
      case 'd':
        value = d;
        break;
      case 'm':
        value = mo;
        break;
      case 'y':
        value = n <= 2 ? y % 100 : y;
        break;
      case 'h':
        value = h;
        break;
      case 'n':
        value = mi;
        break;
      case 's':
        value = s;
        break;
      default:
        break;
    }
    if (value < 0) {
      out.append(fmt.substr(i, n));
    } else {
      // A single letter has no leading zero; two or more pad to that width.
      int width = n >= 2 ? static_cast<int>(n >= 4 ? 4 : n) : 1;
      std::snprintf(buf, sizeof buf, "%0*d", width, value);
      out += buf;
    }
    i += n;
  }
  return out;
}

// A value on day 0 (30/12/1899) shows only its time, midnight included; any
// other day shows its date, and its time unless that is midnight. False for a
// value outside the dates the platform knows.
bool FormatDate(double date, std::string& out) {
  int y, mo, d, h, mi, s;
  if (!DecodeOleDate(date, y, mo, d, h, mi, s)) return false;
  LocaleSettings loc = CurrentLocale();
  // Midnight is judged on the decoded parts, which are rounded to whole seconds; a fraction of a
  // second after midnight still prints as a date alone.
  bool dayZero = y == 1899 && mo == 12 && d == 30, midnight = (h | mi | s) == 0;
  out.clear();
  if (!dayZero) out = FormatDateParts(loc.shortDateFormat, y, mo, d, 0, 0, 0);
  if (dayZero || !midnight) {
    if (!out.empty()) out += ' ';
    out += FormatDateParts(loc.longTimeFormat, 0, 0, 0, h, mi, s);
  }
  return true;
}

// Reads a date in the order of the short date format, then an optional time;
// a time alone is a time on day 0, as the date texts of such values read.
bool ParseDate(std::string_view s, double& out) {
  LocaleSettings loc = CurrentLocale();
  std::string order;
  // Takes the first appearance of each letter, so "MM/dd/yyyy" gives "mdy". A format lacking day,
  // month or year falls back to day, month, year.
  for (char c : loc.shortDateFormat) {
    char l = LowerChar(c);
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  if (order.size() != 3) order = "dmy";
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  };
  // Reads at most five digits, which keeps `v` far from overflow. A sixth digit is left in place
  // and makes the separator or time check that follows fail.
  auto readNum = [&](int& v) {
    skipBlanks();
    size_t start = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 5) v = v * 10 + (s[i++] - '0');
    return i > start;
  };
  int first;
  if (!readNum(first)) return false;
  // A colon right after the first number marks a time alone. That number is then the hour, and the
  // preset 30/12/1899 stays, so "14:30" yields only a day fraction.
  bool timeOnly = i < s.size() && s[i] == ':';
  int y = 1899, m = 12, d = 30;
  if (!timeOnly) {
    int part[3] = {first, 0, 0};
    for (int k = 1; k < 3; ++k) {
      if (i >= s.size() || (s[i] != '/' && s[i] != '-' && s[i] != '.')) return false;
      ++i;
      if (!readNum(part[k])) return false;
    }
    // Puts each number into the variable its place in `order` names: with "mdy", "3/5/24" sets m =
    // 3, d = 5 and y = 24. The next line makes that 2024, while 30 would become 1930.
    for (int k = 0; k < 3; ++k) (order[k] == 'd' ? d : order[k] == 'm' ? m : y) = part[k];
    if (y < 100) y += y < 30 ? 2000 : 1900;  // the two-digit year window of the platform
  }
  int h = 0, mi = 0, sec = 0;
  skipBlanks();
  if (timeOnly || i < s.size()) {
    if (timeOnly)
      h = first;
    else if (!readNum(h))
      return false;
    // Minutes are required once an hour was read; seconds are optional. Anything left after them
    // except blanks refuses the whole text.
    if (i >= s.size() || s[i++] != ':' || !readNum(mi)) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!readNum(sec)) return false;
    }
    skipBlanks();
    if (i != s.size() || h > 23 || mi > 59 || sec > 59) return false;
  }
  // EncodeOleDate does not check its arguments, so a date such as 31 February must be stopped
  // here.
  if (!ValidDate(y, m, d)) return false;
  out = EncodeOleDate(y, m, d, h, mi, sec);
  return true;
}

// ---- conversion core --------------------------------------------------------

// A value with its by-reference form resolved and objects read through their
// default member.
HRESULT Resolve(const Variant& src, Variant& out) {
  HRESULT hr = VariantCopyInd(out, src);
  if (Failed(hr)) return hr;
  if (out.vt() == VT_DISPATCH) {
    IDispatch* d = out.dispatch();
    if (!d) return DISP_E_TYPEMISMATCH;
    // The default member is read once. If it yields another object, that object stays in `out`,
    // and the numeric and text conversions refuse it. Any failure of the call is reported as a
    // type mismatch, not with its own code.
    DispParams none;
    Variant value;
    hr = d->Invoke(DISPID_VALUE, 0, DISPATCH_PROPERTYGET, none, &value, nullptr, nullptr);
    if (Failed(hr)) return DISP_E_TYPEMISMATCH;
    return VariantCopyInd(out, value);
  }
  return S_OK;
}

// The common route to every numeric target. Empty counts as 0 and true as -1, while Null, errors
// and objects are refused.
HRESULT ToDouble(const Variant& v, double& d) {
  switch (v.vt()) {
    case VT_EMPTY:
      d = 0;
      return S_OK;
    case VT_I2:
      d = v.int16();
      return S_OK;
    case VT_I4:
      d = v.int32();
      return S_OK;
    case VT_R8:
    case VT_DATE:
      d = v.dbl();
      return S_OK;
    case VT_CY:
      d = static_cast<double>(v.currency()) / 10000.0;
      return S_OK;
    case VT_BOOL:
      d = v.boolean() ? -1 : 0;
      return S_OK;
    case VT_BSTR:
      return ParseLocaleNumber(WideToString(v.text()), d);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

// The whole part picks the day and the fraction's size the time, so 06:00 is 1.25 on 31/12/1899
// and -1.25 on 29/12/1899. The arguments must already be valid.
double EncodeOleDate(int year, int month, int day, int hour, int minute, int second) {
  double days = static_cast<double>(DaysFromCivil(year, month, day) - kOleEpoch);
  double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
  // Before the epoch the time still counts forward from midnight.
  return days >= 0 ? days + frac : days - frac;
}

bool DecodeOleDate(double date, int& year, int& month, int& day, int& hour, int& minute,
                   int& second) {
  // The limits are 1 January 100 and, excluded, 1 January 10000. Checking them first also keeps
  // the casts below within range.
  if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return false;
  double whole = std::trunc(date);
  // The distance from the whole part is the time of day on both sides of the epoch: -1.25 is day
  // -1 at 06:00.
  double frac = std::fabs(date - whole);
  int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
  if (secs >= 86400) {  // rounding up to the next midnight
    secs = 0;
    whole += date >= 0 ? 1 : -1;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(whole) + kOleEpoch, y, m, d);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(d);
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
  return true;
}

// The types handled match the Ref factories of Variant; a reference to another type is refused.
// `dest` is left unchanged on failure.
HRESULT VariantCopyInd(Variant& dest, const Variant& src) {
  if (!src.IsByRef()) {
    dest = src;
    return S_OK;
  }
  void* p = src.byref();
  if (!p) return E_POINTER;
  switch (src.vt() & VT_TYPEMASK) {
    case VT_I4:
      dest = Variant::FromInt32(*static_cast<int32_t*>(p));
      return S_OK;
    case VT_R8:
      dest = Variant::FromDouble(*static_cast<double*>(p));
      return S_OK;
    case VT_BSTR:
      dest = Variant::FromText(*static_cast<std::u16string*>(p));
      return S_OK;
    case VT_BOOL:
      // Any nonzero stored value becomes VARIANT_TRUE, so the copy holds -1 or 0.
      dest = Variant::FromBool(*static_cast<int16_t*>(p) != 0);
      return S_OK;
    case VT_DISPATCH:
      dest = Variant::FromDispatch(static_cast<Ref<IDispatch>*>(p)->get());
      return S_OK;
    case VT_VARIANT: {
      const Variant& inner = *static_cast<Variant*>(p);
      if (inner.IsByRef()) return DISP_E_BADVARTYPE;  // one level only, as the platform allows
      dest = inner;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

// All work happens on the local `v`, and `dest` is assigned only on success. It may therefore be
// the same Variant as `src`, and it keeps its old value when the conversion fails.
HRESULT VariantChangeType(Variant& dest, const Variant& src, uint16_t flags, VARTYPE vt) {
  if (vt & (VT_BYREF | VT_ARRAY)) return DISP_E_BADVARTYPE;
  if (vt == VT_EMPTY) {
    dest.Clear();
    return S_OK;
  }
  Variant v;
  if (src.IsByRef() || (src.vt() == VT_DISPATCH && vt != VT_DISPATCH && vt != VT_UNKNOWN)) {
    HRESULT hr = Resolve(src, v);
    if (Failed(hr)) return hr;
  } else {
    v = src;
  }
  if (v.vt() & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  // This test must precede the next one: Null to Null and error to error succeed here, and other
  // conversions from or to these types are then refused.
  if (v.vt() == vt) {
    dest = std::move(v);
    return S_OK;
  }
  if (v.vt() == VT_NULL || vt == VT_NULL || v.vt() == VT_ERROR || vt == VT_ERROR)
    return DISP_E_TYPEMISMATCH;

  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_CY:
    case VT_DATE: {
      double d;
      if (vt == VT_DATE && v.vt() == VT_BSTR) {
        std::string text = WideToString(v.text());
        if (!ParseDate(text, d)) return DISP_E_TYPEMISMATCH;
        dest = Variant::FromDate(d);
        return S_OK;
      }
      // A text bound for currency passes here too, so one that is no number or exceeds a double
      // fails at once. Its value is then read again by ParseCurrency, because `d` cannot hold all
      // digits of a large amount.
      HRESULT hr = ToDouble(v, d);
      if (Failed(hr)) return hr;
      int64_t n;
      if (vt == VT_I2) {
        if (Failed(hr = DoubleToInteger(d, -32768, 32767, n))) return hr;
        dest = Variant::FromInt16(static_cast<int16_t>(n));
      } else if (vt == VT_I4) {
        if (Failed(hr = DoubleToInteger(d, -2147483648.0, 2147483647.0, n))) return hr;
        dest = Variant::FromInt32(static_cast<int32_t>(n));
      } else if (vt == VT_CY) {
        if (v.vt() == VT_BSTR) {
          int64_t cy = 0;
          if (Failed(hr = ParseCurrency(WideToString(v.text()), cy))) return hr;
          dest = Variant::FromCurrency(cy);
          return S_OK;
        }
        // The limits sit just inside the int64_t range, so the rounded value can be cast.
        if (Failed(hr = DoubleToInteger(d * 10000.0, -9.2233720368547e18, 9.2233720368547e18, n)))
          return hr;
        dest = Variant::FromCurrency(n);
      } else if (vt == VT_DATE) {
        // Decoding serves only as the range check; the date keeps the number itself, with any
        // fraction finer than a second.
        int y, mo, dd, h, mi, s;
        if (!DecodeOleDate(d, y, mo, dd, h, mi, s)) return DISP_E_OVERFLOW;
        dest = Variant::FromDate(d);
      } else {
        dest = Variant::FromDouble(d);
      }
      return S_OK;
    }
    case VT_BOOL: {
      if (v.vt() == VT_BSTR) {
        std::string text = WideToString(v.text());
        std::string_view t = text;
        while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
        while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
        // These two words are accepted in any case and independent of the locale. Other text must
        // be a number, so "0" is false and "2" is true.
        if (EqualsNoCase(t, "True")) return dest = Variant::FromBool(true), S_OK;
        if (EqualsNoCase(t, "False")) return dest = Variant::FromBool(false), S_OK;
      }
      double d;
      HRESULT hr = ToDouble(v, d);
      if (Failed(hr)) return hr;
      dest = Variant::FromBool(d != 0);
      return S_OK;
    }
    case VT_BSTR: {
      std::string text;
      switch (v.vt()) {
        case VT_EMPTY:
          break;
        case VT_I2:
          text = std::to_string(v.int16());
          break;
        case VT_I4:
          text = std::to_string(v.int32());
          break;
        case VT_R8:
          text = FormatNumber(v.dbl());
          break;
        case VT_CY:
          text = FormatCurrency(v.currency());
          break;
        case VT_DATE:
          if (!FormatDate(v.dbl(), text)) return E_INVALIDARG;
          break;
        case VT_BOOL:
          text = (flags & VARIANT_ALPHABOOL) ? (v.boolean() ? "True" : "False")
                                             : (v.boolean() ? "-1" : "0");
          break;
        default:
          return DISP_E_TYPEMISMATCH;
      }
      dest = Variant::FromString(text);
      return S_OK;
    }
    case VT_DISPATCH: {
      // The dynamic_cast asks the object itself whether it has the dispatch interface. A null
      // pointer fails it as well and gives E_NOINTERFACE.
      auto* d = v.vt() == VT_UNKNOWN ? dynamic_cast<IDispatch*>(v.unknown()) : nullptr;
      if (!d) return v.vt() == VT_UNKNOWN ? E_NOINTERFACE : DISP_E_TYPEMISMATCH;
      dest = Variant::FromDispatch(d);
      return S_OK;
    }
    case VT_UNKNOWN:
      if (v.vt() != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      dest = Variant::FromUnknown(v.unknown());
      return S_OK;
    // A Variant target accepts the value under its own type, with references already resolved.
    case VT_VARIANT:
      dest = std::move(v);
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

namespace {

// Writes `value` into the storage `p` of type `base` through the conversion
// rules, reading the value in place.
HRESULT WriteConverted(void* p, VARTYPE base, const Variant& value) {
  if (base == VT_VARIANT) {
    // Resolving into `plain` keeps a reference from being stored in the caller's Variant, where it
    // could outlive its target. A failure leaves the storage untouched.
    Variant plain;
    HRESULT hr = VariantCopyInd(plain, value);
    if (Failed(hr)) return hr;
    *static_cast<Variant*>(p) = std::move(plain);
    return S_OK;
  }
  // A value of the storage's own type is written as it is (a status or a
  // number written back costs no conversion, the same value as one gives).
  Variant converted;
  // The tag of a by-reference value includes VT_BYREF and so differs from `base`; such values go
  // through the conversion, which resolves them.
  const bool same = value.vt() == base;
  if (!same) {
    // With this flag a Boolean written into text storage reads "True" or "False", not "-1" or "0".
    HRESULT hr = VariantChangeType(converted, value, VARIANT_ALPHABOOL, base);
    if (Failed(hr)) return hr;
  }
  const Variant& v = same ? value : converted;
  switch (base) {
    case VT_I4:
      *static_cast<int32_t*>(p) = v.int32();
      return S_OK;
    case VT_R8:
      *static_cast<double*>(p) = v.dbl();
      return S_OK;
    case VT_BSTR:
      // `converted` is ours: its text moves rather than being copied again.
      *static_cast<std::u16string*>(p) = same ? value.text() : converted.TakeText();
      return S_OK;
    case VT_BOOL:
      *static_cast<int16_t*>(p) = v.int16();
      return S_OK;
    case VT_DISPATCH:
      *static_cast<Ref<IDispatch>*>(p) = v.dispatch();
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

// True when `value` goes into storage of type `base` as it is: a plain value
// into a Variant, or a text into a text.
bool StoresUnchanged(VARTYPE base, const Variant& value) {
  return !value.IsByRef() && (base == VT_VARIANT || (base == VT_BSTR && value.vt() == VT_BSTR));
}

}  // namespace

HRESULT AssignByRef(const Variant& ref, const Variant& value) {
  if (!ref.IsByRef()) return DISP_E_TYPEMISMATCH;
  if (!ref.byref()) return E_POINTER;
  // A value stored as it is costs one copy, since the caller keeps it.
  if (StoresUnchanged(ref.vt() & VT_TYPEMASK, value)) return AssignByRef(ref, Variant(value));
  return WriteConverted(ref.byref(), ref.vt() & VT_TYPEMASK, value);
}

HRESULT AssignByRef(const Variant& ref, Variant&& value) {
  if (!ref.IsByRef()) return DISP_E_TYPEMISMATCH;
  void* p = ref.byref();
  if (!p) return E_POINTER;
  VARTYPE base = ref.vt() & VT_TYPEMASK;
  // Converted values are only read, so the caller's value stays intact on this path. On the moving
  // path a Variant is left empty, and a text keeps its type but loses its content.
  if (!StoresUnchanged(base, value)) return WriteConverted(p, base, value);
  // Moved, not copied: replies of many kilobytes take this path, and each
  // copy of one would cost a fresh allocation and its page faults.
  if (base == VT_VARIANT)
    *static_cast<Variant*>(p) = std::move(value);
  else
    *static_cast<std::u16string*>(p) = value.TakeText();
  return S_OK;
}

// VT_BYREF is ignored, so a reference to an Int32 prints "Integer" like the value itself. A code
// without a name prints as its number, and an array gets a prefix: 0x2003 is "Array Integer".
std::string VarTypeName(VARTYPE vt) {
  std::string base;
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
      base = "Empty";
      break;
    case VT_NULL:
      base = "Null";
      break;
    case VT_I2:
      base = "Smallint";
      break;
    case VT_I4:
      base = "Integer";
      break;
    case VT_R8:
      base = "Double";
      break;
    case VT_CY:
      base = "Currency";
      break;
    case VT_DATE:
      base = "Date";
      break;
    case VT_BSTR:
      base = "String";
      break;
    case VT_DISPATCH:
      base = "Dispatch";
      break;
    case VT_ERROR:
      base = "Error";
      break;
    case VT_BOOL:
      base = "Boolean";
      break;
    case VT_VARIANT:
      base = "Variant";
      break;
    case VT_UNKNOWN:
      base = "Unknown";
      break;
    default:
      base = std::to_string(vt & VT_TYPEMASK);
      break;
  }
  if (vt & VT_ARRAY) base = "Array " + base;
  return base;
}

namespace {
// Only an overflow has its own message; every other failure code shares the second one. The source
// type named is that of `v` as passed, so a reference to a Variant is reported as "Variant",
// whatever it designates.
Variant ConvertOrRaise(const Variant& v, VARTYPE vt, uint16_t flags = 0) {
  Variant out;
  HRESULT hr = VariantChangeType(out, v, flags, vt);
  if (hr == DISP_E_OVERFLOW)
    throw VariantError("Overflow while converting variant of type (" + VarTypeName(v.vt()) +
                       ") into type (" + VarTypeName(vt) + ")");
  if (Failed(hr))
    throw VariantError("Could not convert variant of type (" + VarTypeName(v.vt()) +
                       ") into type (" + VarTypeName(vt) + ")");
  return out;
}
}  // namespace

double VariantToDouble(const Variant& v) {
  return ConvertOrRaise(v, VT_R8).dbl();
}
int32_t VariantToInt32(const Variant& v) {
  return ConvertOrRaise(v, VT_I4).int32();
}
bool VariantToBool(const Variant& v) {
  return ConvertOrRaise(v, VT_BOOL).boolean();
}
std::string VariantToString(const Variant& v) {
  // The temporary Variant lives until the end of the full expression, so its text is still there
  // while WideToString reads it.
  return WideToString(ConvertOrRaise(v, VT_BSTR, VARIANT_ALPHABOOL).text());
}

// Looks for a non-null object held directly, in referenced dispatch storage, or in a referenced
// Variant; that last step recurses at most once. VT_UNKNOWN is not accepted. No reference is added
// here, so the pointer is good only while its holder keeps the object.
IDispatch* VariantToDispatch(const Variant& v) {
  if (v.vt() == VT_DISPATCH && v.dispatch()) return v.dispatch();
  if (v.vt() == (VT_DISPATCH | VT_BYREF) && v.byref())
    if (IDispatch* d = static_cast<Ref<IDispatch>*>(v.byref())->get()) return d;
  if (v.vt() == (VT_VARIANT | VT_BYREF) && v.byref()) {
    const Variant& inner = *static_cast<Variant*>(v.byref());
    if (!inner.IsByRef()) return VariantToDispatch(inner);
  }
  throw VariantError("Variant does not reference an OLE object");
}

}  // namespace kq::platform
