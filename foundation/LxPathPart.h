// LxPathPart: checks of outside values that become parts of a path in the file store.

// Checks of values from outside (database rows, list files) that become parts of a path below
// a directory of the file store, so that no such value leads outside that directory.
#pragma once

#include "platform/FileSystem.h"

// True when name can stand as one component of a path: it holds no '/' or '\' and is
// neither "." nor "..". The empty name is safe (it adds nothing but a separator). A null name
// is not safe.
bool IsSafePathName(const char* name);

// True when path, appended to a directory, names something strictly below it: it does not
// start with '/' or '\', no component (between '/' or '\') is "." or "..", and at least one
// component is not empty. Null and "" are not safe.
bool IsSafeRelativePath(const char* path);

// Removes the file (or link) relative below the open directory base: the directory that
// holds it is reached beneath base without following any link, and the file is removed
// through it. 0 removed, or -1 with errno (ELOOP, with nothing removed, when a link stands on
// the way; ENOENT when it is missing; EISDIR or EACCES for a directory; others as for unlink).
int RemoveBelow(const platform::Directory& base, const char* relative);
