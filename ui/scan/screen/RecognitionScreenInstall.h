// Puts the recognition screen into the program: its views by class name,
// and the openers of the screens that already exist (the exception review
// and the upload dialog).
#pragma once

void InstallRecognitionScreen();
