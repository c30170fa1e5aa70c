// The wide-character functions GoogleTest calls, which DJGPP's C library
// lacks; only the test build of DOS needs them.
#pragma once

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t wcslen(const wchar_t* text);
int wcscmp(const wchar_t* a, const wchar_t* b);
wchar_t* wcsstr(const wchar_t* text, const wchar_t* part);
wint_t towlower(wint_t c);

#ifdef __cplusplus
}
#endif
