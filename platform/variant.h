// Variant: the tagged value of automation calls, with the Windows type codes,
// the by-reference forms and the Windows conversion rules for the types the
// engine uses (numbers, currency, dates, texts, Booleans, objects).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hresult.h"
#include "platform/unknown.h"

namespace kq::platform {

class IDispatch;

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// VARIANT_BOOL: true is all bits set.
inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

// Flag of VariantChangeType: Booleans become "True"/"False" rather than "-1"/"0".
inline constexpr uint16_t VARIANT_ALPHABOOL = 0x2;

class Variant {
 public:
  Variant() = default;
  Variant(const Variant& o);
  Variant(Variant&& o) noexcept;
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;
  ~Variant() { Clear(); }

  static Variant Null();
  // The plain forms are made where they are asked for: every call to the
  // engine makes several.
  static Variant FromInt16(int16_t v) { return Plain(VT_I2, &Variant::i2_, v); }
  static Variant FromInt32(int32_t v) { return Plain(VT_I4, &Variant::i4_, v); }
  static Variant FromDouble(double v) { return Plain(VT_R8, &Variant::r8_, v); }
  static Variant FromCurrency(int64_t scaledBy10000);
  static Variant FromDate(double oleDate);
  static Variant FromText(std::u16string v);
  // Engine text (Windows-1252) becomes the automation string.
  static Variant FromString(std::string_view cp1252);
  static Variant FromBool(bool v) {
    return Plain(VT_BOOL, &Variant::i2_, v ? VARIANT_TRUE : VARIANT_FALSE);
  }
  static Variant FromDispatch(IDispatch* d);
  static Variant FromUnknown(IUnknown* u);
  static Variant FromError(HRESULT code);
  // By-reference forms: the Variant designates storage owned elsewhere.
  static Variant RefInt32(int32_t* p) { return MakeRef(VT_I4, p); }
  static Variant RefDouble(double* p) { return MakeRef(VT_R8, p); }
  static Variant RefText(std::u16string* p) { return MakeRef(VT_BSTR, p); }
  static Variant RefBool(int16_t* p) { return MakeRef(VT_BOOL, p); }
  static Variant RefVariant(Variant* p) { return MakeRef(VT_VARIANT, p); }
  static Variant RefDispatch(Ref<IDispatch>* p) { return MakeRef(VT_DISPATCH, p); }

  VARTYPE vt() const { return vt_; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }
  bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }
  // True for an interface (dispatch or unknown), held directly.
  bool HoldsObject() const { return vt_ == VT_DISPATCH || vt_ == VT_UNKNOWN; }

  int16_t int16() const { return i2_; }
  int32_t int32() const { return i4_; }
  double dbl() const { return r8_; }
  int64_t currency() const { return cy_; }
  double date() const { return r8_; }
  bool boolean() const { return i2_ != VARIANT_FALSE; }
  HRESULT error() const { return i4_; }
  const std::u16string& text() const { return text_; }
  // Hands the text over without copying it; the Variant keeps its type with
  // an empty text. For a value about to be dropped (a reply written into the
  // caller's storage).
  std::u16string TakeText() { return std::exchange(text_, {}); }
  IDispatch* dispatch() const;
  IUnknown* unknown() const { return obj_.get(); }
  void* byref() const { return ref_; }

  // Releases what the Variant holds; it becomes empty.
  void Clear();

 private:
  static Variant MakeRef(VARTYPE base, void* p) {
    return Plain(VT_BYREF | base, &Variant::ref_, p);
  }
  template <class T>
  static Variant Plain(VARTYPE vt, T Variant::*member, T value) {
    Variant v;
    v.vt_ = vt;
    v.*member = value;
    return v;
  }

  VARTYPE vt_ = VT_EMPTY;
  union {
    int16_t i2_;
    int32_t i4_;
    double r8_;
    int64_t cy_ = 0;
    void* ref_;
  };
  std::u16string text_;
  Ref<IUnknown> obj_;
};

// A by-reference Variant gives the value it designates; others are copied.
// An invalid reference (null pointer) gives E_POINTER.
HRESULT VariantCopyInd(Variant& dest, const Variant& src);

// Converts by the Windows rules: numbers round half to even into integers,
// Booleans are -1/0 as numbers, texts parse with the current locale settings,
// an object converts through its default member. DISP_E_TYPEMISMATCH or
// DISP_E_OVERFLOW when the value does not fit; E_INVALIDARG for the text of a
// date outside the years 100 to 9999.
HRESULT VariantChangeType(Variant& dest, const Variant& src, uint16_t flags, VARTYPE vt);

// Writes a value into the storage a by-reference Variant designates,
// converting it to that storage's type.
HRESULT AssignByRef(const Variant& ref, const Variant& value);
// The same for a value the caller gives up: a text written into text storage
// (the common reply) moves there instead of being copied. The value is left
// valid but unspecified.
HRESULT AssignByRef(const Variant& ref, Variant&& value);

// The conversions engine code uses: they raise VariantError as the platform's
// variant runtime does.
class VariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
double VariantToDouble(const Variant& v);
int32_t VariantToInt32(const Variant& v);
bool VariantToBool(const Variant& v);
std::string VariantToString(const Variant& v);  // Windows-1252
// The object a Variant holds (also by reference); raises
// "Variant does not reference an OLE object" otherwise.
IDispatch* VariantToDispatch(const Variant& v);

// The name of a type code as the variant runtime prints it ("Double", "String").
std::string VarTypeName(VARTYPE vt);

// OLE dates: days since 1899-12-30, the fraction the time of day.
double EncodeOleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
bool DecodeOleDate(double date, int& year, int& month, int& day, int& hour, int& minute,
                   int& second);

}  // namespace kq::platform
