// Command 32876 (answer key): opens the answer-key editor on the current exam.
#pragma once

#include "ui/project/NewExam.h"

class CMainFrame;

enum : unsigned { kCmdAnswerKey = 32876 };

// Gives the frame's document the handler (after the document's guards).
void InstallKeyCommands(CMainFrame& frame, CDatabaseFactory database);
// Makes the start-up install it.
void InstallKeyCommands();
void OnAnswerKey(CMainFrame& frame, const CDatabaseFactory& database);
