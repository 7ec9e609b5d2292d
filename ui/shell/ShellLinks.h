// Where the shell calls into other subsystems: the recognition library's
// parameter record, config.ini reading and writing, and the database.
#pragma once

#include "afx/cstring.h"
#include "ui/shell/services/ConfigIni.h"

class CIdenParms;
class CElement;
class CExamination;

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

// The subjects of the exam from its database; false when they could not be read.
bool LoadExamSubjects(CExamination* exam);

}  // namespace shell_links
