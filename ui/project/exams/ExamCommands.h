// The document commands of the exam management: 32817 opens the exam
// management (also posted after the login and the database initialisation)
// and 32819 the subject template management; after OK they make the
// dialogs' records real and save them.
#pragma once

#include "ui/project/NewExam.h"

class CMainFrame;

enum : unsigned {
    kCmdProjectManagement = 32817,
    kCmdTemplateManagement = 32819,
};

void OnProjectManagement(CMainFrame& frame, const CDatabaseFactory& database);
void OnTemplateManagement(CMainFrame& frame, const CDatabaseFactory& database);

// Gives the frame's document the handlers of the commands above.
void InstallExamCommands(CMainFrame& frame, CDatabaseFactory database);
// Makes the start-up install them on the program's database.
void InstallExamCommands();
