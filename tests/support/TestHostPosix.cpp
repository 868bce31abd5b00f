/*
 * Redirects XDG_STATE_HOME for the life of a ScopedLogHome. An unset variable is remembered apart
 * from an empty one, so the destructor unsets the first and restores the second.
 */
#include "TestHost.h"

#include <unistd.h>

#include <cstdlib>

namespace {
constexpr const char* kVariable = "XDG_STATE_HOME";
}

std::string processTag() {
    return std::to_string(::getpid());
}

bool underWine() {
    return false;
}

ScopedLogHome::ScopedLogHome(const std::filesystem::path& home) {
    if (const char* old = std::getenv(kVariable)) {
        m_hadOld = true;
        m_old = old;
    }
    ::setenv(kVariable, home.c_str(), 1);
}

ScopedLogHome::~ScopedLogHome() {
    if (m_hadOld)
        ::setenv(kVariable, m_old.c_str(), 1);
    else
        ::unsetenv(kVariable);
}
