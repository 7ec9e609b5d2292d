// Puts the recognition screen into the program: its views by class name,
// and the openers of the review and upload screens.
#pragma once

void InstallRecognitionScreen();
