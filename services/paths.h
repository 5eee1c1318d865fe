// Path composition: builds one path from two by taking each part (folder, name, extension) from
// one of them, and removes "dir/../" pairs. Pure text work; no file is looked at.
#ifndef VELLUMIX_SERVICES_PATHS_H
#define VELLUMIX_SERVICES_PATHS_H

#include <string>

// Replaces `buffer` by the path made of: the folder of `other` when it is absolute, else the folder
// of `buffer` joined with the folder of `other` (then CollapseDotDot); the name of `other` if
// `takeNameFromOther`, else that of `buffer`; the extension likewise. A '\' in either path is read
// as '/'. False, with `buffer` unchanged, when the result would not fit kMaxPath.
bool ComposePath(std::string& buffer, const std::string& other, bool takeNameFromOther,
                 bool takeExtFromOther);

// Removes each "segment/../" pair, in place; leading "../" segments are kept. '\' is read as
// '/' (and written so). Only a whole segment ".." counts: a name such as "a..b" is left alone.
void CollapseDotDot(std::string& path);

// `path` (absolute) relative to `folder` (absolute, without a trailing '/') when it lies below
// it; otherwise `path` as it is.
std::string PathBelow(const std::string& folder, const std::string& path);

// The folder part of `path`, a name as written (on the command line, in a page), through its last
// '/' or '\', every '\' written as '/'; empty when it has none.
std::string FolderOfWrittenPath(const std::string& path);

// The folder of `path`, a path whose separators are '/' alone (as FullPath and ComposePath write
// them, with a listed name after the last one): everything through its last '/'; empty for none.
std::string FolderOfHostPath(const std::string& path);

// The backup name of file name `name` (taken as it is): its extension, from its last '.', replaced
// by ".bak", or ".bak" appended when it has none.
std::string BackupName(const std::string& name);

// `name` with every '\' turned into '/'.
std::string ToHostSeparators(const std::string& name);

#endif  // VELLUMIX_SERVICES_PATHS_H
