/*
 * Builds the name of a session record from its start and process id, and tells such names from
 * others by their shape alone, not by whether the date exists.
 */
#include "RecordStore.h"

#include "RecordFormat.h"

std::string sessionFileName(std::int64_t startWallUs, std::uint64_t processId) {
    // 2027-01-04T01:02:03.456789+00:00 -> 20270104T010203.456789Z
    const std::string iso = formatWallTime(startWallUs, 0);
    std::string name = "session-";
    // The first 26 characters end with the microseconds, which leaves out "+00:00"; without two
    // dashes and two colons 22 remain, 23 with the "Z".
    for (std::size_t i = 0; i < 26; ++i)
        if (iso[i] != '-' && iso[i] != ':')
            name += iso[i];
    name += "Z-";
    name += std::to_string(processId);
    name += ".txt";
    return name;
}

bool isSessionFileName(const std::string& name) {
    // session-YYYYMMDDTHHMMSS.ffffffZ-<pid>.txt
    constexpr std::size_t kStamp = 8 + 23;
    // The size comes first, so that the fixed indexes below stay inside the name.
    if (name.size() < kStamp + 6 || name.compare(0, 8, "session-") != 0 ||
        name.compare(name.size() - 4, 4, ".txt") != 0 || name[8 + 8] != 'T' || name[8 + 15] != '.' ||
        name[8 + 22] != 'Z' || name[kStamp] != '-')
        return false;
    for (std::size_t i = 8; i < kStamp; ++i) {
        if (i == 8 + 8 || i == 8 + 15 || i == 8 + 22)
            continue;
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    for (std::size_t i = kStamp + 1; i < name.size() - 4; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}
