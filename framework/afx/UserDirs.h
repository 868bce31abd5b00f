#pragma once
// Where the program keeps its files under the XDG base-directory rules:
// the port map under the configuration home, the capture log under the
// state home. One function decides both.

#include <string>

// The user's home folder: $HOME when it is an absolute path, otherwise the
// password database's entry for the real user. Empty when neither gives one.
std::string userHomeDir();

// The base folder of one XDG kind: $envName when it holds an absolute path
// (a relative one is invalid and ignored, as the rules require), otherwise
// userHomeDir() followed by "/" and homeRelative (".config",
// ".local/state"). Empty when there is no home either.
std::string xdgBaseDir(const char* envName, const char* homeRelative);
