/* A small C library that procedures declare with DLLOPEN in the tests: a
   function for every argument type (by value and by address) and every
   result type, including null addresses, a NaN, texts that fill the whole
   buffer and a text longer than any buffer. */
#include <math.h>
#include <stddef.h>
#include <string.h>

#define KQ_EXPORT __attribute__((visibility("default")))

static int calls;

/* No argument, no result: counts its calls. */
KQ_EXPORT void Tick(void) { ++calls; }
KQ_EXPORT int Calls(void) { return calls; }

/* "I" and "L" by value. */
KQ_EXPORT int EchoShort(short value) { return value; }
KQ_EXPORT int EchoLong(int value) { return value; }
KQ_EXPORT int Subtract(int a, int b) { return a - b; }
/* Every kind at once, in declaration order. */
KQ_EXPORT int Mixed(short a, int b, double *c, short *d, int *e, char *s) {
  *c = *c * 2;
  *d = (short)(*d + 1);
  *e = *e + a + b;
  strcat(s, "!");
  return a * 1000 + b;
}

/* By address: each writes its argument back changed. */
KQ_EXPORT void SetLong42(int *p) { *p = 42; }
KQ_EXPORT void NegateShort(short *p) { *p = (short)-*p; }
KQ_EXPORT void HalveDouble(double *p) { *p = *p / 2; }
KQ_EXPORT void MakeNaN(double *p) { *p = NAN; }
KQ_EXPORT void MakeInfinite(double *p) { *p = -INFINITY; }

/* Texts: upper-cases in place; fills the whole room the engine promises. */
KQ_EXPORT void Upcase(char *s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}
KQ_EXPORT size_t TextLength(const char *s) { return strlen(s); }
KQ_EXPORT void FillText(char *s) { memset(s, 'x', 65536); }

/* Results: a 16-bit value in the low half, addresses of each type, null. */
KQ_EXPORT int AllOnes16(void) { return 0xFFFF; }
KQ_EXPORT int HighAndAllOnes16(void) { return 0x1234FFFF; }
KQ_EXPORT const char *Greeting(void) { return "hello"; }
KQ_EXPORT const char *NullText(void) { return NULL; }
KQ_EXPORT void *NullAddress(void) { return NULL; }

static double pi = 3.25;
static short minusSeven = -7;
static int big = 123456789;
static double notANumber;
static char longText[70001];

KQ_EXPORT double *DoubleAddress(void) { return &pi; }
KQ_EXPORT short *ShortAddress(void) { return &minusSeven; }
KQ_EXPORT int *LongAddress(void) { return &big; }
KQ_EXPORT double *NaNAddress(void) {
  notANumber = NAN;
  return &notANumber;
}
KQ_EXPORT const char *LongText(void) {
  memset(longText, 'y', sizeof longText - 1);
  longText[sizeof longText - 1] = 0;
  return longText;
}
/* A value list's name for a text result item. */
KQ_EXPORT const char *Blue(void) { return "Blue"; }
KQ_EXPORT const char *Purple(void) { return "Purple"; }
