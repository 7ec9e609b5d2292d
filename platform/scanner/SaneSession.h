#pragma once

// SANE is one per process, whichever scanner class uses it: the first user
// starts it, the last one ends it.
bool StartSane();
void EndSane();
