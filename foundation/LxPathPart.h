// Checks of values from outside (database rows, list files) that become parts of a path below
// a directory of the file store, so that no such value leads outside that directory.
#pragma once

// True when name can stand as one component of a path: it holds no '/' or '\' and is
// neither "." nor "..". The empty name is safe (it adds nothing but a separator). A null name
// is not safe.
bool IsSafePathName(const char* name);

// True when path, appended to a directory, names something strictly below it: it does not
// start with '/' or '\', no component (between '/' or '\') is "." or "..", and at least one
// component is not empty. Null and "" are not safe.
bool IsSafeRelativePath(const char* path);

// True unless a symbolic link on the way from base to path leads out of base: path - or,
// with lastMayBeLink, only the directory that holds its last part, which an operation then
// removes or copies as a link - lies within base once every link is followed. Where that
// part does not exist the nearest existing directory above it counts, since a missing part
// is created as a real directory. Also true when it cannot be resolved for another reason
// (links that loop): nothing reaches through it then.
bool StaysBelow(const char* base, const char* path, bool lastMayBeLink);

// Removes the file (or link) path, which lies below base, unless a symbolic link on the way
// to the directory that holds it leads out of base (as StaysBelow with lastMayBeLink): 0
// removed, 1 refused with nothing removed, or -1 with errno (ENOENT when it is missing,
// EISDIR or EACCES for a directory, others as for unlink).
int RemoveBelow(const char* base, const char* path);
