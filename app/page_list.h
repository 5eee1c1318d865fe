// The pages of a batch: the names a mask matches in its folder and, for a recursive batch, in
// every subfolder below it. Asks the file services only; reports nothing.
#ifndef VELLUMIX_APP_PAGE_LIST_H
#define VELLUMIX_APP_PAGE_LIST_H

#include <string>
#include <vector>

struct CPageList {
    std::vector<std::string> m_names;    // relative to the mask's folder ("sub/page.htm"), sorted
    std::vector<std::string> m_folders;  // the folders looked in, the mask's own first
};

// Lists what `mask` matches (see ListMatchingFiles). With `recursive`, also every subfolder, to
// any depth, except hidden ones (a name beginning with '.'), symbolic links to folders and the
// folder `skipFolder` (absolute; the destination), and the names are sorted as whole relative
// paths. False when the mask's own folder cannot be read; an unreadable subfolder is left out.
bool ListPages(const std::string& mask, bool recursive, const std::string& skipFolder,
               CPageList& pages);

#endif  // VELLUMIX_APP_PAGE_LIST_H
