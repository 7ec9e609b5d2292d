// The recognition sections of config.ini, [objective_threshold] and
// [iden_threshold], read into and written from the recognition parameter
// record; reading also fills the file-server settings from [server].
#pragma once

#include "afx/cstring.h"

class CIdenParms;
struct CFtpServerSettings;

// Reads <folder>/config.ini: every key of the two recognition sections (a
// missing file or key gives the key's default; decimals are read with "."
// whatever the locale) and, when `server` is given,
// [server] except its characterset. False (nothing read) when the folder is
// empty or does not exist.
bool ReadRecognitionParameters(const CString& folder, CIdenParms& parms,
                               CFtpServerSettings* server = nullptr);

// [run] worker_threads as the last ReadRecognitionParameters found it: the
// threads that read sheets in the runs over a folder and the batch runs;
// 0 (missing, or below 1) = one per core.
int ConfiguredRunThreads();

// Writes every key of the two recognition sections: floats as "%f" does in
// the C locale ("0.400000" under any locale), ints
// and flags with "%d", image_save_as_format as its text. Other sections and
// keys of the file stay. False when the folder is empty or does not exist,
// or the file cannot be written.
bool WriteRecognitionParameters(const CString& folder, const CIdenParms& parms);

// The default text of a key of the two recognition sections ("0.4" for
// objective_entry_value); empty for a key they do not have.
CString RecognitionParameterDefault(const char* key);
