// The document commands of exams, subjects and dictionaries: they open the
// project dialogs on the main frame's lists, replay the journals the dialogs
// return and save the lists. 32796 subject dictionary, 32798 grade
// dictionary, 32803 new-exam wizard, 32808 subject management, 32810
// student import, 32872 path management.
#pragma once

#include "ui/project/NewExam.h"

class CMainFrame;

enum : unsigned {
    kCmdSubjectDictionary = 32796,
    kCmdGradeDictionary = 32798,
    kCmdCreateProject = 32803,
    kCmdSubjectManagement = 32808,
    kCmdStudentImport = 32810,
    kCmdPathManagement = 32872,
};

// Shown instead of a command that would save over the stored lists after
// they could not be read.
enum : int { kMsgListsNotRead = 39436 };

// A database task on the program's config.ini and the exam list database.
CDatabaseFactory ProgramDatabase(const CMainFrame& frame);

// Gives the frame's document the handlers of the commands above.
void InstallProjectCommands(CMainFrame& frame, CDatabaseFactory database);
// Makes the start-up install them on the program's database.
void InstallProjectCommands();

// The main frame's exam list and dictionaries, as the project functions take them.
CSharedLists ListsOf(CMainFrame& frame);
// False, after telling the user, when the lists could not be read at start:
// saving them then would overwrite the stored ones with an incomplete copy.
bool ListsMayBeSaved(const CMainFrame& frame);

// The handlers (after the document's guards).
void OnSubjectDictionary(CMainFrame& frame, const CDatabaseFactory& database);
void OnGradeDictionary(CMainFrame& frame, const CDatabaseFactory& database);
void OnCreateProject(CMainFrame& frame, const CDatabaseFactory& database);
void OnSubjectManagement(CMainFrame& frame, const CDatabaseFactory& database);
void OnPathManagement(CMainFrame& frame, const CDatabaseFactory& database);
