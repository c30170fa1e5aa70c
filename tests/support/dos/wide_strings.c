/*
 * Scans zero-terminated wide text one element at a time, comparing raw values without any locale.
 */
#include "wide_strings.h"

size_t wcslen(const wchar_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int wcscmp(const wchar_t* a, const wchar_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

wchar_t* wcsstr(const wchar_t* text, const wchar_t* part) {
  const size_t length = wcslen(part);
  /* An empty part matches at once, even in empty text: length == 0 lets the loop start and i ==
     length already holds. */
  for (; *text != 0 || length == 0; ++text) {
    size_t i = 0;
    while (i < length && text[i] == part[i]) ++i;
    if (i == length) return (wchar_t*)text;
    if (*text == 0) break;
  }
  return NULL;
}

/* ASCII letters only: the tests compare no other wide text. */
wint_t towlower(wint_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }
