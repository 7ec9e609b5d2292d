// Tesslar: classifies one character bitmap into a digit "0" to "9" with
// weight tables read from five dictionary files.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define TESSLAR_API __attribute__((visibility("default")))

// Reads tessdict001.dic .. tessdict005.dic from `dir`. Always returns 0.
TESSLAR_API int ReadDics(const char* dir);
// Classifies *width x *height bytes (row 0 first, non-zero = ink). `best` is
// the digit chosen, `accepted` the same digit or '*' when it is not trusted,
// `score` its larger output. Nothing is written for an empty bitmap. Without
// dictionaries, or for a bitmap beyond the classifier's limits, `best` and
// `accepted` are '*' and `score` 0.
TESSLAR_API void Recog(const unsigned char* pixels, const int* width, const int* height, char* best,
                       char* accepted, float* score);
TESSLAR_API void ReleaseDics(void);

#ifdef __cplusplus
}
#endif
