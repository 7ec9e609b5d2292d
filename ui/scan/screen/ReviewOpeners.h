// The review screens behind the recognition screen's commands 1227 and 1228
// and its error list's double-click.
#pragma once

void InstallReviewOpeners();
