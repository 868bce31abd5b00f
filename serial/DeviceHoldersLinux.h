#pragma once
// Who has a character device open: the processes with a descriptor on it,
// found as fuser finds them, by the device number of each descriptor under
// /proc/<pid>/fd. Processes whose descriptor lists cannot be read (other
// users' without privileges) are passed over, and so are descriptors whose
// path lies outside /dev: stat on those could wait on a network or user
// file system, and a serial device is reached through /dev. No device is
// opened.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct DeviceHolder {
    long pid = 0;
    // Its command line, the arguments joined by blanks, bytes that are no
    // text shown as '?', cut to kHolderCommandMax bytes with "..."; a
    // process without one (a kernel thread) by its name in brackets.
    std::string command;
    // The holder is this process.
    bool self = false;
};
inline constexpr std::size_t kHolderCommandMax = 80;

// At most max holders of the character device rdev, those of other
// processes before this one's; ownFd, a descriptor of this process that
// does not count (-1 for none). proc is the folder to look in ("/proc").
// The search stops once max holders in other processes are found.
std::vector<DeviceHolder> deviceHolders(dev_t rdev, int ownFd, std::size_t max,
                                        const std::string& proc = "/proc");
