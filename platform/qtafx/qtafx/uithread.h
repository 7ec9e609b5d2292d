// Handing work to the UI thread. Worker threads never touch widgets: they
// queue a function for the UI thread, or queue it and wait for it when they
// need its result (a question to the operator).
#pragma once

#include <functional>

// True on the thread that runs the application's event loop (or when no
// application exists yet).
bool IsUiThread();
// Runs `fn` on the UI thread later; safe from any thread.
void RunOnUiThread(std::function<void()> fn);
// Runs `fn` on the UI thread and returns when it has run; runs it at once
// when called on the UI thread.
void RunOnUiThreadBlocking(const std::function<void()>& fn);
