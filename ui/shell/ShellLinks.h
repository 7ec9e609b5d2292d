// Where the shell calls into other subsystems: the recognition library's
// parameter record, config.ini reading and writing, and the database. Each
// link goes to the real subsystem when it is part of the build; until then
// it reports failure (never success) so callers behave as when the
// subsystem cannot do its work.
#pragma once

#include "afx/cstring.h"

class CIdenParms;
class CElement;

#ifdef KARVELO_HAVE_SHELLSERVICES
#include "ui/shell/services/ConfigIni.h"
#else
// The file-server settings record, until the config.ini services exist.
struct CFtpServerSettings {
    CString serverName;
    CString serverAddress;
    int port = 21;
    CString userName;
    CString password;
    CString localName;
    CString characterSet;
};
#endif

namespace shell_links {

// The recognition library's one parameter record.
CIdenParms* FetchIdenParms();

// The recognition sections (and [server] into `server` when given) of
// <folder>/config.ini; false when nothing could be read.
bool ReadRecognitionParameters(const CString& folder, CIdenParms& parms, CFtpServerSettings* server);
bool WriteRecognitionParameters(const CString& folder, const CIdenParms& parms);

// The dictionaries and the exam list from the database; false when the
// database could not be read (the lists are then left empty).
bool LoadExamsAndDictionaries(CElement& subjects, CElement& grades, CElement& types, CElement& exams);

// Head count: the number of students of the exam database `alias` without a
// centre number. Returns 0 on success, 104 when the database cannot be
// connected, 105 when the exam database cannot be selected (the ids of the
// messages to show).
int CountStudentsWithoutCentre(const CString& alias, int& count);

}  // namespace shell_links
