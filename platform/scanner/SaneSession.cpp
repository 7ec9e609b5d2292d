#include "SaneSession.h"

#include <sane/sane.h>

#include <mutex>

namespace {

std::mutex g_saneMutex;
int g_saneUsers = 0;

}  // namespace

bool StartSane() {
    std::lock_guard lock(g_saneMutex);
    if (g_saneUsers == 0) {
        SANE_Int version = 0;
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
            return false;
    }
    ++g_saneUsers;
    return true;
}

void EndSane() {
    std::lock_guard lock(g_saneMutex);
    if (g_saneUsers > 0 && --g_saneUsers == 0)
        sane_exit();
}
